// Z80 opcode tables: mnemonic, length, machine cycles and T-states of every opcode
// of the seven groups (0 base, 1 ED, 2 CB, 3 DD, 4 FD, 5 DDCB, 6 FDCB).
#include <cstring>
#include <string>

#include "z80/Core_z80.h"

namespace Core {

namespace {

// Base group, T-states (conditional instructions: the taken form).
const u8 k_base_t[256] = {
    4, 10, 7, 6, 4, 4, 7, 4, 4, 11, 7, 6, 4, 4, 7, 4,       // 0x
    13, 10, 7, 6, 4, 4, 7, 4, 12, 11, 7, 6, 4, 4, 7, 4,     // 1x
    12, 10, 16, 6, 4, 4, 7, 4, 12, 11, 16, 6, 4, 4, 7, 4,   // 2x
    12, 10, 13, 6, 11, 11, 10, 4, 12, 11, 13, 6, 4, 4, 7, 4, // 3x
    4, 4, 4, 4, 4, 4, 7, 4, 4, 4, 4, 4, 4, 4, 7, 4,         // 4x
    4, 4, 4, 4, 4, 4, 7, 4, 4, 4, 4, 4, 4, 4, 7, 4,         // 5x
    4, 4, 4, 4, 4, 4, 7, 4, 4, 4, 4, 4, 4, 4, 7, 4,         // 6x
    7, 7, 7, 7, 7, 7, 4, 7, 4, 4, 4, 4, 4, 4, 7, 4,         // 7x
    4, 4, 4, 4, 4, 4, 7, 4, 4, 4, 4, 4, 4, 4, 7, 4,         // 8x
    4, 4, 4, 4, 4, 4, 7, 4, 4, 4, 4, 4, 4, 4, 7, 4,         // 9x
    4, 4, 4, 4, 4, 4, 7, 4, 4, 4, 4, 4, 4, 4, 7, 4,         // Ax
    4, 4, 4, 4, 4, 4, 7, 4, 4, 4, 4, 4, 4, 4, 7, 4,         // Bx
    11, 10, 10, 10, 17, 11, 7, 11, 11, 10, 10, 4, 17, 17, 7, 11,  // Cx
    11, 10, 10, 11, 17, 11, 7, 11, 11, 4, 10, 11, 17, 4, 7, 11,   // Dx
    11, 10, 10, 19, 17, 11, 7, 11, 11, 4, 10, 4, 17, 4, 7, 11,    // Ex
    11, 10, 10, 4, 17, 11, 7, 11, 11, 6, 10, 4, 17, 4, 7, 11,     // Fx
};

// Machine cycles in the same order, also for the taken form: 20 (JR NZ,e) has 3 here and 12
// T-states above. The prefix bytes CB, DD, ED and FD count 1 cycle and 4 T-states, which the
// entries of the other groups leave out.
const u8 k_base_m[256] = {
    1, 3, 2, 1, 1, 1, 2, 1, 1, 3, 2, 1, 1, 1, 2, 1,
    3, 3, 2, 1, 1, 1, 2, 1, 3, 3, 2, 1, 1, 1, 2, 1,
    3, 3, 5, 1, 1, 1, 2, 1, 3, 3, 5, 1, 1, 1, 2, 1,
    3, 3, 4, 1, 3, 3, 3, 1, 3, 3, 4, 1, 1, 1, 2, 1,
    1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1,
    1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1,
    1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1,
    2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 1, 1, 1, 1, 2, 1,
    1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1,
    1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1,
    1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1,
    1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1,
    3, 3, 3, 3, 5, 3, 2, 3, 3, 3, 3, 1, 5, 5, 2, 3,
    3, 3, 3, 3, 5, 3, 2, 3, 3, 1, 3, 3, 5, 1, 2, 3,
    3, 3, 3, 5, 5, 3, 2, 3, 3, 1, 3, 1, 5, 1, 2, 3,
    3, 3, 3, 1, 5, 3, 2, 3, 3, 1, 3, 1, 5, 1, 2, 3,
};

const char* const k_r[8] = {"B", "C", "D", "E", "H", "L", "(HL)", "A"};
const char* const k_rp[4] = {"BC", "DE", "HL", "SP"};
// PUSH and POP use this list: pair 3 is AF there, not SP.
const char* const k_rp2[4] = {"BC", "DE", "HL", "AF"};
const char* const k_cc[8] = {"NZ", "Z", "NC", "C", "PO", "PE", "P", "M"};
// These carry their own padding, so the operand is appended directly and not through Mn.
const char* const k_alu[8] = {"ADD  A,", "ADC  A,", "SUB  A,", "SBC  A,", "AND  ", "XOR  ", "OR   ", "CP   "};
const char* const k_rot[8] = {"RLC", "RRC", "RL", "RR", "SLA", "SRA", "SLL", "SRL"};

// Pads the mnemonic to five columns before the operands, so JP is followed by three spaces.
// Without operands nothing is padded.
std::string Mn(const char* op, const std::string& args = "") {
    std::string s(op);
    if (!args.empty()) {
        while (s.size() < 5) s += ' ';
        s += args;
    }
    return s;
}

std::string Hex2(unsigned v) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    s += d[(v >> 4) & 15];
    s += d[v & 15];
    return s;
}

// Counts the opcode byte and its operands; the prefix bytes fall to 1. Index_Entry adds one for DD
// or FD where the prefix changes nothing.
int Base_Length(int op) {
    switch (op) {
        case 0x01: case 0x11: case 0x21: case 0x31: case 0x22: case 0x2A: case 0x32: case 0x3A:
        case 0xC2: case 0xC3: case 0xCA: case 0xD2: case 0xDA: case 0xE2: case 0xEA: case 0xF2: case 0xFA:
        case 0xC4: case 0xCC: case 0xCD: case 0xD4: case 0xDC: case 0xE4: case 0xEC: case 0xF4: case 0xFC:
            return 3;
        case 0x06: case 0x0E: case 0x16: case 0x1E: case 0x26: case 0x2E: case 0x36: case 0x3E:
        case 0x10: case 0x18: case 0x20: case 0x28: case 0x30: case 0x38:
        case 0xC6: case 0xCE: case 0xD6: case 0xDE: case 0xE6: case 0xEE: case 0xF6: case 0xFE:
        case 0xD3: case 0xDB:
            return 2;
        default: return 1;
    }
}

// Builds the text from the bit fields: x is bits 7-6, y bits 5-3, z bits 2-0, and y splits into
// the pair p and the flag q. For 3E, x is 0, y is 7 and z is 6, which gives LD A,n. The lowercase
// e, n and nn are placeholders that the lister fills in.
std::string Base_Text(int op) {
    const int x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
    switch (x) {
        case 0:
            switch (z) {
                case 0: {
                    static const char* t[8] = {"NOP", "EX   AF,AF'", "DJNZ e", "JR   e", "JR   NZ,e", "JR   Z,e", "JR   NC,e", "JR   C,e"};
                    return t[y];
                }
                case 1: return q ? Mn("ADD", std::string("HL,") + k_rp[p]) : Mn("LD", std::string(k_rp[p]) + ",nn");
                case 2: {
                    static const char* t[8] = {"LD   (BC),A", "LD   A,(BC)", "LD   (DE),A", "LD   A,(DE)", "LD   (nn),HL", "LD   HL,(nn)", "LD   (nn),A", "LD   A,(nn)"};
                    return t[y];
                }
                case 3: return Mn(q ? "DEC" : "INC", k_rp[p]);
                case 4: return Mn("INC", k_r[y]);
                case 5: return Mn("DEC", k_r[y]);
                case 6: return Mn("LD", std::string(k_r[y]) + ",n");
                default: {
                    static const char* t[8] = {"RLCA", "RRCA", "RLA", "RRA", "DAA", "CPL", "SCF", "CCF"};
                    return t[y];
                }
            }
        case 1:
            // By the fields, 76 would be LD (HL),(HL), so HALT has to be taken out first.
            if (op == 0x76) return "HALT";
            return Mn("LD", std::string(k_r[y]) + "," + k_r[z]);
        case 2: return std::string(k_alu[y]) + k_r[z];
        default:
            switch (z) {
                case 0: return Mn("RET", k_cc[y]);
                case 1:
                    if (!q) return Mn("POP", k_rp2[p]);
                    {
                        static const char* t[4] = {"RET", "EXX", "JP   (HL)", "LD   SP,HL"};
                        return t[p];
                    }
                case 2: return Mn("JP", std::string(k_cc[y]) + ",nn");
                case 3: {
                    static const char* t[8] = {"JP   nn", "CBxx OPCODE", "OUT  (n),A", "IN   A,(n)", "EX   (SP),HL", "EX   DE,HL", "DI", "EI"};
                    return t[y];
                }
                case 4: return Mn("CALL", std::string(k_cc[y]) + ",nn");
                case 5:
                    if (!q) return Mn("PUSH", k_rp2[p]);
                    {
                        static const char* t[4] = {"CALL nn", "DDxx OPCODE", "EDxx OPCODE", "FDxx OPCODE"};
                        return t[p];
                    }
                case 6: return std::string(k_alu[y]) + "n";
                default: return Mn("RST", Hex2((unsigned)(y * 8)) + "H");
            }
    }
}

struct Entree {
    std::string texte;
    int longueur, m, t;
};

// The length counts the ED byte, but cycles and T-states leave out its fetch: LD BC,(nn) is 4
// bytes and 16 T-states, 20 with the prefix's 4. Opcodes outside the two decoded ranges fall
// through to NOP**.
Entree ED_Entry(int op) {
    const int x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
    if (x == 1) {
        switch (z) {
            // Field 6 would give (HL) from k_r, so ED 70 and ED 71 get their own texts, with F and
            // 0 as the operand.
            case 0: return {y == 6 ? "IN   F,(C)*" : Mn("IN", std::string(k_r[y]) + ",(C)"), 2, 2, 8};
            case 1: return {y == 6 ? "OUT  (C),0*" : Mn("OUT", std::string("(C),") + k_r[y]), 2, 2, 8};
            case 2: return {Mn(q ? "ADC" : "SBC", std::string("HL,") + k_rp[p]), 2, 3, 11};
            case 3:
                return {q ? Mn("LD", std::string(k_rp[p]) + ",(nn)") : Mn("LD", std::string("(nn),") + k_rp[p]), 4, 5, 16};
            case 4: return {y == 0 ? "NEG" : "NEG*", 2, 1, 4};
            case 5: return {y == 0 ? "RETN" : (y == 1 ? "RETI" : "RETN*"), 2, 3, 10};
            case 6: {
                static const char* t[8] = {"IM   0", "IM   0*", "IM   1", "IM   2", "IM   0*", "IM   0*", "IM   1*", "IM   2*"};
                return {t[y], 2, 1, 4};
            }
            default: {
                static const char* t[8] = {"LD   I,A", "LD   R,A", "LD   A,I", "LD   A,R", "RRD", "RLD", "NOP**", "NOP**"};
                if (y < 4) return {t[y], 2, 1, 5};
                if (y < 6) return {t[y], 2, 4, 14};
                return {t[y], 2, 1, 4};
            }
        }
    }
    // The block instructions sit at A0-A3, A8-AB, B0-B3 and B8-BB; y minus 4 picks the row and z
    // the column. B0 has y 6 and z 0, so row 2, column 0: LDIR.
    if (x == 2 && z <= 3 && y >= 4) {
        static const char* t[4][4] = {{"LDI", "CPI", "INI", "OUTI"},
                                      {"LDD", "CPD", "IND", "OUTD"},
                                      {"LDIR", "CPIR", "INIR", "OTIR"},
                                      {"LDDR", "CPDR", "INDR", "OTDR"}};
        // The repeating forms carry the time of a round that repeats; the last round is shorter.
        if (y >= 6) return {t[y - 4][z], 2, 4, 17};
        return {t[y - 4][z], 2, 3, 12};
    }
    return {"NOP**", 2, 1, 4};
}

// As for ED, the length includes the prefix and the times do not. From 40 on, y is the bit number:
// 7E gives BIT 7,(HL).
Entree CB_Entry(int op) {
    const int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
    std::string s;
    if (x == 0) {
        s = Mn(k_rot[y], k_r[z]);
        if (y == 6) s += "*";
    } else {
        static const char* t[4] = {"", "BIT", "RES", "SET"};
        s = Mn(t[x], std::to_string(y) + "," + k_r[z]);
    }
    // Register forms need no memory access. With (HL), BIT only reads, while the others read and
    // write back, hence one cycle and 3 T-states more.
    if (z != 6) return {s, 2, 1, 4};
    if (x == 1) return {s, 2, 2, 8};
    return {s, 2, 3, 11};
}

// Replace H, L, (HL) and HL by the index forms in a base text.
std::string Index_Text(const std::string& base, const char* ix) {
    std::string out;
    std::string x(ix);
    size_t i = 0;
    while (i < base.size()) {
        // The longest match comes first: tested after HL, the memory operand would come out as
        // (IX) without its displacement.
        if (base.compare(i, 4, "(HL)") == 0) {
            out += "(" + x + "+d)";
            i += 4;
        } else if (base.compare(i, 2, "HL") == 0) {
            out += x;
            i += 2;
        } else if (i >= 5 && (base[i] == 'H' || base[i] == 'L') &&
                   (i + 1 == base.size() || base[i + 1] == ',') && (base[i - 1] == ',' || base[i - 1] == ' ')) {
            // A lone H or L counts only past the five mnemonic columns, after a comma or space and
            // before a comma or the end. So LD H,L becomes LD IXh,IXl and the L of LD stays.
            out += x + (base[i] == 'H' ? "h" : "l");
            i += 1;
        } else {
            out += base[i++];
        }
    }
    return out;
}

// True for CB and for opcodes whose HL, H, L or (HL) the prefix turns into the index register. EB,
// EX DE,HL, is not among them: the prefix leaves it alone, as it does HALT.
bool Est_Forme_Index(int op) {
    switch (op) {
        case 0x09: case 0x19: case 0x29: case 0x39: case 0x21: case 0x22: case 0x2A: case 0x23: case 0x2B:
        case 0x24: case 0x25: case 0x2C: case 0x2D: case 0x26: case 0x2E: case 0x34: case 0x35: case 0x36:
        case 0xE1: case 0xE3: case 0xE5: case 0xE9: case 0xF9: case 0xCB:
            return true;
        default: break;
    }
    if (op >= 0x40 && op < 0xC0 && op != 0x76) {
        const int y = (op >> 3) & 7, z = op & 7;
        if (op < 0x80) return y == 4 || y == 5 || z == 4 || z == 5 || y == 6 || z == 6;
        return z == 4 || z == 5 || z == 6;
    }
    return false;
}

// ix is the register name, IX or IY. A prefix followed by another is settled first, since
// Base_Text has only general texts for those bytes. Times again leave out the prefix fetch: LD
// IX,nn has 10 T-states, 14 with it.
Entree Index_Entry(int op, const char* ix) {
    if (op == 0xCB) return {"DDCBxx OPCODE", 4, 5, 19};
    if (op == 0xDD) return {"ILLEGAL DD DD", 2, 1, 4};
    if (op == 0xED) return {"EDxx OPCODE**", 2, 1, 4};
    if (op == 0xFD) return {"FDxx OPCODE**", 2, 1, 4};
    const std::string base = Base_Text(op);
    // Here the prefix has no effect: the text gets two stars, the length grows by one and the
    // times stay those of the base opcode. DD 00 is NOP** with length 2 and 4 T-states.
    if (!Est_Forme_Index(op)) return {base + "**", Base_Length(op) + 1, k_base_m[op], k_base_t[op]};
    const std::string s = Index_Text(base, ix);
    switch (op) {
        case 0x09: case 0x19: case 0x29: case 0x39: return {s, 2, 3, 11};
        case 0x21: return {s, 4, 3, 10};
        case 0x22: case 0x2A: return {s, 4, 5, 16};
        case 0x23: case 0x2B: return {s, 2, 1, 6};
        case 0x24: case 0x25: case 0x2C: case 0x2D: return {s + "**", 2, 1, 4};
        case 0x26: case 0x2E: return {s + "**", 3, 2, 7};
        case 0x34: case 0x35: return {s, 3, 5, 19};
        case 0x36: return {s, 4, 4, 15};
        case 0xE1: return {s, 2, 3, 10};
        case 0xE3: return {s, 2, 5, 19};
        case 0xE5: return {s, 2, 3, 11};
        case 0xE9: return {Mn("JP", std::string("(") + ix + ")"), 2, 1, 4};  // a jump to IX, not through (IX+d)
        case 0xF9: return {s, 2, 1, 6};
        default: break;
    }
    // 40-BF forms with (IX+d), or with the index halves.
    const int y = (op >> 3) & 7, z = op & 7;
    // (HL) can be on either side of an LD but is only a source in the ALU group, where y is the
    // operation: B4 has y 6 yet is OR H, not a memory form.
    const bool memoire = (op < 0x80) ? (y == 6 || z == 6) : (z == 6);
    if (memoire) {
        // LD r,(IX+d) and LD (IX+d),r keep the real H and L.
        std::string t = Base_Text(op);
        std::string r;
        // Starts again from the base text because s has H and L replaced too: 66 must give LD
        // H,(IX+d), not LD IXh,(IX+d). The search succeeds, since memoire means that one operand
        // is (HL) and 76 was turned away above.
        size_t pos = t.find("(HL)");
        r = t.substr(0, pos) + "(" + ix + "+d)" + t.substr(pos + 4);
        return {r, 3, 4, 15};
    }
    return {s + "*", 2, 1, 4};
}

// op is the fourth byte, after the displacement. Forms other than BIT with z not 6 also copy the
// result to that register, so it is added to the text: 00 gives RLC (IX+d),B*.
Entree Index_CB_Entry(int op, const char* ix) {
    const int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
    const std::string m = std::string("(") + ix + "+d)";
    std::string s;
    if (x == 0) {
        s = Mn(k_rot[y], m);
    } else {
        static const char* t[4] = {"", "BIT", "RES", "SET"};
        s = Mn(t[x], std::to_string(y) + "," + m);
    }
    if (x != 1 && z != 6) s += std::string(",") + k_r[z];
    if (z != 6 || (x == 0 && y == 6)) s += "*";
    if (x == 1) return {s, 4, 4, 16};
    return {s, 4, 5, 19};
}

// Clears the entry, pads the text with spaces to largeur, cuts it at 17 characters and stores it.
// What follows the text stays zero, which is where the lister's Texte_Entree stops. A largeur of 0
// adds no padding.
void Remplir(Instruction& e, const std::string& texte, int longueur, int m, int t, size_t largeur) {
    std::memset(&e, 0, sizeof(e));
    std::string s = texte;
    while (s.size() < largeur) s += ' ';
    if (s.size() > 17) s.resize(17);
    for (size_t i = 0; i < s.size(); i++) e.Texte[i] = (char16_t)(unsigned char)s[i];
    e.Longueur = (u8)longueur;
    e.Cycles_M = (u8)m;
    e.TStates = (u8)t;
}

}  // namespace

// Fills the array it is given: the seven groups opcode by opcode, then the exceptions, then the
// prefix lengths. The exceptions must come after the loop because they replace only the text and
// take length and times from the entry already there.
void Z80A::Construire_Tables_Opcodes(Instruction tables[7][256]) {
    for (int op = 0; op < 256; op++) {
        Remplir(tables[0][op], Base_Text(op), Base_Length(op), k_base_m[op], k_base_t[op], 14);
        Entree e = ED_Entry(op);
        Remplir(tables[1][op], e.texte, e.longueur, e.m, e.t, 14);
        e = CB_Entry(op);
        Remplir(tables[2][op], e.texte, e.longueur, e.m, e.t, 14);
        e = Index_Entry(op, "IX");
        Remplir(tables[3][op], e.texte, e.longueur, e.m, e.t, 14);
        e = Index_Entry(op, "IY");
        Remplir(tables[4][op], e.texte, e.longueur, e.m, e.t, 14);
        e = Index_CB_Entry(op, "IX");
        // The DDCB texts are longer, up to 16 characters as in SET 0,(IX+d),B*, hence the wider
        // column.
        Remplir(tables[5][op], e.texte, e.longueur, e.m, e.t, 16);
        e = Index_CB_Entry(op, "IY");
        Remplir(tables[6][op], e.texte, e.longueur, e.m, e.t, 16);
    }
    // Entries kept as they have always been written, apart from the text rule.
    struct Exception {
        u8 table, opcode;
        const char* texte;
        size_t largeur;
    };
    static const Exception exceptions[] = {
        {3, 0x02, "LD   (BC), A**", 0},
        {3, 0x11, "LD   DE, nn**", 0},
        {3, 0x28, "JR   Z, e**", 0},
        {3, 0x37, "SCF**\t\t  ", 0},
        {4, 0x37, "SCF**\t\t  ", 0},
        {3, 0x38, "JR   C,e**\t  ", 0},
        {4, 0x38, "JR   C,e**\t  ", 0},
        {3, 0x94, "SUB  IXh*\t  ", 0},
        {3, 0x95, "SUB  IXl*", 0},
        {3, 0x9C, "SBC  A,IXh*\t  ", 0},
        {3, 0x9D, "SBC  A,IXl*\t  ", 0},
        {3, 0xD4, "CALL NC, nn**", 0},
        {4, 0xD4, "CALL NC, nn**", 0},
        {3, 0xDB, "IN   A(n)**", 0},
        {4, 0xDB, "IN   A(n)**", 0},
        {3, 0xFD, "FDxx OPCODE**", 15},
        {3, 0xFE, "CP   n**", 15},
        {3, 0xFF, "RST  38H**", 15},
        {4, 0x01, "LD   BC, nn**", 0},
        {4, 0x31, "LD\t SP,nn**", 0},
        {4, 0x32, "LD\t (nn),A**", 0},
        {4, 0xCA, "JP\t Z,nn**", 0},
        {4, 0x7D, "LD   A,IYl*\t  ", 0},
        {4, 0xF9, "LD   SP, IY", 0},
        {5, 0xFF, "SET\t 7,(IX+d),A*", 0},
    };
    for (const Exception& x : exceptions) {
        Instruction& e = tables[x.table][x.opcode];
        // e is both source and target: its length and times are copied into the int parameters
        // before Remplir clears the entry.
        Remplir(e, x.texte, e.Longueur, e.Cycles_M, e.TStates, x.largeur);
    }
    // Prefix bytes of the base group.
    tables[0][0xCB].Longueur = tables[0][0xDD].Longueur = tables[0][0xED].Longueur = tables[0][0xFD].Longueur = 1;
}

}  // namespace Core
