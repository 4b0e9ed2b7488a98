// Tape interface of the core: the tape image, its loaders and the deck's keys.
#include <cstring>
#include <string>

#include "Core_Quorvale_DLL.h"
#include "disc/Core_Format_File.h"
#include "machine/Core_Fonction.h"
#include "machine/Core_Texte_UTF16.h"
#include "tape/Core_Tape_Extract_Data.h"

u32 G_CORE_TAPE_ACTIVE;
u32 G_CORE_TAPE_ACTIVE_PLAY;
u32 G_CORE_TAPE_ACTIVE_REC;
u32 G_CORE_TAPE_Write_Protected = 1;
wchar_t G_CORE_TAPE_Name[CORE_TAPE_NAME_CHARS];
u8* G_CORE_TAPE_pBuffer_file_WAV;
u32 G_CORE_TAPE_Length_Buffer_file_WAV;
u8* G_CORE_TAPE_pDataBuffer_file_WAV;
u32 G_CORE_TAPE_Length_DataBuffer_file_WAV;
WavHeader G_CORE_TAPE_Header_file_WAV;
u32 G_CORE_TAPE_ETAT_ICONE;

static_assert(CORE_TAPE_INFO_NAME_CHARS == CORE_TAPE_NAME_CHARS, "tape name sizes");

namespace {

// No tape: the image freed, the deck without samples. The keys stay as they are.
void Retirer_Image() {
    Fct.Desallouer_Memoire(G_CORE_TAPE_pBuffer_file_WAV, CORE_TAPE_POOL_IMAGE);
    G_CORE_TAPE_pBuffer_file_WAV = nullptr;
    G_CORE_TAPE_Length_Buffer_file_WAV = 0;
    G_CORE_TAPE_pDataBuffer_file_WAV = nullptr;
    G_CORE_TAPE_Length_DataBuffer_file_WAV = 0;
    G_CORE_TAPE_ACTIVE = 0;
    G_CORE_TAPE_Name[0] = 0;
}

// A new image, built and checked whole, takes the old one's place: the tape goes in rewound,
// read through for its files (quiet at `silence`, -1: at its most common early sample), named as
// the request says. The keys stay as they are.
int Inserer(const Core_Tape_Info_Record& request, u8* image, u32 longueur, u32 protection, int silence,
            Core_Tape_Info_Record* info) {
    Retirer_Image();
    G_CORE_TAPE_pBuffer_file_WAV = image;
    G_CORE_TAPE_Length_Buffer_file_WAV = longueur;
    Core_Tape_Localiser_Echantillons();
    CDT_ID11 mesures;
    Tape.Analyse_Data_Son(G_CORE_TAPE_pDataBuffer_file_WAV, G_CORE_TAPE_Length_DataBuffer_file_WAV, mesures, silence);
    Core_UTF16_Vers_Texte(G_CORE_TAPE_Name, CORE_TAPE_NAME_CHARS, request.Name, CORE_TAPE_NAME_CHARS);
    G_CORE_TAPE_Write_Protected = protection;
    Tape.Init_PLAY_fichier_TAPE(1);
    G_CORE_TAPE_ACTIVE = 1;
    Core_Tape_Info(info);
    return 1;
}

// A tape file through its image builder: in rewound and protected. A file the builder refuses
// leaves the deck, its tape and keys as they were; the answer is then cleared.
int Charger(const Core_Tape_Info_Record* demande, Core_Tape_Info_Record* info,
            int (Core::FORMAT_FILE_CORE::*construction)(const u8*, u32, u8*&, u32&), int silence) {
    // The request copied first: the host may pass one record for both.
    Core_Tape_Info_Record request;
    if (demande != nullptr) std::memcpy(&request, demande, sizeof request);
    if (info != nullptr) std::memset(info, 0, sizeof *info);
    u8* image = nullptr;
    u32 longueur = 0;
    if (demande == nullptr || request.pBuffer == nullptr ||
        !(File.*construction)(request.pBuffer, request.Length, image, longueur))
        return 0;
    return Inserer(request, image, longueur, 1, silence, info);
}

}  // namespace

int Core_Tape_Load_WAV_File(const Core_Tape_Info_Record* request, Core_Tape_Info_Record* info) {
    return Charger(request, info, &Core::FORMAT_FILE_CORE::Preparer_Image_WAV, -1);
}

int Core_Tape_Load_CDT_File(const Core_Tape_Info_Record* request, Core_Tape_Info_Record* info) {
    return Charger(request, info, &Core::FORMAT_FILE_CORE::Convertir_CDT_TO_WAV_EXPRESS, CORE_TAPE_SILENCE);
}

int Core_Tape_Create_Blank(const Core_Tape_Info_Record* demande, Core_Tape_Info_Record* info) {
    Core_Tape_Info_Record request;
    if (demande != nullptr)
        std::memcpy(&request, demande, sizeof request);
    else
        std::memset(&request, 0, sizeof request);
    if (info != nullptr) std::memset(info, 0, sizeof *info);
    u8* bande = Fct.Allouer_Memoire(CORE_TAPE_LONGUEUR_VIERGE, CORE_TAPE_POOL_IMAGE);
    if (bande == nullptr) return 0;
    if (!File.Creation_Blank_Tape(bande, CORE_TAPE_LONGUEUR_VIERGE)) {
        Fct.Desallouer_Memoire(bande, CORE_TAPE_POOL_IMAGE);
        return 0;
    }
    Inserer(request, bande, CORE_TAPE_LONGUEUR_VIERGE, 0, CORE_TAPE_SILENCE, info);
    // Nothing recorded yet: no file on the tape.
    for (FICHIER_K7& f : Tape.Fichier_K7) {
        f.sNom.clear();
        f.iPos_Debut = f.iPos_Fin = 0;
    }
    return 1;
}

void Core_Tape_Eject(void) {
    Retirer_Image();
    G_CORE_TAPE_ACTIVE_PLAY = 0;
    G_CORE_TAPE_ACTIVE_REC = 0;
    Tape.Init_PLAY_fichier_TAPE(1);
}

void Core_Tape_Info(Core_Tape_Info_Record* info) {
    if (info == nullptr) return;
    std::memset(info, 0, sizeof *info);
    Core_Texte_Vers_UTF16(info->Name, CORE_TAPE_INFO_NAME_CHARS, G_CORE_TAPE_Name, CORE_TAPE_NAME_CHARS);
    info->pBuffer = G_CORE_TAPE_pBuffer_file_WAV;
    info->Length = G_CORE_TAPE_Length_Buffer_file_WAV;
    info->Write_Protected = G_CORE_TAPE_Write_Protected != 0;
    info->Play = G_CORE_TAPE_ACTIVE_PLAY != 0;
    info->Record = G_CORE_TAPE_ACTIVE_REC != 0;
}

void Core_Tape_Info_Counter(u16* position, u16* length, wchar_t* text13) {
    u16 p = 0, l = 0;
    std::wstring nom;
    if (G_CORE_TAPE_ACTIVE) Tape.Affiche_info_Lecture_Cassette(p, l, nom);
    if (position != nullptr) *position = p;
    if (length != nullptr) *length = l;
    if (text13 != nullptr) {
        std::memset(text13, 0, 13 * sizeof(wchar_t));
        nom.copy(text13, 12);
    }
}

u8 Core_Tape_State(void) { return Tape.Etat_TAPE(); }

u32 Core_Tape_Write_Changes(void) { return PPI.Changements_Ecriture_Cassette; }

void Core_Tape_Init_PLAY(u8 mode) { Tape.Init_PLAY_fichier_TAPE(mode); }

void Core_Tape_PLAY_ON(void) {
    if (G_CORE_TAPE_ACTIVE) G_CORE_TAPE_ACTIVE_PLAY = 1;
}

void Core_Tape_REC_ON(void) {
    if (G_CORE_TAPE_ACTIVE) G_CORE_TAPE_ACTIVE_REC = 1;
}

// After a recording the steady stretches become silence and the tape is read again, so the
// counter and winding see what was recorded.
void Core_Tape_STOP(void) {
    if (!G_CORE_TAPE_ACTIVE) return;
    if (G_CORE_TAPE_ACTIVE_REC) {
        Tape.Normalise_Data_WAV(G_CORE_TAPE_pDataBuffer_file_WAV, G_CORE_TAPE_Length_DataBuffer_file_WAV);
        CDT_ID11 mesures;
        Tape.Analyse_Data_Son(G_CORE_TAPE_pDataBuffer_file_WAV, G_CORE_TAPE_Length_DataBuffer_file_WAV, mesures,
                              CORE_TAPE_SILENCE);
    }
    G_CORE_TAPE_ACTIVE_REC = 0;
    G_CORE_TAPE_ACTIVE_PLAY = 0;
}

void Core_Tape_FF_ON(u8 mode) {
    if (!G_CORE_TAPE_ACTIVE) return;
    Core_Tape_STOP();
    Tape.Avance_rapide_Cassette(mode);
}

void Core_Tape_RW_ON(u8 mode) {
    if (!G_CORE_TAPE_ACTIVE) return;
    Core_Tape_STOP();
    Tape.Retour_rapide_Cassette(mode);
}
