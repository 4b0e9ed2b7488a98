// CRO containers: a RIFF form "CRO " carrying ROMs with their type and slot.
#pragma once

#include <cstddef>

#include "Core_Quorvale_DLL.h"

enum CroRomType : int { ROM_LOW = 0, ROM_HIGH = 1, ROM_BANKABLE = 2, ROM_MF2 = 3 };

struct CroRom {
    int type = -1;
    int logical = 0;
    int physical = 0;
    const u8* data = nullptr;
    u32 size = 0;
};

// Sub-chunks of one "ROM " chunk; true when the entry has a type and data.
bool parse_rom_chunk(const u8* payload, size_t size, CroRom* out);
// True when the data is a well-formed CRO container holding a loadable ROM_BANKABLE entry.
bool cro_has_bankable_roms(const u8* data, size_t size);
// A CRO container whose chunks all lie within the file.
bool cro_intact(const u8* data, size_t size);
// Loads every ROM of a container; true when at least one ROM was loaded. A container whose
// chunks run past its end is refused whole, before any ROM is loaded.
bool cro_load(const u8* data, size_t size);
