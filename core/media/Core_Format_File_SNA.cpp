// SNA snapshots: a 256-byte header, a raw memory dump, then chunks walked one after the other
// (memory banks, the Plus ASIC, and this emulator's complete state with its ROMs and what the
// drives' raw tracks do not hold). A file is
// checked whole, every chunk it takes within the file and every memory bank decoded, before
// anything of it reaches the machine; bytes after the last whole chunk are padding.
#include <cstring>
#include <string>

#include "disc/Core_Disk_Globals.h"
#include "disc/Core_FDC.h"
#include "disc/Core_Format_File.h"
#include "io/Core_PPI.h"
#include "io/Core_PSG.h"
#include "machine/Core_Fonction.h"
#include "machine/Core_Globals.h"
#include "media/Core_Machine_State.h"
#include "tape/Core_Tape_Extract_Data.h"
#include "video/Core_CRTC.h"
#include "video/Core_GateArray.h"
#include "z80/Core_z80.h"

using namespace Core;

namespace {

constexpr u32 SNA_HEADER = 256;
constexpr u32 SNA_PLUS = 0x8F8;   // data of the Plus chunk
constexpr u32 SNA_ROMS = 0x8000;  // lower ROM and BASIC
constexpr u32 SNA_BANKS = 9;      // MEM0 (base RAM) to MEM8 (expansion bank 7)

// Header field -> Z80 register number; the 16-bit ones are little-endian words.
struct Champ_Z80 {
    u8 offset;
    u8 reg;
    bool mot;
};
constexpr Champ_Z80 SNA_Z80[] = {
    {0x11, Z80_F, false},  {0x12, Z80_A, false},  {0x13, Z80_C, false},  {0x14, Z80_B, false},
    {0x15, Z80_E, false},  {0x16, Z80_D, false},  {0x17, Z80_L, false},  {0x18, Z80_H, false},
    {0x19, Z80_R, false},  {0x1A, Z80_I, false},  {0x1B, Z80_IFF1, false}, {0x1C, Z80_IFF2, false},
    {0x1D, Z80_IX, true},  {0x1F, Z80_IY, true},  {0x21, Z80_SP, true},  {0x23, Z80_PC, true},
    {0x25, Z80_IM, false}, {0x26, Z80_F_, false}, {0x27, Z80_A_, false}, {0x28, Z80_C_, false},
    {0x29, Z80_B_, false}, {0x2A, Z80_E_, false}, {0x2B, Z80_D_, false}, {0x2C, Z80_L_, false},
    {0x2D, Z80_H_, false},
};

// Version-3 CRTC counters: header offset -> CRTC value.
struct Champ_CRTC {
    u8 offset;
    u8 valeur;
};
constexpr Champ_CRTC SNA_CRTC_V3[] = {{0xA9, 18}, {0xAB, 19}, {0xAC, 20}, {0xAD, 24}, {0xAE, 27}, {0xAF, 28}};

struct Chunk {
    const u8* data = nullptr;
    u32 length = 0;
};

// What a checked file brings.
struct Plan {
    const u8* file = nullptr;
    u8 version = 0;
    Chunk mem[SNA_BANKS];
    Chunk plus, qvlt, qvl2, qvl3;
    bool base_dump = false, bank0_dump = false;
    CORE_PARAM_IN param{};
    u8 qvlt_cartouche = 0;  // cartridge banks of a complete state of type 3
    // The machine the file leaves (or the impossible pair it names).
    u8 modele = 0, type = 0, cartouche = 0;
};

// Decoded memory chunks, kept until the file is applied.
u8 g_banques[SNA_BANKS][CORE_BANQUE];

bool Signature(const u8* data, u32 length) {
    if (data == nullptr || length < SNA_HEADER) return false;
    if (std::memcmp(data, "MV - SNA", 8) != 0 && std::memcmp(data, "MV - SNP", 8) != 0) return false;
    return data[0x10] >= 1 && data[0x10] <= 3;
}

u32 Fin_Dump(const u8* data) { return SNA_HEADER + (u32)Core_LE16(data + 0x6B) * 1024u; }

// The chunks this reader takes: the memory banks, the Plus page, the complete state, the ROMs.
bool Chunk_Connu(const u8* id) {
    return (std::memcmp(id, "MEM", 3) == 0 && id[3] >= '0' && id[3] <= '8') || std::memcmp(id, "CPC+", 4) == 0 ||
           std::memcmp(id, "QVLT", 4) == 0 || std::memcmp(id, "QVL2", 4) == 0 || std::memcmp(id, "QVL3", 4) == 0;
}

// Chunks from the end of the dump on, each within the file; the first of each name counts. The
// walk stops at a tail too short for a chunk header or at a chunk that would run past the end
// (the padding many tools add): what came before counts. False when that chunk is one this
// reader takes: the file is cut.
bool Parcourir(const u8* data, u32 length, Plan& plan) {
    u64 p = Fin_Dump(data);
    while (p + 8 <= length) {
        const u8* c = data + p;
        const u32 n = Core_LE32(c + 4);
        if (n > length - p - 8) return !Chunk_Connu(c);
        Chunk chunk{c + 8, n};
        auto prendre = [&](Chunk& slot) {
            if (slot.data == nullptr) slot = chunk;
        };
        if (std::memcmp(c, "MEM", 3) == 0 && c[3] >= '0' && c[3] <= '8')
            prendre(plan.mem[c[3] - '0']);
        else if (std::memcmp(c, "CPC+", 4) == 0)
            prendre(plan.plus);
        else if (std::memcmp(c, "QVLT", 4) == 0)
            prendre(plan.qvlt);
        else if (std::memcmp(c, "QVL2", 4) == 0)
            prendre(plan.qvl2);
        else if (std::memcmp(c, "QVL3", 4) == 0)
            prendre(plan.qvl3);
        p += 8 + (u64)n;
    }
    return true;
}

// The complete-state chunk's layout as its configuration and records announce it; 0 when its
// values are out of range or it is shorter than announced. `cartouche` takes the cartridge banks
// of a type-3 state.
u64 Longueur_QVLT(const Chunk& q, CORE_PARAM_IN& param, u8& cartouche) {
    cartouche = 0;
    if (q.length < sizeof param) return 0;
    std::memcpy(&param, q.data, sizeof param);
    if (param.EXTENDED_RAM > 7 || param.CRTC_TYPE > 4 || !Core_Modele_Valide(param.MODELE_CPC)) return 0;
    u64 n = sizeof param + (u64)(Core_Etat_Banques(param.EXTENDED_RAM) - 1) * CORE_BANQUE + CORE_ETAT_TRAME;
    if (n + CORE_ETAT_RECORDS > q.length) return 0;
    const u8* records = q.data + n;
    n += CORE_ETAT_RECORDS;
    for (int d = 0; d < CORE_FDC_NB_DRIVES; d++) {
        const u32 l = Core_Etat_Longueur_Disque(records, d);
        if (l != 0) n += (u64)l + CORE_ETAT_DISQUE;
    }
    n += Core_Etat_Longueur_Bande(records);
    if (param.CRTC_TYPE == 3) {
        n += CORE_ETAT_ASIC;
        if (n + CORE_ETAT_ROM_FLAGS > q.length) return 0;
        const u8* flags = q.data + n;
        n += CORE_ETAT_ROM_FLAGS;
        for (u32 s = 0; s < 256; s++)
            if (Core_LE32(flags + 4 * s) == 1) n += CORE_ROM_SIZE;
        if (n + CORE_ETAT_CARTOUCHE > q.length) return 0;
        const u8 banks = q.data[n];
        if (banks > CORE_CARTOUCHE_BANQUES) return 0;
        cartouche = banks;
        n += CORE_ETAT_CARTOUCHE + (u64)banks * CORE_ROM_SIZE;
    }
    return n <= q.length ? n : 0;
}

// The records block of a checked complete-state chunk.
const u8* Records_QVLT(const Plan& plan) {
    return plan.qvlt.data + sizeof(CORE_PARAM_IN) + (u64)(Core_Etat_Banques(plan.param.EXTENDED_RAM) - 1) * CORE_BANQUE +
           CORE_ETAT_TRAME;
}

// Bytes of the track-details chunk for the drives a complete state holds images for.
u32 Longueur_QVL3(const u8* records) {
    u32 n = 0;
    for (int d = 0; d < CORE_FDC_NB_DRIVES; d++)
        if (Core_Etat_Longueur_Disque(records, d) != 0) n += CORE_DISK_TRACK_DETAILS;
    return n;
}

// The machine a checked file leaves: the model it names and the CRTC type it names (-1: none).
u8 Machine(Plan& plan, u8 modele, int type) {
    // A Plus model runs its own; a classic one keeps a classic type running, else takes the
    // classic type last given.
    if (type < 0) type = Core_Modele_Plus(modele) ? 3 : G_CORE_CRTC_TYPE != 3 ? G_CORE_CRTC_TYPE : G_CORE_CRTC_CLASSIQUE;
    plan.modele = modele;
    plan.type = (u8)type;
    plan.cartouche = plan.qvlt.data != nullptr ? plan.qvlt_cartouche : G_CARTRIDGE.Nb_Bank;
    if (Core_CRTC_Pour_Modele((u8)type, modele)) return CORE_SNA_LOADS;
    return type == 3 ? CORE_SNA_ASIC_CRTC_ON_CLASSIC : CORE_SNA_CLASSIC_CRTC_ON_PLUS;
}

// The whole file checked; memory chunks decoded into g_banques. CORE_SNA_LOADS or the refusal.
u8 Analyser(const u8* data, u32 length, Plan& plan) {
    if (!Signature(data, length)) return CORE_SNA_NOT_A_SNAPSHOT;
    plan.file = data;
    plan.version = data[0x10];
    if (!Parcourir(data, length, plan)) return CORE_SNA_DAMAGED;
    const u32 dump_kib = Core_LE16(data + 0x6B);
    plan.base_dump = plan.mem[0].data == nullptr;
    if (plan.base_dump && (dump_kib < 64 || length < SNA_HEADER + CORE_BANQUE)) return CORE_SNA_DAMAGED;
    plan.bank0_dump = plan.mem[1].data == nullptr && dump_kib >= 128 && length >= SNA_HEADER + 2 * CORE_BANQUE;
    // A dump may stop after the base RAM, never inside bank 0.
    if (dump_kib >= 128 && length > SNA_HEADER + CORE_BANQUE && length < SNA_HEADER + 2 * CORE_BANQUE)
        return CORE_SNA_DAMAGED;
    for (u32 b = 0; b < SNA_BANKS; b++) {
        const Chunk& c = plan.mem[b];
        if (c.data != nullptr && File.Decompresse_Data_SNA(c.data, c.length, g_banques[b]) != CORE_BANQUE)
            return CORE_SNA_DAMAGED;
    }
    if (plan.version == 1) {
        plan.plus = plan.qvlt = plan.qvl2 = plan.qvl3 = Chunk{};
        return Machine(plan, G_CORE_MODELE_CPC, -1);
    }
    if (plan.qvlt.data != nullptr) {
        const u64 n = Longueur_QVLT(plan.qvlt, plan.param, plan.qvlt_cartouche);
        if (n == 0) return CORE_SNA_DAMAGED;
        // Files that gave the state chunk the length of the rest of the file hold the ROM chunk
        // inside it, right after the state.
        if (plan.qvl2.data == nullptr && plan.qvlt.length - n >= 8 + SNA_ROMS &&
            std::memcmp(plan.qvlt.data + n, "QVL2", 4) == 0 && Core_LE32(plan.qvlt.data + n + 4) == SNA_ROMS)
            plan.qvl2 = Chunk{plan.qvlt.data + n + 8, SNA_ROMS};
    }
    if (plan.qvl2.length != SNA_ROMS) plan.qvl2 = Chunk{};
    // The drives' track details count only with the state whose drives they describe; without
    // them the maps are rebuilt from the tracks.
    if (plan.qvlt.data == nullptr || plan.qvl3.length != Longueur_QVL3(Records_QVLT(plan))) plan.qvl3 = Chunk{};
    // The Plus chunk counts only in a version-3 file without the complete state.
    if (plan.version != 3 || plan.qvlt.data != nullptr) plan.plus = Chunk{};
    if (plan.plus.data != nullptr && plan.plus.length < SNA_PLUS) return CORE_SNA_DAMAGED;
    if (plan.qvlt.data != nullptr) return Machine(plan, plan.param.MODELE_CPC, plan.param.CRTC_TYPE);
    const u8 modele = Core_Modele_Valide(data[0x6D]) ? data[0x6D] : G_CORE_MODELE_CPC;
    // The header's type counts for a classic model: a Plus has no type but its own.
    int type = plan.version == 3 && data[0xA4] <= 4 && !Core_Modele_Plus(modele) ? data[0xA4] : -1;
    if (plan.plus.data != nullptr) type = 3;
    return Machine(plan, modele, type);
}

// The machine the file leaves, before anything of it is applied: the register writes follow
// its CRTC type and its model's RAM.
void Poser_Machine(const Plan& plan) {
    G_CORE_MODELE_CPC = plan.modele;
    if (G_CORE_CRTC_TYPE == plan.type) return;
    G_CORE_CRTC_TYPE = plan.type;
    CRTC.Invalider_Rapide();
    Invalider_Tick();
}

// ---- Applying a checked file ----

void Appliquer_Entete(const u8* h) {
    z80.Ecritures_Hote = 0;  // the file's registers replace any write waiting for a boundary
    for (const Champ_Z80& c : SNA_Z80) z80.Ecrire_Registre(c.reg, c.mot ? Core_LE16(h + c.offset) : h[c.offset]);
    GA.Ecrire_Registre(24, h[0x2E]);
    for (u16 i = 0; i < 16; i++) GA.Ecrire_Registre(8 + i, h[0x2F + i]);
    GA.Ecrire_Registre(6, h[0x3F]);
    GA.Ecrire_Registre(25, h[0x40]);
    GA.Ecrire_Registre(26, h[0x41]);
    GA.Ecrire_Registre(3, h[0x55]);
    CRTC.Ecriture_Registre(40, h[0x42]);
    for (u8 r = 0; r < 16; r++) CRTC.Ecriture_Registre(r, h[0x43 + r]);
    // The light pen registers and the row counter have no debugger write.
    CRTC.R[16] = h[0x53];
    CRTC.R[17] = h[0x54];
    PPI.Ecriture_REGISTRE_CONTROL(h[0x59]);
    PPI.Ecriture_PORT_A(h[0x56], 1);
    PPI.Ecriture_PORT_C(h[0x58], 1);
    PSG.Ecrire_Registre_Selection(h[0x5A]);
    for (u16 r = 0; r < 16; r++) PSG.Ecrire_Registre(r, h[0x5B + r]);
    if (h[0x10] != 3) return;
    for (const Champ_CRTC& c : SNA_CRTC_V3) CRTC.Ecriture_Registre(c.valeur, h[c.offset]);
    CRTC.VCC = h[0xAB];
    CRTC.Ecriture_Registre(42, h[0xB0] & 1);
    CRTC.Ecriture_Registre(41, (h[0xB0] >> 1) & 1);
    GA.Ecrire_Registre(7, h[0xB3]);
    if (G_CORE_CRTC_TYPE == 3) GA.Affichage_Moniteur();
}

// Page offset of a CPC address of the ASIC page.
inline u8* Page(u32 address) { return G_PAGE_ASIC + (address - 0x4000u); }

// Plus chunk copies: chunk offset, ASIC page address, length.
struct Copie_Plus {
    u16 chunk;
    u16 address;
    u16 length;
};
constexpr Copie_Plus SNA_PLUS_PAGE[] = {
    {0x800, 0x6000, 128}, {0x880, 0x6400, 64}, {0x8C0, 0x6800, 6}, {0x8C8, 0x6808, 8},
    {0x8D0, 0x6C00, 3},   {0x8D4, 0x6C04, 3},  {0x8D8, 0x6C08, 3}, {0x8DF, 0x6C0F, 1},
};

void Appliquer_Plus(const u8* c) {
    G_CORE_CRTC_TYPE = 3;
    CRTC.Invalider_Rapide();
    Invalider_Tick();
    for (u32 i = 0; i < 0x800; i++) {
        *Page(0x4000 + 2 * i) = c[i] >> 4;
        *Page(0x4000 + 2 * i + 1) = c[i] & 15;
    }
    for (const Copie_Plus& k : SNA_PLUS_PAGE) std::memcpy(Page(k.address), c + k.chunk, k.length);
    for (int canal = 0; canal < 3; canal++) Core_Etat_Ecrire_DMA(canal, c + 0x8E0 + 7 * canal);
    GA.Ecrire_Registre(31, c[0x8F6]);
    Core_Etat_Reconstruire_ASIC();
    GA.Ecrire_Registre(47, c[0x8C6]);
    GA.Affichage_Moniteur();
}

void Ecrire_Plus(u8* c) {
    std::memset(c, 0, SNA_PLUS);
    for (u32 i = 0; i < 0x800; i++) c[i] = (u8)((*Page(0x4000 + 2 * i) & 15) << 4 | (*Page(0x4000 + 2 * i + 1) & 15));
    for (const Copie_Plus& k : SNA_PLUS_PAGE) std::memcpy(c + k.chunk, Page(k.address), k.length);
    c[0x8C6] = (u8)GA.Lecture_Registre_GA(47);
    for (int canal = 0; canal < 3; canal++) Core_Etat_Lire_DMA(canal, c + 0x8E0 + 7 * canal);
    c[0x8F6] = (u8)GA.Lecture_Registre_GA(31);
}

// The complete state, checked by Longueur_QVLT.
void Appliquer_QVLT(const Plan& plan) {
    const u8* in = plan.qvlt.data + sizeof(CORE_PARAM_IN);
    // The host's settings of the core itself stay.
    const u32 debug = G_CORE_MODE_DEBUG;
    const u8 classique = G_CORE_CRTC_CLASSIQUE;
    Core_Initialize_General_Data(&plan.param);
    G_CORE_MODE_DEBUG = debug;
    G_CORE_CRTC_CLASSIQUE = classique;
    CRTC.Invalider_Rapide();
    Invalider_Tick();
    const u32 banques = Core_Etat_Banques(G_CORE_EXTENDED_RAM);
    for (u32 b = 1; b < banques; b++, in += CORE_BANQUE) std::memcpy(Core_Mem_Ext_RAM(b), in, CORE_BANQUE);
    std::memcpy(G_CORE_iBuffer_VIDEO, in, CORE_ETAT_TRAME);
    in += CORE_ETAT_TRAME;
    const u8* records = in;
    in += CORE_ETAT_RECORDS;

    // Media first: the records then describe them.
    for (u8 d = 0; d < CORE_FDC_NB_DRIVES; d++) Core_Disk_Empty_Drive(d);
    Fct.Desallouer_Memoire(G_CORE_TAPE_pBuffer_file_WAV, CORE_TAPE_POOL_IMAGE);
    G_CORE_TAPE_pBuffer_file_WAV = nullptr;
    G_CORE_TAPE_pDataBuffer_file_WAV = nullptr;
    G_CORE_TAPE_Length_Buffer_file_WAV = G_CORE_TAPE_Length_DataBuffer_file_WAV = 0;
    u32 longueur[CORE_FDC_NB_DRIVES] = {0, 0};
    for (int d = 0; d < CORE_FDC_NB_DRIVES; d++) {
        const u32 l = Core_Etat_Longueur_Disque(records, d);
        if (l == 0) continue;
        u8* image = Fct.Allouer_Memoire(l, CORE_DISK_POOL);
        if (image != nullptr) {
            std::memcpy(image, in, l);
            G_CORE_FDC_pBuffer_file_DISK[d] = image;
            longueur[d] = l;
        }
        in += l;
        std::memcpy(G_CORE_FDC_DISK[d], in, CORE_ETAT_DISQUE);
        in += CORE_ETAT_DISQUE;
    }
    const u32 t = Core_Etat_Longueur_Bande(records);
    if (t != 0) {
        u8* image = Fct.Allouer_Memoire(t, CORE_TAPE_POOL_IMAGE);
        if (image != nullptr) {
            std::memcpy(image, in, t);
            G_CORE_TAPE_pBuffer_file_WAV = image;
            G_CORE_TAPE_Length_Buffer_file_WAV = t;
        }
        in += t;
    }
    Core_Etat_Charger_Records(records);
    for (int d = 0; d < CORE_FDC_NB_DRIVES; d++) G_CORE_FDC_Length_Buffer_file_DISK[d] = longueur[d];
    Core_Etat_Installer_Bande(records);
    Core_Etat_Apres_Restauration(records);

    if (G_CORE_CRTC_TYPE != 3) return;
    Core_Etat_Charger_ASIC(in);
    in += CORE_ETAT_ASIC_RECORD;
    std::memcpy(G_PAGE_ASIC, in, sizeof G_PAGE_ASIC);
    in += sizeof G_PAGE_ASIC;
    const u8* flags = in;
    in += CORE_ETAT_ROM_FLAGS;
    for (u32 s = 0; s < 256; s++) {
        G_EXT_ROM_LOADED[s] = Core_LE32(flags + 4 * s) == 1;
        if (!G_EXT_ROM_LOADED[s]) continue;
        std::memcpy(Core_Mem_Upper_ROM(s), in, CORE_ROM_SIZE);
        in += CORE_ROM_SIZE;
    }
    Core_Recalculer_ROMDIS();
    G_CARTRIDGE.Nb_Bank = in[0];
    G_CARTRIDGE.Mode = Core_LE16(in + 2);
    in += CORE_ETAT_CARTOUCHE;
    for (u32 b = 0; b < CORE_CARTOUCHE_BANQUES; b++) {
        G_CARTRIDGE.pBank[b] = nullptr;
        if (b >= G_CARTRIDGE.Nb_Bank) continue;
        G_CARTRIDGE.pBank[b] = G_CARTRIDGE_BANK + b * CORE_ROM_SIZE;
        std::memcpy(G_CARTRIDGE.pBank[b], in, CORE_ROM_SIZE);
        in += CORE_ROM_SIZE;
    }
}

void Appliquer(const Plan& plan) {
    const u8* h = plan.file;
    Poser_Machine(plan);
    Appliquer_Entete(h);
    if (plan.plus.data != nullptr) Appliquer_Plus(plan.plus.data);
    std::memcpy(G_CORE_CPC_MEM, plan.base_dump ? h + SNA_HEADER : g_banques[0], CORE_BANQUE);
    if (plan.mem[1].data != nullptr)
        std::memcpy(Core_Mem_Ext_RAM(0), g_banques[1], CORE_BANQUE);
    else if (plan.bank0_dump)
        std::memcpy(Core_Mem_Ext_RAM(0), h + SNA_HEADER + CORE_BANQUE, CORE_BANQUE);
    for (u32 b = 2; b < SNA_BANKS; b++)
        if (plan.mem[b].data != nullptr) std::memcpy(Core_Mem_Ext_RAM(b - 1), g_banques[b], CORE_BANQUE);
    if (plan.qvlt.data != nullptr) Appliquer_QVLT(plan);
    if (plan.qvl3.data != nullptr) {
        const u8* records = Records_QVLT(plan);
        const u8* in = plan.qvl3.data;
        for (u8 d = 0; d < CORE_FDC_NB_DRIVES; d++) {
            if (Core_Etat_Longueur_Disque(records, d) == 0) continue;
            // Details that do not fit the tracks (another disc's, damaged) are left: the maps
            // rebuilt from the tracks stay, as without the chunk.
            if (G_CORE_FDC_pBuffer_file_DISK[d] != nullptr) {
                if (Core_Disk_Track_Details_Fit(d, in))
                    Core_Disk_Load_Track_Details(d, in);
                else
                    Fct.Ecrire_Console(std::wstring(L">> SNA - QVL3 : lecteur ") + (wchar_t)(L'A' + d) +
                                           L" : détails de pistes d'un autre disque, refaits d'après les pistes\r\n",
                                       1);
            }
            in += CORE_DISK_TRACK_DETAILS;
        }
    }
    if (plan.qvl2.data != nullptr) {
        std::memcpy(Core_Mem_Lower_ROM(), plan.qvl2.data, CORE_ROM_SIZE);
        std::memcpy(Core_Mem_Upper_ROM(0), plan.qvl2.data + CORE_ROM_SIZE, CORE_ROM_SIZE);
    }
}

// ---- Writing ----

struct Longueurs {
    u32 dump;
    u64 qvlt;
    u32 qvl3;  // 0: no drive holds an image, no chunk
    u64 total;
};

// Everything the writer puts in the state chunk after the records, in order.
Longueurs Mesurer() {
    Longueurs l;
    // A 464 with expansion RAM keeps its bank 0 in the dump: the state chunk holds banks 1 on.
    const bool cpc464 = G_CORE_MODELE_CPC == 0 || G_CORE_MODELE_CPC == 5;
    l.dump = cpc464 && G_CORE_EXTENDED_RAM == 0 ? CORE_BANQUE : 2 * CORE_BANQUE;
    u64 q = sizeof(CORE_PARAM_IN) + (u64)(Core_Etat_Banques(G_CORE_EXTENDED_RAM) - 1) * CORE_BANQUE +
            CORE_ETAT_TRAME + CORE_ETAT_RECORDS;
    for (int d = 0; d < CORE_FDC_NB_DRIVES; d++) {
        const u32 n = Core_Etat_Longueur_Disque_Inseree(d);
        if (n != 0) q += (u64)n + CORE_ETAT_DISQUE;
    }
    q += Core_Etat_Longueur_Bande_Inseree();
    if (G_CORE_CRTC_TYPE == 3) {
        q += CORE_ETAT_ASIC + CORE_ETAT_ROM_FLAGS + CORE_ETAT_CARTOUCHE;
        for (u32 s = 0; s < 256; s++)
            if (G_EXT_ROM_LOADED[s] == 1) q += CORE_ROM_SIZE;
        const u32 banks = G_CARTRIDGE.Nb_Bank < CORE_CARTOUCHE_BANQUES ? G_CARTRIDGE.Nb_Bank : CORE_CARTOUCHE_BANQUES;
        q += (u64)banks * CORE_ROM_SIZE;
    }
    l.qvlt = q;
    l.qvl3 = 0;
    for (int d = 0; d < CORE_FDC_NB_DRIVES; d++)
        if (Core_Etat_Longueur_Disque_Inseree(d) != 0) l.qvl3 += CORE_DISK_TRACK_DETAILS;
    l.total = SNA_HEADER + l.dump + (G_CORE_CRTC_TYPE == 3 ? 8 + SNA_PLUS : 0) + 8 + q + 8 + SNA_ROMS +
              (l.qvl3 != 0 ? 8 + l.qvl3 : 0);
    return l;
}

u8* Identifiant(u8* out, const char* id, u32 length) {
    std::memcpy(out, id, 4);
    Core_Put_LE32(out + 4, length);
    return out + 8;
}

void Ecrire_Entete(u8* h, u32 dump) {
    std::memset(h, 0, SNA_HEADER);
    std::memcpy(h, "MV - SNA", 8);
    const bool plus = G_CORE_CRTC_TYPE == 3;
    h[0x10] = plus ? 3 : 2;
    for (const Champ_Z80& c : SNA_Z80) {
        const u32 v = Core_z80_Read_Register(c.reg);
        if (c.mot)
            Core_Put_LE16(h + c.offset, v);
        else
            h[c.offset] = (u8)v;
    }
    h[0x2E] = (u8)GA.Lecture_Registre_GA(24);
    for (u8 i = 0; i < 16; i++) h[0x2F + i] = (u8)GA.Lecture_Registre_GA(8 + i);
    h[0x3F] = (u8)GA.Lecture_Registre_GA(6);
    h[0x40] = (u8)GA.Lecture_Registre_GA(25);
    h[0x41] = (u8)GA.Lecture_Registre_GA(26);
    h[0x55] = (u8)GA.Lecture_Registre_GA(3);
    h[0x42] = (u8)CRTC.Lecture_Registre(40);
    for (u8 r = 0; r < 18; r++) h[0x43 + r] = (u8)CRTC.Lecture_Registre(r);
    Core_Info_Reg_PPI ppi;
    Core_PPI_Read_Internal_Value(&ppi);
    h[0x56] = ppi.Port_A;
    h[0x57] = ppi.Port_B;
    h[0x58] = (u8)(ppi.Port_C_Haut << 4 | (ppi.Port_C_Bas & 15));
    h[0x59] = ppi.Registre_Controle;
    Core_Info_Reg_AY ay;
    Core_PSG_Read_Internal_Value(&ay);
    h[0x5A] = ay.Registre_Selectionne;
    std::memcpy(h + 0x5B, ay.Registres, 16);
    Core_Put_LE16(h + 0x6B, dump / 1024);
    h[0x6D] = G_CORE_MODELE_CPC;
    if (!plus) return;
    FDC_INTERNAL_DATA f;
    FDC.Sauve_Internal_Value(f);
    h[0x9C] = f.motor_on != 0;
    std::memcpy(h + 0x9D, f.present_cylinder, 4);
    h[0xA4] = G_CORE_CRTC_TYPE;
    for (const Champ_CRTC& c : SNA_CRTC_V3) h[c.offset] = (u8)CRTC.Lecture_Registre(c.valeur);
    h[0xB0] = (u8)((CRTC.Lecture_Registre(41) != 0 ? 2 : 0) | (CRTC.Lecture_Registre(42) != 0 ? 1 : 0));
    h[0xB3] = (u8)GA.Lecture_Registre_GA(7);
    h[0xB4] = Core_z80_Interrupt_State() ? 1 : 0;
}

u8* Ecrire_QVLT(u8* out) {
    CORE_PARAM_IN param;
    Core_Read_General_Data(&param);
    std::memcpy(out, &param, sizeof param);
    out += sizeof param;
    for (u32 b = 1; b < Core_Etat_Banques(G_CORE_EXTENDED_RAM); b++, out += CORE_BANQUE)
        std::memcpy(out, Core_Mem_Ext_RAM(b), CORE_BANQUE);
    std::memcpy(out, G_CORE_iBuffer_VIDEO, CORE_ETAT_TRAME);
    out += CORE_ETAT_TRAME;
    Core_Etat_Sauver_Records(out);
    out += CORE_ETAT_RECORDS;
    for (int d = 0; d < CORE_FDC_NB_DRIVES; d++) {
        const u32 n = Core_Etat_Longueur_Disque_Inseree(d);
        if (n == 0) continue;
        std::memcpy(out, G_CORE_FDC_pBuffer_file_DISK[d], n);
        out += n;
        std::memcpy(out, G_CORE_FDC_DISK[d], CORE_ETAT_DISQUE);
        out += CORE_ETAT_DISQUE;
    }
    const u32 t = Core_Etat_Longueur_Bande_Inseree();
    if (t != 0) std::memcpy(out, G_CORE_TAPE_pBuffer_file_WAV, t);
    out += t;
    if (G_CORE_CRTC_TYPE != 3) return out;
    Core_Etat_Sauver_ASIC(out);
    out += CORE_ETAT_ASIC_RECORD;
    std::memcpy(out, G_PAGE_ASIC, sizeof G_PAGE_ASIC);
    out += sizeof G_PAGE_ASIC;
    for (u32 s = 0; s < 256; s++) Core_Put_LE32(out + 4 * s, G_EXT_ROM_LOADED[s] == 1);
    out += CORE_ETAT_ROM_FLAGS;
    for (u32 s = 0; s < 256; s++) {
        if (G_EXT_ROM_LOADED[s] != 1) continue;
        std::memcpy(out, Core_Mem_Upper_ROM(s), CORE_ROM_SIZE);
        out += CORE_ROM_SIZE;
    }
    // The descriptor: count and value; the bank references of memory are not written out.
    const u8 banks = G_CARTRIDGE.Nb_Bank < CORE_CARTOUCHE_BANQUES ? G_CARTRIDGE.Nb_Bank : CORE_CARTOUCHE_BANQUES;
    std::memset(out, 0, CORE_ETAT_CARTOUCHE);
    out[0] = banks;
    Core_Put_LE16(out + 2, G_CARTRIDGE.Mode);
    out += CORE_ETAT_CARTOUCHE;
    for (u32 b = 0; b < banks; b++, out += CORE_ROM_SIZE) {
        const u8* bank = G_CARTRIDGE.pBank[b] != nullptr ? G_CARTRIDGE.pBank[b] : G_CARTRIDGE_BANK + b * CORE_ROM_SIZE;
        std::memcpy(out, bank, CORE_ROM_SIZE);
    }
    return out;
}

}  // namespace

namespace Core {

int FORMAT_FILE_CORE::Verifie_Entete_Fichier_SNA(const u8* data, u32 length, u8& kind) {
    kind = 0;
    if (!Signature(data, length)) return 0;
    Plan plan;
    if (data[0x10] >= 2 && Parcourir(data, length, plan) && plan.qvlt.data != nullptr) kind = 1;
    return 1;
}

u32 FORMAT_FILE_CORE::Decompresse_Data_SNA(const u8* source, u32 count, u8* destination) {
    u32 i = 0, out = 0;
    while (i < count) {
        const u8 b = source[i];
        if (b != 0xE5) {
            if (out == CORE_BANQUE) return 0;
            destination[out++] = b;
            i++;
            continue;
        }
        if (count - i < 2) return 0;
        const u8 n = source[i + 1];
        if (n == 0) {
            if (out == CORE_BANQUE) return 0;
            destination[out++] = 0xE5;
            i += 2;
            continue;
        }
        if (count - i < 3 || CORE_BANQUE - out < n) return 0;
        std::memset(destination + out, source[i + 2], n);
        out += n;
        i += 3;
    }
    return out;
}

int FORMAT_FILE_CORE::Traitement_Fichier_SNA(const u8* data, u32 length, bool reset) {
    Plan plan;
    if (Analyser(data, length, plan) != CORE_SNA_LOADS) return 0;
    if (reset) Core_Hard_Reset();
    Appliquer(plan);
    return 1;
}

u8 FORMAT_FILE_CORE::Machine_Fichier_SNA(const u8* data, u32 length, u8& modele, u8& type, u8& cartouche) {
    Plan plan;
    const u8 refus = Analyser(data, length, plan);
    modele = plan.modele;
    type = plan.type;
    cartouche = plan.cartouche;
    return refus;
}

u32 FORMAT_FILE_CORE::Ecriture_Fichier_SNA(u8* destination, u32 capacity) {
    const Longueurs l = Mesurer();
    if (l.total > 0xFFFFFFFFu) return 0;
    if (destination == nullptr) return (u32)l.total;
    if (capacity < l.total) return 0;
    u8* out = destination;
    Ecrire_Entete(out, l.dump);
    out += SNA_HEADER;
    std::memcpy(out, G_CORE_CPC_MEM, CORE_BANQUE);
    if (l.dump > CORE_BANQUE) std::memcpy(out + CORE_BANQUE, Core_Mem_Ext_RAM(0), CORE_BANQUE);
    out += l.dump;
    if (G_CORE_CRTC_TYPE == 3) {
        out = Identifiant(out, "CPC+", SNA_PLUS);
        Ecrire_Plus(out);
        out += SNA_PLUS;
    }
    out = Identifiant(out, "QVLT", (u32)l.qvlt);
    out = Ecrire_QVLT(out);
    out = Identifiant(out, "QVL2", SNA_ROMS);
    std::memcpy(out, Core_Mem_Lower_ROM(), CORE_ROM_SIZE);
    std::memcpy(out + CORE_ROM_SIZE, Core_Mem_Upper_ROM(0), CORE_ROM_SIZE);
    out += SNA_ROMS;
    // What the drives' raw tracks do not hold, for the drives the state holds images for.
    if (l.qvl3 != 0) {
        out = Identifiant(out, "QVL3", l.qvl3);
        for (u8 d = 0; d < CORE_FDC_NB_DRIVES; d++) {
            if (Core_Etat_Longueur_Disque_Inseree(d) == 0) continue;
            Core_Disk_Save_Track_Details(d, out);
            out += CORE_DISK_TRACK_DETAILS;
        }
    }
    return (u32)(out - destination);
}

}  // namespace Core
