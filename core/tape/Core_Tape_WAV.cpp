// WAV tape images: the RIFF form walked for its "fmt " and "data" chunks, other PCM forms
// brought to 8-bit mono at 44,100 Hz, blank tapes, and the clean-up after a recording.
#include <cstring>

#include "disc/Core_Format_File.h"
#include "machine/Core_Fonction.h"
#include "tape/Core_Tape_Extract_Data.h"

namespace {

u16 Lire_16(const u8* p) { return (u16)(p[0] | (p[1] << 8)); }
u32 Lire_32(const u8* p) { return (u32)p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16) | ((u32)p[3] << 24); }
void Ecrire_16(u8* p, u16 v) {
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
}
void Ecrire_32(u8* p, u32 v) {
    for (int i = 0; i < 4; i++) p[i] = (u8)(v >> (8 * i));
}

constexpr u16 FORMAT_PCM = 1;
constexpr u16 FORMAT_EXTENSIBLE = 0xFFFE;
// Samples looked at for the quiet level of a WAV file (12 ms): a lead of silence over a third of
// them outnumbers each of the two levels of a pilot that follows.
constexpr u32 FENETRE_SILENCE = 512;

int Refuser(const wchar_t* raison) {
    Fct.Ecrire_Console(std::wstring(L"Fichier WAV invalide : ") + raison + L"\r\n", 1);
    return 0;
}

}  // namespace

int Core_Tape_Localiser_Echantillons() {
    u32 offset = 0, count = 0;
    if (G_CORE_TAPE_pBuffer_file_WAV != nullptr &&
        File.Extract_Entete_Fichier_Son(G_CORE_TAPE_pBuffer_file_WAV, G_CORE_TAPE_Length_Buffer_file_WAV,
                                        G_CORE_TAPE_Header_file_WAV, offset, count)) {
        G_CORE_TAPE_pDataBuffer_file_WAV = G_CORE_TAPE_pBuffer_file_WAV + offset;
        G_CORE_TAPE_Length_DataBuffer_file_WAV = count;
        return 1;
    }
    std::memset(&G_CORE_TAPE_Header_file_WAV, 0, sizeof G_CORE_TAPE_Header_file_WAV);
    G_CORE_TAPE_pDataBuffer_file_WAV = nullptr;
    G_CORE_TAPE_Length_DataBuffer_file_WAV = 0;
    return 0;
}

namespace Core {

// The samples are the "data" payload, cut to the file when its size runs past the end (as
// streaming writers leave it); chunks are found by walking the form, not by position.
int FORMAT_FILE_CORE::Extract_Entete_Fichier_Son(const u8* image, u32 length, WavHeader& h, u32& offset,
                                                 u32& count) {
    std::memset(&h, 0, sizeof h);
    offset = count = 0;
    if (image == nullptr || length < 12 || std::memcmp(image, "RIFF", 4) != 0 || std::memcmp(image + 8, "WAVE", 4) != 0)
        return 0;
    h.Taille_RIFF = Lire_32(image + 4);
    bool fmt = false, data = false, pcm = false;
    u64 pos = 12;
    while (pos + 8 <= length && !(fmt && data)) {
        const u8* chunk = image + pos;
        const u32 taille = Lire_32(chunk + 4);
        const u64 corps = pos + 8;
        if (!fmt && std::memcmp(chunk, "fmt ", 4) == 0) {
            if (taille < 16 || corps + 16 > length) return Refuser(L"bloc fmt tronqué");
            const u8* f = image + corps;
            h.Taille_fmt = taille;
            h.Format_Audio = Lire_16(f);
            h.Nb_Canaux = Lire_16(f + 2);
            h.Frequence = Lire_32(f + 4);
            h.Octets_Par_Seconde = Lire_32(f + 8);
            h.Alignement_Bloc = Lire_16(f + 12);
            h.Bits_Par_Echantillon = Lire_16(f + 14);
            pcm = h.Format_Audio == FORMAT_PCM;
            // Extensible form: the sub-format GUID begins with the format code.
            if (h.Format_Audio == FORMAT_EXTENSIBLE && taille >= 40 && corps + 26 <= length)
                pcm = Lire_16(f + 24) == FORMAT_PCM;
            fmt = true;
        } else if (!data && std::memcmp(chunk, "data", 4) == 0) {
            offset = (u32)corps;
            count = taille < length - corps ? taille : (u32)(length - corps);
            data = true;
        }
        pos = corps + taille + (taille & 1);
    }
    if (!fmt || !data) {
        offset = count = 0;
        return Refuser(L"pas de bloc fmt ou data");
    }
    if (!pcm) {
        offset = count = 0;
        return Refuser(L"format non PCM");
    }
    const u32 octets = (h.Bits_Par_Echantillon + 7u) / 8u;
    if (h.Nb_Canaux == 0 || octets == 0 || octets > 4 || h.Frequence == 0 ||
        h.Alignement_Bloc != (u32)h.Nb_Canaux * octets) {
        offset = count = 0;
        return Refuser(L"format PCM non reconnu");
    }
    h.Taille_data = count;
    return 1;
}

void FORMAT_FILE_CORE::Initialise_WAV(u8* out, u32 data_length, u32 rate, u16 bits, u16 channels) {
    std::memcpy(out, "RIFF", 4);
    Ecrire_32(out + 4, data_length + 36);
    std::memcpy(out + 8, "WAVEfmt ", 8);
    Ecrire_32(out + 16, 16);
    Ecrire_16(out + 20, FORMAT_PCM);
    Ecrire_16(out + 22, channels);
    Ecrire_32(out + 24, rate);
    Ecrire_32(out + 28, rate * channels * bits / 8);
    Ecrire_16(out + 32, (u16)(channels * (bits / 8)));
    Ecrire_16(out + 34, bits);
    std::memcpy(out + 36, "data", 4);
    Ecrire_32(out + 40, data_length);
}

// The tape image of a WAV file, in a new buffer: the file itself when it is 8-bit mono at
// 44,100 Hz, else its first channel brought to that form (the top byte of each sample as an
// unsigned level, the rate by nearest sample). The deck and its image are not touched.
int FORMAT_FILE_CORE::Preparer_Image_WAV(const u8* data, u32 length, u8*& image, u32& longueur) {
    image = nullptr;
    longueur = 0;
    WavHeader h;
    u32 offset, count;
    if (!Extract_Entete_Fichier_Son(data, length, h, offset, count)) return 0;
    const u32 octets = (h.Bits_Par_Echantillon + 7u) / 8u;
    if (octets == 1 && h.Nb_Canaux == 1 && h.Frequence == CORE_TAPE_FREQUENCE) {
        image = Fct.Allouer_Memoire(length, CORE_TAPE_POOL_IMAGE);
        if (image == nullptr) return 0;
        std::memcpy(image, data, length);
        longueur = length;
        return 1;
    }
    const u64 trames = count / h.Alignement_Bloc;
    const u64 sortie = (trames * CORE_TAPE_FREQUENCE + h.Frequence / 2) / h.Frequence;
    if (sortie > CORE_TAPE_MAX_ECHANTILLONS) return Refuser(L"trop long");
    u8* wav = Fct.Allouer_Memoire((u32)sortie + 44, CORE_TAPE_POOL_IMAGE);
    if (wav == nullptr) return 0;
    Initialise_WAV(wav, (u32)sortie, CORE_TAPE_FREQUENCE, 8, 1);
    // Output sample i takes frame (i x rate + 22,050) / 44,100: a run of equal outputs per frame
    // when the rate is lower, one frame per output otherwise.
    const u8* source = data + offset;
    const u32 r = h.Frequence;
    auto niveau = [&](u64 t) {
        const u8* p = source + (t < trames ? t : trames - 1) * h.Alignement_Bloc;
        return octets == 1 ? p[0] : (u8)(p[octets - 1] ^ 0x80);
    };
    if (r <= CORE_TAPE_FREQUENCE) {
        u64 i = 0;
        for (u64 t = 0; t < trames && i < sortie; t++) {
            // First output of frame t + 1.
            u64 fin = ((t + 1) * CORE_TAPE_FREQUENCE + r - 1 - CORE_TAPE_FREQUENCE / 2) / r;
            if (t + 1 == trames || fin > sortie) fin = sortie;
            if (fin > i) std::memset(wav + 44 + i, niveau(t), (size_t)(fin - i));
            if (fin > i) i = fin;
        }
    } else {
        for (u64 i = 0; i < sortie; i++) wav[44 + i] = niveau((i * r + CORE_TAPE_FREQUENCE / 2) / CORE_TAPE_FREQUENCE);
    }
    image = wav;
    longueur = (u32)sortie + 44;
    return 1;
}

int FORMAT_FILE_CORE::Creation_Blank_Tape(u8* buffer, u32 length) {
    if (buffer == nullptr || length < 44) return 0;
    std::memset(buffer, 0, length);
    Initialise_WAV(buffer, length - 44, CORE_TAPE_FREQUENCE, 8, 1);
    WavHeader h;
    u32 offset, count;
    if (!Extract_Entete_Fichier_Son(buffer, length, h, offset, count)) {
        Fct.Ecrire_Console(L"Fichier WAV invalide...\r\n", 0);
        return 0;
    }
    return 1;
}

void TAPE_FILE::Normalise_Data_WAV(u8* samples, u32 count) {
    if (samples == nullptr) return;
    for (u32 debut = 0; debut < count;) {
        const u32 fin = Core_Tape_Fin_Palier(samples, debut, count, samples[debut]);
        if (fin < count && fin - debut > 100) std::memset(samples + debut, 0, fin - debut);
        debut = fin;
    }
}

u8 TAPE_FILE::Niveau_Silence_WAV(const u8* samples, u32 count) {
    if (samples == nullptr || count == 0) return CORE_TAPE_SILENCE;
    u32 nombre[256] = {};
    const u32 n = count < FENETRE_SILENCE ? count : FENETRE_SILENCE;
    for (u32 i = 0; i < n; i++) nombre[samples[i]]++;
    u32 meilleur = 0;
    for (u32 v = 1; v < 256; v++)
        if (nombre[v] > nombre[meilleur]) meilleur = v;
    return (u8)meilleur;
}

}  // namespace Core
