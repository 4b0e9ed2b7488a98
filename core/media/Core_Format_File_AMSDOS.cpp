// AMSDOS file headers: 128 bytes in front of the file's data, checked by the 16-bit sum of
// bytes 0-66 stored at 67.
#include <cstring>

#include "disc/Core_Format_File.h"
#include "machine/Core_Fonction.h"

namespace Core {

int FORMAT_FILE_CORE::Extract_Entete_Fichier_BIN(const u8* data, u32 length, HEADER_FILE_AMSDOS& h) {
    std::memset(&h, 0, sizeof h);
    if (data == nullptr || length < 128) return 0;
    for (int i = 0; i < 16; i++) h.Nom[i] = data[1 + i] ? (char)data[1 + i] : ' ';
    h.Bloc = data[16];
    h.Dernier_Bloc = data[17];
    h.Type = data[18];
    h.Longueur = (u16)(data[19] | data[20] << 8);
    h.Adresse_Chargement = (u16)(data[21] | data[22] << 8);
    h.Premier_Bloc = data[23];
    h.Longueur_Logique = (u16)(data[24] | data[25] << 8);
    h.Adresse_Execution = (u16)(data[26] | data[27] << 8);
    h.Checksum = (u16)(data[67] << 8 | data[68]);
    u16 somme = 0;
    for (int i = 0; i < 67; i++) somme = (u16)(somme + data[i]);
    if (somme != (u16)(data[67] | data[68] << 8)) {
        Fct.Ecrire_Console(L">> Erreur CheckSum fichier BIN \r\n", 0);
        return 0;
    }
    return h.Type == 2 ? 1 : 0;
}

}  // namespace Core
