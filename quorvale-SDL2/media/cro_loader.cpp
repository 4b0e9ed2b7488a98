// CRO containers: a RIFF form "CRO " whose "GRRO" groups hold "ROM " entries with their type,
// slots and 16 KiB of ROM data.
#include "media/cro_loader.h"

#include <cstring>

#include "config/logging.h"

namespace {

u32 rd32(const u8* p) {
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

int to_int(u32 v) { return v > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(v); }

// Walks the chunks of data[0..size): calls f(id, payload, payload size) for each one.
// Returns false (and stops) when a chunk header is cut short or a payload runs past the end;
// a missing pad byte after the last chunk is accepted.
template <typename F>
bool walk_chunks(const u8* data, size_t size, F&& f) {
    size_t pos = 0;
    while (pos < size) {
        const size_t left = size - pos;
        if (left < 8) return false;
        const u32 len = rd32(data + pos + 4);
        if (len > left - 8) return false;
        if (!f(data + pos, data + pos + 8, len)) return false;
        const size_t step = 8 + static_cast<size_t>(len) + (len & 1u);
        pos = step >= left ? size : pos + step;
    }
    return true;
}

bool id_is(const u8* id, const char* want) { return std::memcmp(id, want, 4) == 0; }

bool is_cro(const u8* data, size_t size) {
    return data && size >= 12 && id_is(data, "RIFF") && id_is(data + 8, "CRO ");
}

// Every level of the container is well formed.
bool cro_structure_ok(const u8* data, size_t size) {
    return walk_chunks(data + 12, size - 12, [](const u8* id, const u8* payload, u32 len) {
        if (!id_is(id, "GRRO") || len <= 7) return true;
        return walk_chunks(payload, len, [](const u8* gid, const u8* gpayload, u32 glen) {
            if (!id_is(gid, "ROM ")) return true;
            return walk_chunks(gpayload, glen, [](const u8*, const u8*, u32) { return true; });
        });
    });
}

// An entry the machine can take: 16 KiB of data and, for upper ROMs, a slot 0-255.
bool entry_loadable(const CroRom& r, bool log) {
    if (r.size != CORE_ROM_SIZE) {
        if (log) Logger::log(LOG_WARNING, "cro_load: ROM of %u bytes refused (16384 expected)", r.size);
        return false;
    }
    if ((r.type == ROM_HIGH || r.type == ROM_BANKABLE) && (r.logical < 0 || r.logical > 255)) {
        if (log) Logger::log(LOG_WARNING, "cro_load: logical slot %d outside 0-255, skipped", r.logical);
        return false;
    }
    return true;
}

// Calls f(entry) for every parsed entry of every group; the structure must have been checked.
template <typename F>
void for_each_group(const u8* data, size_t size, F&& f) {
    walk_chunks(data + 12, size - 12, [&f](const u8* id, const u8* payload, u32 len) {
        if (id_is(id, "GRRO") && len > 7) f(payload, len);
        return true;
    });
}

template <typename F>
void for_each_entry(const u8* group, u32 len, F&& f) {
    walk_chunks(group, len, [&f](const u8* id, const u8* payload, u32 plen) {
        if (!id_is(id, "ROM ")) return true;
        CroRom r;
        if (parse_rom_chunk(payload, plen, &r)) f(r);
        return true;
    });
}

}  // namespace

bool parse_rom_chunk(const u8* payload, size_t size, CroRom* out) {
    if (!payload || !out) return false;
    CroRom r;
    const bool ok = walk_chunks(payload, size, [&r](const u8* id, const u8* p, u32 len) {
        if (id_is(id, "RTYP")) {
            if (len >= 4) r.type = to_int(rd32(p));
        } else if (id_is(id, "RLOG")) {
            if (len >= 4) r.logical = to_int(rd32(p));
            else if (len > 0) r.logical = p[0];
        } else if (id_is(id, "RPHY")) {
            if (len >= 4) r.physical = to_int(rd32(p));
            else if (len > 0) r.physical = p[0];
        } else if (id_is(id, "RDT ")) {
            r.data = p;
            r.size = len;
        }
        return true;
    });
    *out = r;
    return ok && r.type >= 0 && r.data != nullptr;
}

bool cro_intact(const u8* data, size_t size) { return is_cro(data, size) && cro_structure_ok(data, size); }

bool cro_has_bankable_roms(const u8* data, size_t size) {
    if (!is_cro(data, size) || !cro_structure_ok(data, size)) return false;
    bool found = false;
    for_each_group(data, size, [&found](const u8* group, u32 len) {
        for_each_entry(group, len, [&found](const CroRom& r) {
            if (r.type == ROM_BANKABLE && entry_loadable(r, false)) found = true;
        });
    });
    return found;
}

bool cro_load(const u8* data, size_t size) {
    if (!is_cro(data, size)) return false;
    if (!cro_structure_ok(data, size)) {
        Logger::log(LOG_ERROR, "cro_load: truncated or oversized chunk, container refused (%zu bytes)", size);
        return false;
    }
    int total = 0;
    for_each_group(data, size, [&total](const u8* group, u32 len) {
        CroRom low, basic;
        bool has_low = false, has_basic = false;
        int count = 0;
        for_each_entry(group, len, [&](const CroRom& r) {
            switch (r.type) {
                case ROM_BANKABLE:
                case ROM_HIGH:
                    if (!entry_loadable(r, true)) break;
                    if (r.type == ROM_HIGH && r.logical == 0) {
                        basic = r;
                        has_basic = true;
                        break;
                    }
                    Core_Load_EXT_ROM(r.data, static_cast<u8>(r.logical));
                    count++;
                    Logger::log(LOG_INFO, "cro_load: %s log=%u phy=%u size=%u",
                                r.type == ROM_BANKABLE ? "ROM_BANKABLE" : "ROM_HIGH", static_cast<unsigned>(r.logical),
                                static_cast<unsigned>(r.physical), r.size);
                    break;
                case ROM_LOW:
                    if (!entry_loadable(r, true)) break;
                    low = r;
                    has_low = true;
                    break;
                case ROM_MF2:
                    Logger::log(LOG_WARNING, "cro_load: ROM_MF2 phy=%u ignored", static_cast<unsigned>(r.physical));
                    break;
                default:
                    Logger::log(LOG_WARNING, "cro_load: unknown RTYP=%u, skipped", static_cast<unsigned>(r.type));
                    break;
            }
        });
        if (has_low && has_basic) {
            Core_Load_ROM(low.data, basic.data);
            Logger::log(LOG_INFO, "cro_load: Core_Load_ROM low=%u bytes high=%u bytes", low.size, basic.size);
            count++;
        } else if (has_low || has_basic) {
            Logger::log(LOG_WARNING, "cro_load: only one of ROM_LOW/BASIC present \u2014 skipped");
        }
        total += count;
    });
    Logger::log(LOG_INFO, "cro_load: %d ROM operations from CRO (%zu bytes)", total, size);
    return total > 0;
}
