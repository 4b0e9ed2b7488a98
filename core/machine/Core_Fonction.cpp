/*
 * Supplies low-level helpers to the core: heap buffers counted per pool, hex text, integers read
 * from and written to bytes, searches and a console message queue. Allocation and release share
 * one count per pool, which the leak check reads, so a buffer must be released under the pool
 * number it was allocated with. Failed allocations and leaks are reported through the console
 * queue, which takes messages only while console mode is 1. The hex and integer helpers keep no
 * state and leave buffer sizes to the caller.
 */
#include "machine/Core_Fonction.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/Core_Globals.h"

i16 G_CORE_iNb_Allocation_Memoire[CORE_NB_BLOCS_MEMOIRE];

namespace Core {

static const wchar_t kHexa[] = L"0123456789ABCDEF";

u8* FONCTION_CORE::Allouer_Memoire(u32 size, u16 pool) {
    // malloc(0) may return null, which would be reported as a failure, so an empty request asks
    // for one byte.
    u8* p = static_cast<u8*>(std::malloc(size ? size : 1));
    if (p == nullptr) {
        wchar_t num[16];
        std::swprintf(num, 16, L"%d", (int)pool);
        Ecrire_Console(std::wstring(L"Echec Allocation mémoire sur bloc n°") + num + L"\r\n", 1);
        return nullptr;
    }
    if (pool < CORE_NB_BLOCS_MEMOIRE) G_CORE_iNb_Allocation_Memoire[pool]++;
    return p;
}

void FONCTION_CORE::Desallouer_Memoire(u8*& buffer, u16 pool) {
    // A refused release leaves the pointer set, so the caller can still see that the buffer was
    // not freed.
    if (pool >= CORE_NB_BLOCS_MEMOIRE || G_CORE_iNb_Allocation_Memoire[pool] == 0) return;
    if (buffer != nullptr) {
        std::free(buffer);
        buffer = nullptr;
        G_CORE_iNb_Allocation_Memoire[pool]--;
    }
}

// Unlike the byte overload, this one frees whatever the count says, so the count can drop below
// zero; Initialiser_Bloc_Memoire brings such counts back to 0.
void FONCTION_CORE::Desallouer_Memoire(u32*& buffer, u16 pool) {
    if (buffer != nullptr) {
        std::free(buffer);
        buffer = nullptr;
        if (pool < CORE_NB_BLOCS_MEMOIRE) G_CORE_iNb_Allocation_Memoire[pool]--;
    }
}

// A pool that still holds live buffers keeps its count: zeroing it would make the
// byte-buffer release refuse those buffers and leak them.
void FONCTION_CORE::Initialiser_Bloc_Memoire() {
    for (int i = 0; i < CORE_NB_BLOCS_MEMOIRE; i++)
        if (G_CORE_iNb_Allocation_Memoire[i] < 0) G_CORE_iNb_Allocation_Memoire[i] = 0;
}

// Returns true when nothing is outstanding; a negative count is reported as well as a positive
// one.
bool FONCTION_CORE::Verifier_Fuite_Memoire(u16 pool) {
    if (pool >= CORE_NB_BLOCS_MEMOIRE || G_CORE_iNb_Allocation_Memoire[pool] == 0) return true;
    wchar_t num[16];
    std::swprintf(num, 16, L"%d", (int)pool);
    Ecrire_Console(std::wstring(L"Fuite mémoire sur bloc n° : ") + num + L"\r\n", 1);
    return false;
}

// The caller provides room for the digits and the terminator: 3, 5 or 9 characters for size 1, 2
// or 4. Any other size gives an empty string.
void FONCTION_CORE::Convertir_decimal_hexa(u32 value, wchar_t* out, i16 size, int byte_swap, int full) {
    switch (size) {
    case 1:
        out[0] = kHexa[(value >> 4) & 15];
        out[1] = kHexa[value & 15];
        out[2] = 0;
        return;
    case 2: {
        u16 v = (u16)value;
        // With the swap, 0x1234 is written as 3412.
        if (byte_swap) v = (u16)((v >> 8) | (v << 8));
        for (int i = 0; i < 4; i++) out[i] = kHexa[(v >> (12 - 4 * i)) & 15];
        out[4] = 0;
        return;
    }
    case 4:
        if (full == 1) {
            for (int i = 0; i < 8; i++) out[i] = kHexa[(value >> (28 - 4 * i)) & 15];
            out[8] = 0;
        } else {
            // Starting at one digit makes 0 print as "0"; 0x1A3 stops at three digits and prints
            // "1A3".
            int digits = 1;
            while (digits < 8 && (value >> (4 * digits)) != 0) digits++;
            for (int i = 0; i < digits; i++) out[i] = kHexa[(value >> (4 * (digits - 1 - i))) & 15];
            out[digits] = 0;
        }
        return;
    default:
        out[0] = 0;
    }
}

// Writes exactly four digits and no terminator, so it can overwrite digits inside a longer line.
void FONCTION_CORE::Affiche_adresse_hexa(wchar_t* out, u16 value) {
    for (int i = 0; i < 4; i++) out[i] = kHexa[(value >> (12 - 4 * i)) & 15];
}

void FONCTION_CORE::Ecrire_Caractere_hexa(u8 value, wchar_t* out, i16 index) { out[index] = kHexa[value & 15]; }

bool FONCTION_CORE::IsNumber(const std::wstring& text) {
    if (text.empty()) return false;
    for (wchar_t c : text)
        if (c < L'0' || c > L'9') return false;
    return true;
}

// Order 1 reads the low byte first, any other value the high byte first: bytes 12 34 give 0x3412
// or 0x1234.
u16 FONCTION_CORE::Recuperer_UINT16(const u8* p, int order) {
    return order == 1 ? (u16)(p[0] | (p[1] << 8)) : (u16)((p[0] << 8) | p[1]);
}

u32 FONCTION_CORE::Recuperer_UINT24(const u8* p, int order) {
    return order == 1 ? (u32)(p[0] | (p[1] << 8) | (p[2] << 16)) : (u32)((p[0] << 16) | (p[1] << 8) | p[2]);
}

u32 FONCTION_CORE::Recuperer_UINT32(const u8* p, int order) {
    // The casts come before the shifts because a byte of 0x80 or more shifted by 24 does not fit a
    // signed int.
    return order == 1 ? (u32)p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16) | ((u32)p[3] << 24)
                      : ((u32)p[0] << 24) | ((u32)p[1] << 16) | ((u32)p[2] << 8) | (u32)p[3];
}

// The writers store the low byte first, so reading back needs order 1.
void FONCTION_CORE::Ecrire_UINT16(u8* p, u16 value) {
    p[0] = (u8)value;
    p[1] = (u8)(value >> 8);
}

void FONCTION_CORE::Ecrire_UINT24(u8* p, u32 value) {
    p[0] = (u8)value;
    p[1] = (u8)(value >> 8);
    p[2] = (u8)(value >> 16);
}

void FONCTION_CORE::Ecrire_UINT32(u8* p, u32 value) {
    for (int i = 0; i < 4; i++) p[i] = (u8)(value >> (8 * i));
}

u32 FONCTION_CORE::ExtractInt(const u8* p) { return Recuperer_UINT32(p, 0); }
u16 FONCTION_CORE::ExtractShort(const u8* p) { return Recuperer_UINT16(p, 0); }

// Searches [start, end) and returns the match offset from data plus one, since 0 means not found
// or bad arguments.
u32 FONCTION_CORE::Recherche_Position_Chaine_Byte(const u8* data, u32 start, u32 end, const char* pattern,
                                                  u16 length) {
    if (data == nullptr || pattern == nullptr || length == 0 || start >= end || end - start < length) return 0;
    // Last offset where the whole pattern fits: with end 10 and length 3 it is 7, so memcmp stays
    // within end.
    u32 last = end - length;
    u32 p = start;
    while (p <= last) {
        const void* hit = std::memchr(data + p, (u8)pattern[0], last - p + 1);
        if (hit == nullptr) return 0;
        p = (u32)(static_cast<const u8*>(hit) - data);
        if (std::memcmp(data + p, pattern, length) == 0) return p + 1;
        p++;
    }
    return 0;
}

void FONCTION_CORE::Remplace_Chaine(std::wstring& text, const std::wstring& from, const std::wstring& to) {
    // An empty search text matches at every position, and the loop would never end.
    if (from.empty()) return;
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::wstring::npos) {
        text.replace(pos, from.size(), to);
        // Skipping the inserted text lets "a" become "aa" without matching its own result again.
        pos += to.size();
    }
}

void FONCTION_CORE::Ecrire_Console(std::wstring text, u8 type) {
    if (G_CORE_MODE_CONSOLE != 1) return;
    std::lock_guard<std::mutex> lock(G_CONSOLE_LOCK_WRITE);
    // When the queue is full the new message is dropped and the queued ones stay.
    if (G_CORE_CONSOLE_MSG_EN_ATTENTE < CORE_CONSOLE_ENTRIES) {
        Core_Console_Entry& e = G_CORE_CONSOLE[G_CORE_CONSOLE_MSG_EN_ATTENTE];
        e.Texte = std::move(text);
        e.Type = type;
        G_CORE_CONSOLE_MSG_EN_ATTENTE++;
        G_CORE_CONSOLE_NEW_MSG = 1;
    }
}

void FONCTION_CORE::Initialiser_Console() {
    for (auto& e : G_CORE_CONSOLE) {
        e.Texte.clear();
        e.Type = 0;
    }
}

}  // namespace Core
