// Exported views and debugger writes of the Gate Array and the CRTC.
#include <cstring>

#include "Core_Quorvale_DLL.h"
#include "machine/Core_Globals.h"
#include "video/Core_CRTC.h"
#include "video/Core_CTM644.h"
#include "video/Core_GateArray.h"

int Core_GA_Read_Register(u8 number) { return GA.Lecture_Registre_GA(number); }

void Core_GA_Write_Internal_Value(u16 number, u16 value) { GA.Ecrire_Registre(number, value); }

void Core_GA_Read_Internal_Value(Core_Info_Reg_GA* info) {
    if (info != nullptr) GA.Lecture_Registres_GA(*info);
}

u8* Core_GA_Get_Current_Memory_Address(u16 address, u16* location) {
    u16 local = 0;
    u16& l = location ? *location : local;
    l = 0;
    return GA.Adresse_Memoire(address, l);
}

bool Core_GA_Memory_Address_In_ROM(u16 address, u8* rom) {
    u8 local = 0;
    return GA.Memoire_Active(address, rom ? *rom : local) != 0;
}

int Core_GA_Page_RAM(u16 address) { return GA.Actual_PAGE_RAM(address); }

u8 Core_GA_Active_UPPER_ROM(void) { return GA.Actual_UPPER_ROM(); }

// ROM view: the lower ROM (or cartridge bank 0 on a Plus with a cartridge) and the mapped
// upper ROM; the middle 32K read 0.
u8* Core_GA_Get_Current_Memory_Address_ROM(u16 address) {
    std::memset(G_IMAGE_MEMOIRE_64k, 0, sizeof G_IMAGE_MEMOIRE_64k);
    const u8* basse = (G_CORE_CRTC_TYPE == 3 && G_CARTRIDGE.Nb_Bank != 0) ? G_CARTRIDGE_BANK : Core_Mem_Lower_ROM();
    std::memcpy(G_IMAGE_MEMOIRE_64k, basse, CORE_ROM_SIZE);
    std::memcpy(G_IMAGE_MEMOIRE_64k + 0xC000, GA.Lecture_Adresse_UPPER_ROM(), CORE_ROM_SIZE);
    return G_IMAGE_MEMOIRE_64k + address;
}

// RAM view: base RAM with the blocks of the selected expansion bank laid over it as the
// RAM configuration shows them.
u8* Core_GA_Get_Current_Memory_Address_RAM(u16 address) {
    const unsigned c = GA.Lecture_Registre_GA(5);
    const u8* banque = Core_Mem_Ext_RAM(GA.Lecture_Registre_GA(4));
    std::memcpy(G_IMAGE_MEMOIRE_64k, G_CORE_CPC_MEM, 0x10000);
    if (G_CORE_EXTENDED_RAM != 0 || G_CORE_MODELE_CPC == 2 || G_CORE_MODELE_CPC == 4) {
        switch (c) {
        case 1: std::memcpy(G_IMAGE_MEMOIRE_64k + 0xC000, banque + 0xC000, 0x4000); break;
        case 2: std::memcpy(G_IMAGE_MEMOIRE_64k, banque, 0x10000); break;
        case 3:
            std::memcpy(G_IMAGE_MEMOIRE_64k + 0x4000, G_CORE_CPC_MEM + 0xC000, 0x4000);
            std::memcpy(G_IMAGE_MEMOIRE_64k + 0xC000, banque + 0xC000, 0x4000);
            break;
        case 4:
        case 5:
        case 6:
        case 7: std::memcpy(G_IMAGE_MEMOIRE_64k + 0x4000, banque + (c - 4) * 0x4000u, 0x4000); break;
        default: break;
        }
    }
    return G_IMAGE_MEMOIRE_64k + address;
}

// The ASIC page answers only on a Plus (CRTC type 3), mapped or not.
static bool Adresse_Page_ASIC(u16 address) { return G_CORE_CRTC_TYPE == 3 && address >= 0x4000 && address < 0x8000; }

u8 Core_ASIC_Read_IO_Page(u16 address, u8* value) {
    if (!Adresse_Page_ASIC(address)) return 0;
    if (value != nullptr) *value = GA.Lecture_Page_ASIC_Debug(address);
    return 1;
}

void Core_ASIC_Write_IO_Page(u16 address, u8 value) {
    if (Adresse_Page_ASIC(address)) GA.Ecriture_memoire(address, value, 0, 1);
}

void Core_CTM_Get_Video_Position(u16* column, u16* row) {
    u16 c = 0, r = 0;
    CTM.Adresse_Video(c, r);
    if (column != nullptr) *column = c;
    if (row != nullptr) *row = r;
}

int Core_CRTC_Read_Register(u8 number) { return CRTC.Lecture_Registre(number); }

void Core_CRTC_Write_Register(u8 number, u8 value) { CRTC.Ecriture_Registre(number, value); }

void Core_CRTC_Read_Internal_Value(Core_Info_Reg_CRTC* info) {
    if (info != nullptr) CRTC.Lecture_Registres(*info);
}

u32 Core_GA_VSYNC_Starts(void) { return Core::GateArray::Debuts_VSYNC; }
