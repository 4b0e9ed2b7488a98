// CPR cartridges: a RIFF form "AMS!" whose chunks "cb00" to "cb31" are the 16 KiB banks. The
// chunks are walked (a pad byte follows an odd length), every header and length is bounded by
// the file, and the whole file is checked before the current cartridge is touched: a file cut
// short, whose chunk lengths do not lead from one chunk to the next, or without bank 0, is
// refused whole.
#include <cstring>

#include "Core_Quorvale_DLL.h"
#include "disc/Core_Format_File.h"
#include "machine/Core_Fonction.h"
#include "machine/Core_Globals.h"

namespace Core {

namespace {

constexpr u32 TAILLE_BANQUE = 16384;
constexpr u32 NB_BANQUES = 32;

inline u32 Lire_32(const u8* p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }

// Bank number of a chunk identifier "cbNN" (two decimal digits, 00-31), or -1.
int Numero_Banque(const u8* id) {
    if (id[0] != 'c' || id[1] != 'b' || id[2] < '0' || id[2] > '9' || id[3] < '0' || id[3] > '9') return -1;
    const int n = (id[2] - '0') * 10 + (id[3] - '0');
    return n < (int)NB_BANQUES ? n : -1;
}

// A chunk identifier is four printable ASCII characters.
bool Identifiant_Valide(const u8* id) {
    for (int i = 0; i < 4; i++)
        if (id[i] < 0x20 || id[i] > 0x7E) return false;
    return true;
}

bool Que_Des_Zeros(const u8* p, u32 n) {
    for (u32 i = 0; i < n; i++)
        if (p[i] != 0) return false;
    return true;
}

void Refus(const wchar_t* texte) { Fct.Ecrire_Console(texte, 1); }

}  // namespace

int FORMAT_FILE_CORE::Verifie_Entete_Fichier_CPR(const u8* data, u32 length) {
    if (data == nullptr || length <= 11) return 0;
    if (std::memcmp(data, "RIFF", 4) != 0) return 0;
    return std::memcmp(data + 8, "AMS!", 4) == 0 || std::memcmp(data + 8, "Ams!", 4) == 0;
}

int FORMAT_FILE_CORE::Traitement_Fichier_CPR(const u8* data, u32 length, u16 mode) {
    if (!Verifie_Entete_Fichier_CPR(data, length)) return 0;
    // The form length is not read: real files often get it wrong.
    struct Banque {
        u32 Debut, Longueur;
        bool Presente;
    } banques[NB_BANQUES] = {};
    u32 o = 12;
    while (o < length) {
        // Zeros after the last chunk pad the file.
        if (Que_Des_Zeros(data + o, length - o)) break;
        if (length - o < 8) {
            Refus(L">> Erreur fichier CPR : en-tete de chunk tronque\r\n");
            return 0;
        }
        // A length field that does not lead to the next chunk lands in data.
        if (!Identifiant_Valide(data + o)) {
            Refus(L">> Erreur fichier CPR : chunks incoherents\r\n");
            return 0;
        }
        const u32 taille = Lire_32(data + o + 4);
        if (taille > length - o - 8) {
            Refus(L">> Erreur fichier CPR : chunk tronque\r\n");
            return 0;
        }
        const int n = Numero_Banque(data + o);
        // A bank chunk whose length runs over the next bank's chunk hides that bank.
        if (n >= 0 && taille >= TAILLE_BANQUE + 8 && Numero_Banque(data + o + 8 + TAILLE_BANQUE) >= 0) {
            Refus(L">> Erreur fichier CPR : chunks incoherents\r\n");
            return 0;
        }
        if (n >= 0 && !banques[n].Presente) banques[n] = {o + 8, taille, true};
        // Next chunk after the data and its pad byte; a missing last pad byte ends the file.
        const u64 suivant = (u64)o + 8 + taille + (taille & 1);
        o = suivant > length ? length : (u32)suivant;
    }
    // Bank 0 is where the machine starts: a cartridge without it has nothing to run.
    if (!banques[0].Presente) {
        Refus(L">> Erreur fichier CPR : pas de banque 0 (cb00)\r\n");
        return 0;
    }

    Core_File_Unload_Cartridge();
    for (u32 n = 0; n < NB_BANQUES; n++) {
        if (!banques[n].Presente) continue;
        u8* banque = G_CARTRIDGE_BANK + n * TAILLE_BANQUE;
        std::memset(banque, 0, TAILLE_BANQUE);
        const u32 copie = banques[n].Longueur < TAILLE_BANQUE ? banques[n].Longueur : TAILLE_BANQUE;
        std::memcpy(banque, data + banques[n].Debut, copie);
        G_CARTRIDGE.Nb_Bank = (u8)(n + 1);
        G_CARTRIDGE.pBank[n] = banque;
    }
    G_CARTRIDGE.Mode = mode;
    return 1;
}

}  // namespace Core
