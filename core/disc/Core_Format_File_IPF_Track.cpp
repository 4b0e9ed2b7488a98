// IPF disc images, last stage: a track of cells analysed and decoded into the in-memory disc,
// with the weak-sector marker of a sector whose data holds weak cells.
#include <algorithm>
#include <cstring>
#include <string>

#include "disc/Core_Format_File_IPF.h"
#include "machine/Core_Fonction.h"
#include "machine/Core_Globals.h"

namespace {

using namespace Core;

constexpr u32 GAP_BEFORE_INDEX = 1472;  // 80 bytes of gap, then the zero run
constexpr u32 INDEX_SEARCH = 4096;

// Byte j (1 = nearest) before the mark at p.
u8 Byte_Before(const u8* cells, u32 n, u32 p, u32 j) { return IPF_Byte_At(cells, n, p - 16 * j); }

void Clear_Byte_Before(u8* cells, u32 p, u32 j) {
    for (u32 k = 0; k < 8; k++) cells[p - 16 * j + 1 + 2 * k] = 0;
}

// Where decoding starts for a mark found at p: 80 bytes of gap before its zero run, or the same
// phase from the track start when the run starts earlier.
u32 Decode_Start(u32 p) { return p - IPF_ZERO_RUN < 1280 ? (p & 15) : p - GAP_BEFORE_INDEX; }

void Post_Track(u32 cylinder, const u8* track) {
    std::wstring text = L"\r\n------ DISK IMAGE TRACK " + std::to_wstring(cylinder) + L"------- \r\n";
    wchar_t hex[16];
    for (u32 line = 0; line < IPF_REVOLUTION_BYTES; line += 16) {
        Fct.Convertir_decimal_hexa(line, hex, 2, 0, 0);
        text += L"\r\n";
        text += hex;
        text += L" : ";
        for (u32 i = line; i < line + 16 && i < IPF_REVOLUTION_BYTES; i++) {
            Fct.Convertir_decimal_hexa(track[i], hex, 1, 0, 0);
            text += hex;
            text += L' ';
        }
        if (text.size() > 999) {
            Fct.Ecrire_Console(text, 0);
            text.clear();
        }
    }
    if (!text.empty()) Fct.Ecrire_Console(text, 0);
}

// The 16 cells of the byte at p, clock and data, first cell in the most significant bit.
u16 Cells_At(const u8* cells, u32 n, u64 p) {
    u16 v = 0;
    for (u32 k = 0; k < 16; k++) v = (u16)((v << 1) | (cells[(p + k) % n] & 1));
    return v;
}

}  // namespace

namespace Core {

int IPF_CAPSFile::GetTrack_Info(u8* cells, u32 n, IPF_TrackInfo& info) {
    std::memset(&info, 0, sizeof info);
    if (n < 64 + IPF_ZERO_RUN) return 0;
    const u32 last = n - 64;

    // Index mark: in the first cells, after 12 bytes of 00.
    const u32 index_end = std::min(INDEX_SEARCH - 1, last);
    u32 p = 0;
    for (u32 from = IPF_ZERO_RUN; IPF_Find_Pattern(cells, from, index_end, IPF_PATTERN_INDEX, 0, p); from = p + 1) {
        bool zeros = true;
        for (u32 j = 1; j <= 12 && zeros; j++) zeros = Byte_Before(cells, n, p, j) == 0;
        if (zeros) {
            info.Has_Index = true;
            info.Index_Sync = p - IPF_ZERO_RUN;
            info.Decode_Start = Decode_Start(p);
            break;
        }
    }

    // Sectors: each ID mark, then its data mark before any further ID mark.
    u32 from = std::max(info.Has_Index ? info.Index_Sync : 0, IPF_ZERO_RUN);
    u32 id = 0;
    while (info.Nb_Sectors < IPF_INFO_SECTORS && from <= last &&
           IPF_Find_Pattern(cells, from, last, IPF_PATTERN_IDAM, 0, id)) {
        // The zero run before the ID is made readable: its three first bytes.
        bool any = false;
        for (u32 j = 1; j <= 10; j++) any = any || Byte_Before(cells, n, id, j) != 0;
        if (any) Clear_Byte_Before(cells, id, 10);
        for (u32 j = 11; j <= 12; j++)
            if (Byte_Before(cells, n, id, j) != 0) Clear_Byte_Before(cells, id, j);

        IPF_TrackInfo::Sector_Info& s = info.Sector[info.Nb_Sectors++];
        s.Id_Sync = id - IPF_ZERO_RUN;
        s.C = IPF_Byte_At(cells, n, id + 64);
        s.H = IPF_Byte_At(cells, n, id + 80);
        s.R = IPF_Byte_At(cells, n, id + 96);
        s.N = IPF_Byte_At(cells, n, id + 112);
        if (!info.Has_Index && info.Nb_Sectors == 1) info.Decode_Start = Decode_Start(id);

        // The next mark after the ID: its data mark, or the next ID (no data).
        from = id + 64;
        if (!IPF_Find_Pattern(cells, from, last, IPF_PATTERN_SYNC_MARK, 8, p)) break;
        from = p;
        if (IPF_Byte_At(cells, n, p + 48) == 0xFE) continue;
        // The zero run before the data mark is made readable: its first byte.
        any = false;
        for (u32 j = 1; j <= 12; j++) any = any || Byte_Before(cells, n, p, j) != 0;
        if (any) Clear_Byte_Before(cells, p, 12);
        s.Has_Data = true;
        s.Data_Sync = p - IPF_ZERO_RUN;
        from = p + 56;
    }

    // Weak cells in each sector's data area: the first run.
    for (u32 k = 0; k < info.Nb_Sectors; k++) {
        IPF_TrackInfo::Sector_Info& s = info.Sector[k];
        if (!s.Has_Data) continue;
        const u64 start = (u64)s.Data_Sync + 256;
        u64 end;
        if (k + 1 < info.Nb_Sectors)
            end = info.Sector[k + 1].Id_Sync;
        else
            end = s.N >= 9 ? start : std::min<u64>((u64)s.Data_Sync + 16ull * (128u << s.N) + 192, n);
        u64 p = start;
        while (p < end && !(cells[p] & IPF_CELL_WEAK)) p++;
        if (p >= end) continue;
        s.Has_Weak = true;
        s.Weak_Start = (u32)p;
        while (p < end && (cells[p] & IPF_CELL_WEAK)) p++;
        s.Weak_End = (u32)p;
    }
    return 1;
}

int IPF_CAPSFile::Write_Track_IPF_To_Disk(u8* cells, u32 n, Disc_Slots slots, u8 cylinder, u8 head, Disc_Plain plain) {
    if (cells == nullptr || n <= 15 || slots == nullptr || cylinder >= CORE_FDC_NB_TRACKS || head >= CORE_FDC_NB_SIDES)
        return 0;
    u8 track[IPF_REVOLUTION_BYTES];
    std::memset(track, 0x4E, sizeof track);
    IPF_TrackInfo info;
    GetTrack_Info(cells, n, info);

    const u32 stored = std::min<u32>(IPF_REVOLUTION_BYTES, n / 16 + 50);
    u64 p = info.Decode_Start;
    u32 k = 0;            // next sector
    i64 marker_at = -1;   // byte of the current sector's data sync run
    u8 marker[5] = {};
    for (u32 b = 0; b < IPF_REVOLUTION_BYTES; b++) {
        u8 v = IPF_Byte_At(cells, n, p);
        bool data = true;
        if (marker_at >= 0 && b >= marker_at + 7 && b <= marker_at + 11)
            v = marker[b - marker_at - 7];
        else if (v == 0xA1 || v == 0xC2)
            data = Cells_At(cells, n, p) != (v == 0xA1 ? 0x4489 : 0x5224);  // a sync byte misses a clock
        if (b < stored) track[b] = v;
        if (plain != nullptr) Core_Disk_Set_Plain(plain[head][cylinder], b, data && b < stored);

        // Next byte: 16 cells on, caught up by the next sector's sync runs.
        u64 next = p + 16;
        if (k < info.Nb_Sectors) {
            const IPF_TrackInfo::Sector_Info& s = info.Sector[k];
            if (s.Id_Sync > p + 16 && s.Id_Sync < p + 32) next = s.Id_Sync;
            if (s.Has_Data && s.Data_Sync >= next && s.Data_Sync < next + 16) next = s.Data_Sync;
        }
        p = next;
        while (k < info.Nb_Sectors) {
            const IPF_TrackInfo::Sector_Info& s = info.Sector[k];
            const u64 at = s.Has_Data ? s.Data_Sync : s.Id_Sync;
            if (p < at || (!s.Has_Data && p == at)) break;
            if (s.Has_Data && p == at) {
                marker_at = -1;
                if (s.Has_Weak) {
                    // Bytes 7 to 11 of the sync run: flag, first weak byte, weak byte count.
                    const u32 first = (s.Weak_Start - s.Data_Sync - 256) / 16;
                    const u32 count = std::min<u32>((s.Weak_End - s.Weak_Start) / 16 + 2, 0xFFFF);
                    marker[0] = 1;
                    marker[1] = (u8)(first >> 8);
                    marker[2] = (u8)first;
                    marker[3] = (u8)(count >> 8);
                    marker[4] = (u8)count;
                    marker_at = b + 1;
                }
            }
            k++;
        }
    }
    Store_Track(track, slots, cylinder, head);
    return 1;
}

// A track whose cells are all alike holds no mark: its bytes are those cells' reading.
int IPF_CAPSFile::Write_Uniform_Track(u32 count, u8 cell, Disc_Slots slots, u8 cylinder, u8 head) {
    if (count <= 15 || slots == nullptr || cylinder >= CORE_FDC_NB_TRACKS || head >= CORE_FDC_NB_SIDES)
        return 0;
    u8 track[IPF_REVOLUTION_BYTES];
    const u32 stored = std::min<u32>(IPF_REVOLUTION_BYTES, count / 16 + 50);
    std::memset(track, (cell & 1) ? 0xFF : 0x00, stored);
    std::memset(track + stored, 0x4E, IPF_REVOLUTION_BYTES - stored);
    Store_Track(track, slots, cylinder, head);
    return 1;
}

void IPF_CAPSFile::Store_Track(const u8* track, Disc_Slots slots, u8 cylinder, u8 head) {
    std::memcpy(slots[head][cylinder], track, IPF_REVOLUTION_BYTES);
    if (G_CORE_MODE_CONSOLE == 1) Post_Track(cylinder, track);
}

}  // namespace Core
