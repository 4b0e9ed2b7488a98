// Gate Array memory map: ROM enables, upper-ROM select, RAM configurations and expansion banks.
#include <string>

#include "machine/Core_Globals.h"
#include "video/Core_GateArray.h"
#include "z80/Core_z80.h"

namespace {

// Offset of each 16K CPU block in base RAM (B0-B3, < 0x10000) or in the selected expansion
// bank (E0-E3, flagged by 0x10000 + offset within the bank), per RAM configuration.
constexpr u32 E = 0x10000;
constexpr u32 Table_Configuration[8][4] = {
    {0x0000, 0x4000, 0x8000, 0xC000},         {0x0000, 0x4000, 0x8000, E + 0xC000},
    {E + 0x0000, E + 0x4000, E + 0x8000, E + 0xC000}, {0x0000, 0xC000, 0x8000, E + 0xC000},
    {0x0000, E + 0x0000, 0x8000, 0xC000},     {0x0000, E + 0x4000, 0x8000, 0xC000},
    {0x0000, E + 0x8000, 0x8000, 0xC000},     {0x0000, E + 0xC000, 0x8000, 0xC000},
};

constexpr u8 Nombre_Banques[6] = {2, 4, 8, 16, 32, 64};

inline unsigned Banques_Installees() {
    unsigned r = G_CORE_EXTENDED_RAM;
    return (r >= 2 && r <= 7) ? Nombre_Banques[r - 2] : 1;
}

// Expansion RAM exists: an expansion is fitted, or the machine is a 6128 or a 6128 Plus. One
// rule for reads and writes, on the classic and the Plus map alike.
inline bool RAM_Etendue() { return G_CORE_EXTENDED_RAM != 0 || G_CORE_MODELE_CPC == 2 || G_CORE_MODELE_CPC == 4; }

}  // namespace

namespace Core {

// Host pointer of the RAM byte that the current configuration shows at the address.
static inline u8* Pointeur_RAM(const GateArray& ga, u16 adresse, bool etendue) {
    if (!etendue) return G_CORE_CPC_MEM + adresse;
    u32 o = Table_Configuration[ga.Configuration_RAM & 7][adresse >> 14];
    if (o & E) return Core_Mem_Ext_RAM(ga.Banque_Etendue) + (o & 0xFFFF) + (adresse & 0x3FFF);
    return G_CORE_CPC_MEM + o + (adresse & 0x3FFF);
}

u8 GateArray::Lecture_memoire(u16 adresse) const {
    if (adresse >= 0xC000 && ROM_Haute_Active) return ROM_Haute_Mappee[adresse & 0x3FFF];
    if (adresse < 0x4000 && ROM_Basse_Active) return G_CORE_CPC_MEM[CORE_MEM_LOWER_ROM + adresse];
    return *Pointeur_RAM(*this, adresse, RAM_Etendue());
}

u8 GateArray::Lecture_memoire_ASIC(u16 adresse, int force_page) const {
    const unsigned bloc = adresse >> 14;
    if (bloc == 1 && (Page_ASIC_Active || force_page)) return Lecture_Page_ASIC(adresse);
    if (bloc == 3 && ROM_Haute_Active) return ROM_Haute_Mappee[adresse & 0x3FFF];
    if (bloc == Bloc_ROM_Basse && ROM_Basse_Active)
        return G_CARTRIDGE_BANK[(Page_Cartouche_ROM_Basse & 31) * 0x4000u + (adresse & 0x3FFF)];
    return *Pointeur_RAM(*this, adresse, RAM_Etendue());
}

// Debugger view of the I/O page: what the CPU can read answers as a read does; the write-only
// registers (PRI, split screen, soft scroll, IVR, DMA), where the CPU sees the data bus, show the
// value kept in the page.
u8 GateArray::Lecture_Page_ASIC_Debug(u16 adresse) const {
    const u16 o = adresse & 0x3FFF;
    const bool lisible = o < 0x1000                        // sprite pixels
                         || (o >= 0x2000 && o < 0x2080)    // sprite positions and magnifications
                         || (o >= 0x2400 && o < 0x2440)    // palette
                         || (o >= 0x2808 && o < 0x2810)    // analogue inputs
                         || o == 0x2C0F;                   // DCSR
    return lisible ? Lecture_memoire_ASIC(adresse, 1) : G_PAGE_ASIC[o];
}

int GateArray::Ecriture_memoire(u16 adresse, u8 valeur, int force_ram, int force_page) {
    // ROM never takes a write.
    if (force_ram || (adresse >> 14) != 1 || !(Page_ASIC_Active || force_page)) {
        *Pointeur_RAM(*this, adresse, RAM_Etendue()) = valeur;
    } else {
        Ecriture_Page_ASIC(adresse, valeur);
    }
    return 0;
}

void GateArray::Acces_Registre_MMR(u8 valeur, u16 flag) {
    (void)flag;
    if ((valeur & 0xC0) != 0xC0) return;
    Dernier_Registre_MMR = valeur;
    if (G_CORE_MODELE_CPC != 2 && G_CORE_MODELE_CPC != 4 && G_CORE_EXTENDED_RAM == 0) return;
    unsigned banque = (valeur >> 3) & 7;
    const unsigned total = Banques_Installees();
    // Larger expansions take their high bank bits from A8-A10 of the port, active low.
    if (total >= 16 && z80.Bus_A[8] == 0) banque += 8;
    if (total >= 32 && z80.Bus_A[9] == 0) banque += 16;
    if (total >= 64 && z80.Bus_A[10] == 0) banque += 32;
    if (banque >= total) banque = 0;
    Banque_Etendue = (u8)banque;
    Configuration_RAM = valeur & 7;
    if (G_CORE_MODE_DEBUG) {
        G_CORE_sInfo_DEBUG += L"-> SEL. REGISTRE MMR Page RAM n°" + std::to_wstring(banque) + L"\r\n";
        G_CORE_sInfo_DEBUG +=
            L"-> SEL. REGISTRE MMR Mode Pagination n°" + std::to_wstring(Configuration_RAM) + L"\r\n";
    }
}

u8* GateArray::Active_UPPER_ROM(u8 numero) const {
    if (numero == 7) return Core_Mem_Upper_ROM(G_CORE_ACTIVE_DRIVE ? 7 : 0);
    return Core_Mem_Upper_ROM(G_CORE_ROMDIS == 1 ? numero : 0);
}

u8* GateArray::Active_UPPER_ROM_ASIC(u8 numero) const {
    const unsigned pages = G_CARTRIDGE.Nb_Bank;
    if (numero & 0x80) {
        const unsigned masque = pages <= 4 ? 3 : pages <= 8 ? 7 : pages <= 16 ? 15 : 31;
        return G_CARTRIDGE_BANK + (numero & masque) * 0x4000u;
    }
    if (G_EXT_ROM_LOADED[numero] || pages == 0) return Core_Mem_Upper_ROM(numero);
    if (numero == 7) return G_CARTRIDGE_BANK + (G_CORE_MODELE_CPC == 6 ? 1u : 3u) * 0x4000u;
    return G_CARTRIDGE_BANK + 0x4000u;
}

void GateArray::Selection_ROM_Haute(u8 numero) {
    Numero_ROM_Haute = numero;
    ROM_Haute_Mappee = Active_UPPER_ROM(numero);
}

void GateArray::Selection_ROM_Haute_ASIC(u8 numero) {
    Numero_ROM_Haute = numero;
    ROM_Haute_Mappee = Active_UPPER_ROM_ASIC(numero);
}

void GateArray::Active_ROM_BASSE() { ROM_Basse_Active = 1; }

int GateArray::Actual_PAGE_RAM(u16 adresse) const {
    if (!RAM_Etendue()) return 0;
    return (Table_Configuration[Configuration_RAM & 7][adresse >> 14] & E) ? 1 + Banque_Etendue : 0;
}

int GateArray::Memoire_Active(u16 adresse, u8& rom) const {
    rom = 0;
    if (adresse < 0x4000 && ROM_Basse_Active) {
        rom = 255;
        return 1;
    }
    if (adresse >= 0xC000 && ROM_Haute_Active) {
        rom = Numero_ROM_Haute;
        return 1;
    }
    return 0;
}

u8* GateArray::Adresse_Memoire(u16 adresse, u16& location) const {
    const unsigned bloc = adresse >> 14;
    const bool plus = G_CORE_CRTC_TYPE == 3 && G_CARTRIDGE.Nb_Bank != 0;
    if (plus) {
        if (bloc == Bloc_ROM_Basse && ROM_Basse_Active) {
            location = (u16)(Page_Cartouche_ROM_Basse * 256 + 4);
            return G_CARTRIDGE_BANK + (Page_Cartouche_ROM_Basse & 31) * 0x4000u + (adresse & 0x3FFF);
        }
        if (bloc == 3 && ROM_Haute_Active) {
            location = (u16)(Numero_ROM_Haute * 256 + 5);
            return ROM_Haute_Mappee + (adresse & 0x3FFF);
        }
    } else {
        if (bloc == 0 && ROM_Basse_Active) {
            location = 2;
            return G_CORE_CPC_MEM + CORE_MEM_LOWER_ROM + adresse;
        }
        if (bloc == 3 && ROM_Haute_Active) {
            location = (u16)(Numero_ROM_Haute * 256 + 3);
            return ROM_Haute_Mappee + (adresse & 0x3FFF);
        }
    }
    const bool etendue = RAM_Etendue();
    location = 0;
    if (etendue) {
        const u32 o = Table_Configuration[Configuration_RAM & 7][bloc];
        if (o & E) {
            location = (u16)(((o & 0xFFFF) >> 14) * 256 + 8 + Banque_Etendue);
        } else if (o != bloc * 0x4000u) {
            location = 0x300;
        }
    }
    return Pointeur_RAM(*this, adresse, etendue);
}

}  // namespace Core
