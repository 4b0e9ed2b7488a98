// IPF disc images, first stage: the CRC-protected record chain, "IMGE" tracks built from their
// block descriptors and streams, "TRCK" multi-revolution dumps, and the whole load.
#include "disc/Core_Format_File_IPF.h"

#include <cstring>
#include <new>
#include <string>

#include "machine/Core_Fonction.h"
#include "machine/Core_Globals.h"

Core::IPF_BIT_Disk IPF_Disk;

namespace {

using namespace Core;

constexpr u32 RECORD_HEADER = 12;
constexpr u32 DESCRIPTOR = 32;
constexpr u8 FILLER = 0x4E;
constexpr u32 CAPS_ENCODER = 1;

// Cells one image may write in all (about seven times a full double-sided disc), and cell
// comparisons its revolution merges may make.
constexpr u64 IMAGE_CELL_BUDGET = 1ull << 27;
constexpr u64 IMAGE_MERGE_BUDGET = 1ull << 29;

struct Record_Kind {
    char Type[4];
    int Code;
    u32 Size;  // fixed part, header included
};

const Record_Kind KINDS[] = {
    {{'C', 'A', 'P', 'S'}, IPF_REC_CAPS, 12}, {{'D', 'U', 'M', 'P'}, IPF_REC_DUMP, 12},
    {{'D', 'A', 'T', 'A'}, IPF_REC_DATA, 28}, {{'T', 'R', 'C', 'K'}, IPF_REC_TRCK, 28},
    {{'I', 'N', 'F', 'O'}, IPF_REC_INFO, 96}, {{'I', 'M', 'G', 'E'}, IPF_REC_IMGE, 80},
    {{'P', 'A', 'C', 'K'}, IPF_REC_PACK, 16},
};

const Record_Kind* Kind_Of(const char type[4]) {
    for (const Record_Kind& k : KINDS)
        if (std::memcmp(k.Type, type, 4) == 0) return &k;
    return nullptr;
}

// Word i of a record body (after the 12-byte header).
u32 Word(const u8* record, u32 i) { return Fct.ExtractInt(record + RECORD_HEADER + 4 * i); }

// Big-endian value of n bytes (n at most 7).
u64 Size_Value(const u8* p, u32 n) {
    u64 v = 0;
    for (u32 i = 0; i < n; i++) v = (v << 8) | p[i];
    return v;
}

void Error(const wchar_t* text) {
    if (G_CORE_MODE_CONSOLE == 1) Fct.Ecrire_Console(std::wstring(L">> IPF - Erreur - ") + text + L"\r\n", 1);
}

struct Crc32_Table {
    u32 v[256];
    constexpr Crc32_Table() : v() {
        for (u32 i = 0; i < 256; i++) {
            u32 c = i;
            for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            v[i] = c;
        }
    }
};
constexpr Crc32_Table CRC32_TABLE;

// Writes the cells of one track from its start position on, wrapping; refuses to write more than
// twice the track or more than the image has left.
struct Cell_Writer {
    IPF_BIT_Disk& disk;
    u32 head, cylinder;
    u8* cells;
    u32 n;
    u32 position;
    u64 room;     // cells this track may still take
    u64& budget;  // cells the image may still take
    bool overrun = false;

    bool Fits(u64 count) {
        if (!overrun && count <= room && count <= budget) return true;
        overrun = true;
        return false;
    }
    bool Take(u64 count) {
        if (!Fits(count)) return false;
        room -= count;
        budget -= count;
        return true;
    }
    void Put(u8 value) {
        cells[position] = value;
        if (++position == n) position = 0;
    }
    // `count` cells (at most 16) of the MFM form of a byte.
    void Byte(u8 value, u32 count) {
        if (Take(count)) position = disk.AddByteToSpecificTrack(head, cylinder, position, value, count);
    }
    // A run of MFM cells of one repeated byte: whole bytes, then a partial group.
    void Repeat(u8 value, u64 count) {
        if (!Fits(count)) return;
        for (u64 i = 0; i < count / 16; i++) Byte(value, 16);
        if (count % 16) Byte(value, (u32)(count % 16));
    }
    void Raw(const u8* bytes, u64 count) {
        if (!Take(count)) return;
        for (u64 i = 0; i < count; i++) Put((bytes[i >> 3] >> (7 - (i & 7))) & 1);
    }
    void Weak(u64 count) {
        if (!Take(count)) return;
        for (u64 i = 0; i < count; i++) Put(IPF_CELL_WEAK);
    }
};

}  // namespace

namespace Core {

// ---------------------------------------------------------------------------
// CRC and records
// ---------------------------------------------------------------------------

void IPF_CRC::AddByteToCrc(u8 byte) {
    FONCTION_CORE::Calcul_CRC16(Value, byte);
    Count++;
}

u32 IPF_CRC::Calcul_Crc32(const u8* data, u32 length, u32 crc) {
    u32 c = crc ^ 0xFFFFFFFFu;
    for (u32 i = 0; i < length; i++) c = CRC32_TABLE.v[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// A record passes when it holds its header and its type's fixed part, lies inside the data and its
// CRC-32 (computed with the CRC field as zero) matches. Nothing is allocated.
int IPF_CAPSFile::ReadRecordHeader(const u8* data, IPF_RecordHeader& header, u32 remaining) {
    if (data == nullptr || remaining < RECORD_HEADER) return 0;
    std::memcpy(header.Type, data, 4);
    header.Length = Fct.ExtractInt(data + 4);
    header.Crc = Fct.ExtractInt(data + 8);
    if (header.Length < RECORD_HEADER || header.Length > remaining) return 0;
    const Record_Kind* kind = Kind_Of(header.Type);
    if (kind != nullptr && header.Length < kind->Size) return 0;
    static const u8 ZERO[4] = {0, 0, 0, 0};
    u32 crc = IPF_CRC::Calcul_Crc32(data, 8);
    crc = IPF_CRC::Calcul_Crc32(ZERO, 4, crc);
    crc = IPF_CRC::Calcul_Crc32(data + RECORD_HEADER, header.Length - RECORD_HEADER, crc);
    return crc == header.Crc ? 1 : 0;
}

int IPF_CAPSFile::Analyse_Header(const IPF_RecordHeader& header) {
    const Record_Kind* kind = Kind_Of(header.Type);
    return kind != nullptr ? kind->Code : IPF_REC_OTHER;
}

int IPF_CAPSFile::Verifie_Image_Disk(const u8* data, u32 length) {
    IPF_RecordHeader h;
    if (!ReadRecordHeader(data, h, length) || Analyse_Header(h) != IPF_REC_CAPS) return 0;
    u64 pos = h.Length;
    while (pos < length) {
        if (!ReadRecordHeader(data + pos, h, length - (u32)pos)) return 0;
        const int type = Analyse_Header(h);
        if (type == IPF_REC_TRCK || type == IPF_REC_IMGE) return 1;
        u64 next = pos + h.Length;
        if (type == IPF_REC_DATA) next += Word(data + pos, 0);
        pos = next;
    }
    return 0;
}

void IPF_CAPSFile::Clear() {
    std::vector<Data_Item>().swap(List_Data);
    std::vector<Track_Item>().swap(List_Tracks);
    std::vector<Imge_Item>().swap(List_ImgeItem);
}

int IPF_CAPSFile::Read_IPF_File(const u8* data, u32 length, IPF_BIT_Disk& disk) {
    Clear();
    disk.Clear();
    encoder_type = 0;
    cell_budget = IMAGE_CELL_BUDGET;
    disk.Merge_Budget = IMAGE_MERGE_BUDGET;
    bool info_seen = false;
    bool imge_seen = false;

    u64 pos = 0;
    while (pos < length) {
        IPF_RecordHeader h;
        const u8* r = data + pos;
        if (!ReadRecordHeader(r, h, length - (u32)pos)) {
            Error(L"enregistrement invalide (longueur ou CRC)");
            Clear();
            return 0;
        }
        u64 next = pos + h.Length;
        bool ok = true;
        switch (Analyse_Header(h)) {
        case IPF_REC_CAPS:
        case IPF_REC_DUMP: break;
        case IPF_REC_PACK: ok = Word(r, 0) == h.Length - 8; break;
        case IPF_REC_INFO: {
            const u32 min_cyl = Word(r, 6), max_cyl = Word(r, 7), min_head = Word(r, 8), max_head = Word(r, 9);
            ok = h.Length == 96 && !info_seen && min_cyl <= max_cyl && max_cyl < IPF_MAX_CYLINDERS &&
                 min_head <= max_head && max_head < IPF_MAX_HEADS;
            if (!ok) break;
            info_seen = true;
            encoder_type = Word(r, 1);
            // Tracks are indexed by their cylinder and head numbers.
            disk.Nb_Heads = (u8)(max_head + 1);
            for (u32 head = 0; head < disk.Nb_Heads; head++) disk.Tracks[head].resize(max_cyl + 1);
            break;
        }
        case IPF_REC_IMGE: {
            const u32 cyl = Word(r, 0), head = Word(r, 1), track_bits = Word(r, 9);
            IPF_TrackEntry* t = disk.Track(head, cyl);
            ok = t != nullptr && track_bits <= IPF_MAX_TRACK_CELLS;
            if (!ok) break;
            t->Reset(track_bits, IPF_CELL_UNWRITTEN);
            if (List_ImgeItem.size() < IPF_MAX_LIST)
                List_ImgeItem.push_back({cyl, head, Word(r, 6), track_bits, Word(r, 10), Word(r, 13), false});
            imge_seen = true;
            break;
        }
        case IPF_REC_DATA: {
            const Data_Item item = {Word(r, 0), Word(r, 1), Word(r, 2), Word(r, 3), (u32)next};
            next += item.Length;
            ok = next <= length;
            if (!ok) break;
            if (List_Data.size() < IPF_MAX_LIST) List_Data.push_back(item);
            if (imge_seen) {
                ok = IPF_CRC::Calcul_Crc32(data + item.Offset, item.Length) == item.Crc &&
                     DecodeData(item, data + item.Offset, disk) >= 0;
            }
            break;
        }
        case IPF_REC_TRCK: {
            const u32 cyl = Word(r, 1), head = Word(r, 2);
            ok = cyl < IPF_MAX_CYLINDERS && head < IPF_MAX_HEADS;
            if (ok && List_Tracks.size() < IPF_MAX_LIST) List_Tracks.push_back({cyl, head, Word(r, 3)});
            break;
        }
        default: ok = false; break;
        }
        if (!ok) {
            Error(L"enregistrement refusé");
            Clear();
            return 0;
        }
        pos = next;
    }

    if (!List_Tracks.empty()) {
        u32 heads = 0, cylinders = 0;
        for (const Track_Item& t : List_Tracks) {
            if (t.Head + 1 > heads) heads = t.Head + 1;
            if (t.Cylinder + 1 > cylinders) cylinders = t.Cylinder + 1;
        }
        disk.Clear();
        disk.Nb_Heads = (u8)heads;
        for (u32 head = 0; head < heads; head++) {
            disk.Tracks[head].resize(cylinders);
            for (IPF_TrackEntry& t : disk.Tracks[head]) t.Reset(IPF_DEFAULT_REVOLUTION_CELLS, IPF_CELL_WEAK);
        }
        for (const Track_Item& t : List_Tracks) {
            const Data_Item* d = nullptr;
            for (const Data_Item& item : List_Data)
                if (item.Key == t.Key) {
                    d = &item;
                    break;
                }
            if (d == nullptr) continue;  // the track keeps its weak revolution
            if (DecompressData(disk, data + d->Offset, d->Length, t.Cylinder, t.Head) < 0) {
                Error(L"piste TRCK hors des données");
                Clear();
                return 0;
            }
            disk.CreateSingleTrackFromMultiRevolutions(t.Head, t.Cylinder);
        }
    }

    // A second side that nothing describes is no side.
    if (disk.Nb_Heads == 2) {
        bool used = false;
        for (const IPF_TrackEntry& t : disk.Tracks[1]) used = used || t.Nb_Cells != 0 || !t.Revolutions.empty();
        if (!used) {
            disk.Tracks[1].clear();
            disk.Nb_Heads = 1;
        }
    }
    Clear();
    return 1;
}

// ---------------------------------------------------------------------------
// "IMGE" tracks
// ---------------------------------------------------------------------------

// Reads one gap stream from `position`: 1 with its gap length and sample, 0 when empty or of an
// unknown item type (the stream counts as absent), -1 when it runs outside the extra data.
int IPF_CAPSFile::GetStreamGapItem(IPF_StreamItem& item, const u8* stream, u32& position, u32 length) {
    item = {0, 0, 0};
    bool any = false, valid = true;
    for (;;) {
        if (position >= length) return -1;
        const u8 head = stream[position++];
        if (head == 0) break;
        const u32 n = head >> 5;
        if (n > length - position) return -1;
        const u64 value = Size_Value(stream + position, n);
        position += n;
        switch (head & 31) {
        case 1:
            item.Gap_Bits = value;
            any = true;
            break;
        case 2: {
            // The sample's bytes follow, as many as its bit count needs.
            const u64 bytes = (value + 7) / 8;
            if (bytes > length - position) return -1;
            item.Sample_Bits = value > 0xFFFFFFFFu ? 0xFFFFFFFFu : (u32)value;
            item.Sample = bytes ? stream[position] : 0;
            position += (u32)bytes;
            any = true;
            break;
        }
        default: valid = false; break;
        }
    }
    return any && valid ? 1 : 0;
}

IPF_GapLayout IPF_Settle_SPS_Gap(u64 G, bool forward, u64 o, bool backward, u64 t) {
    if (!forward) o = 0;
    if (!backward) t = 0;
    IPF_GapLayout g = {forward, backward, 0, 0, 0, false};
    // A backward part longer than the gap leaves no room for a forward part.
    if (forward && 2 * t > G) {
        forward = g.Forward = false;
        o = 0;
    }
    bool overfull_backward = false;
    const u64 sum = 2 * o + 2 * t;
    if (sum > G) {
        if (forward)
            o = (G - 2 * t) / 2;
        else
            overfull_backward = true;
    } else if (sum < G) {
        if (!forward) {
            if (backward && t == 0) t = G / 2;
        } else if (o != 0 && backward && t == 0) {
            t = (G - 2 * o) / 2;
        } else if (o == 0 && (t != 0 || !backward)) {
            o = (G - 2 * t) / 2;
        } else if (o == 0 && t == 0 && backward) {
            o = G / 4;
            t = (G - 2 * o) / 2;
        }
    }
    if (forward && o == 0) {
        if (t != 0) {
            o = G / 2 - t;
        } else {
            o = t = G / 4;
            g.Backward_Default = true;
        }
    }
    g.Forward_Cells = forward ? 2 * o : 0;
    g.Backward_Cells = backward ? 2 * t : 0;
    const u64 used = g.Forward_Cells + g.Backward_Cells;
    g.Filler_Cells = overfull_backward ? G % 2 : (used < G ? G - used : 0);
    return g;
}

namespace {

// A forward or backward gap part of `cells` cells of a repeated sample. Whole sample groups are
// written only for 8-bit samples; the partial group is always written, at the end of a forward
// part and at the start of a backward part (the tail of the sample, so that whole samples end
// at the next block).
void Gap_Part(Cell_Writer& w, u8 sample, u32 sample_bits, u64 cells, bool backward) {
    const u32 partial = (u32)(cells % 16);
    if (!w.Fits(sample_bits == 8 ? cells : partial)) return;
    if (backward && partial) w.Byte((u8)(sample << (8 - (partial + 1) / 2)), partial);
    if (sample_bits == 8)
        for (u64 i = 0; i < cells / 16 && !w.overrun; i++) w.Byte(sample, 16);
    if (!backward && partial) w.Byte(sample, partial);
}

}  // namespace

// Builds the cells of the "IMGE" track whose key the "DATA" record carries: 1 built, 0 nothing to
// build, -1 an offset, length or size of the record points outside (the image is refused).
int IPF_CAPSFile::DecodeData(const Data_Item& item, const u8* extra, IPF_BIT_Disk& disk) {
    Imge_Item* im = nullptr;
    for (Imge_Item& i : List_ImgeItem)
        if (i.Key == item.Key) {
            im = &i;
            break;
        }
    if (im == nullptr || im->Decoded) return 0;
    IPF_TrackEntry* t = disk.Track(im->Head, im->Cylinder);
    if (t == nullptr || t->Nb_Cells != im->Track_Bits || t->Nb_Cells == 0) return 0;
    const u32 L = item.Length;
    if ((u64)im->Block_Count * DESCRIPTOR > L) return -1;
    im->Decoded = true;
    t->Materialise();
    const u32 n = t->Nb_Cells;
    Cell_Writer w = {disk, im->Head, im->Cylinder, t->Cells.data(), n, im->Start_Bit % n, 2ull * n, cell_budget};
    const bool caps = encoder_type == CAPS_ENCODER;

    for (u32 b = 0; b < im->Block_Count; b++) {
        const u8* d = extra + b * DESCRIPTOR;
        const u32 data_bits = Fct.ExtractInt(d), G = Fct.ExtractInt(d + 4), gap_offset = Fct.ExtractInt(d + 8);
        const u32 flags = Fct.ExtractInt(d + 20);
        const u8 gap_value = (u8)Fct.ExtractInt(d + 24);
        const u32 data_offset = Fct.ExtractInt(d + 28);
        const bool in_bits = (flags & 4) != 0;

        IPF_StreamItem fwd = {0, 0, 0}, bwd = {0, 0, 0};
        bool has_fwd = false, has_bwd = false;
        if (!caps && (flags & 3)) {
            u32 p = gap_offset;
            int r = 0;
            if (flags & 1) {
                if ((r = GetStreamGapItem(fwd, extra, p, L)) < 0) return -1;
                has_fwd = r == 1;
            }
            if (flags & 2) {
                if ((r = GetStreamGapItem(bwd, extra, p, L)) < 0) return -1;
                has_bwd = r == 1;
            }
        }

        if (data_bits != 0) {
            u32 p = data_offset;
            for (;;) {
                if (p >= L) return -1;
                const u8 head = extra[p++];
                if (head == 0) break;
                if (head < 32) continue;
                const u32 ns = head >> 5;
                if (ns > L - p) return -1;
                const u64 size = Size_Value(extra + p, ns);
                p += ns;
                const u32 type = head & 31;
                if (type == 5) {  // fuzzy: no data bytes, weak cells
                    if (!in_bits && size == 512) {
                        for (u32 i = 0; i < 257; i++) w.Byte(0xE5, 16);
                        w.Weak(4080);
                    } else {
                        w.Weak(in_bits ? size : 16 * size);
                    }
                } else if (type >= 1 && type <= 4) {
                    const u64 bytes = in_bits ? (size + 7) / 8 : size;
                    if (bytes > L - p) return -1;
                    const u8* v = extra + p;
                    p += (u32)bytes;
                    if (type == 1) {  // sync: the bytes are cells as they stand
                        w.Raw(v, in_bits ? size : 8 * size);
                    } else {          // data, gap, raw: MFM-encoded
                        const u64 whole = in_bits ? size / 8 : size;
                        for (u64 i = 0; i < whole && !w.overrun; i++) w.Byte(v[i], 16);
                        if (in_bits && size % 8) w.Byte(v[whole], (u32)(2 * (size % 8)));
                    }
                } else {
                    return -1;
                }
                if (w.overrun) return -1;
            }
        }

        if (caps) {
            w.Repeat(gap_value, G);
        } else {
            const IPF_GapLayout g = IPF_Settle_SPS_Gap(G, has_fwd, fwd.Gap_Bits, has_bwd, bwd.Gap_Bits);
            if (g.Forward) Gap_Part(w, fwd.Sample, fwd.Sample_Bits, g.Forward_Cells, false);
            w.Repeat(FILLER, g.Filler_Cells);
            if (g.Backward) {
                if (g.Backward_Default)
                    Gap_Part(w, gap_value, 8, g.Backward_Cells, true);
                else
                    Gap_Part(w, bwd.Sample, bwd.Sample_Bits, g.Backward_Cells, true);
            }
        }
        if (w.overrun) return -1;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// "TRCK" dumps
// ---------------------------------------------------------------------------

// Extra data of a dump: u32 density-block length D, u32 track-block length T, the density block
// (not used), then the track block.
int IPF_CAPSFile::DecompressData(IPF_BIT_Disk& disk, const u8* extra, u32 length, u32 cylinder, u32 head) {
    if (length < 8) return -1;
    const u64 D = Fct.ExtractInt(extra), T = Fct.ExtractInt(extra + 4);
    if (8 + D + T > length) return -1;
    return ExtractTrack(disk, extra + 8 + D, (u32)T, cylinder, head);
}

// Track block: 24 header bytes, u8 revolution count R, R u16 lengths in bytes, revolution 0 as
// plain cells (8 a byte, most significant first), then revolutions 1.. coded against revolution 0.
int IPF_CAPSFile::ExtractTrack(IPF_BIT_Disk& disk, const u8* block, u32 length, u32 cylinder, u32 head) {
    IPF_TrackEntry* t = disk.Track(head, cylinder);
    if (t == nullptr) return -1;
    t->Reset(0, IPF_CELL_WEAK);
    if (length < 25) return -1;
    const u32 R = block[24];
    if (25 + 2 * R > length) return -1;
    // More revolutions than the merge takes leave the track without any.
    if (R == 0 || R > IPF_MAX_MERGED_REVOLUTIONS) return 1;
    u32 pos = 25 + 2 * R;
    const u32 bytes0 = Fct.ExtractShort(block + 25);
    if (bytes0 > length - pos) return -1;
    u64 total = 0;
    for (u32 i = 0; i < R; i++) total += 8ull * Fct.ExtractShort(block + 25 + 2 * i);
    if (total > cell_budget) return -1;
    cell_budget -= total;

    t->Revolutions.resize(R);
    std::vector<u8>& rev0 = t->Revolutions[0].Cells;
    rev0.resize(8 * bytes0);
    for (u32 i = 0; i < 8 * bytes0; i++) rev0[i] = (block[pos + (i >> 3)] >> (7 - (i & 7))) & 1;
    pos += bytes0;

    for (u32 r = 1; r < R; r++) {
        std::vector<u8>& cells = t->Revolutions[r].Cells;
        cells.assign(8u * Fct.ExtractShort(block + 25 + 2 * r), IPF_CELL_WEAK);
        u32 w = 0;
        while (w < cells.size() && pos < length) {
            const u8 b0 = block[pos];
            if (b0 & 0x80) {  // copy from revolution 0, possibly shifted by a few cells
                if (length - pos < 4) return -1;
                const u32 count = 8 * (((b0 & 0x0F) << 8) | block[pos + 1]);
                const u32 k = (b0 >> 4) & 7;
                const u32 from = 8 * ((block[pos + 2] << 8) | block[pos + 3]) + (k ? 8 - k : 0);
                if ((u64)from + count > rev0.size()) return -1;
                for (u32 i = 0; i < count && w < cells.size(); i++) cells[w++] = rev0[from + i];
                pos += 4;
            } else {  // plain cells, or an empty element
                if (length - pos < 2) return -1;
                const u32 count = ((b0 << 8) | block[pos + 1]) & 0x7FFF;
                pos += 2;
                if (count > length - pos) return -1;
                for (u32 i = 0; i < 8 * count && w < cells.size(); i++)
                    cells[w++] = (block[pos + (i >> 3)] >> (7 - (i & 7))) & 1;
                pos += count;
            }
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------
// The whole load
// ---------------------------------------------------------------------------

int IPF_CAPSFile::Convertir_IPF_to_Disk(const u8* data, u32 length, Disc_Build& disc) {
    if (disc.slots == nullptr) return CORE_DISK_BAD_REQUEST;
    std::memset(disc.slots, 0, CORE_FDC_DRIVE_BYTES);
    if (data == nullptr || length < 4 || std::memcmp(data, "CAPS", 4) != 0) return CORE_DISK_NOT_THIS_FORMAT;
    if (!Verifie_Image_Disk(data, length)) return CORE_DISK_DAMAGED;
    int result = CORE_DISK_DAMAGED;
    u32 cylinders = 0, in_file = 0;
    try {
        if (Read_IPF_File(data, length, IPF_Disk)) {
            result = CORE_DISK_LOADED;
            cylinders = in_file = (u32)IPF_Disk.Tracks[0].size();
            if (cylinders > CORE_FDC_NB_TRACKS) cylinders = CORE_FDC_NB_TRACKS;
            for (u32 c = 0; c < cylinders; c++)
                for (u32 h = 0; h < IPF_Disk.Nb_Heads; h++) {
                    IPF_TrackEntry* t = IPF_Disk.Track(h, c);
                    if (t == nullptr || t->Nb_Cells > IPF_MAX_CONVERTED_CELLS) continue;
                    if (t->Cells.empty())
                        Write_Uniform_Track(t->Nb_Cells, t->Fill, disc.slots, (u8)c, (u8)h);
                    else
                        Write_Track_IPF_To_Disk(t->Cells.data(), t->Nb_Cells, disc.slots, (u8)c, (u8)h, disc.plain);
                    t->Reset(0, IPF_CELL_WEAK);
                }
        }
    } catch (const std::bad_alloc&) {
        Error(L"mémoire insuffisante");
        result = CORE_DISK_NO_MEMORY;
    }
    const u8 heads = IPF_Disk.Nb_Heads;
    IPF_Disk.Clear();
    Clear();
    if (result != CORE_DISK_LOADED) return result;
    disc.tracks = (u8)cylinders;
    disc.image_tracks = (u8)(in_file < 255 ? in_file : 255);
    disc.sides = heads;
    disc.side_b = heads == 2 ? 1 : 0;
    disc.mfm = IPF_REVOLUTION_BYTES;
    disc.fm = 0;
    return CORE_DISK_LOADED;
}

}  // namespace Core
