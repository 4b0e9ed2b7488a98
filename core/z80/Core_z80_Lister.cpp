// Instruction lister: the bytes of an instruction as text and its mnemonic with the operand
// values filled in, from the opcode tables.
#include <string>

#include "machine/Core_Fonction.h"
#include "z80/Core_z80.h"

namespace Core {

namespace {

// Operand classes: where the lister finds the value of a placeholder.
enum Classe : u8 { SANS = 0, CL_E, CL_NN, CL_N, CL_D, CL_D_N };

// Sources of the bytes written in mode 0: MOT and DONNEE go in as little-endian words.
enum Source : u8 { MOT, DONNEE, OCTET, DONNEE_BAS, MOT_BAS };

// At most two writes into the instruction buffer: position is the offset from its first byte,
// prefix included, and source is a Source value. A zeroed rule has nombre 0 and writes nothing.
struct Regle {
    u8 nombre;
    struct {
        u8 position, source;
    } ecriture[2];
};

constexpr Regle R1(u8 p, u8 s) { return {1, {{p, s}, {0, 0}}}; }
constexpr Regle R2(u8 p1, u8 s1, u8 p2, u8 s2) { return {2, {{p1, s1}, {p2, s2}}}; }

constexpr u8 L_E[] = {0x10, 0x18, 0x20, 0x28, 0x30, 0x38};
constexpr u8 L_NN[] = {0x01, 0x11, 0x21, 0x31, 0x22, 0x2A, 0x32, 0x3A, 0xC2, 0xC3, 0xC4, 0xCA, 0xCC,
                       0xCD, 0xD2, 0xD4, 0xDA, 0xDC, 0xE2, 0xE4, 0xEA, 0xEC, 0xF2, 0xF4, 0xFA, 0xFC};
// Immediate byte, base group (the DD/FD group has the same without 36).
constexpr u8 L_N[] = {0x06, 0x0E, 0x16, 0x1E, 0x26, 0x2E, 0x36, 0x3E, 0xC6,
                      0xCE, 0xD3, 0xD6, 0xDB, 0xDE, 0xE6, 0xEE, 0xF6, 0xFE};
// Index displacement, DD/FD group; the loads and ALU forms that read (IX+d).
constexpr u8 L_D_ECRIT[] = {0x34, 0x35, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x77};
constexpr u8 L_D_LU[] = {0x46, 0x4E, 0x56, 0x5E, 0x66, 0x6E, 0x7E, 0x86, 0x8E, 0x96, 0x9E, 0xA6, 0xAE, 0xB6, 0xBE};
// Base opcodes whose memory data is one byte, and those that pop a word.
constexpr u8 L_DONNEE_OCTET[] = {0x0A, 0x1A, 0x34, 0x35, 0x46, 0x4E, 0x56, 0x5E, 0x66, 0x6E,
                                 0x7E, 0x86, 0x8E, 0x96, 0x9E, 0xA6, 0xAE, 0xB6, 0xBE};
constexpr u8 L_DONNEE_MOT[] = {0xC0, 0xC1, 0xC8, 0xC9, 0xD0, 0xD1, 0xD8, 0xE0, 0xE1, 0xE3, 0xE8, 0xF0, 0xF1, 0xF8};

// Indexed by an opcode byte: the first one for the base group, the one after the prefix for ED and
// DD/FD. IX and IY share the index arrays, since both groups place their operands alike.
struct Tables_Lister {
    u8 classe_base[256];
    u8 classe_index[256];
    Regle regle_base[256];
    Regle regle_ed[256];
    Regle regle_index[256];
};

// Starts from zeros, so an opcode that no list names stays SANS with an empty rule. Positions
// under DD/FD are one higher than in the base group because of the prefix byte.
constexpr Tables_Lister Construire() {
    Tables_Lister t{};
    for (u8 op : L_E) {
        t.classe_base[op] = t.classe_index[op] = CL_E;
        t.regle_base[op] = R1(1, OCTET);
        t.regle_index[op] = R1(2, OCTET);
    }
    for (u8 op : L_NN) {
        t.classe_base[op] = t.classe_index[op] = CL_NN;
        // 2A and 3A read memory at nn, so their data follows the address: 2A takes nn in bytes 1-2
        // and data in 3-4, and under a prefix nn in 2-3 and data in 4-5.
        const bool lit = op == 0x2A || op == 0x3A;
        t.regle_base[op] = lit ? R2(1, MOT, 3, DONNEE) : R1(1, MOT);
        t.regle_index[op] = lit ? R2(2, MOT, 4, DONNEE) : R1(2, MOT);
    }
    for (u8 op : L_DONNEE_OCTET) t.regle_base[op] = R1(1, DONNEE_BAS);
    for (u8 op : L_DONNEE_MOT) t.regle_base[op] = R1(1, DONNEE);
    for (u8 op : L_N) {
        t.classe_base[op] = CL_N;
        t.regle_base[op] = op == 0xDB ? R2(1, OCTET, 2, DONNEE_BAS) : R1(1, OCTET);
        // With a prefix, 36 carries a displacement as well as an immediate, so it gets its own
        // class and rule after the loops.
        if (op == 0x36) continue;
        t.classe_index[op] = CL_N;
        t.regle_index[op] = op == 0xDB ? R2(2, OCTET, 3, DONNEE_BAS) : R1(2, OCTET);
    }
    for (u8 op : L_D_ECRIT) {
        t.classe_index[op] = CL_D;
        t.regle_index[op] = R1(2, MOT_BAS);
    }
    for (u8 op : L_D_LU) {
        t.classe_index[op] = CL_D;
        t.regle_index[op] = R2(2, MOT_BAS, 3, DONNEE_BAS);
    }
    t.classe_index[0x36] = CL_D_N;
    t.regle_index[0x36] = R2(2, MOT_BAS, 3, OCTET);
    // Under DD CB the displacement comes before the last opcode byte. Byte 3 is that opcode and is
    // left as the caller gave it, so the data goes to byte 4.
    t.regle_index[0xCB] = R2(2, MOT_BAS, 4, DONNEE_BAS);
    t.regle_index[0xE3] = R1(2, DONNEE);
    t.regle_index[0x0A] = t.regle_index[0x1A] = R1(2, DONNEE_BAS);
    for (u8 op : {0x43, 0x53, 0x63, 0x73}) t.regle_ed[op] = R1(2, MOT);
    for (u8 op : {0x4B, 0x5B, 0x6B, 0x7B}) t.regle_ed[op] = R2(2, MOT, 4, DONNEE);
    for (u8 op : {0x45, 0x4D, 0x67, 0x6F, 0xA0, 0xA1, 0xA8, 0xA9}) t.regle_ed[op] = R1(2, DONNEE);
    return t;
}

constexpr Tables_Lister k_lister = Construire();

// The ED forms that load or store a register pair at nn.
inline bool ED_NN(u8 op) { return (op & 0xC7) == 0x43; }

// The calls here pass size 1 for a byte and 2 for a word. The returned string is built from b up
// to its zero, so the converter must end its text within the eight places.
std::wstring Hexa(u32 value, i16 size) {
    wchar_t b[8];
    Fct.Convertir_decimal_hexa(value, b, size, 0, 0);
    return b;
}

std::wstring Operande8(u8 v) { return L"#" + Hexa(v, 1); }
std::wstring Operande16(u16 v) { return L"#" + Hexa(v, 2); }

std::wstring Texte_Entree(const Instruction& e) {
    std::wstring s;
    for (size_t i = 0; i < sizeof e.Texte / sizeof e.Texte[0] && e.Texte[i] != 0; i++) s += (wchar_t)e.Texte[i];
    return s;
}

// Writes in place into the caller's buffer, which must reach past the instruction: the furthest
// rule fills bytes 4 and 5. For 2A with word 1234h and data 5678h, bytes 1 to 4 become 34 12 78
// 56.
void Appliquer(const Regle& r, u8* bytes, u16 word, u16 data, u8 byte) {
    for (u8 i = 0; i < r.nombre; i++) {
        u8* p = bytes + r.ecriture[i].position;
        switch (r.ecriture[i].source) {
            case MOT: p[0] = (u8)word; p[1] = (u8)(word >> 8); break;
            case DONNEE: p[0] = (u8)data; p[1] = (u8)(data >> 8); break;
            case OCTET: p[0] = byte; break;
            case DONNEE_BAS: p[0] = (u8)data; break;
            default: p[0] = (u8)word; break;
        }
    }
}

}  // namespace

// Picks the table by prefix, copies the text and length, then replaces the lowercase placeholders
// by values read from the bytes. After DD CB or FD CB the opcode is byte 3, behind the
// displacement, so up to four bytes are read.
void Z80A::Affichage_Opcode(u8* bytes, std::wstring& mnemonic, u8& length, u16 address) {
    const u8 op = bytes[0];
    const Instruction* e = &Tables[0][op];
    switch (op) {
        case 0xCB: e = &Tables[2][bytes[1]]; break;
        case 0xED: e = &Tables[1][bytes[1]]; break;
        case 0xDD:
        case 0xFD:
            e = bytes[1] == 0xCB ? &Tables[op == 0xDD ? 5 : 6][bytes[3]] : &Tables[op == 0xDD ? 3 : 4][bytes[1]];
            break;
        default: break;
    }
    mnemonic = Texte_Entree(*e);
    length = e->Longueur;

    switch (op) {
        case 0xCB: return;
        case 0xED:
            // 43, 4B, 53 and so on up to 7B are the ED opcodes whose text holds nn; the others are
            // complete as they stand.
            if (ED_NN(bytes[1])) Fct.Remplace_Chaine(mnemonic, L"nn", Operande16((u16)(bytes[2] | bytes[3] << 8)));
            return;
        case 0xDD:
        case 0xFD: {
            const u8 c = bytes[1];
            if (c == 0xCB) {
                Fct.Remplace_Chaine(mnemonic, L"d", Operande8(bytes[2]));
                return;
            }
            switch (k_lister.classe_index[c]) {
                case CL_E:
                    // The jump counts from the end of the three-byte instruction.
                    Fct.Remplace_Chaine(mnemonic, L"e", Operande16((u16)(address + 3 + (i8)bytes[2])));
                    break;
                case CL_NN: Fct.Remplace_Chaine(mnemonic, L"nn", Operande16((u16)(bytes[2] | bytes[3] << 8))); break;
                case CL_N: Fct.Remplace_Chaine(mnemonic, L"n", Operande8(bytes[2])); break;
                case CL_D: Fct.Remplace_Chaine(mnemonic, L"d", Operande8(bytes[2])); break;
                case CL_D_N:
                    Fct.Remplace_Chaine(mnemonic, L"d", Operande8(bytes[2]));
                    Fct.Remplace_Chaine(mnemonic, L"n", Operande8(bytes[3]));
                    break;
                default: break;
            }
            return;
        }
        default: break;
    }
    switch (k_lister.classe_base[op]) {
        // The displacement is signed and counts from the end of the two bytes: at 4000h, FEh is -2
        // and gives 4000h, a jump to itself. The u16 cast wraps the target within 64 KiB.
        case CL_E: Fct.Remplace_Chaine(mnemonic, L"e", Operande16((u16)(address + 2 + (i8)bytes[1]))); break;
        case CL_NN: Fct.Remplace_Chaine(mnemonic, L"nn", Operande16((u16)(bytes[1] | bytes[2] << 8))); break;
        case CL_N: Fct.Remplace_Chaine(mnemonic, L"n", Operande8(bytes[1])); break;
        default: break;
    }
}

// Mode 0 first changes the caller's bytes from word, data and byte; in other modes these three are
// ignored and the bytes are listed as given. hex and mnemonic are replaced, not appended to.
void Z80A::Affichage_Instruction(int mode, u8* bytes, u8& length, std::wstring& hex, std::wstring& mnemonic,
                                 u16 address, u16 word, u16 data, u8 byte) {
    hex.clear();
    mnemonic.clear();
    const u8 op = bytes[0];
    if (mode == 0) {
        // The inputs go into the buffer before anything is read: the tester's sequence for this
        // instruction, its memory data after the operands.
        if (op == 0xCB) {
            // Low three bits equal to 6 select (HL), the CB forms that use memory; their data goes
            // behind the two bytes. CB 46 gets it, CB 40 does not.
            if ((bytes[1] & 7) == 6) Appliquer(R1(2, DONNEE), bytes, word, data, byte);
        } else if (op == 0xED) {
            Appliquer(k_lister.regle_ed[bytes[1]], bytes, word, data, byte);
        } else if (op == 0xDD || op == 0xFD) {
            Appliquer(k_lister.regle_index[bytes[1]], bytes, word, data, byte);
        } else {
            Appliquer(k_lister.regle_base[op], bytes, word, data, byte);
        }
    }

    // Bytes shown: the opcode, its prefix bytes and its operands, in memory order.
    int n = 1;
    if (op == 0xCB) {
        n = 2;
    } else if (op == 0xED) {
        n = ED_NN(bytes[1]) ? 4 : 2;
    } else if (op == 0xDD || op == 0xFD) {
        const u8 c = bytes[1];
        const u8 classe = k_lister.classe_index[c];
        // Four bytes cover the prefix, the opcode and two more: the displacement and last opcode
        // after CB, the address, or the displacement and immediate.
        if (c == 0xCB || classe == CL_NN || classe == CL_D_N) n = 4;
        else if (classe != SANS) n = 3;
        else n = 2;
    } else {
        const u8 classe = k_lister.classe_base[op];
        n = classe == CL_NN ? 3 : classe != SANS ? 2 : 1;
    }
    for (int i = 0; i < n; i++) hex += Hexa(bytes[i], 1);

    Affichage_Opcode(bytes, mnemonic, length, address);
}

}  // namespace Core
