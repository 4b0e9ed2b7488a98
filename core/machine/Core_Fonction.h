// Utility class of the core: counted allocation, CRC-16, hex text, byte readers, console queue.
#pragma once

#include <string>

#include "Core_Quorvale_DLL.h"

#define CORE_NB_BLOCS_MEMOIRE 100

// Live buffers per pool, indexed 0 to 99; higher pool numbers are never counted.
extern i16 G_CORE_iNb_Allocation_Memoire[CORE_NB_BLOCS_MEMOIRE];

namespace Core {

class FONCTION_CORE {
public:
    u8* Allouer_Memoire(u32 size, u16 pool);
    // Both overloads take the pointer by reference and null it after freeing, so a repeated call
    // on the same variable does nothing.
    void Desallouer_Memoire(u8*& buffer, u16 pool);
    void Desallouer_Memoire(u32*& buffer, u16 pool);
    void Initialiser_Bloc_Memoire();
    bool Verifier_Fuite_Memoire(u16 pool);

    // Feeds one byte, high bit first, into a running CRC with polynomial 0x1021. The caller sets
    // the starting value and passes the bytes in order. From crc 0, byte 0x01 gives 0x0100, seven
    // shifts bring it to 0x8000, and the eighth drops the top bit and leaves 0x1021.
    static inline void Calcul_CRC16(u16& crc, u8 byte) {
        crc = (u16)(crc ^ (byte << 8));
        for (int i = 0; i < 8; i++) crc = (crc & 0x8000) ? (u16)((crc << 1) ^ 0x1021) : (u16)(crc << 1);
    }

    void Convertir_decimal_hexa(u32 value, wchar_t* out, i16 size, int byte_swap, int full);
    void Affiche_adresse_hexa(wchar_t* out, u16 value);
    void Ecrire_Caractere_hexa(u8 value, wchar_t* out, i16 index);
    bool IsNumber(const std::wstring& text);

    u16 Recuperer_UINT16(const u8* p, int order);
    u32 Recuperer_UINT24(const u8* p, int order);
    u32 Recuperer_UINT32(const u8* p, int order);
    void Ecrire_UINT16(u8* p, u16 value);
    void Ecrire_UINT24(u8* p, u32 value);
    void Ecrire_UINT32(u8* p, u32 value);
    u32 ExtractInt(const u8* p);
    u16 ExtractShort(const u8* p);

    u32 Recherche_Position_Chaine_Byte(const u8* data, u32 start, u32 end, const char* pattern, u16 length);
    void Remplace_Chaine(std::wstring& text, const std::wstring& from, const std::wstring& to);

    // Console queue
    void Ecrire_Console(std::wstring text, u8 type);
    void Initialiser_Console();
};

}  // namespace Core

extern Core::FONCTION_CORE Fct;
