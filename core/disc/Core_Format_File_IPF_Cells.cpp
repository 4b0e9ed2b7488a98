// IPF disc images, second stage: the bit-cell disc, MFM bytes into cells, the sectors of a
// revolution, and the merge of a track dumped over several revolutions into one track.
#include <algorithm>
#include <cstring>

#include "disc/Core_Format_File_IPF.h"
#include "machine/Core_Fonction.h"

namespace {

using namespace Core;

constexpr u32 ID_FIELD = 160;     // A1 A1 A1 FE C H R N and the CRC
constexpr u32 RESYNC_RUN = 64;    // agreeing cells that end a disagreement
constexpr int RESYNC_SHIFT = 64;  // how far revolutions may drift apart

// The 9 bytes before position p are MFM 00: cell pairs 1 0.
bool Zeros_Before(const std::vector<u8>& c, u32 p) {
    if (p < 144) return false;
    for (u32 i = p - 144; i < p; i += 2)
        if ((c[i] & 1) != 1 || (c[i + 1] & 1) != 0) return false;
    return true;
}

}  // namespace

namespace Core {

bool IPF_Find_Pattern(const u8* cells, u32 from, u32 to, u64 pattern, u32 shift, u32& at) {
    if (from > to) return false;
    u64 w = 0;
    for (u32 i = 0; i < 64; i++) w = (w << 1) | (cells[from + i] & 1);
    for (u32 p = from;; p++) {
        if ((w >> shift) == pattern) {
            at = p;
            return true;
        }
        if (p == to) return false;
        w = (w << 1) | (cells[p + 64] & 1);
    }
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
    u8* c = t->Cells.data();
    const u32 n = t->Nb_Cells;
    position %= n;
    u8 previous = c[position == 0 ? n - 1 : position - 1] & 1;
    for (u32 k = 0; k < cells && k < 16; k++) {
        const u8 bit = (byte >> (7 - k / 2)) & 1;
        if (k & 1) {
            c[position] = bit;
            previous = bit;
        } else {
            c[position] = (bit == 0 && previous == 0) ? 1 : 0;
        }
        if (++position == n) position = 0;
    }
    return position;
}

// ---------------------------------------------------------------------------
// Sectors of one revolution
// ---------------------------------------------------------------------------

void IPF_BIT_Disk::GetTrackInfoForRev(const std::vector<u8>& cells, IPF_Track& track) {
    track.Clear();
    const u32 n = (u32)cells.size();
    if (n < 144 + 64) return;
    const u8* c = cells.data();
    const u32 last = n - 64;
    u32 from = 144, id = 0;
    while (track.Sectors.size() < IPF_MAX_LIST && from <= last &&
           IPF_Find_Pattern(c, from, last, IPF_PATTERN_IDAM, 0, id)) {
        from = id + 1;
        if (!Zeros_Before(cells, id) || (u64)id + ID_FIELD > n) continue;
        IPF_Track::Sector sec = {};
        sec.Id_Mark = id;
        sec.Id_Sync = id >= IPF_ZERO_RUN ? id - IPF_ZERO_RUN : 0;
        sec.C = IPF_Byte_At(c, n, id + 64);
        sec.H = IPF_Byte_At(c, n, id + 80);
        sec.R = IPF_Byte_At(c, n, id + 96);
        sec.N = IPF_Byte_At(c, n, id + 112);
        IPF_CRC crc;
        for (u32 i = 0; i < 8; i++) crc.AddByteToCrc(IPF_Byte_At(c, n, id + 16 * i));
        sec.Id_Crc_Ok = crc.Value == ((IPF_Byte_At(c, n, id + 128) << 8) | IPF_Byte_At(c, n, id + 144));
        sec.End = id + ID_FIELD;

        // The data mark after it, before any further ID.
        u32 d = 0;
        for (u32 p = id + ID_FIELD; p <= last && IPF_Find_Pattern(c, p, last, IPF_PATTERN_SYNC, 16, d); p = d + 1) {
            if (!Zeros_Before(cells, d)) continue;
            const u8 mark = IPF_Byte_At(c, n, d + 48);
            if (mark == 0xFE) break;
            if ((mark & 0xFC) != 0xF8) continue;
            const u32 size = 128u << (sec.N & 7);
            sec.Has_Data = true;
            sec.Data_Mark = d;
            sec.Data_Sync = d >= IPF_ZERO_RUN ? d - IPF_ZERO_RUN : 0;
            const u64 end = (u64)d + 64 + 16ull * size + 32;
            if (end <= n) {
                crc.Reset();
                for (u32 i = 0; i < 4 + size; i++) crc.AddByteToCrc(IPF_Byte_At(c, n, d + 16 * i));
                const u32 at = d + 64 + 16 * size;
                sec.Data_Crc_Ok = crc.Value == ((IPF_Byte_At(c, n, at) << 8) | IPF_Byte_At(c, n, at + 16));
            }
            sec.Data_End = (u32)std::min<u64>(end, n);
            sec.End = sec.Data_End;
            // Bytes that are not gap after the CRC belong to the sector, up to the next sync.
            if (end + 16 <= n) {
                const u8 after = IPF_Byte_At(c, n, end);
                u32 e = 0;
                if (after != 0x4E && after != 0x4B)
                    sec.End = end <= last && IPF_Find_Pattern(c, (u32)end, last, IPF_PATTERN_SYNC, 16, e) ? e : n;
            }
            sec.Flags = (size << 16) | (mark == 0xF8 ? 0x4000u : 0u) | (sec.Id_Crc_Ok ? 0u : 0x20u) |
                        (sec.Data_Crc_Ok ? 0u : 0x2020u);
            break;
        }
        if (!sec.Has_Data) sec.Flags = sec.Id_Crc_Ok ? 0u : 0x20u;
        track.Sectors.push_back(sec);
        from = std::max(sec.End, id + ID_FIELD);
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
    if (n < 64) return false;
    const u8* c = cells.data();
    const u32 last = n - 64;
    u32 first = 0;
    if (!IPF_Find_Pattern(c, 0, last, IPF_PATTERN_INDEX_SYNC, 16, first) &&
        !IPF_Find_Pattern(c, 0, last, IPF_PATTERN_SYNC_MARK, 8, first))
        return false;
    auto add = [&](u32 p) {
        const u32 q = p > IPF_ZERO_RUN ? p - IPF_ZERO_RUN : p;
        if (out.empty() || q > out.back()) out.push_back(q);
    };
    add(first);
    u32 at = 0;
    for (u32 p = first + 1; out.size() < IPF_MAX_LIST && p <= last &&
                            IPF_Find_Pattern(c, p, last, IPF_PATTERN_SYNC_MARK, 8, at);
         p = at + 56)
        add(at);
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

            // Cells on which every revolution agrees, up to the nearest sync position.
            const Merge_Rev& a = r_[first];
            u32 room = ~0u;
            for (Merge_Rev& v : r_)
                if (v.Active()) room = std::min(room, v.Limit() - v.Q);
            u32 run = 0;
            for (; run < room; run++) {
                const u8 cell = a.Cells[a.Q + run];
                bool same = true;
                for (const Merge_Rev& v : r_) same = same && (!v.Active() || v.Cells[v.Q + run] == cell);
                if (!same) break;
            }
            if (run > 0) {
                out.insert(out.end(), a.Cells.begin() + a.Q, a.Cells.begin() + a.Q + run);
                for (Merge_Rev& v : r_)
                    if (v.Active()) v.Q += run;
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
    bool FindEndOfWeakArea(const Merge_Rev& ref, u32 limit, const Merge_Rev& o, u32 o_limit, u32& d, int& shift) {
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
            if (!FindEndOfWeakArea(*ref, ref_limit - ref->Q, o, o.Limit(), d, shift)) {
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
    if (t->Revolutions.size() == 1) {
        t->Cells.swap(t->Revolutions[0].Cells);
        t->Nb_Cells = (u32)t->Cells.size();
        t->Revolutions.clear();
        return;
    }
    const bool ok = CreateTrackFromRevolution(head, cylinder);
    t->Revolutions.clear();
    // No single track comes out of these revolutions: too long to be converted.
    if (!ok) t->Reset(IPF_WEAK_TRACK_CELLS, IPF_CELL_WEAK);
}

bool IPF_BIT_Disk::CreateTrackFromRevolution(u32 head, u32 cylinder) {
    IPF_TrackEntry* t = Track(head, cylinder);
    const u32 R = t != nullptr ? (u32)t->Revolutions.size() : 0;
    if (R < 2 || R > IPF_MAX_MERGED_REVOLUTIONS) return false;
    const std::vector<IPF_Revolution>& revs = t->Revolutions;
    std::vector<Merge_Rev> m(R);
    for (u32 i = 0; i < R; i++)
        if (!Sync_Positions(revs[i].Cells, m[i].Sync)) return false;

    // Each revolution begins at its first sync position and goes on with the start of the next
    // one; with two, the second goes on with the first.
    size_t longest = 0;
    for (u32 i = 0; i < R; i++) {
        const std::vector<u8>& own = revs[i].Cells;
        m[i].First = m[i].Sync[0];
        m[i].Cells.assign(own.begin() + m[i].First, own.end());
        const u32 next = (i + 1 < R) ? i + 1 : (R == 2 ? 0 : R);
        if (next < R)
            m[i].Cells.insert(m[i].Cells.end(), revs[next].Cells.begin(), revs[next].Cells.begin() + m[next].Sync[0]);
        if (m[i].Cells.size() > IPF_WEAK_TRACK_CELLS) return false;
        longest = std::max(longest, m[i].Sync.size());
    }
    for (u32 i = 0; i < R; i++) {
        for (u32& p : m[i].Sync) p -= m[i].First;
        m[i].Sync.back() = m[i].Length();
        m[i].Part = m[i].Sync.size() == longest;
        GetTrackInfoForRev(m[i].Cells, m[i].Track);
    }
    std::vector<u8> merged;
    merged.reserve(m[0].Cells.size() + 1024);
    Merger walk(m, Merge_Budget);
    if (!walk.Walk(merged) || merged.empty()) return false;

    // The track starts where revolution 0 started.
    const u32 n = (u32)merged.size();
    const u32 shift = m[0].First % n;
    std::rotate(merged.begin(), merged.end() - shift, merged.end());
    t->Cells.swap(merged);
    t->Nb_Cells = n;
    return true;
}

}  // namespace Core
