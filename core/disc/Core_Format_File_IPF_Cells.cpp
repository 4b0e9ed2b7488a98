// IPF disc images, second stage: the bit-cell disc, MFM bytes into cells, the sectors of a
// revolution, and the merge of a track dumped over several revolutions into one track.
#include <algorithm>
#include <cstring>

#include "disc/Core_Format_File_IPF.h"
#include "machine/Core_Fonction.h"

namespace {

using namespace Core;

// Cell patterns, first cell in the most significant bit.
constexpr u64 PATTERN_IDAM = 0x4489448944895554ull;      // A1 A1 A1 (missing clock) FE
constexpr u64 PATTERN_SYNC_MARK = 0x44894489448955ull;   // A1 A1 A1 and the first half of a mark
constexpr u64 PATTERN_INDEX_SYNC = 0x522452245224ull;    // C2 C2 C2 (missing clock)
constexpr u32 ZERO_RUN = 192;                            // 12 bytes of 00 before a mark
constexpr u32 ID_FIELD = 160;                            // A1 A1 A1 FE C H R N and the CRC
constexpr u32 RESYNC_RUN = 64;                           // agreeing cells that end a disagreement
constexpr int RESYNC_SHIFT = 64;                         // how far revolutions may drift apart

// Rolling window of the 64 cells from position p on (bit 0 of each cell).
struct Scanner {
    const u8* cells;
    u32 n;
    u32 p;
    u64 w = 0;
    Scanner(const u8* c, u32 count, u32 start) : cells(c), n(count), p(start) {
        for (u32 i = 0; i < 64 && p + i < n; i++) w = (w << 1) | (cells[p + i] & 1);
    }
    bool Valid() const { return (u64)p + 64 <= n; }
    void Next() {
        w = (w << 1) | (p + 64 < n ? cells[p + 64] & 1 : 0);
        p++;
    }
};

// Data byte from the data cells p+1, p+3, ..., p+15, wrapping at the end of the track.
u8 Byte_At(const u8* cells, u32 n, u64 p) {
    u8 v = 0;
    for (u32 k = 0; k < 8; k++) v = (u8)((v << 1) | (cells[(p + 1 + 2 * k) % n] & 1));
    return v;
}

// The 9 bytes before position p are MFM 00: cell pairs 1 0.
bool Zeros_Before(const std::vector<u8>& c, u32 p) {
    if (p < 144) return false;
    for (u32 i = p - 144; i < p; i += 2)
        if ((c[i] & 1) != 1 || (c[i + 1] & 1) != 0) return false;
    return true;
}

}  // namespace

namespace Core {

u32 IPF_Encode_MFM_Byte(u8* cells, u32 n, u32 position, u8 byte, u32 count) {
    if (n == 0) return 0;
    position %= n;
    u8 previous = cells[position == 0 ? n - 1 : position - 1] & 1;
    for (u32 k = 0; k < count && k < 16; k++) {
        const u8 bit = (byte >> (7 - k / 2)) & 1;
        if (k & 1) {
            cells[position] = bit;
            previous = bit;
        } else {
            cells[position] = (bit == 0 && previous == 0) ? 1 : 0;
        }
        if (++position == n) position = 0;
    }
    return position;
}

// ---------------------------------------------------------------------------
// Bit-cell disc
// ---------------------------------------------------------------------------

void IPF_BIT_Disk::Clear() {
    for (auto& head : Tracks) std::vector<IPF_TrackEntry>().swap(head);
    Nb_Heads = 1;
}

IPF_TrackEntry* IPF_BIT_Disk::Track(u32 head, u32 cylinder) {
    if (head >= Nb_Heads || head >= IPF_MAX_HEADS || cylinder >= Tracks[head].size()) return nullptr;
    return &Tracks[head][cylinder];
}

u32 IPF_BIT_Disk::AddByteToSpecificTrack(u32 head, u32 cylinder, u32 position, u8 byte, u32 cells) {
    IPF_TrackEntry* t = Track(head, cylinder);
    if (t == nullptr || t->Nb_Cells == 0) return position;
    t->Materialise();
    return IPF_Encode_MFM_Byte(t->Cells.data(), t->Nb_Cells, position, byte, cells);
}

// ---------------------------------------------------------------------------
// Sectors of one revolution
// ---------------------------------------------------------------------------

void IPF_BIT_Disk::GetTrackInfoForRev(const std::vector<u8>& cells, IPF_Track& track) {
    track.Clear();
    const u32 n = (u32)cells.size();
    const u8* c = cells.data();
    Scanner s(c, n, 144);
    while (s.Valid() && track.Sectors.size() < IPF_MAX_LIST) {
        if (s.w != PATTERN_IDAM || !Zeros_Before(cells, s.p) || (u64)s.p + ID_FIELD > n) {
            s.Next();
            continue;
        }
        IPF_Track::Sector sec = {};
        const u32 id = s.p;
        sec.Id_Mark = id;
        sec.Id_Sync = id >= ZERO_RUN ? id - ZERO_RUN : 0;
        sec.C = Byte_At(c, n, id + 64);
        sec.H = Byte_At(c, n, id + 80);
        sec.R = Byte_At(c, n, id + 96);
        sec.N = Byte_At(c, n, id + 112);
        IPF_CRC crc;
        for (u32 i = 0; i < 8; i++) crc.AddByteToCrc(Byte_At(c, n, id + 16 * i));
        sec.Id_Crc_Ok = crc.Value == ((Byte_At(c, n, id + 128) << 8) | Byte_At(c, n, id + 144));
        sec.End = id + ID_FIELD;

        // The data mark after it, before any further ID.
        Scanner d(c, n, id + ID_FIELD);
        for (; d.Valid(); d.Next()) {
            if ((d.w >> 16) != (PATTERN_IDAM >> 16) || !Zeros_Before(cells, d.p)) continue;
            const u8 mark = Byte_At(c, n, d.p + 48);
            if (mark == 0xFE) break;
            if ((mark & 0xFC) != 0xF8) continue;
            const u32 size = 128u << (sec.N & 7);
            sec.Has_Data = true;
            sec.Data_Mark = d.p;
            sec.Data_Sync = d.p >= ZERO_RUN ? d.p - ZERO_RUN : 0;
            const u64 end = (u64)d.p + 64 + 16ull * size + 32;
            if (end <= n) {
                crc.Reset();
                for (u32 i = 0; i < 4 + size; i++) crc.AddByteToCrc(Byte_At(c, n, d.p + 16 * i));
                const u32 at = d.p + 64 + 16 * size;
                sec.Data_Crc_Ok = crc.Value == ((Byte_At(c, n, at) << 8) | Byte_At(c, n, at + 16));
            }
            sec.Data_End = (u32)std::min<u64>(end, n);
            sec.End = sec.Data_End;
            // Bytes that are not gap after the CRC belong to the sector, up to the next sync.
            if (end + 16 <= n) {
                const u8 after = Byte_At(c, n, end);
                if (after != 0x4E && after != 0x4B) {
                    Scanner e(c, n, (u32)end);
                    while (e.Valid() && (e.w >> 16) != (PATTERN_IDAM >> 16)) e.Next();
                    sec.End = e.Valid() ? e.p : n;
                }
            }
            sec.Flags = (size << 16) | (mark == 0xF8 ? 0x4000u : 0u) | (sec.Id_Crc_Ok ? 0u : 0x20u) |
                        (sec.Data_Crc_Ok ? 0u : 0x2020u);
            break;
        }
        if (!sec.Has_Data) sec.Flags = sec.Id_Crc_Ok ? 0u : 0x20u;
        track.Sectors.push_back(sec);
        const u32 next = std::max(sec.End, id + ID_FIELD);
        while (s.Valid() && s.p < next) s.Next();
    }
}

bool IPF_Track::GetEndIndexOfSector(u8 C, u8 H, u8 R, u8 N, bool inID, u32 from, u32& end) const {
    bool found = false;
    for (const Sector& s : Sectors) {
        if (s.C != C || s.H != H || s.R != R || s.N != N || (!inID && !s.Has_Data)) continue;
        const u32 e = inID ? s.Id_Mark + ID_FIELD : s.Data_End;
        if (e >= from && (!found || e < end)) {
            end = e;
            found = true;
        }
    }
    return found;
}

bool IPF_Track::IsBitInACorrectSector(u32 position, u32& end, u32& sector, bool& inID) const {
    for (u32 i = 0; i < Sectors.size(); i++) {
        const Sector& s = Sectors[i];
        if (s.Id_Crc_Ok && position >= s.Id_Mark && position < s.Id_Mark + ID_FIELD) {
            end = s.Id_Mark + ID_FIELD;
            sector = i;
            inID = true;
            return true;
        }
        if (s.Has_Data && s.Data_Crc_Ok && position >= s.Data_Mark && position < s.Data_End) {
            end = s.Data_End;
            sector = i;
            inID = false;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Merge of revolutions
// ---------------------------------------------------------------------------

namespace {

struct Merge_Rev {
    std::vector<u8> Cells;   // rotated to begin at the first sync position
    std::vector<u32> Sync;   // sync positions in the rotated cells; the length closes the list
    IPF_Track Track;
    u32 First = 0;           // first sync position in the revolution as dumped
    u32 Q = 0;               // read position
    u32 Index = 0;           // first entry of Sync at or after Q
    bool Part = false;       // takes part in the walk
    i64 Resync_Shift = 0;    // shift at which it agrees again with the reference

    u32 Length() const { return (u32)Cells.size(); }
    bool Active() const { return Part && Q < Cells.size(); }
    // Moves Index to the first sync position at or after Q; true when Q stands on it.
    bool On_Sync() {
        while (Index + 1 < Sync.size() && Sync[Index] < Q) Index++;
        return Index + 1 < Sync.size() && Sync[Index] == Q;
    }
    // The next sync position after Q, or the end.
    u32 Limit() {
        On_Sync();
        u32 i = Index;
        while (i < Sync.size() && Sync[i] <= Q) i++;
        return i < Sync.size() ? Sync[i] : Length();
    }
};

// Sync positions of a revolution: the first index sync, or without one the first A1 sync with
// the first half of a mark; then every further A1 sync with a mark. Positions from 193 on are
// taken at the start of their zero run.
bool Sync_Positions(const std::vector<u8>& cells, std::vector<u32>& out) {
    out.clear();
    const u32 n = (u32)cells.size();
    u32 first = n;
    for (Scanner s(cells.data(), n, 0); s.Valid(); s.Next())
        if ((s.w >> 16) == PATTERN_INDEX_SYNC) {
            first = s.p;
            break;
        }
    if (first == n)
        for (Scanner s(cells.data(), n, 0); s.Valid(); s.Next())
            if ((s.w >> 8) == PATTERN_SYNC_MARK) {
                first = s.p;
                break;
            }
    if (first == n) return false;
    auto add = [&](u32 p) {
        const u32 q = p >= ZERO_RUN + 1 ? p - ZERO_RUN : p;
        if (out.empty() || q > out.back()) out.push_back(q);
    };
    add(first);
    for (Scanner s(cells.data(), n, first + 1); s.Valid() && out.size() < IPF_MAX_LIST; s.Next())
        if ((s.w >> 8) == PATTERN_SYNC_MARK) {
            add(s.p);
            for (u32 i = 0; i < 55 && s.Valid(); i++) s.Next();
        }
    out.push_back(n);
    return true;
}

class Merger {
public:
    Merger(std::vector<Merge_Rev>& revs, u64& budget) : r_(revs), budget_(budget) {}

    // Walks the taking-part revolutions together; false when the result grows past a track.
    bool Walk(std::vector<u8>& out) {
        out.clear();
        u32 last_sync = 0;
        for (;;) {
            if (out.size() > IPF_WEAK_TRACK_CELLS) return false;
            int first = -1;
            for (u32 i = 0; i < r_.size(); i++)
                if (r_[i].Active()) {
                    first = (int)i;
                    break;
                }
            if (first < 0) return true;

            // A revolution on one of its sync positions puts every revolution on its own.
            for (Merge_Rev& v : r_) {
                if (!v.Active() || !v.On_Sync() || v.Index <= last_sync) continue;
                last_sync = v.Index;
                for (Merge_Rev& o : r_)
                    if (o.Active() && last_sync + 1 < o.Sync.size()) {
                        o.Q = o.Sync[last_sync];
                        o.Index = last_sync;
                    }
                break;
            }

            const u8 cell = r_[first].Cells[r_[first].Q];
            bool same = true;
            for (const Merge_Rev& v : r_)
                if (v.Active() && v.Cells[v.Q] != cell) same = false;
            if (same) {
                out.push_back(cell);
                for (Merge_Rev& v : r_)
                    if (v.Active()) v.Q++;
                continue;
            }
            if (!Take_Right_Crc_Area(out)) Resolve_Stretch(out);
        }
    }

private:
    // A revolution that reads the ID field or data area it stands in with a right CRC gives that
    // area; the others go to the end of the same sector.
    bool Take_Right_Crc_Area(std::vector<u8>& out) {
        for (Merge_Rev& v : r_) {
            u32 end = 0, sector = 0;
            bool in_id = false;
            if (!v.Active() || !v.Track.IsBitInACorrectSector(v.Q, end, sector, in_id)) continue;
            end = std::min(end, v.Length());
            const u32 count = end - v.Q;
            out.insert(out.end(), v.Cells.begin() + v.Q, v.Cells.begin() + end);
            const IPF_Track::Sector& s = v.Track.Sectors[sector];
            for (Merge_Rev& o : r_) {
                if (&o == &v || !o.Active()) continue;
                u32 e = 0;
                if (o.Track.GetEndIndexOfSector(s.C, s.H, s.R, s.N, in_id, o.Q + 1, e))
                    o.Q = std::min(e, o.Length());
                else
                    o.Q = (u32)std::min<u64>((u64)o.Q + count, o.Length());
            }
            v.Q = end;
            return true;
        }
        return false;
    }

    // Earliest place, up to `limit` cells on, where revolution o agrees with the reference for
    // RESYNC_RUN cells, shifted by at most RESYNC_SHIFT cells; the nearest shift wins a tie.
    bool Find_Agreement(const Merge_Rev& ref, u32 limit, const Merge_Rev& o, u32 o_limit, u32& d, int& shift) {
        u32 run[2 * RESYNC_SHIFT + 1] = {};
        for (u32 e = 0; e < limit; e++) {
            if (budget_ < 2 * RESYNC_SHIFT + 1) return false;
            budget_ -= 2 * RESYNC_SHIFT + 1;
            const u8 a = ref.Cells[ref.Q + e];
            for (int k = 0; k <= 2 * RESYNC_SHIFT; k++) {
                const int delta = (k & 1) ? -(k + 1) / 2 : k / 2;  // 0, -1, 1, -2, 2...
                u32& r = run[delta + RESYNC_SHIFT];
                const i64 x = (i64)o.Q + e + delta;
                if (x < o.Q || x >= o_limit || o.Cells[(u32)x] != a) {
                    r = 0;
                    continue;
                }
                if (++r >= RESYNC_RUN) {
                    d = e + 1 - RESYNC_RUN;
                    shift = delta;
                    return true;
                }
            }
        }
        return false;
    }

    // Revolutions that disagree: weak cells up to where they agree again, then the agreeing run;
    // without agreement before their next sync positions, weak cells up to them.
    void Resolve_Stretch(std::vector<u8>& out) {
        Merge_Rev* ref = nullptr;
        for (Merge_Rev& v : r_)
            if (v.Active()) {
                ref = &v;
                break;
            }
        const u32 ref_limit = ref->Limit();
        u32 D = 0;
        i64 max_shift = 0;
        bool agree = true;
        for (Merge_Rev& o : r_) {
            if (&o == ref || !o.Active()) continue;
            o.Resync_Shift = 0;
            u32 d = 0;
            int shift = 0;
            if (!Find_Agreement(*ref, ref_limit - ref->Q, o, o.Limit(), d, shift)) {
                agree = false;
                break;
            }
            o.Resync_Shift = shift;
            D = std::max(D, d);
            max_shift = std::max<i64>(max_shift, shift);
        }
        if (!agree) {
            u32 weak = 0;
            for (Merge_Rev& v : r_)
                if (v.Active()) {
                    const u32 lim = v.Limit();
                    weak = std::max(weak, lim - v.Q);
                    v.Q = lim;
                }
            out.insert(out.end(), weak, IPF_CELL_WEAK);
            return;
        }
        out.insert(out.end(), (size_t)(D + max_shift), IPF_CELL_WEAK);
        const u32 run_start = ref->Q + D;
        const u32 run = std::min(RESYNC_RUN, ref->Length() - run_start);
        out.insert(out.end(), ref->Cells.begin() + run_start, ref->Cells.begin() + run_start + run);
        for (Merge_Rev& o : r_) {
            if (!o.Active()) continue;
            const i64 shift = &o == ref ? 0 : o.Resync_Shift;
            o.Q = (u32)std::min<i64>((i64)o.Q + D + shift + run, o.Length());
        }
    }

    std::vector<Merge_Rev>& r_;
    u64& budget_;
};

}  // namespace

void IPF_BIT_Disk::CreateSingleTrackFromMultiRevolutions(u32 head, u32 cylinder) {
    IPF_TrackEntry* t = Track(head, cylinder);
    if (t == nullptr) return;
    std::vector<IPF_Revolution>& revs = t->Revolutions;
    const u32 R = (u32)revs.size();
    if (R == 1) {
        t->Cells.swap(revs[0].Cells);
        t->Nb_Cells = (u32)t->Cells.size();
        t->Revolutions.clear();
        return;
    }
    std::vector<u8> merged;
    bool ok = R >= 2 && R <= IPF_MAX_MERGED_REVOLUTIONS;
    std::vector<Merge_Rev> m(ok ? R : 0);
    for (u32 i = 0; ok && i < R; i++) ok = Sync_Positions(revs[i].Cells, m[i].Sync);
    if (ok) {
        // Each revolution begins at its first sync position and goes on with the start of the
        // next one; with two, the second goes on with the first.
        for (u32 i = 0; i < R; i++) {
            const std::vector<u8>& own = revs[i].Cells;
            m[i].First = m[i].Sync[0];
            m[i].Cells.assign(own.begin() + m[i].First, own.end());
            const u32 next = (i + 1 < R) ? i + 1 : (R == 2 ? 0 : R);
            if (next < R) {
                const std::vector<u8>& other = revs[next].Cells;
                m[i].Cells.insert(m[i].Cells.end(), other.begin(), other.begin() + m[next].Sync[0]);
            }
            ok = ok && m[i].Cells.size() <= IPF_WEAK_TRACK_CELLS;
        }
    }
    if (ok) {
        size_t longest = 0;
        for (u32 i = 0; i < R; i++) {
            for (u32& p : m[i].Sync) p -= m[i].First;
            m[i].Sync.back() = m[i].Length();
            longest = std::max(longest, m[i].Sync.size());
            GetTrackInfoForRev(m[i].Cells, m[i].Track);
        }
        for (Merge_Rev& v : m) v.Part = v.Sync.size() == longest;
        Merger walk(m, Merge_Budget);
        ok = walk.Walk(merged) && !merged.empty();
    }
    t->Revolutions.clear();
    if (!ok) {
        // No single track comes out of these revolutions: too long to be converted.
        t->Reset(IPF_WEAK_TRACK_CELLS, IPF_CELL_WEAK);
        return;
    }
    // The track starts where revolution 0 started.
    const u32 n = (u32)merged.size();
    const u32 shift = m[0].First % n;
    t->Cells.assign(n, 0);
    for (u32 k = 0; k < n; k++) t->Cells[(k + shift) % n] = merged[k];
    t->Nb_Cells = n;
}

}  // namespace Core
