// DSK images: reading an in-memory track back, writing changed tracks into the image, blank discs.
#include <algorithm>
#include <cstring>
#include <string>

#include "disc/Core_Disk_Extract_Data.h"
#include "disc/Core_Format_File.h"
#include "machine/Core_Fonction.h"

const u8 CORE_BSECTOR_ID_DATA[DSK_MAX_SECTORS] = {0xC1, 0xC6, 0xC2, 0xC7, 0xC3, 0xC8, 0xC4, 0xC9, 0xC5};
const u8 CORE_BSECTOR_ID_STD[DSK_MAX_SECTORS] = {0x41, 0x46, 0x42, 0x47, 0x43, 0x48, 0x44, 0x49, 0x45};
u8 CORE_BSECTOR_ID_UNKNOW[DSK_MAX_SECTORS];
u8 CORE_BSECTOR_LENGTH_UNKNOW[DSK_MAX_SECTORS];

namespace {

const u32 kSlot = CORE_FDC_TRACK_BYTES;
const u32 kBlockMax = 0xFF00;      // a track-size byte counts 256-byte units
const u32 kHeaderEntries = 29;     // sector entries of a 256-byte Track-Info
const u8 kMfmIdam[4] = {0xA1, 0xA1, 0xA1, 0xFE};
const u8 kFmIdam[7] = {0, 0, 0, 0, 0, 0, 0xFE};

// First position in [from, end) where `pattern` starts and ends, or end.
u32 Find(const u8* slot, u32 from, u32 end, const u8* pattern, u32 n) {
    if (from >= end || end - from < n) return end;
    u32 at = Fct.Recherche_Position_Chaine_Byte(slot, from, end, reinterpret_cast<const char*>(pattern), (u16)n);
    return at == 0 ? end : at - 1;
}

// A mark found at `at` whose sync bytes (MFM: the three A1; FM: the mark byte) were written as
// data is no mark.
bool Written_As_Data(const u8* plain, u32 at, u32 n, bool fm) {
    if (fm) return Core_Disk_Plain(plain, at + n - 1);
    return Core_Disk_Plain(plain, at) || Core_Disk_Plain(plain, at + 1) || Core_Disk_Plain(plain, at + 2);
}

// First real mark of `pattern` in [from, end): where it starts, or end.
u32 Find_Mark(const u8* slot, const u8* plain, u32 from, u32 end, const u8* pattern, u32 n, bool fm) {
    for (;;) {
        const u32 at = Find(slot, from, end, pattern, n);
        if (at == end || !Written_As_Data(plain, at, n, fm)) return at;
        from = at + 1;
    }
}

// First ID field whose C H R N lie inside the revolution, from `from` on: where it starts, or end.
u32 Find_Id(const u8* slot, const u8* plain, u32 from, u32 end, bool fm) {
    const u32 n = fm ? 7u : 4u;
    const u32 at = Find_Mark(slot, plain, from, end, fm ? kFmIdam : kMfmIdam, n, fm);
    return at == end || at + n + 4 > end ? end : at;
}

// First data mark (normal or deleted) in [from, end): position of the mark byte, or end.
u32 Find_Data_Mark(const u8* slot, const u8* plain, u32 from, u32 end, bool fm, bool& deleted) {
    u8 normal[7], erased[7];
    const u32 n = fm ? 7u : 4u;
    std::memset(normal, fm ? 0x00 : 0xA1, sizeof normal);
    normal[n - 1] = 0xFB;
    std::memcpy(erased, normal, sizeof erased);
    erased[n - 1] = 0xF8;
    const u32 a = Find_Mark(slot, plain, from, end, normal, n, fm);
    const u32 b = Find_Mark(slot, plain, from, end, erased, n, fm);
    deleted = b < a;
    const u32 first = deleted ? b : a;
    return first == end ? end : first + n - 1;
}

u16 Revolution(u8 drive, bool fm) {
    u16 r = fm ? G_CORE_Max_Data_Track_FM[drive] : G_CORE_Max_Data_Track_MFM[drive];
    return (r == 0 || r > kSlot) ? (u16)kSlot : r;
}

// Byte p of a field that starts within the revolution: a field written across the index goes on
// at the start of the track, as the controller wrote and reads it.
inline u8 Field_Byte(const u8* slot, u32 p, u32 rev) { return slot[p < rev ? p : p - rev]; }

// A data field of c bytes and its CRC at `data` runs across the index, and fits in one turn.
inline bool Across_Index(u32 data, u32 c, u32 rev) { return data + c + 2 > rev && c + 2 <= rev && data < rev; }

// CRC of a data field as the controller computes it: marks and the c data bytes of the slot (of
// a field across the index, those after it too).
u16 Data_Crc(const u8* slot, u32 data, u32 c, bool fm, u32 rev = kSlot) {
    u16 crc = 0xFFFF;
    if (!fm)
        for (int i = 0; i < 3; i++) Core::FONCTION_CORE::Calcul_CRC16(crc, 0xA1);
    Core::FONCTION_CORE::Calcul_CRC16(crc, slot[data - 1]);
    for (u32 i = 0; i < c; i++) Core::FONCTION_CORE::Calcul_CRC16(crc, Field_Byte(slot, data + i, rev));
    return crc;
}

// The CRC stored after a data field (across the index too).
u16 Stored_Crc(const u8* slot, u32 data, u32 c, u32 rev) {
    return (u16)((Field_Byte(slot, data + c, rev) << 8) | Field_Byte(slot, data + c + 1, rev));
}

void Put16(u8* p, u32 v) {
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
}

// The block the reader built a slot from.
struct Owner {
    bool present;
    u32 at;     // offset of its Track-Info in the image
    u32 room;   // its size, as the image's table says
    DSK_TrackInfoBlock block;
};

enum Action : u8 { UNFLAGGED = 0, UNCHANGED, PATCH, NEW_IN_PLACE, NEW_BLOCK };

// Everything one track's write-back looks at.
struct Track_Job {
    const u8* image;
    u32 length;
    const DSK_Info* info;
    u8 drive, side, track;
    bool fm;
    u16 rev;
    bool formatted;
    const u8* slot;
    const u8* plain;  // the slot's plain-byte map
    const Owner* owner;
    DSK_TrackInfoBlock cur;  // the slot's sectors
    DSK_TrackInfoBlock old;  // the sectors of the track the owner builds
    bool regular;            // old sector k is the owner's entry k
};

u8 g_scratch[kSlot];           // a track built from the image
u8 g_across[kSlot];            // the bytes of a sector written across the index, in order
u8 g_scratch_plain[CORE_FDC_TRACK_MAP_BYTES];
u8 g_verify[kSlot];
u8 g_block[0x10000];           // a block being patched
Owner g_owner[CORE_FDC_NB_SIDES][CORE_FDC_NB_TRACKS];
Action g_action[CORE_FDC_NB_SIDES][CORE_FDC_NB_TRACKS];
u32 g_new_size[CORE_FDC_NB_SIDES][CORE_FDC_NB_TRACKS];
DSK_TRACK_POS g_table[2][80];

// Builds the owner's track into out (0x4E elsewhere, as the reader fills the drive), and its
// plain-byte map unless null.
bool Build_Owner(const Track_Job& j, const u8* block, u32 available, u8* out, u8* plain = nullptr) {
    std::memset(out, 0x4E, kSlot);
    if (plain != nullptr) std::memset(plain, 0, CORE_FDC_TRACK_MAP_BYTES);
    if (block == nullptr) return true;
    DSK_TrackInfoBlock b;
    DSK.Extract_Info_Track_DSK(block, available, j.info->Type, b);
    return File.Write_Track_Disk(block, available, j.track, b, *j.info, out, plain) != 0;
}

// Sector i of the slot and sector k of the owner's track alike: sync, marks, data and CRC
// (within the revolution, or across the index for a field written so), each at its own offset.
bool Same_Field(const Track_Job& j, u32 i, u32 k) {
    const u32 a = j.cur.Sector[i].Offset, b = j.old.Sector[k].Offset;
    if ((a == 0) != (b == 0)) return false;
    if (a == 0) return true;
    const u32 pre = std::min(j.fm ? 7u : 16u, std::min(a, b));
    const u32 c = DSK_Sector_Size(j.cur.Sector[i].N);
    if (Across_Index(a, c, j.rev) || Across_Index(b, c, j.rev)) {
        for (u32 n = 0; n < pre + c + 2; n++)
            if (Field_Byte(j.slot, a - pre + n, j.rev) != Field_Byte(g_scratch, b - pre + n, j.rev)) return false;
        return true;
    }
    const u32 tail = std::min(c + 2, (u32)j.rev - std::max(a, b));
    return std::memcmp(j.slot + a - pre, g_scratch + b - pre, pre + tail) == 0;
}

bool Same_Id(const DSK_SectorInfo& x, const DSK_SectorInfo& y) {
    return x.C == y.C && x.H == y.H && x.R == y.R && x.N == y.N;
}

// Stored bytes of an image entry: its length field, or the track's size in a standard image.
u32 Stored(const Track_Job& j, const DSK_SectorInfo& e) {
    return j.info->Type == 1 ? e.Data_Length : DSK_Sector_Size(j.owner->block.N);
}

bool Weak(const Track_Job& j, const DSK_SectorInfo& e) {
    const u32 c = DSK_Sector_Size(e.N), d = e.Data_Length;
    return j.info->Type == 1 && e.N <= 8 && d >= 2 * c && d % c == 0;
}

// Patches the changed sectors of a track whose layout is the owner's into a copy of the block;
// true when the patched block builds the slot's track again.
bool Try_Patch(const Track_Job& j) {
    if (!j.regular || j.cur.Nb_Sector != j.old.Nb_Sector || j.cur.Nb_Sector > DSK_MAX_SECTORS) return false;
    const Owner& o = *j.owner;
    const u32 room = o.room < sizeof g_block ? o.room : (u32)sizeof g_block;
    if (o.at + room > j.length) return false;
    for (u32 k = 0; k < j.cur.Nb_Entry; k++) {
        const DSK_SectorInfo& s = j.cur.Sector[k];
        const DSK_SectorInfo& t = j.old.Sector[k];
        if (!Same_Id(s, t) || (s.Offset == 0) != (t.Offset == 0) || s.Offset != t.Offset) return false;
    }
    std::memcpy(g_block, j.image + o.at, room);
    for (u32 k = 0; k < j.cur.Nb_Entry; k++) {
        if (Same_Field(j, k, k)) continue;
        const DSK_SectorInfo& s = j.cur.Sector[k];
        const DSK_SectorInfo& e = o.block.Sector[k];
        if (s.Offset == 0 || Weak(j, e)) return false;
        const u32 c = DSK_Sector_Size(s.N), d = Stored(j, e);
        // A field written across the index needs a block laid out anew.
        if (Across_Index(s.Offset, c, j.rev)) return false;
        u32 n = d > c ? std::min(d, c + 2) : std::min(d, c);
        n = std::min(n, (u32)j.rev - s.Offset);
        if (e.Offset + n > room || 0x18 + 8 * k + 8 > room) return false;
        std::memcpy(g_block + e.Offset, j.slot + s.Offset, n);
        u8* entry = g_block + 0x18 + 8 * k;
        const bool deleted = j.slot[s.Offset - 1] == 0xF8;
        entry[5] = (u8)((entry[5] & ~0x40) | (deleted ? 0x40 : 0));
        const bool special = o.block.Track == 36 && e.R == 0xCB;
        if (d == c && !special && s.Offset + c + 2 <= j.rev) {
            const u16 good = Data_Crc(j.slot, s.Offset, c, j.fm);
            const u16 stored = (u16)((j.slot[s.Offset + c] << 8) | j.slot[s.Offset + c + 1]);
            if (stored == good) {
                entry[4] &= (u8)~0x20;
                entry[5] &= (u8)~0x20;
            } else if (stored == (u16)(good + 1)) {
                entry[4] |= 0x20;
                entry[5] |= 0x20;
            }
        }
    }
    if (!Build_Owner(j, g_block, room, g_verify)) return false;
    return std::memcmp(g_verify, j.slot, kSlot) == 0;
}

// Gap bytes after the first sector's CRC: the track's GAP 3.
u8 Measured_Gap3(const Track_Job& j, u8 fallback) {
    if (j.cur.Nb_Entry < 2 || j.cur.Sector[0].Offset == 0) return fallback;
    const u32 start = j.cur.Sector[0].Offset + DSK_Sector_Size(j.cur.Sector[0].N) + 2;
    const u8 gap = j.fm ? 0xFF : 0x4E;
    u32 n = 0;
    while (start + n < j.rev && n < 255 && j.slot[start + n] == gap) n++;
    return n ? (u8)n : fallback;
}

// One sector of a block being made: its entry and the bytes it stores.
struct Entry_Plan {
    u8 e[8];
    const u8* source;  // null: no data stored
    u32 stored;
};

// Entry k of the owner as the image holds it, every stored byte (all copies of a weak sector).
void Kept_Entry(const Track_Job& j, u32 k, Entry_Plan& p) {
    const Owner& o = *j.owner;
    const DSK_SectorInfo& oe = o.block.Sector[k];
    u32 d = Stored(j, oe);
    const u32 at = o.at + oe.Offset;
    const u32 in_block = oe.Offset < o.room ? o.room - oe.Offset : 0;
    const u32 in_image = at < j.length ? j.length - at : 0;
    d = std::min(d, std::min(in_block, in_image));
    u8* e = p.e;
    e[0] = oe.C, e[1] = oe.H, e[2] = oe.R, e[3] = oe.N, e[4] = oe.ST1, e[5] = oe.ST2;
    p.source = d ? j.image + at : nullptr;
    p.stored = d;
}

// Sector i of the slot as the controller left it. A sector written across the index keeps
// every byte the controller wrote, those after the index included (one such field a track: it
// ends where the next begins); `across` says one was taken.
void Slot_Entry(const Track_Job& j, u32 i, bool& across, Entry_Plan& p) {
    const DSK_SectorInfo& s = j.cur.Sector[i];
    u8* e = p.e;
    e[0] = s.C, e[1] = s.H, e[2] = s.R, e[3] = s.N, e[4] = s.ST1, e[5] = s.ST2;
    if (s.Offset == 0) {
        e[5] |= 0x01;  // no data mark
        p.source = nullptr;
        p.stored = 0;
        return;
    }
    const u32 c = DSK_Sector_Size(s.N);
    p.stored = std::min(c, (u32)j.rev - s.Offset);
    p.source = j.slot + s.Offset;
    if (Across_Index(s.Offset, c, j.rev) && !across) {
        across = true;
        for (u32 n = 0; n < c; n++) g_across[n] = Field_Byte(j.slot, s.Offset + n, j.rev);
        p.stored = c;
        p.source = g_across;
    }
    if (s.Offset + c + 2 <= j.rev || p.source == g_across) {
        if (Stored_Crc(j.slot, s.Offset, c, j.rev) != Data_Crc(j.slot, s.Offset, c, j.fm, j.rev)) {
            e[4] |= 0x20;
            e[5] |= 0x20;
        }
    }
}

// Sector i of the slot stands where sector k of the owner's track stands: the same ID, its data
// field in the same place (a sector built without a data mark may have been given one).
bool Same_Place(const DSK_SectorInfo& s, const DSK_SectorInfo& t) {
    return Same_Id(s, t) && (s.Offset == t.Offset || t.Offset == 0);
}

// The owner's sectors, each as the image holds it unless the machine wrote it: a track the
// controller wrote sectors on (no FORMAT), whose sectors are the owner's track's in order. Some
// of the owner's may be missing from the slot: those the builder could not lay in the
// revolution, and those at the start of the track that a field written across the index ran
// over (the disc that was dumped turned slower: they were there). False for another layout.
bool Merged_Entries(const Track_Job& j, Entry_Plan* plan, u32& count) {
    const Owner& o = *j.owner;
    if (!o.present || !j.regular || j.formatted || o.block.Nb_Entry > DSK_MAX_SECTORS ||
        j.cur.Nb_Sector > DSK_MAX_SECTORS)
        return false;
    int match[DSK_MAX_SECTORS];
    u32 i = 0;
    bool across = false;
    for (u32 k = 0; k < j.old.Nb_Entry; k++) {
        match[k] = -1;
        if (i < j.cur.Nb_Entry && Same_Place(j.cur.Sector[i], j.old.Sector[k])) match[k] = (int)i++;
    }
    if (i != j.cur.Nb_Entry) return false;
    for (u32 n = 0; n < j.cur.Nb_Entry; n++) {
        const u32 at = j.cur.Sector[n].Offset;
        if (at != 0 && j.cur.Sector[n].N <= 8 && Across_Index(at, DSK_Sector_Size(j.cur.Sector[n].N), j.rev))
            across = true;
    }
    // Missing ones only before the first sector found, and only where a field runs across the index.
    bool found = false;
    for (u32 k = 0; k < j.old.Nb_Entry; k++) {
        if (match[k] >= 0)
            found = true;
        else if (found || !across)
            return false;
    }
    across = false;
    count = o.block.Nb_Entry;
    for (u32 k = 0; k < count; k++) {
        const bool on_slot = k < j.old.Nb_Entry && match[k] >= 0;
        if (on_slot && !Same_Field(j, (u32)match[k], k))
            Slot_Entry(j, (u32)match[k], across, plan[k]);
        else
            Kept_Entry(j, k, plan[k]);
    }
    return true;
}

// Describes the slot's track as a block (written to out unless null). Unchanged sectors keep
// their entry and stored bytes; the others are taken from the slot. `standard`: as a block of a
// standard image (one size for every sector, no stored lengths). 0 when no block can hold it.
u32 Make_Block(const Track_Job& j, u8* out, bool standard) {
    const Owner* o = j.owner->present ? j.owner : nullptr;
    Entry_Plan plan[DSK_MAX_SECTORS];
    u32 count = 0;
    const bool merged = Merged_Entries(j, plan, count);
    if (!merged) {
        count = j.cur.Nb_Entry;
        if (j.cur.Nb_Sector > DSK_MAX_SECTORS) return 0;
        bool across = false;
        for (u32 k = 0; k < count; k++) {
            const DSK_SectorInfo& s = j.cur.Sector[k];
            if (o && j.regular && k < j.old.Nb_Entry && Same_Id(s, j.old.Sector[k]) && Same_Field(j, k, k))
                Kept_Entry(j, k, plan[k]);
            else
                Slot_Entry(j, k, across, plan[k]);
        }
    }
    if (standard && count > kHeaderEntries) return 0;
    const u32 header = count > kHeaderEntries ? 512 : 256;
    const u8 base_n = merged ? o->block.N : count ? plan[0].e[3] : (o ? o->block.N : 2);
    u32 total = header;
    for (u32 k = 0; k < count; k++) {
        Entry_Plan& p = plan[k];
        if (standard && (p.e[3] != base_n || p.stored != DSK_Sector_Size(base_n) || p.source == nullptr)) return 0;
        Put16(p.e + 6, standard ? 0 : p.stored);
        total += p.stored;
    }
    if (!standard) total = (total + 255) & ~255u;
    if (total > kBlockMax) return 0;
    if (out == nullptr) return total;

    std::memset(out, 0, total);
    if (merged) {
        // The track as it was dumped: its Track-Info as the image has it.
        std::memcpy(out, j.image + o->at, std::min(o->room, 0x18u));
        out[0x15] = (u8)count;
    } else {
        // A reformatted track keeps the GPL and filler of its own FORMAT.
        const u8 fallback =
            j.formatted ? G_CORE_FDC_TRACK_FORMAT_GAP3[j.drive][j.side][j.track] : (o ? o->block.GAP3 : 0x52);
        const u8 filler = j.formatted ? G_CORE_FDC_TRACK_FORMAT_FILLER[j.drive][j.side][j.track]
                                      : (o && o->room > 0x17 ? j.image[o->at + 0x17] : (u8)0xE5);
        File.Initialise_Track_DSK(out, standard ? 0 : 1, 0, j.track, j.side, (u8)count, base_n,
                                  Measured_Gap3(j, fallback), filler);
        out[0x12] = o ? o->block.Data_Rate : 0;
        out[0x13] = j.fm ? 1 : 0;
    }
    u32 at = header;
    for (u32 k = 0; k < count; k++) {
        std::memcpy(out + 0x18 + 8 * k, plan[k].e, 8);
        if (plan[k].source) std::memcpy(out + at, plan[k].source, plan[k].stored);
        at += plan[k].stored;
    }
    return total;
}

// Sector layout of the slot: MFM unless the owner is FM or only FM ID fields are there.
void Parse_Slot(Track_Job& j) {
    j.fm = j.owner->present && j.owner->block.Recording_Mode == 1;
    j.rev = Revolution(j.drive, j.fm);
    DSK.Extract_Info_Track_Disk(j.slot, j.cur, j.rev, j.fm, j.plain);
    if (!j.fm && j.cur.Nb_Sector == 0) {
        DSK_TrackInfoBlock fm;
        const u16 rev = Revolution(j.drive, true);
        DSK.Extract_Info_Track_Disk(j.slot, fm, rev, true, j.plain);
        if (fm.Nb_Sector > 0) {
            j.fm = true;
            j.rev = rev;
            j.cur = fm;
        }
    }
}

// Decides what the write-back does with a flagged track and does the in-place part of it in
// the image of the job. False when no block can describe the track.
bool Plan_Track(Track_Job& j, u8* image, Action& action, u32& new_size) {
    Parse_Slot(j);
    if (j.cur.Nb_Sector > DSK_MAX_SECTORS) return false;
    const Owner& o = *j.owner;
    if (!Build_Owner(j, o.present ? j.image + o.at : nullptr, o.present ? o.room : 0, g_scratch, g_scratch_plain)) {
        std::memset(g_scratch, 0x4E, kSlot);
        std::memset(g_scratch_plain, 0, sizeof g_scratch_plain);
    }
    if (std::memcmp(g_scratch, j.slot, kSlot) == 0) {
        action = UNCHANGED;
        return true;
    }
    j.regular = false;
    std::memset(&j.old, 0, sizeof j.old);
    if (o.present) {
        DSK.Extract_Info_Track_Disk(g_scratch, j.old, j.rev, j.fm, g_scratch_plain);
        // The builder lays the owner's sectors in order, those that do not fit the revolution left out.
        j.regular = j.old.Nb_Sector <= o.block.Nb_Entry && j.old.Nb_Sector <= DSK_MAX_SECTORS;
        for (u32 k = 0; j.regular && k < j.old.Nb_Entry; k++) j.regular = Same_Id(j.old.Sector[k], o.block.Sector[k]);
        if (Try_Patch(j)) {
            action = PATCH;
            std::memcpy(image + o.at, g_block, std::min(o.room, (u32)sizeof g_block));
            return true;
        }
        // A new block in the old one's place when it fits there.
        const bool standard = j.info->Type != 1;
        const u32 size = Make_Block(j, nullptr, standard);
        if (size != 0 && size <= o.room && (standard || j.cur.Nb_Entry <= kHeaderEntries)) {
            action = NEW_IN_PLACE;
            Make_Block(j, g_block, standard);
            std::memcpy(image + o.at, g_block, size);
            return true;
        }
    }
    new_size = Make_Block(j, nullptr, false);
    action = NEW_BLOCK;
    return new_size != 0;
}

}  // namespace

namespace Core {

// ---------------------------------------------------------------------------
// Reading an in-memory track back
// ---------------------------------------------------------------------------

int DSK_FILE::Extract_Info_Track_Disk(const u8* slot, DSK_TrackInfoBlock& block, u16 revolution, bool fm,
                                      const u8* plain) {
    std::memset(&block, 0, sizeof block);
    if (slot == nullptr) return 0;
    const u32 end = (revolution == 0 || revolution > kSlot) ? kSlot : revolution;
    const u32 idam_n = fm ? 7u : 4u;
    u32 found = 0;
    u32 at = Find_Id(slot, plain, 0, end, fm);
    while (at != end) {
        const u32 after = at + idam_n + 4;
        const u32 next = Find_Id(slot, plain, after, end, fm);
        // Its data mark lies before the next ID field.
        bool deleted = false;
        const u32 mark = Find_Data_Mark(slot, plain, after, next, fm, deleted);
        const bool has_data = mark != next && mark + 1 < end;
        const u8* id = slot + at + idam_n;
        if (found < DSK_MAX_SECTORS) {
            DSK_SectorInfo& s = block.Sector[found];
            s.C = id[0];
            s.H = id[1];
            s.R = id[2];
            s.N = id[3];
            if (has_data) {
                s.Offset = mark + 1;
                s.ST1 = deleted ? 0x80 : 0;
                s.ST2 = deleted ? 0x40 : 0;
            }
        }
        if (found < 255) found++;
        // A data field read whole, CRC right, holds data only: an ID sequence inside it is part
        // of the sector's bytes.
        u32 from = next;
        if (has_data && id[3] <= 8) {
            const u32 c = DSK_Sector_Size(id[3]);
            const u32 data = mark + 1;
            if (data + c + 2 <= end &&
                (u16)((slot[data + c] << 8) | slot[data + c + 1]) == Data_Crc(slot, data, c, fm) && data + c + 2 > next)
                from = Find_Id(slot, plain, data + c + 2, end, fm);
        }
        at = from;
    }
    const u32 kept = found < DSK_MAX_SECTORS ? found : DSK_MAX_SECTORS;
    block.Nb_Sector = (u8)found;
    block.Nb_Entry = (u8)kept;
    block.N = kept ? block.Sector[0].N : 0;
    block.Recording_Mode = fm ? 1 : 0;
    return 1;
}

}  // namespace Core

namespace {

// Clears the map's bits of the n bytes at `at`: written as a mark.
void Mark_Bytes(u8* plain, u32 at, u32 n) {
    for (u32 i = 0; i < n && at + i < kSlot; i++) Core_Disk_Set_Plain(plain, at + i, false);
}

// The marks of one encoding found on a track from the index on, as the write-back reads them:
// the index mark before the first ID field, each ID field's mark, the data mark before the next
// ID field (MFM: A1 A1 A1 and whatever follows), the marks inside a data field read whole with
// its CRC right being data. False when there is no ID field in that encoding.
bool Marks_Of_Track(const u8* slot, u16 revolution, bool fm, u8* plain) {
    const u32 end = (revolution == 0 || revolution > kSlot) ? kSlot : revolution;
    const u32 idam_n = fm ? 7u : 4u;
    u32 at = Find_Id(slot, nullptr, 0, end, fm);
    if (at == end) return false;
    static const u8 kMfmIam[4] = {0xC2, 0xC2, 0xC2, 0xFC};
    static const u8 kFmIam[7] = {0, 0, 0, 0, 0, 0, 0xFC};
    static const u8 kMfmSync[3] = {0xA1, 0xA1, 0xA1};
    const u32 iam = fm ? Find(slot, 0, at, kFmIam, 7) : Find(slot, 0, at, kMfmIam, 4);
    if (iam != at) {
        if (fm)
            Mark_Bytes(plain, iam + 6, 1);
        else
            Mark_Bytes(plain, iam, 4);
    }
    while (at != end) {
        if (fm)
            Mark_Bytes(plain, at + 6, 1);
        else
            Mark_Bytes(plain, at, 4);
        const u32 after = at + idam_n + 4;
        const u32 next = Find_Id(slot, nullptr, after, end, fm);
        u32 data = 0;
        if (fm) {
            bool deleted = false;
            const u32 mark = Find_Data_Mark(slot, nullptr, after, next, true, deleted);
            if (mark != next) {
                Mark_Bytes(plain, mark, 1);
                data = mark + 1;
            }
        } else {
            const u32 sync = Find(slot, after, next, kMfmSync, 3);
            if (sync != next && sync + 3 < end) {
                Mark_Bytes(plain, sync, 4);
                if (slot[sync + 3] == 0xFB || slot[sync + 3] == 0xF8) data = sync + 4;
            }
        }
        u32 from = next;
        const u8 n = slot[at + idam_n + 3];
        if (data != 0 && n <= 8) {
            const u32 c = DSK_Sector_Size(n);
            if (data + c + 2 <= end && data + c + 2 > next && Stored_Crc(slot, data, c, end) == Data_Crc(slot, data, c, fm))
                from = Find_Id(slot, nullptr, data + c + 2, end, fm);
        }
        at = from;
    }
    return true;
}

}  // namespace

namespace Core {

void DSK_FILE::Plain_Map_Of_Track(const u8* slot, u16 mfm_revolution, u16 fm_revolution, u8* plain) {
    if (slot == nullptr || plain == nullptr) return;
    std::memset(plain, 0xFF, CORE_FDC_TRACK_MAP_BYTES);
    if (!Marks_Of_Track(slot, mfm_revolution, false, plain)) Marks_Of_Track(slot, fm_revolution, true, plain);
}

// ---------------------------------------------------------------------------
// Block writers
// ---------------------------------------------------------------------------

void FORMAT_FILE_CORE::Initialise_DSK(u8* out, u8 type, u8 tracks, u8 sides, u8 size) {
    if (out == nullptr) return;
    std::memset(out, 0, 256);
    const char* sig = type == 1 ? "EXTENDED CPC DSK File\r\nDisk-Info\r\n" : "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";
    std::memcpy(out, sig, 34);
    std::memset(out + 0x22, ' ', 14);
    out[0x30] = tracks;
    out[0x31] = sides;
    if (type == 1) {
        u32 n = (u32)tracks * sides;
        if (n > 256 - 0x34) n = 256 - 0x34;
        std::memset(out + 0x34, size, n);
    } else {
        Put16(out + 0x32, (u32)size << 8);
    }
}

void FORMAT_FILE_CORE::Initialise_Track_DSK(u8* out, u8 type, u8 idScheme, u8 track, u8 side, u8 count, u8 N,
                                            u8 gap3, u8 filler) {
    if (out == nullptr) return;
    std::memset(out, 0, 256);
    std::memcpy(out, "Track-Info\r\n", 12);
    out[0x10] = track;
    out[0x11] = side;
    out[0x14] = N;
    out[0x15] = count;
    out[0x16] = gap3;
    out[0x17] = filler;
    for (u32 k = 0; k < count && k < kHeaderEntries; k++) {
        u8* e = out + 0x18 + 8 * k;
        e[0] = track;
        e[1] = side;
        e[2] = idScheme == 0 ? CORE_BSECTOR_ID_DATA[k]
               : idScheme == 1 ? CORE_BSECTOR_ID_STD[k]
               : idScheme == 9 ? CORE_BSECTOR_ID_UNKNOW[k]
                               : 0;
        e[3] = idScheme == 9 ? CORE_BSECTOR_LENGTH_UNKNOW[k] : N;
        // Each sector stores its own size.
        if (type == 1) Put16(e + 6, DSK_Sector_Size(e[3]));
    }
}

// ---------------------------------------------------------------------------
// Write-back
// ---------------------------------------------------------------------------

int FORMAT_FILE_CORE::Copie_DATA_Disk_to_DSK(u8* image, u8 drive) {
    // An empty drive has no image whose length the buffer could be read within.
    if (drive >= CORE_FDC_NB_DRIVES || image == nullptr || G_CORE_FDC_pBuffer_file_DISK[drive] == nullptr) return 0;
    const u32 length = G_CORE_FDC_Length_Buffer_file_DISK[drive];
    DSK_Info info;
    if (DSK.Scan_Track_DSK(image, length, info, g_table) != CORE_DISK_LOADED) return 0;

    // The block the reader built each slot from: the one the table places there.
    std::memset(g_owner, 0, sizeof g_owner);
    u32 tracks = info.Nb_Track, sides = info.Nb_Side;
    for (u32 t = 0; t < info.Nb_Track; t++) {
        for (u32 s = 0; s < info.Nb_Side; s++) {
            const DSK_TRACK_POS& p = g_table[s][t];
            if (p.Length == 0) continue;
            const u32 at = 256 + p.Offset;
            DSK_TrackInfoBlock block;
            DSK.Extract_Info_Track_DSK(image + at, p.Length, info.Type, block);
            g_owner[s][t] = {true, at, p.Length, block};
        }
    }
    // Tracks beyond the in-memory disc are never read: an image laid out anew keeps their blocks.
    const u32 file_tracks = info.Tracks_In_File > tracks ? info.Tracks_In_File : tracks;
    const u32 file_sides = sides;
    auto block_at = [&](u32 t, u32 s) -> Owner {
        if (t < CORE_FDC_NB_TRACKS) return g_owner[s][t];
        u32 at = 256;
        for (u32 i = 0; i < image[0x30]; i++)
            for (u32 k = 0; k < file_sides; k++) {
                const u32 size = info.Type == 1 ? image[0x34 + i * file_sides + k] * 256u : info.Track_Size;
                if (i == t && k == s) {
                    Owner o{size != 0, at, size, {}};
                    if (o.present) DSK.Extract_Info_Track_DSK(image + at, size, info.Type, o.block);
                    return o;
                }
                at += size;
            }
        return Owner{false, 0, 0, {}};
    };

    // Tracks are stored into a copy, so that a track no block can describe changes nothing.
    u8* work = Fct.Allouer_Memoire(length, CORE_DISK_POOL);
    if (work == nullptr) return 0;
    std::memcpy(work, image, length);
    auto job_for = [&](u8 s, u8 t) {
        return Track_Job{work, length, &info, drive, s, t, false, 0, G_CORE_FDC_TRACK_FORMAT[drive][s][t] != 0,
                         G_CORE_FDC_DISK[drive][s][t], G_CORE_FDC_PLAIN[drive][s][t], &g_owner[s][t], {}, {}, false};
    };
    auto fail = [&](u8* rebuilt) {
        Fct.Desallouer_Memoire(rebuilt, CORE_DISK_POOL);
        Fct.Desallouer_Memoire(work, CORE_DISK_POOL);
        return 0;
    };
    bool rebuild = false;
    for (u8 s = 0; s < CORE_FDC_NB_SIDES; s++) {
        for (u8 t = 0; t < CORE_FDC_NB_TRACKS; t++) {
            g_action[s][t] = UNFLAGGED;
            if (!G_CORE_FDC_TRACK_WRITTEN[drive][s][t] && !G_CORE_FDC_TRACK_FORMAT[drive][s][t]) continue;
            Track_Job job = job_for(s, t);
            Action a = UNCHANGED;
            if (!Plan_Track(job, work, a, g_new_size[s][t])) return fail(nullptr);
            g_action[s][t] = a;
            if (a == NEW_BLOCK) {
                rebuild = true;
                if (t + 1u > tracks) tracks = t + 1u;
                if (s + 1u > sides) sides = s + 1u;
            }
        }
    }

    if (!rebuild) {
        std::memcpy(image, work, length);
        Fct.Desallouer_Memoire(work, CORE_DISK_POOL);
    } else {
        // New blocks need room the image has not got: the drive's own copy is replaced by an
        // extended image holding every other block as it is, those of the tracks beyond the
        // in-memory disc included.
        const u32 all_tracks = file_tracks > tracks ? file_tracks : tracks;
        if (image != G_CORE_FDC_pBuffer_file_DISK[drive] || all_tracks * sides > DSK_SIZE_TABLE)
            return fail(nullptr);
        u32 total = 256;
        for (u32 t = 0; t < all_tracks; t++)
            for (u32 s = 0; s < sides; s++) {
                if (t < CORE_FDC_NB_TRACKS && g_action[s][t] == NEW_BLOCK) {
                    total += g_new_size[s][t];
                } else if (s < file_sides) {
                    const Owner o = block_at(t, s);
                    if (o.present) total += (std::min(o.room, kBlockMax) + 255) & ~255u;
                }
            }
        u8* rebuilt = Fct.Allouer_Memoire(total, CORE_DISK_POOL);
        if (rebuilt == nullptr) return fail(nullptr);
        std::memset(rebuilt, 0, total);
        Initialise_DSK(rebuilt, 1, (u8)all_tracks, (u8)sides, 0);
        std::memcpy(rebuilt + 0x22, work + 0x22, 14);  // creator
        u32 at = 256;
        for (u32 t = 0; t < all_tracks; t++)
            for (u32 s = 0; s < sides; s++) {
                const Owner o = s < file_sides ? block_at(t, s) : Owner{false, 0, 0, {}};
                u32 size = 0;
                if (t < CORE_FDC_NB_TRACKS && g_action[s][t] == NEW_BLOCK) {
                    Track_Job job = job_for((u8)s, (u8)t);
                    Action a;
                    if (!Plan_Track(job, work, a, size) || a != NEW_BLOCK || size != g_new_size[s][t])
                        return fail(rebuilt);
                    Make_Block(job, rebuilt + at, false);
                } else if (o.present) {
                    // Untouched: the block as it is; a standard one gets its stored lengths.
                    const u32 room = std::min(o.room, kBlockMax);
                    size = (room + 255) & ~255u;
                    std::memcpy(rebuilt + at, work + o.at, room);
                    if (info.Type != 1)
                        for (u32 k = 0; k < o.block.Nb_Entry && 0x18 + 8 * k + 8 <= room; k++)
                            Put16(rebuilt + at + 0x18 + 8 * k + 6, DSK_Sector_Size(o.block.N));
                }
                rebuilt[0x34 + t * sides + s] = (u8)(size >> 8);
                at += size;
            }
        Fct.Desallouer_Memoire(work, CORE_DISK_POOL);
        Fct.Desallouer_Memoire(G_CORE_FDC_pBuffer_file_DISK[drive], CORE_DISK_POOL);
        G_CORE_FDC_pBuffer_file_DISK[drive] = rebuilt;
        G_CORE_FDC_Length_Buffer_file_DISK[drive] = total;
        G_CORE_FDC_Total_Track[drive] = (u8)tracks;
        G_CORE_FDC_Image_Tracks[drive] = (u8)all_tracks;
    }

    for (u32 s = 0; s < CORE_FDC_NB_SIDES; s++)
        for (u32 t = 0; t < CORE_FDC_NB_TRACKS; t++)
            if (g_action[s][t] != UNFLAGGED) {
                G_CORE_FDC_TRACK_WRITTEN[drive][s][t] = 0;
                G_CORE_FDC_TRACK_FORMAT[drive][s][t] = 0;
            }
    G_CORE_FDC_TRACK_FORMAT_GAP3_Length = 0;
    G_CORE_FDC_TRACK_FORMAT_Filler_Byte = 0;
    return 1;
}

// ---------------------------------------------------------------------------
// The whole disc as an extended image
// ---------------------------------------------------------------------------

int FORMAT_FILE_CORE::Convertir_Disk_to_DSK(u8 drive) {
    if (drive >= CORE_FDC_NB_DRIVES || G_CORE_FDC_pBuffer_file_DISK[drive] == nullptr) return 0;
    DSK_Info info;
    std::memset(&info, 0, sizeof info);
    info.Type = 1;
    static const Owner none = {false, 0, 0, {}};
    auto job_for = [&](u8 s, u8 t) {
        return Track_Job{nullptr, 0, &info, drive, s, t, false, 0, G_CORE_FDC_TRACK_FORMAT[drive][s][t] != 0,
                         G_CORE_FDC_DISK[drive][s][t], G_CORE_FDC_PLAIN[drive][s][t], &none, {}, {}, false};
    };
    // Every track that holds an ID field gets a block, the image's geometry widened to them; the
    // others are unformatted.
    u32 tracks = G_CORE_FDC_Total_Track[drive], sides = G_CORE_FDC_Total_Side[drive];
    if (tracks > CORE_FDC_NB_TRACKS) tracks = CORE_FDC_NB_TRACKS;
    if (sides == 0 || sides > CORE_FDC_NB_SIDES) sides = 1;
    u32 total = 256;
    for (u8 s = 0; s < CORE_FDC_NB_SIDES; s++)
        for (u8 t = 0; t < CORE_FDC_NB_TRACKS; t++) {
            Track_Job job = job_for(s, t);
            Parse_Slot(job);
            g_new_size[s][t] = 0;
            if (job.cur.Nb_Sector == 0) continue;
            if (job.cur.Nb_Sector > DSK_MAX_SECTORS) return 0;
            g_new_size[s][t] = Make_Block(job, nullptr, false);
            if (g_new_size[s][t] == 0) return 0;
            total += g_new_size[s][t];
            if (t + 1u > tracks) tracks = t + 1u;
            if (s + 1u > sides) sides = s + 1u;
        }
    u8* image = Fct.Allouer_Memoire(total, CORE_DISK_POOL);
    if (image == nullptr) return 0;
    std::memset(image, 0, total);
    Initialise_DSK(image, 1, (u8)tracks, (u8)sides, 0);
    u32 at = 256;
    for (u32 t = 0; t < tracks; t++)
        for (u32 s = 0; s < sides; s++) {
            const u32 size = g_new_size[s][t];
            if (size != 0) {
                Track_Job job = job_for((u8)s, (u8)t);
                Parse_Slot(job);
                Make_Block(job, image + at, false);
            }
            image[0x34 + t * sides + s] = (u8)(size >> 8);
            at += size;
        }
    Fct.Desallouer_Memoire(G_CORE_FDC_pBuffer_file_DISK[drive], CORE_DISK_POOL);
    G_CORE_FDC_pBuffer_file_DISK[drive] = image;
    G_CORE_FDC_Length_Buffer_file_DISK[drive] = total;
    G_CORE_FDC_Total_Track[drive] = (u8)tracks;
    G_CORE_FDC_Total_Side[drive] = (u8)sides;
    // Every track is in the new image.
    Core_Disk_Clear_Track_Flags(drive);
    G_CORE_FDC_TRACK_FORMAT_GAP3_Length = 0;
    G_CORE_FDC_TRACK_FORMAT_Filler_Byte = 0;
    return 1;
}

// ---------------------------------------------------------------------------
// Blank disc
// ---------------------------------------------------------------------------

int FORMAT_FILE_CORE::Creation_Blank_DSK(Core_Disk_Init request, DSK_Format format) {
    const u8 drive = request.Drive;
    if (drive >= CORE_FDC_NB_DRIVES) return 0;
    Core_Disk_Empty_Drive(drive);

    u8 n = 0;
    while (n <= 8 && DSK_Sector_Size(n) != format.Sector_Size) n++;
    const u32 track_data = (u32)format.Nb_Sector * format.Sector_Size;
    if (format.Nb_Track == 0 || format.Nb_Track > CORE_FDC_NB_TRACKS || format.Nb_Side == 0 ||
        format.Nb_Side > CORE_FDC_NB_SIDES || format.Nb_Sector == 0 || format.Nb_Sector > kHeaderEntries || n > 8 ||
        (track_data & 255) != 0 || track_data + 256 > kBlockMax) {
        Fct.Ecrire_Console(L">> Erreur création fichier DSK vierge \r\n", 1);
        return 0;
    }
    const u32 total = (u32)format.Nb_Track * format.Nb_Side * (track_data + 256) + 256;
    u8* image = Fct.Allouer_Memoire(total, CORE_DISK_POOL);
    if (image == nullptr) {
        Fct.Ecrire_Console(L"Erreur Allocation mémoire fichier DSK...\r\n", 0);
        return 0;
    }
    std::memset(image, 0, total);
    const u8 type = format.Type == 1 ? 1 : 0;
    Initialise_DSK(image, type, format.Nb_Track, format.Nb_Side, (u8)((track_data + 256) >> 8));
    u32 at = 256;
    for (u8 t = 0; t < format.Nb_Track; t++)
        for (u8 s = 0; s < format.Nb_Side; s++) {
            Initialise_Track_DSK(image + at, type, format.ID_Scheme, t, s, format.Nb_Sector, n, 0x52, 0xE5);
            std::memset(image + at + 256, 0xE5, track_data);
            at += 256 + track_data;
        }
    Disc_Build disc = Core_Disk_Scratch();
    if (Convertir_DSK_to_Disk(image, total, disc) != CORE_DISK_LOADED) {
        Fct.Desallouer_Memoire(image, CORE_DISK_POOL);
        Core_Disk_Empty_Drive(drive);
        return 0;
    }
    Core_Disk_Install(drive, disc);
    for (u8 t = 0; t < format.Nb_Track; t++)
        for (u8 s = 0; s < format.Nb_Side; s++) G_CORE_FDC_TRACK_WRITTEN[drive][s][t] = 1;
    G_CORE_FDC_pBuffer_file_DISK[drive] = image;
    G_CORE_FDC_Length_Buffer_file_DISK[drive] = total;
    G_CORE_FDC_Read_Side_B[drive] = 0;
    G_CORE_FDC_Write_Ops[drive] = 1;
    G_CORE_FDC_Write_Protected[drive] = request.Write_Protected != 0;
    G_CORE_FDC_Backup[drive] = 0;
    Core_Disk_Set_Name(drive, request.Name);
    Fct.Ecrire_Console(L"-------------------------------\r\n Ecriture fichier DSK formaté  : " + std::to_wstring(total) +
                           L" octets \r\n-------------------------------\r\n",
                       0);
    return 1;
}

}  // namespace Core
