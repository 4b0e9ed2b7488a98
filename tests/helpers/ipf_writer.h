// Small IPF writer for the disc tests and the dsk_to_ipf tool. From the decoded tracks of the
// in-memory disc it writes the CAPS and INFO records and per track an IMGE record with the DATA
// of its blocks (sync, data, gap and fuzzy elements), for the CAPS encoder or, with gap streams,
// the SPS one; or TRCK records with dumps of several revolutions. Records carry zlib's CRC-32.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "disc/Core_Disk_Globals.h"

namespace ipftest {

enum Encoder : u32 { ENC_CAPS = 1, ENC_SPS = 2 };
enum Element_Type : u8 { EL_SYNC = 1, EL_DATA = 2, EL_GAP = 3, EL_RAW = 4, EL_FUZZY = 5 };

struct Range {
    u32 start, count;
};

// One revolution of decoded bytes, the first byte of each A1 A1 A1 or C2 C2 C2 mark run, and
// the ranges of weak bytes.
struct Track_Bytes {
    std::vector<u8> bytes;
    std::vector<u32> marks;
    std::vector<Range> weak;
};

// Finds the mark runs (three A1 or C2 after a 00) of a byte track.
inline void Find_Marks(Track_Bytes& t) {
    t.marks.clear();
    const std::vector<u8>& b = t.bytes;
    for (u32 i = 1; i + 2 < b.size(); i++)
        if ((b[i] == 0xA1 || b[i] == 0xC2) && b[i - 1] == 0 && b[i + 1] == b[i] && b[i + 2] == b[i]) {
            t.marks.push_back(i);
            i += 2;
        }
}

// A track of the in-memory disc. The weak-sector markers in the sync runs become weak ranges and
// plain 00 bytes, as on a real disc.
inline Track_Bytes From_Disc(u8 drive, u8 side, u8 track) {
    Track_Bytes t;
    const u8* b = G_CORE_FDC_DISK[drive][side][track];
    t.bytes.assign(b, b + G_CORE_Max_Data_Track_MFM[drive]);
    Find_Marks(t);
    for (u32 m : t.marks) {
        if (t.bytes[m] != 0xA1 || m < 12 || m + 3 >= t.bytes.size()) continue;
        const u8 mark = t.bytes[m + 3];
        if (mark != 0xFB && mark != 0xF8) continue;
        u8* marker = &t.bytes[m - 5];
        if (marker[0] == 1) {
            const u32 start = (marker[1] << 8) | marker[2], count = (marker[3] << 8) | marker[4];
            const u32 from = m + 4 + start;
            if (from < t.bytes.size()) t.weak.push_back({from, std::min<u32>(count, (u32)t.bytes.size() - from)});
        }
        std::memset(marker, 0, 5);
    }
    return t;
}

struct Element {
    u8 type;
    u32 size;              // bytes (or cells of a fuzzy element)
    std::vector<u8> bytes; // none for a fuzzy element
};

struct Block {
    std::vector<Element> data;
    u32 gap_cells = 0;
    u8 gap_value = 0x4E;
    u32 flags = 0;
    std::vector<u8> gap_stream;  // SPS: forward then backward items

    u32 Data_Cells() const {
        u32 c = 0;
        for (const Element& e : data) c += e.type == EL_SYNC ? 8 * e.size : 16 * e.size;
        return c;
    }
};

struct Imge {
    u32 cyl = 0, head = 0;
    u32 start_bit = 0;
    u32 key = 0;
    std::vector<Block> blocks;
    i64 track_cells = -1;  // -1: the blocks' cells

    u32 Cells() const {
        if (track_cells >= 0) return (u32)track_cells;
        u32 c = 0;
        for (const Block& b : blocks) c += b.Data_Cells() + b.gap_cells;
        return c;
    }
};

// A raw dump: revolutions of cells (0/1, padded to whole bytes); revolutions after the first are
// coded against it with copy and plain elements.
struct Trck {
    u32 cyl = 0, head = 0, key = 0;
    std::vector<std::vector<u8>> revolutions;
    std::vector<u8> density;
    bool with_data = true;
};

struct Image {
    u32 encoder = ENC_CAPS;
    u32 min_cyl = 0, max_cyl = 0, min_head = 0, max_head = 0;
    std::vector<Imge> tracks;
    std::vector<Trck> dumps;
};

// Elements of bytes [a, b): `type` elements, fuzzy ones over the weak ranges.
inline void Add_Elements(std::vector<Element>& out, const Track_Bytes& t, u32 a, u32 b, u8 type) {
    u32 p = a;
    while (p < b) {
        u32 stop = b;
        const Range* in_weak = nullptr;
        for (const Range& w : t.weak) {
            if (p >= w.start && p < w.start + w.count) in_weak = &w;
            if (w.start > p && w.start < stop) stop = w.start;
        }
        if (in_weak != nullptr) {
            const u32 end = std::min(b, in_weak->start + in_weak->count);
            out.push_back({EL_FUZZY, end - p, {}});
            p = end;
            continue;
        }
        out.push_back({type, stop - p, std::vector<u8>(t.bytes.begin() + p, t.bytes.begin() + stop)});
        p = stop;
    }
}

// SPS gap items: a forward item of all but one byte and a backward item of one byte.
inline void Sps_Gap(Block& blk, u32 bytes) {
    auto item = [&](u32 bits) {
        blk.gap_stream.insert(blk.gap_stream.end(), {(u8)((2 << 5) | 1), (u8)(bits >> 8), (u8)bits});
        blk.gap_stream.insert(blk.gap_stream.end(), {(u8)((1 << 5) | 2), 8, blk.gap_value, 0});
    };
    if (bytes == 0) return;
    item(8 * (bytes > 1 ? bytes - 1 : 1));
    blk.flags |= 1;
    if (bytes > 1) {
        item(8);
        blk.flags |= 2;
    }
}

// Blocks of a track: a lead-in of gap bytes, then one block per mark: the zero run before it, the
// mark as cells, the bytes after it as data, and the 4E run that follows as the block's gap.
inline Imge Imge_From(const Track_Bytes& t, u32 cyl, u32 head, u32 key, u32 encoder) {
    Imge im;
    im.cyl = cyl;
    im.head = head;
    im.key = key;
    const u32 n = (u32)t.bytes.size();
    if (t.marks.empty()) {
        Block blk;
        Add_Elements(blk.data, t, 0, n, EL_DATA);
        im.blocks.push_back(blk);
        return im;
    }
    std::vector<u32> z(t.marks.size());
    for (size_t k = 0; k < t.marks.size(); k++) {
        const u32 floor = k ? t.marks[k - 1] + 4 : 0;
        u32 s = t.marks[k];
        while (s > floor && t.bytes[s - 1] == 0) s--;
        z[k] = s;
    }
    if (z[0] > 0) {
        Block lead;
        Add_Elements(lead.data, t, 0, z[0], EL_GAP);
        im.blocks.push_back(lead);
    }
    for (size_t k = 0; k < t.marks.size(); k++) {
        const u32 m = t.marks[k];
        const u32 end = k + 1 < t.marks.size() ? z[k + 1] : n;
        u32 g = end;
        while (g > m + 4 && t.bytes[g - 1] == 0x4E) g--;
        Block blk;
        if (z[k] < m) Add_Elements(blk.data, t, z[k], m, EL_DATA);
        const u16 cells = t.bytes[m] == 0xA1 ? 0x4489 : 0x5224;
        blk.data.push_back({EL_SYNC, 6, {(u8)(cells >> 8), (u8)cells, (u8)(cells >> 8), (u8)cells, (u8)(cells >> 8), (u8)cells}});
        Add_Elements(blk.data, t, m + 3, g, EL_DATA);
        blk.gap_cells = 16 * (end - g);
        if (encoder == ENC_SPS) Sps_Gap(blk, end - g);
        im.blocks.push_back(blk);
    }
    return im;
}

inline void Put32(std::vector<u8>& v, u32 x) {
    v.insert(v.end(), {(u8)(x >> 24), (u8)(x >> 16), (u8)(x >> 8), (u8)x});
}

// One record before serialising: its words after the header, the extra data of a DATA record,
// and bytes cut from its end (to write records shorter than their type).
struct Raw_Record {
    std::string type;
    std::vector<u32> words;
    std::vector<u8> extra;
    u32 cut = 0;
};

inline Raw_Record Data_Raw(u32 key, const std::vector<u8>& extra) {
    return {"DATA", {(u32)extra.size(), 8 * (u32)extra.size(), (u32)crc32(0, extra.data(), (uInt)extra.size()), key},
            extra, 0};
}

inline std::vector<u8> Serialize(const std::vector<Raw_Record>& records) {
    std::vector<u8> out;
    for (const Raw_Record& rec : records) {
        std::vector<u8> r(rec.type.begin(), rec.type.begin() + 4);
        Put32(r, 0);
        Put32(r, 0);
        for (u32 w : rec.words) Put32(r, w);
        r.resize(r.size() - std::min<size_t>(rec.cut, r.size() - 12));
        const u32 length = (u32)r.size();
        r[4] = (u8)(length >> 24);
        r[5] = (u8)(length >> 16);
        r[6] = (u8)(length >> 8);
        r[7] = (u8)length;
        const u32 crc = (u32)crc32(0, r.data(), (uInt)r.size());
        r[8] = (u8)(crc >> 24);
        r[9] = (u8)(crc >> 16);
        r[10] = (u8)(crc >> 8);
        r[11] = (u8)crc;
        out.insert(out.end(), r.begin(), r.end());
        out.insert(out.end(), rec.extra.begin(), rec.extra.end());
    }
    return out;
}

inline void Put_Element(std::vector<u8>& s, u8 type, u32 size, const std::vector<u8>& bytes) {
    const u32 ns = size > 0xFFFFFF ? 4 : size > 0xFFFF ? 3 : size > 0xFF ? 2 : 1;
    s.push_back((u8)((ns << 5) | type));
    for (u32 i = ns; i-- > 0;) s.push_back((u8)(size >> (8 * i)));
    s.insert(s.end(), bytes.begin(), bytes.end());
}

// Extra data of an IMGE track: descriptors, gap streams, data streams.
inline std::vector<u8> Imge_Extra(const Imge& im, u32 encoder) {
    std::vector<u8> gaps, streams;
    std::vector<u32> gap_at, data_at;
    const u32 base = 32 * (u32)im.blocks.size();
    for (const Block& b : im.blocks) {
        gap_at.push_back(base + (u32)gaps.size());
        gaps.insert(gaps.end(), b.gap_stream.begin(), b.gap_stream.end());
    }
    for (const Block& b : im.blocks) {
        data_at.push_back(b.data.empty() ? 0 : base + (u32)gaps.size() + (u32)streams.size());
        if (b.data.empty()) continue;
        for (const Element& e : b.data) Put_Element(streams, e.type, e.size, e.bytes);
        streams.push_back(0);
    }
    std::vector<u8> extra;
    for (size_t i = 0; i < im.blocks.size(); i++) {
        const Block& b = im.blocks[i];
        Put32(extra, b.Data_Cells());
        Put32(extra, b.gap_cells);
        Put32(extra, encoder == ENC_SPS ? (b.gap_stream.empty() ? 0 : gap_at[i]) : b.Data_Cells() / 16);
        Put32(extra, encoder == ENC_SPS ? 1 : b.gap_cells / 16);
        Put32(extra, 1);
        Put32(extra, b.flags);
        Put32(extra, b.gap_value);
        Put32(extra, data_at[i]);
    }
    extra.insert(extra.end(), gaps.begin(), gaps.end());
    extra.insert(extra.end(), streams.begin(), streams.end());
    return extra;
}

inline void Put16(std::vector<u8>& v, u32 x) { v.insert(v.end(), {(u8)(x >> 8), (u8)x}); }

inline std::vector<u8> Pack(const std::vector<u8>& cells) {
    std::vector<u8> b((cells.size() + 7) / 8, 0);
    for (size_t i = 0; i < cells.size(); i++)
        if (cells[i] & 1) b[i / 8] |= (u8)(0x80 >> (i % 8));
    return b;
}

// Extra data of a dump: density and track blocks; revolutions after the first are coded as copies
// of equal stretches of revolution 0 (at the same offset) and plain bytes elsewhere.
inline std::vector<u8> Trck_Extra(const Trck& d) {
    std::vector<u8> block(24, 0);
    block.push_back((u8)d.revolutions.size());
    std::vector<std::vector<u8>> packed;
    for (const auto& r : d.revolutions) {
        packed.push_back(Pack(r));
        Put16(block, (u32)packed.back().size());
    }
    if (!packed.empty()) block.insert(block.end(), packed[0].begin(), packed[0].end());
    for (size_t i = 1; i < packed.size(); i++) {
        const std::vector<u8>& r = packed[i];
        const std::vector<u8>& r0 = packed[0];
        size_t p = 0;
        while (p < r.size()) {
            size_t same = 0;
            while (p + same < r.size() && p + same < r0.size() && p < 0x10000 && r[p + same] == r0[p + same] &&
                   same < 0xFFF)
                same++;
            if (same >= 4) {
                block.insert(block.end(), {(u8)(0x80 | (same >> 8)), (u8)same, (u8)(p >> 8), (u8)p});
                p += same;
                continue;
            }
            size_t q = p + 1;
            while (q < r.size() && q - p < 0x7FFF) {
                size_t run = 0;
                while (q + run < r.size() && q + run < r0.size() && r[q + run] == r0[q + run] && run < 4) run++;
                if (run >= 4 && q < 0x10000) break;
                q++;
            }
            Put16(block, (u32)(q - p));
            block.insert(block.end(), r.begin() + p, r.begin() + q);
            p = q;
        }
    }
    std::vector<u8> extra;
    Put32(extra, (u32)d.density.size());
    Put32(extra, (u32)block.size());
    extra.insert(extra.end(), d.density.begin(), d.density.end());
    extra.insert(extra.end(), block.begin(), block.end());
    return extra;
}

inline std::vector<Raw_Record> Records(const Image& img) {
    std::vector<Raw_Record> out;
    out.push_back({"CAPS", {}, {}, 0});
    out.push_back({"INFO", {1, img.encoder, 1, 0x51565456, 1, 0, img.min_cyl, img.max_cyl, img.min_head, img.max_head,
                            20240101, 120000000, 4, 0, 0, 0, 1, 0x51565456, 0, 0, 0}, {}, 0});
    for (const Imge& im : img.tracks) {
        bool fuzzy = false;
        u32 data_cells = 0, gap_cells = 0;
        for (const Block& b : im.blocks) {
            data_cells += b.Data_Cells();
            gap_cells += b.gap_cells;
            for (const Element& e : b.data) fuzzy = fuzzy || e.type == EL_FUZZY;
        }
        const u32 cells = im.Cells();
        out.push_back({"IMGE", {im.cyl, im.head, 2, 1, (cells + 7) / 8, im.start_bit / 8, im.start_bit, data_cells,
                                gap_cells, cells, (u32)im.blocks.size(), 0, fuzzy ? 1u : 0u, im.key, 0, 0, 0}, {}, 0});
    }
    for (const Imge& im : img.tracks) out.push_back(Data_Raw(im.key, Imge_Extra(im, img.encoder)));
    for (const Trck& d : img.dumps) out.push_back({"TRCK", {0, d.cyl, d.head, d.key}, {}, 0});
    for (const Trck& d : img.dumps)
        if (d.with_data) out.push_back(Data_Raw(d.key, Trck_Extra(d)));
    return out;
}

inline std::vector<u8> Write(const Image& img) { return Serialize(Records(img)); }

// MFM cells of a byte track, the marks written with their missing clock.
inline std::vector<u8> Cells_Of(const Track_Bytes& t) {
    std::vector<u8> mark(t.bytes.size(), 0);
    for (u32 m : t.marks)
        for (u32 i = 0; i < 3 && m + i < mark.size(); i++) mark[m + i] = 1;
    std::vector<u8> cells;
    cells.reserve(16 * t.bytes.size());
    u8 prev = 0;
    for (size_t i = 0; i < t.bytes.size(); i++) {
        const u8 v = t.bytes[i];
        if (mark[i]) {
            const u16 raw = v == 0xA1 ? 0x4489 : 0x5224;
            for (int k = 15; k >= 0; k--) cells.push_back((raw >> k) & 1);
            prev = cells.back();
            continue;
        }
        for (int k = 7; k >= 0; k--) {
            const u8 bit = (v >> k) & 1;
            cells.push_back(bit == 0 && prev == 0 ? 1 : 0);
            cells.push_back(bit);
            prev = bit;
        }
    }
    return cells;
}

// Every track of a drive's in-memory disc as IMGE tracks (or, with revolutions, TRCK dumps of
// that many identical revolutions); `max_tracks` cuts the image short.
inline Image From_Disc_Image(u8 drive, u32 encoder, u32 revolutions = 0, u32 max_tracks = 80) {
    Image img;
    img.encoder = encoder;
    const u32 tracks = std::min<u32>(std::min<u32>(G_CORE_FDC_Total_Track[drive], CORE_FDC_NB_TRACKS), max_tracks);
    const u32 sides = std::max<u32>(1, std::min<u32>(G_CORE_FDC_Total_Side[drive], 2));
    img.max_cyl = tracks ? tracks - 1 : 0;
    img.max_head = sides - 1;
    u32 key = 1;
    for (u32 c = 0; c < tracks; c++)
        for (u32 h = 0; h < sides; h++) {
            const Track_Bytes t = From_Disc(drive, (u8)h, (u8)c);
            if (revolutions == 0) {
                img.tracks.push_back(Imge_From(t, c, h, key++, encoder));
            } else {
                Trck d;
                d.cyl = c;
                d.head = h;
                d.key = key++;
                d.revolutions.assign(revolutions, Cells_Of(t));
                img.dumps.push_back(d);
            }
        }
    return img;
}

}  // namespace ipftest
