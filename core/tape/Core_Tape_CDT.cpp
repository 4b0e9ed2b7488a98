// CDT/TZX tape images turned into the deck's 8-bit WAV image: each block sized in samples,
// then written as pulses at 44,100 samples a second. Every field and data byte is read
// inside the file; the writing pass never writes past the image.
#include <cstring>
#include <string>

#include "disc/Core_Format_File.h"
#include "machine/Core_Fonction.h"
#include "tape/Core_Tape_Extract_Data.h"

namespace {

// Level of the next pulse, carried from block to block and from one conversion to the next;
// every pause written sets it to 0.
u8 bEtat_Pulse = 0;

u16 Lire_16(const u8* p) { return (u16)(p[0] | (p[1] << 8)); }
u32 Lire_24(const u8* p) { return (u32)p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16); }
u32 Lire_32(const u8* p) { return Lire_24(p) | ((u32)p[3] << 24); }

// Samples of a pulse of t T-states.
u32 Pulse(u32 t, u32 rate, u32 clock) { return (u32)((double)t * rate / clock + 0.5); }

// Counts samples, or writes them into the image, never at or past the end.
struct Sortie {
    u8* image;  // null: count only
    u32* position;
    u32 fin;
    u64 total;

    void Remplir(u64 n, u8 valeur) {
        total += n;
        if (image == nullptr) return;
        const u64 place = *position < fin ? fin - *position : 0;
        const u32 k = (u32)(n < place ? n : place);
        std::memset(image + *position, valeur, k);
        *position += k;
    }
    void Impulsion(u32 n) {
        Remplir(n, bEtat_Pulse ? CORE_TAPE_NIVEAU_1 : CORE_TAPE_NIVEAU_0);
        bEtat_Pulse ^= 1;
    }
    // A train of pulses: one period (two pulses) written, then copied on by doubling.
    void Impulsions(u32 n, u32 nombre) {
        if (image == nullptr || n == 0 || nombre < 2) {
            if (image != nullptr && nombre == 1) {
                Impulsion(n);
            } else {
                total += (u64)n * nombre;
                bEtat_Pulse ^= (u8)(nombre & 1);
            }
            return;
        }
        const u32 debut = *position;
        Impulsion(n);
        Impulsion(n);
        const u64 reste = (u64)n * (nombre - 2);
        total += reste;
        bEtat_Pulse ^= (u8)(nombre & 1);
        u64 k = *position < fin ? fin - *position : 0;
        if (reste < k) k = reste;
        while (k > 0) {
            const u32 c = (u32)(k < *position - debut ? k : *position - debut);
            std::memcpy(image + *position, image + debut, c);
            *position += c;
            k -= c;
        }
    }
    // A pause of p ms (not 0): 1 ms at the current level, then silence; at least 20 ms.
    void Pause(u32 p, u32 rate) {
        if (p == 0) return;
        Remplir(rate / 1000, bEtat_Pulse ? CORE_TAPE_NIVEAU_1 : CORE_TAPE_NIVEAU_0);
        Remplir((u64)((p < 20 ? 20 : p) - 1) * rate / 1000, CORE_TAPE_SILENCE);
        bEtat_Pulse = 0;
    }
    // Data bits, most significant first, two pulses a bit; of the last byte only `bits_last`.
    void Donnees(const u8* data, u32 length, u32 bits_last, u32 zero, u32 un) {
        if (length == 0) return;
        if (bits_last > 8) bits_last = 8;
        if (image == nullptr) {
            u64 uns = 0;
            for (u32 i = 0; i + 1 < length; i++) uns += (u32)__builtin_popcount(data[i]);
            const u8 dernier = bits_last ? (u8)(data[length - 1] & (0xFF << (8 - bits_last))) : 0;
            uns += (u32)__builtin_popcount(dernier);
            const u64 bits = (u64)(length - 1) * 8 + bits_last;
            total += 2 * (uns * un + (bits - uns) * zero);  // an even pulse count: the level holds
            return;
        }
        for (u32 i = 0; i < length; i++) {
            const u32 nb = i + 1 < length ? 8 : bits_last;
            for (u32 b = 0; b < nb; b++) {
                const u32 n = (data[i] >> (7 - b)) & 1 ? un : zero;
                Impulsion(n);
                Impulsion(n);
            }
        }
    }
};

// Samples of one block, counted (image null) or written.
u64 Bloc_Vers_Echantillons(const u8* b, Sortie& s, u32 rate, u32 clock) {
    auto n = [&](u32 t) { return Pulse(t, rate, clock); };
    switch (b[0]) {
    case 0x10: {
        const u32 length = Lire_16(b + 3);
        // A block without data has no flag byte: it gets the data block's pilot.
        const u32 pilote = length > 0 && b[5] == 0x00 ? 8064 : 3320;
        s.Impulsions(n(2168), pilote);
        s.Impulsion(n(667));
        s.Impulsion(n(735));
        s.Donnees(b + 5, length, 8, n(855), n(1710));
        s.Pause(Lire_16(b + 1), rate);
        break;
    }
    case 0x11:
        s.Impulsions(n(Lire_16(b + 1)), Lire_16(b + 11));
        s.Impulsion(n(Lire_16(b + 3)));
        s.Impulsion(n(Lire_16(b + 5)));
        s.Donnees(b + 19, Lire_24(b + 16), b[13], n(Lire_16(b + 7)), n(Lire_16(b + 9)));
        s.Pause(Lire_16(b + 14), rate);
        break;
    case 0x12:
        s.Impulsions(n(Lire_16(b + 1)), Lire_16(b + 3));
        break;
    case 0x13:
        for (u32 i = 0; i < b[1]; i++) s.Impulsion(n(Lire_16(b + 2 + 2 * i)));
        break;
    case 0x14:
        s.Donnees(b + 11, Lire_24(b + 8), b[5], n(Lire_16(b + 1)), n(Lire_16(b + 3)));
        s.Pause(Lire_16(b + 6), rate);
        break;
    case 0x15: {
        // Direct recording: w samples a bit at the bit's level.
        const u32 t = Lire_16(b + 1);
        const u32 w = n(t ? t : 1);
        const u32 length = Lire_24(b + 6);
        const u32 bits_last = b[5] > 8 ? 8 : b[5];
        if (s.image == nullptr || w == 0) {
            s.Remplir(((u64)(length ? length - 1 : 0) * 8 + (length ? bits_last : 0)) * w, 0);
        } else {
            for (u32 i = 0; i < length; i++) {
                const u32 nb = i + 1 < length ? 8 : bits_last;
                for (u32 k = 0; k < nb; k++)
                    s.Remplir(w, (b[9 + i] >> (7 - k)) & 1 ? CORE_TAPE_NIVEAU_1 : CORE_TAPE_NIVEAU_0);
            }
        }
        // The level becomes the opposite of the last bit written.
        if (length > 0 && bits_last > 0) bEtat_Pulse = (u8)(((b[9 + length - 1] >> (8 - bits_last)) & 1) ^ 1);
        else if (length > 1) bEtat_Pulse = (u8)((b[9 + length - 2] & 1) ^ 1);
        const u32 p = Lire_16(b + 3);
        if (p != 0) {
            s.Remplir((u64)p * rate / 1000, CORE_TAPE_SILENCE);
            bEtat_Pulse = 0;
        }
        break;
    }
    case 0x20:
        s.Pause(Lire_16(b + 1), rate);
        break;
    default:  // group start and end, text and the other information blocks: no sound
        break;
    }
    return s.total;
}

// Console traces of the two passes, per block ID.
struct Trace_Bloc {
    u8 id;
    const wchar_t* taille;    // sizing pass, followed by the count
    const wchar_t* ecriture;  // writing pass, followed by the count
    const wchar_t* fin;       // after the count
};
const Trace_Bloc TRACES[] = {
    {0x10, L"ANALYSE BLOC 0x10 : STANDARD SPEED DATA BLOCK - Longueur WAV : ",
     L"ECRITURE WAV BLOC 0x10 : STANDARD SPEED DATA BLOCK - Longueur WAV : ", L" octets\r\n"},
    {0x11, L"ANALYSE BLOC 0x11 : TURBO SPEED DATA BLOCK - Longueur WAV : ",
     L"ECRITURE WAV BLOC 0x11 : TURBO SPEED DATA BLOCK - Longueur WAV : ", L" octets\r\n"},
    {0x12, nullptr, L"ECRITURE WAV BLOC 0x12 : PURE TONE              - Longueur WAV : ", L" octets\r\n"},
    {0x13, L"ANALYSE BLOC 0x13 : PULSE SEQUENCE         - Longueur WAV : ",
     L"ECRITURE WAV BLOC 0x13 : PULSE SEQUENCE         - Longueur WAV : ", L" octets\r\n"},
    {0x14, L"ANALYSE BLOC 0x14 : PURE DATA BLOCK        - Longueur WAV : ",
     L"ECRITURE WAV BLOC 0x14 : PURE DATA BLOCK        - Longueur WAV : ", L" octets\r\n"},
    {0x15, L"ANALYSE BLOC 0x15 : DIRECT RECORDING BLOCK        - Longueur WAV : ",
     L"ANALYSE BLOC 0x15 : DIRECT RECORDING BLOCK        - Longueur WAV : ", L" octets\r\n"},
    {0x20, L"ANALYSE BLOC 0x20 :  Pause                 - Longueur WAV : ",
     L"ECRITURE WAV BLOC 0x20 :  Pause                 - Longueur WAV : ", L" octets \r\n"},
    {0x21, nullptr, L"ECRITURE WAV BLOC 0x21 :  Group Start           - Longueur WAV : ", L" octets \r\n"},
    {0x22, nullptr, L"ECRITURE WAV BLOC 0x22 :  Group End             - Longueur WAV : ", L" octets \r\n"},
};

void Tracer(u8 id, bool ecriture, u64 n) {
    if (G_CORE_MODE_CONSOLE != 1) return;
    if (!ecriture && id == 0x21) Fct.Ecrire_Console(L"BLOC 0x21 :  Group Start\r\n", 0);
    if (!ecriture && id == 0x22) Fct.Ecrire_Console(L"BLOC 0x22 :  Group End\r\n", 0);
    for (const Trace_Bloc& t : TRACES) {
        const wchar_t* debut = ecriture ? t.ecriture : t.taille;
        if (t.id == id && debut != nullptr) Fct.Ecrire_Console(debut + std::to_wstring(n) + t.fin, 0);
    }
}

}  // namespace

namespace Core {

// ---- Blocks ----

u32 TAPE_FILE::Analyse_Fichier_CDT_EXPRESS(const u8* b, u32 disponible) {
    if (disponible == 0) return 0;
    // Fixed part the size is read from, and the size it gives.
    u32 tete = 0;
    u64 taille = 0;
    switch (b[0]) {
    case 0x10: tete = 5; if (disponible >= tete) taille = 5 + (u64)Lire_16(b + 3); break;
    case 0x11: tete = 19; if (disponible >= tete) taille = 19 + (u64)Lire_24(b + 16); break;
    case 0x12: tete = taille = 5; break;
    case 0x13: tete = 2; if (disponible >= tete) taille = 2 + 2 * (u64)b[1]; break;
    case 0x14: tete = 11; if (disponible >= tete) taille = 11 + (u64)Lire_24(b + 8); break;
    case 0x15: tete = 9; if (disponible >= tete) taille = 9 + (u64)Lire_24(b + 6); break;
    case 0x20: tete = taille = 3; break;
    case 0x21: case 0x30: tete = 2; if (disponible >= tete) taille = 2 + (u64)b[1]; break;
    case 0x22: tete = taille = 1; break;
    // Information blocks without sound, passed over by their TZX lengths.
    case 0x31: tete = 3; if (disponible >= tete) taille = 3 + (u64)b[2]; break;
    case 0x32: tete = 3; if (disponible >= tete) taille = 3 + (u64)Lire_16(b + 1); break;
    case 0x33: tete = 2; if (disponible >= tete) taille = 2 + 3 * (u64)b[1]; break;
    case 0x35: tete = 21; if (disponible >= tete) taille = 21 + (u64)Lire_32(b + 17); break;
    case 0x5A: tete = taille = 10; break;
    default: {
        wchar_t hexa[8];
        std::swprintf(hexa, 8, L"%X", (unsigned)b[0]);
        Fct.Ecrire_Console(std::wstring(L" : ID 0x") + hexa + L" non reconnue \r\n", 1);
        return 0;
    }
    }
    if (disponible < tete || taille > disponible) {
        wchar_t hexa[8];
        std::swprintf(hexa, 8, L"%X", (unsigned)b[0]);
        Fct.Ecrire_Console(std::wstring(L" : bloc ID 0x") + hexa + L" tronqué \r\n", 1);
        return 0;
    }
    return (u32)taille;
}

u64 TAPE_FILE::Taille_BlocID_CDT_WAV(const u8* block, u32 rate, u32 clock) {
    const u8 niveau = bEtat_Pulse;  // counting leaves the level as it found it
    Sortie s{nullptr, nullptr, 0, 0};
    const u64 n = Bloc_Vers_Echantillons(block, s, rate, clock);
    bEtat_Pulse = niveau;
    return n;
}

u64 TAPE_FILE::Ecrire_BlocID_CDT_WAV(const u8* block, u32& position, u8* image, u32 end, u32 rate, u32 clock) {
    Sortie s{image, &position, end, 0};
    return Bloc_Vers_Echantillons(block, s, rate, clock);
}

// ---- Conversion ----

int FORMAT_FILE_CORE::Extract_Entete_Fichier_CDT(const u8* image, u32 length, TZXHeader& header) {
    std::memset(&header, 0, sizeof header);
    if (image == nullptr || length < 10 || std::memcmp(image, "ZXTape!\x1A", 8) != 0) return 0;
    header.Version_Majeure = image[8];
    header.Version_Mineure = image[9];
    return 1;
}

void FORMAT_FILE_CORE::Initialise_CDT(u8* out) {
    std::memcpy(out, "ZXTape!\x1A", 8);
    out[8] = 1;
    out[9] = 20;
}

int FORMAT_FILE_CORE::Convertir_CDT_TO_WAV_EXPRESS(const u8* image, u32 length, u8*& wav_out, u32& wav_length) {
    wav_out = nullptr;
    wav_length = 0;
    TZXHeader entete;
    if (!Extract_Entete_Fichier_CDT(image, length, entete)) {
        Fct.Ecrire_Console(L"Fichier CDT invalide...\r\n", 1);
        return 0;
    }
    // Sizing pass, summed in 64 bits: it stops at the first block it cannot take, keeping the
    // blocks before it.
    u64 total = 0;
    u32 fin_blocs = 10;
    while (fin_blocs < length) {
        const u8* b = image + fin_blocs;
        const u32 taille = Tape.Analyse_Fichier_CDT_EXPRESS(b, length - fin_blocs);
        if (taille == 0) break;
        const u64 n = Tape.Taille_BlocID_CDT_WAV(b, CORE_TAPE_FREQUENCE, CORE_TAPE_HORLOGE_CDT);
        Tracer(b[0], false, n);
        total += n;
        if (total > CORE_TAPE_MAX_ECHANTILLONS) {
            Fct.Ecrire_Console(L"Fichier CDT trop long : refusé\r\n", 1);
            return 0;
        }
        fin_blocs += taille;
    }
    if (total == 0) {
        Fct.Ecrire_Console(L"Fichier CDT sans son : refusé\r\n", 1);
        return 0;
    }
    const u32 longueur = (u32)total + 44;
    u8* wav = Fct.Allouer_Memoire(longueur, CORE_TAPE_POOL_IMAGE);
    if (wav == nullptr) return 0;
    const std::wstring trait = L"-------------------------------\r\n";
    Fct.Ecrire_Console(trait + L" Allocation mémoire pour enregistrement WAV : " + std::to_wstring(longueur) +
                           L" octets \r\n" + trait,
                       0);
    Initialise_WAV(wav, (u32)total, CORE_TAPE_FREQUENCE, 8, 1);

    u32 position = 44;
    u64 ecrits = 0;
    for (u32 o = 10; o < fin_blocs;) {
        const u8* b = image + o;
        const u32 taille = Tape.Analyse_Fichier_CDT_EXPRESS(b, fin_blocs - o);
        if (taille == 0) break;
        const u64 n = Tape.Ecrire_BlocID_CDT_WAV(b, position, wav, longueur, CORE_TAPE_FREQUENCE, CORE_TAPE_HORLOGE_CDT);
        Tracer(b[0], true, n);
        ecrits += n;
        o += taille;
    }
    Fct.Ecrire_Console(trait + L" Ecriture de enregistrement WAV : " + std::to_wstring(ecrits + 44) + L" octets \r\n" +
                           trait,
                       0);
    wav_out = wav;
    wav_length = longueur;
    return 1;
}

}  // namespace Core
