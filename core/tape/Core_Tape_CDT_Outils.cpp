// CDT/TZX tools: a lister that walks and copies the blocks of an image, and writers of TZX
// blocks and of raw pulses into a caller's buffer.
#include <cstring>
#include <string>

#include "machine/Core_Fonction.h"
#include "tape/Core_Tape_Extract_Data.h"

namespace {

// Every text opens with the five characters "ID 0x" and closes with "\r\n". Analyse_Fichier_CDT
// cuts them off by length, so a new label has to keep that frame.
struct Libelle {
    u8 id;
    const wchar_t* texte;
};
const Libelle LIBELLES[] = {
    {0x10, L"ID 0x10 : Standard Speed Data Block\r\n"},
    {0x11, L"ID 0x11 : Turbo Speed Data Block\r\n"},
    {0x12, L"ID 0x12 : Pure Tone\r\n"},
    {0x13, L"ID 0x13 : Pulse Sequence \r\n"},
    {0x14, L"ID 0x14 : Pure Data Block\r\n"},
    {0x15, L"ID 0x15 : Direct Recording Block\r\n"},
    {0x20, L"ID 0x20 : Pause\r\n"},
    {0x21, L"ID 0x21 : Group Start\r\n"},
    {0x22, L"ID 0x22 : Group End\r\n"},
    {0x30, L"ID 0x30 : Text Description\r\n"},
    {0x31, L"ID 0x31 : Message Block\r\n"},
    {0x32, L"ID 0x32 : Archive Info\r\n"},
    {0x33, L"ID 0x33 : Hardware Type\r\n"},
    {0x35, L"ID 0x35 : Custom Info Block\r\n"},
    {0x5A, L"ID 0x5A : Glue Block\r\n"},
};
const wchar_t* const INCONNU = L"ID 0x?? : ID non reconnue\r\n";

// `chiffres` is a minimum width: Hexa(0x1F, 4) gives 001F, while 0x12345 keeps its five digits.
// The buffer has room for the eight digits of the largest u32 and the terminator.
std::wstring Hexa(u32 v, int chiffres) {
    wchar_t t[12];
    std::swprintf(t, 12, L"%0*X", chiffres, v);
    return t;
}

void Ecrire_16(u8* p, u16 v) {
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
}

// The position is tested first so that the subtraction cannot wrap; `n` is 64-bit so that callers
// can pass a sum or product too large for 32 bits.
bool Place(u32 capacite, u32 position, u64 n) { return position <= capacite && n <= capacite - position; }

}  // namespace

namespace Core {

const wchar_t* TAPE_FILE::Libelle_Bloc_ID(u8 id) {
    for (const Libelle& l : LIBELLES)
        if (l.id == id) return l.texte;
    return INCONNU;
}

// Replaces the copy held in slot `index`. `flag` picks the pool for both the release and the new
// allocation, so copies taken from the other pool have to be released beforehand. A bad index or
// null source returns 0 with the slot untouched.
int TAPE_FILE::Allouer_Memoire_Bloc_ID(u32 size, u16 index, const u8* source, int flag) {
    if (index >= CORE_TAPE_MAX_BLOCS || source == nullptr) return 0;
    const u16 pool = flag ? CORE_TAPE_POOL_CDT : CORE_TAPE_POOL_CDT_2;
    Fct.Desallouer_Memoire(pBloc_CDT[index], pool);
    pBloc_CDT[index] = Fct.Allouer_Memoire(size, pool);
    // Zeroed before the allocation is checked, so a failure leaves a null pointer with size 0.
    iTaille_Bloc_CDT[index] = 0;
    if (pBloc_CDT[index] == nullptr) return 0;
    std::memcpy(pBloc_CDT[index], source, size);
    iTaille_Bloc_CDT[index] = size;
    return 1;
}

void TAPE_FILE::Liberer_Memoire_Bloc_ID(int flag) {
    const u16 pool = flag ? CORE_TAPE_POOL_CDT : CORE_TAPE_POOL_CDT_2;
    for (int i = 0; i < CORE_TAPE_MAX_BLOCS; i++) {
        Fct.Desallouer_Memoire(pBloc_CDT[i], pool);
        if (pBloc_CDT[i] == nullptr) iTaille_Bloc_CDT[i] = 0;
    }
}

// Walks the blocks that follow the 10-byte header; with a mode other than 0 it keeps a copy of
// each (mode 2 in pool 2, else pool 7).
bool TAPE_FILE::Analyse_Fichier_CDT(const u8* blocks, u32 length, u16 mode, u16& count) {
    Fct.Ecrire_Console(L"Analyse fichier CDT\r\n", 0);
    count = 0;
    const int flag = mode == 2 ? 0 : 1;
    if (mode != 0) {
        // The old copies go back to the pool the previous copying run used, so this has to come
        // before copies_pool_7_ takes the new flag.
        Liberer_Memoire_Bloc_ID(copies_pool_7_);
        copies_pool_7_ = flag;
    }
    if (blocks == nullptr) length = 0;
    u32 offset = 0;
    u16 n = 0;
    while (offset < length) {
        if (n == CORE_TAPE_MAX_BLOCS) {
            Fct.Ecrire_Console(L"Nombre maximal de blocs ID atteint - Fin du traitement 801\r\n", 0);
            break;
        }
        const u8* b = blocks + offset;
        const std::wstring numero = L" Bloc n° " + std::to_wstring(n + 1) + L"--> 0x";
        // A size of 0 must end the walk, since the offset would no longer move. `count` then stays
        // 0, although blocks copied before the bad one remain in their slots.
        const u32 taille = Analyse_Fichier_CDT_EXPRESS(b, length - offset);
        if (taille == 0) {
            Fct.Ecrire_Console(numero + Hexa(b[0], 2) + L" : ID non reconnue (Offset 0x" + Hexa(offset, 4) + L")\r\n", 0);
            return false;
        }
        const std::wstring libelle = Libelle_Bloc_ID(b[0]);
        // Drops "ID 0x" and the line end, because `numero` already ends in 0x: the 17 characters
        // of the pause label become the 10 of "20 : Pause".
        Fct.Ecrire_Console(numero + libelle.substr(5, libelle.size() - 7) + L" (Offset 0x" + Hexa(offset, 4) + L")\r\n",
                           0);
        if (mode != 0 && !Allouer_Memoire_Bloc_ID(taille, n, b, flag)) {
            Fct.Ecrire_Console(numero + Hexa(b[0], 2) + L" : échec de la copie du bloc\r\n", 1);
            return false;
        }
        // Counted from `blocks`, so the 10-byte file header is not included; recorded in mode 0 as
        // well.
        iOffset_Bloc_CDT[n] = offset;
        offset += taille;
        n++;
    }
    count = n;
    Fct.Ecrire_Console(L"Fin Analyse fichier CDT\r\n", 0);
    return true;
}

// Writes a 19-byte block header and then the data. The length field has three bytes, low byte
// first (0x012345 is stored as 45 23 01), hence the 0xFFFFFF limit. `data` may be null when
// `length` is 0.
bool TAPE_FILE::Ecrire_Bloc_CDT_ID11(u8* out, u32 capacity, u32& position, const CDT_ID11& t, const u8* data,
                                     u32 length) {
    if (length > 0xFFFFFF || !Place(capacity, position, 19ull + length)) return false;
    u8* p = out + position;
    p[0] = 0x11;
    Ecrire_16(p + 1, t.Pilot_Pulse);
    Ecrire_16(p + 3, t.Sync_1);
    Ecrire_16(p + 5, t.Sync_2);
    Ecrire_16(p + 7, t.Bit_0);
    Ecrire_16(p + 9, t.Bit_1);
    Ecrire_16(p + 11, t.Pilot_Count);
    p[13] = t.Bits_Used;
    Ecrire_16(p + 14, t.Pause);
    p[16] = (u8)length;
    p[17] = (u8)(length >> 8);
    p[18] = (u8)(length >> 16);
    if (length) std::memcpy(p + 19, data, length);
    position += 19 + length;
    return true;
}

bool TAPE_FILE::Ecrire_Bloc_CDT_ID20(u8* out, u32 capacity, u16 pause, u32& position) {
    if (!Place(capacity, position, 3)) return false;
    out[position] = 0x20;
    Ecrire_16(out + position + 1, pause);
    position += 3;
    return true;
}

// Each pulse is `samples` bytes at one level, and `level` flips after each, so the next call
// carries on with the opposite level. Three samples and two pulses from level 1 give three `high`,
// three `low`, and level 1 again; an odd pulse count leaves it inverted.
bool TAPE_FILE::Ecrire_PULSE_wave(u32 samples, u16 pulses, u32& position, u8* out, u32 capacity, int& level,
                                  u8 high, u8 low) {
    if (!Place(capacity, position, (u64)samples * pulses)) return false;
    for (u32 i = 0; i < pulses; i++) {
        std::memset(out + position, level ? high : low, samples);
        position += samples;
        level = !level;
    }
    return true;
}

bool TAPE_FILE::Ecrire_PAUSE_wave(u32 samples, u32& position, u8* out, u32 capacity, u8 value) {
    if (!Place(capacity, position, samples)) return false;
    std::memset(out + position, value, samples);
    position += samples;
    return true;
}

}  // namespace Core
