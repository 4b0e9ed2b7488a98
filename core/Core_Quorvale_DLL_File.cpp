// Exported cartridge and binary-file functions: checks and blanking around the media readers.
#include <cstring>

#include "Core_Quorvale_DLL.h"
#include "disc/Core_Format_File.h"
#include "machine/Core_Globals.h"
#include "video/Core_CRTC.h"
#include "video/Core_GateArray.h"

int Core_File_Check_CPR(const u8* data, u32 length) { return File.Verifie_Entete_Fichier_CPR(data, length); }

// A classic model given a cartridge becomes the Plus that runs it, and starts as at power-on.
static void Devenir_Plus() {
    G_CORE_MODELE_CPC = CORE_MODELE_PLUS_CARTOUCHE;
    G_CORE_CRTC_TYPE = 3;
    CRTC.Invalider_Rapide();
    Core::Invalider_Tick();
    GA.Affichage_Moniteur();
    Core_Hard_Reset();
}

int Core_File_Load_CPR_Cartridge(const u8* data, u32 length, u16 mode) {
    if (!File.Verifie_Entete_Fichier_CPR(data, length) || !File.Traitement_Fichier_CPR(data, length, mode)) return 0;
    // On a Plus the lower ROM and BASIC come from the cartridge.
    std::memset(Core_Mem_Lower_ROM(), 0xFF, CORE_ROM_SIZE);
    std::memset(Core_Mem_Upper_ROM(0), 0xFF, CORE_ROM_SIZE);
    G_EXT_ROM_LOADED[0] = 0;
    if (mode == 1) {
        std::memset(Core_Mem_Upper_ROM(7), 0xFF, CORE_ROM_SIZE);
        G_EXT_ROM_LOADED[7] = 0;
        Core_Recalculer_ROMDIS();
    }
    if (!Core_Modele_Plus(G_CORE_MODELE_CPC)) Devenir_Plus();
    return 1;
}

void Core_File_Get_Cartridge_Info(Core_Cartridge_Info* info) {
    if (info != nullptr) *info = G_CARTRIDGE;
}

void Core_File_Unload_Cartridge(void) {
    G_CARTRIDGE.Nb_Bank = 0;
    G_CARTRIDGE.Mode = 0;
    std::memset(G_CARTRIDGE_BANK, 0xFF, sizeof G_CARTRIDGE_BANK);
    for (u8*& banque : G_CARTRIDGE.pBank) banque = nullptr;
}

// The data follows the 128-byte header; it is copied only when the file holds it all and it
// ends at &FFFF at the latest.
bool Core_File_Load_BIN_AMSDOS(const u8* file, u32 length) {
    HEADER_FILE_AMSDOS h;
    if (file == nullptr || length < 32 || !File.Extract_Entete_Fichier_BIN(file, length, h)) return false;
    if ((u32)h.Adresse_Chargement + h.Longueur_Logique > 0x10000u) return false;
    if (128u + h.Longueur_Logique > length) return false;
    std::memcpy(G_CORE_CPC_MEM + h.Adresse_Chargement, file + 128, h.Longueur_Logique);
    return true;
}

bool Core_File_Load_BIN(const u8* data, u32 length, u16 address, u8 through_mapping) {
    if ((u64)address + length > 0x10000u || (data == nullptr && length != 0)) return false;
    if (through_mapping) {
        for (u32 i = 0; i < length; i++) GA.Ecriture_memoire((u16)(address + i), data[i], 1, 0);
    } else if (length != 0) {
        std::memcpy(G_CORE_CPC_MEM + address, data, length);
    }
    return true;
}

bool Core_File_Binary_Get_Info(const u8* file, u32 length, Core_Binary_Info* info) {
    if (info != nullptr) std::memset(info, 0, sizeof *info);
    HEADER_FILE_AMSDOS h;
    if (file == nullptr || length < 32 || !File.Extract_Entete_Fichier_BIN(file, length, h)) return false;
    if (info != nullptr) {
        std::memcpy(info->Nom, h.Nom, 16);
        info->Longueur_Logique = h.Longueur_Logique;
        info->Adresse_Chargement = h.Adresse_Chargement;
        info->Longueur = h.Longueur_Logique;
        info->Adresse_Execution = h.Adresse_Execution;
    }
    return true;
}
