// Media formats. This file: DSK and extended DSK images into the in-memory disc.
#include "disc/Core_Format_File.h"

#include <cstring>
#include <string>

#include "disc/Core_Disk_Extract_Data.h"
#include "machine/Core_Fonction.h"
#include "machine/Core_Globals.h"

namespace {

// Byte patterns searched in sector data.
struct Pattern {
    u8 bytes[96];
    u16 length;
};

struct Run {
    u8 value;
    u16 count;
};

Pattern Make_Pattern(std::initializer_list<Run> runs) {
    Pattern p{};
    for (const Run& r : runs)
        for (u16 i = 0; i < r.count && p.length < sizeof p.bytes; i++) p.bytes[p.length++] = r.value;
    return p;
}

const Pattern C_STR_IDAM = Make_Pattern({{0x00, 12}, {0xA1, 3}, {0xFE, 1}});
[[maybe_unused]] const Pattern C_STR_IDAM1 = Make_Pattern({{0x00, 22}, {0xA1, 3}, {0xFE, 1}});
[[maybe_unused]] const Pattern C_STR_SYNC = Make_Pattern({{0x00, 12}});
const Pattern C_STR_DAM = Make_Pattern({{0x4E, 39}, {0x00, 12}});
const Pattern C_STR_DAM2 = Make_Pattern({{0x42, 75}, {0x00, 1}});
const Pattern C_STR_DAM3 = Make_Pattern({{0x4E, 78}});
const Pattern C_STR_DAM4 = Make_Pattern({{0x24, 75}});
const Pattern C_STR_IDA2 = Make_Pattern({{0x4E, 1}, {0x00, 11}});
const Pattern C_STR_IDA3 = Make_Pattern({{0xFF, 11}});
const Pattern C_STR_IDAM_FM = Make_Pattern({{0x00, 6}, {0xFE, 1}});
const Pattern C_STR_GAP_FM = Make_Pattern({{0xFF, 40}});

const char kSignatureStandard[] = "MV - CPC";
const char kSignatureExtended[] = "EXTENDED";
const char kTrackInfo[] = "Track-Info";
const u32 kTrackInfoLength = 10;

const u32 kWorkArea = 11000;        // layout buffer of one track
const u32 kHiddenGap2 = 22;         // GAP 2 bytes kept from a hidden ID field

// Offset of the first match in data[0, n), or -1.
long Find(const u8* data, u32 n, const Pattern& p) {
    if (data == nullptr || n < p.length) return -1;
    u32 pos = Fct.Recherche_Position_Chaine_Byte(data, 0, n, reinterpret_cast<const char*>(p.bytes), p.length);
    return pos == 0 ? -1 : (long)pos - 1;
}

u32 Sector_Size(u8 n) { return DSK_Sector_Size(n); }

// Writes the layout into the work area; bytes past its end are dropped, never stored. The
// bytes of address marks are noted in `marks` (1), every other byte is data (0).
struct Track_Writer {
    u8* buffer;
    u8* marks;
    u32 capacity;
    u32 position;
    u16 crc;

    void Put(u8 value) {
        if (position < capacity) {
            buffer[position] = value;
            marks[position] = 0;
        }
        position++;
    }
    void Fill(u8 value, u32 count) {
        while (count && position < capacity) {
            marks[position] = 0;
            buffer[position++] = value;
            count--;
        }
        position += count;
    }
    void Put_Crc(u8 value) {
        Put(value);
        Core::FONCTION_CORE::Calcul_CRC16(crc, value);
    }
    // A byte of an address mark (A1 and C2 with their missing clock, the mark that follows,
    // the FM marks).
    void Mark(u8 value, bool with_crc = true) {
        const u32 at = position;
        if (with_crc)
            Put_Crc(value);
        else
            Put(value);
        if (at < capacity) marks[at] = 1;
    }
    void Copy(const u8* data, u32 count, bool with_crc) {
        for (u32 i = 0; i < count; i++) {
            if (with_crc) Core::FONCTION_CORE::Calcul_CRC16(crc, data[i]);
            Put(data[i]);
        }
    }
};

// What one sector of a Track-Info block is made of.
struct Sector_Plan {
    u32 c;           // declared size
    u32 d;           // stored size, bounded by the bytes present in the image
    const u8* data;  // first stored byte (valid for d bytes)
    bool weak;
    u16 weak_start;
    u16 weak_length;
    bool examined;
};

// Where the copied data of an examined sector stops.
struct Exam {
    u32 n;
    bool hidden_id;  // the data hides an ID field at n
};

const wchar_t kHex[] = L"0123456789ABCDEF";

void Hex2(std::wstring& text, u8 b) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
}

// Debug mode: the builder's account of the track it lays out, item by item (a title, then the
// item's bytes in hexadecimal), posted in pieces of about 1,000 characters. Does nothing off.
struct Trace {
    bool on;
    const u8* work;
    u32 mark;
    std::wstring text;

    void Post() {
        if (text.size() > 999) {
            Fct.Ecrire_Console(text, 0);
            text.clear();
        }
    }
    // Closes the previous item with the bytes laid out since it began.
    void Bytes(u32 position) {
        const u32 end = position < kWorkArea ? position : kWorkArea;
        for (u32 i = mark; i < end; i++) {
            Hex2(text, work[i]);
            text += L' ';
            Post();
        }
        if (end > mark) text += L"\r\n";
        mark = position;
    }
    void Item(u32 position, const wchar_t* title, u32 count = 0, const wchar_t* rest = nullptr) {
        if (!on) return;
        Bytes(position);
        text += title;
        if (rest != nullptr) {
            text += std::to_wstring(count);
            text += rest;
        }
        Post();
    }
    void Sector(u32 position, u8 r) {
        if (!on) return;
        Bytes(position);
        text += L">> Secteur ";
        Hex2(text, r);
        text += L"\r\n-------------\r\n";
        Post();
    }
    void Data(u32 position, u32 c, u32 d) {
        if (!on) return;
        Bytes(position);
        text += L"\r\n--DATA--\r\nTaille ID   :" + std::to_wstring(c) + L" octets\r\nTaille real :" +
                std::to_wstring(d) + L" octets\r\n";
        Post();
    }
    void End(u32 position, u8 track, const u8* built, u32 n) {
        if (!on) return;
        Item(position, L"\r\n>>>>> END TRACK------\r\n");
        Core_Disk_Trace_Track(text, track, built, n);
        if (!text.empty()) Fct.Ecrire_Console(text, 0);
        text.clear();
    }
};

}  // namespace

namespace Core {

FORMAT_FILE_CORE::~FORMAT_FILE_CORE() {
    for (int d = 0; d < CORE_FDC_NB_DRIVES; d++)
        Fct.Desallouer_Memoire(G_CORE_FDC_pBuffer_file_DISK[d], CORE_DISK_POOL);
}

// ---------------------------------------------------------------------------
// Header and track scan
// ---------------------------------------------------------------------------

int FORMAT_FILE_CORE::Extract_Entete_Fichier_DSK(const u8* data, u32 length, DSK_Info& info) {
    std::memset(&info, 0, sizeof info);
    info.Type = 255;
    if (data == nullptr || length < 0x34) return 0;
    u32 window = length < 80 ? length : 80;
    if (Fct.Recherche_Position_Chaine_Byte(data, 0, window, kSignatureStandard, 8) == 1) {
        info.Type = 0;
        info.Nb_Track = data[0x30];
        info.Nb_Side = data[0x31];
        info.Track_Size = (u16)(data[0x32] | (data[0x33] << 8));
        return 1;
    }
    if (Fct.Recherche_Position_Chaine_Byte(data, 0, window, kSignatureExtended, 8) == 1) {
        info.Type = 1;
        info.Nb_Track = data[0x30];
        info.Nb_Side = data[0x31];
        info.Track_Size = 0;
        u32 count = (u32)info.Nb_Track * info.Nb_Side;
        if (count > DSK_SIZE_TABLE) count = DSK_SIZE_TABLE;
        if (count > length - 0x34) count = length - 0x34;
        std::memcpy(info.Track_Size_Table, data + 0x34, count);
        return 1;
    }
    return 0;
}

}  // namespace Core

namespace Core {

// The Disk-Info block says where every track is: a standard image gives one size for all,
// an extended one a size per track and side (0: unformatted, no block). Blocks follow each
// other from byte 256, track 0 side 0, track 0 side 1, track 1 side 0... Each must be in the
// file and begin with its Track-Info; a "Track-Info" anywhere else is data. A track's sectors
// are read within its block only.
int DSK_FILE::Scan_Track_DSK(const u8* data, u32 length, DSK_Info& info, DSK_TRACK_POS table[2][80]) {
    std::memset(table, 0, sizeof(DSK_TRACK_POS) * 2 * 80);
    const bool signed_image = data != nullptr && length >= 8 &&
                              (std::memcmp(data, kSignatureStandard, 8) == 0 || std::memcmp(data, kSignatureExtended, 8) == 0);
    // A file that starts as an image but ends inside its Disk-Info block is a cut image.
    if (signed_image && length < 256) {
        std::memset(&info, 0, sizeof info);
        info.Type = 255;
        return CORE_DISK_DAMAGED;
    }
    if (!File.Extract_Entete_Fichier_DSK(data, length, info)) return CORE_DISK_NOT_THIS_FORMAT;
    if (info.Nb_Side > CORE_FDC_NB_SIDES) return CORE_DISK_UNSUPPORTED;
    const u32 tracks = info.Nb_Track, sides = info.Nb_Side;
    if (info.Type == 1 && tracks * sides > DSK_SIZE_TABLE) return CORE_DISK_DAMAGED;
    if (info.Type == 0 && tracks * sides > 0 && info.Track_Size < 256) return CORE_DISK_DAMAGED;
    u64 at = 256;
    for (u32 t = 0; t < tracks; t++) {
        for (u32 s = 0; s < sides; s++) {
            const u32 size = info.Type == 1 ? info.Track_Size_Table[t * sides + s] * 256u : info.Track_Size;
            if (size == 0) continue;
            if (at + size > length) return CORE_DISK_DAMAGED;
            const u8* block = data + at;
            if (std::memcmp(block, kTrackInfo, kTrackInfoLength) != 0) return CORE_DISK_DAMAGED;
            // The in-memory disc has 80 tracks; those beyond are in the file but not read.
            if (t < CORE_FDC_NB_TRACKS) table[s][t] = {(u32)(at - 256), (u16)size};
            info.Tracks_In_File = (u8)(t + 1);
            at += size;
        }
    }
    if (info.Nb_Track > CORE_FDC_NB_TRACKS) info.Nb_Track = CORE_FDC_NB_TRACKS;
    return CORE_DISK_LOADED;
}

int DSK_FILE::Extract_Info_Track_DSK(const u8* trackInfo, u32 available, u8 image_type, DSK_TrackInfoBlock& block) {
    std::memset(&block, 0, sizeof block);
    // Work on a bounded copy of the header so that a block cut by the end of the file reads as zeros.
    u8 header[512] = {};
    u32 have = available < sizeof header ? available : (u32)sizeof header;
    if (trackInfo != nullptr && have > 0) std::memcpy(header, trackInfo, have);
    block.Track = header[0x10];
    block.Side = header[0x11];
    block.Data_Rate = header[0x12];
    block.Recording_Mode = header[0x13];
    block.N = header[0x14];
    block.Nb_Sector = header[0x15];
    block.GAP3 = header[0x16];
    u32 entries = block.Nb_Sector < DSK_MAX_SECTORS ? block.Nb_Sector : DSK_MAX_SECTORS;
    u32 present = have > 0x18 ? (have - 0x18) / 8 : 0;
    if (entries > present) entries = present;
    block.Nb_Entry = (u8)entries;
    u32 offset = block.Nb_Sector >= 30 ? 512 : 256;
    // A stored length of 0 in an extended image: no data stored (a sector with an ID and no data
    // field), as the block's size says; an image whose block has room for 128 << N bytes for such
    // sectors stores them, as early extended images did.
    bool zero_is_empty = false;
    if (image_type == 1) {
        u32 none = offset, sized = offset;
        for (u32 k = 0; k < entries; k++) {
            const u32 length = (u32)(header[0x18 + 8 * k + 6] | (header[0x18 + 8 * k + 7] << 8));
            none += length;
            sized += length ? length : Sector_Size(header[0x18 + 8 * k + 3]);
        }
        zero_is_empty = sized > available || ((none + 255) & ~255u) == available;
    }
    for (u32 k = 0; k < entries; k++) {
        const u8* e = header + 0x18 + 8 * k;
        DSK_SectorInfo& s = block.Sector[k];
        s.Offset = offset;
        s.C = e[0];
        s.H = e[1];
        s.R = e[2];
        s.N = e[3];
        s.ST1 = e[4];
        s.ST2 = e[5];
        s.Data_Length = (u16)(e[6] | (e[7] << 8));
        // A standard image stores every sector at the size of the track's code.
        if (image_type == 0)
            offset += Sector_Size(block.N);
        else
            offset += s.Data_Length || zero_is_empty ? s.Data_Length : Sector_Size(s.N);
    }
    return 1;
}

}  // namespace Core

namespace {

void Plan_Sector(const u8* trackInfo, u32 available, const DSK_Info& info, const DSK_TrackInfoBlock& block, u32 k,
                 Sector_Plan& p) {
    const DSK_SectorInfo& s = block.Sector[k];
    bool extended = info.Type == 1;
    p.c = extended ? Sector_Size(s.N) : Sector_Size(block.N);
    p.d = extended ? s.Data_Length : p.c;
    // Bytes present in the image from this sector's data on.
    u32 present = s.Offset < available ? available - s.Offset : 0;
    if (p.d > present) p.d = present;
    p.data = present ? trackInfo + s.Offset : nullptr;
    p.weak = false;
    p.weak_start = 0;
    p.weak_length = 0;
    // Any whole number of copies from two on: a weak sector dumped as often as it was read.
    if (extended && s.N <= 8 && p.c != 0 && p.d >= 2 * p.c && p.d % p.c == 0) {
        p.weak = true;
        File.Localise_WEAK_SECTOR(p.data, s.N, p.weak_start, p.weak_length);
        if (p.weak_length > 8) p.weak_length = 8;
        p.d = p.c;
    }
    p.examined = p.d < p.c || p.c >= 8192 || block.Nb_Sector > 10;
}

// Stored bytes of a weak sector: all its copies, as far as the image holds them.
u32 Stored_Copies(const DSK_SectorInfo& s, u32 available) {
    const u32 present = s.Offset < available ? available - s.Offset : 0;
    return s.Data_Length < present ? s.Data_Length : present;
}

void Examine_MFM(const Sector_Plan& p, u8 nb_sector, Exam& e) {
    e.n = p.d;
    e.hidden_id = false;
    long at = Find(p.data, p.d, nb_sector == 1 ? C_STR_DAM3 : C_STR_IDAM);
    if (at >= 0) {
        e.n = (u32)at;
        e.hidden_id = nb_sector != 1;
        return;
    }
    const Pattern* gaps[3] = {&C_STR_DAM, &C_STR_DAM2, &C_STR_DAM4};
    for (const Pattern* g : gaps) {
        at = Find(p.data, p.d, *g);
        if (at >= 0 && (at & 1) == 0) {
            e.n = (u32)at;
            return;
        }
    }
}

// Bytes stored after the sector's CRC that the layout keeps (d above c).
u32 Extra_Length(const Sector_Plan& p, u32 n, bool estimate, bool fm) {
    u32 span = p.d - p.c;
    u32 from = n < p.d ? n : p.d;
    u32 region = p.d - from < span ? p.d - from : span;
    const u8* base = p.data ? p.data + from : nullptr;
    long at;
    if (fm) {
        at = Find(base, region, C_STR_IDAM_FM);
        return at >= 0 ? (u32)at : span;
    }
    at = Find(base, region, C_STR_IDAM);
    if (at < 0 && estimate) at = Find(base, region, C_STR_IDA2);
    if (at < 0) at = Find(base, region, C_STR_IDA3);
    return at >= 0 ? (u32)at : span;
}

}  // namespace

void Core_Disk_Trace_Track(std::wstring& text, u8 track, const u8* bytes, u32 n) {
    text += L"\r\n------ DISK IMAGE TRACK " + std::to_wstring(track) + L"------- \r\n";
    for (u32 i = 0; i < n; i++) {
        if (i % 16 == 0) {
            text += L"\r\n";
            Hex2(text, (u8)(i >> 8));
            Hex2(text, (u8)i);
            text += L" : ";
        }
        Hex2(text, bytes[i]);
        text += L' ';
        if (text.size() > 999) {
            Fct.Ecrire_Console(text, 0);
            text.clear();
        }
    }
}

namespace Core {

int FORMAT_FILE_CORE::Localise_WEAK_SECTOR(const u8* data, u8 N, u16& start, u16& count) {
    start = 0;
    count = 0;
    if (data == nullptr || N > 8) return 0;
    u32 size = 128u << N;
    for (u32 i = 0; i < size; i++) {
        if (data[i] != data[size + i]) {
            start = (u16)i;
            u32 run = 0;
            while (i + run < size && data[i + run] != data[size + i + run]) run++;
            count = (u16)run;
            return 1;
        }
    }
    return 0;
}

int FORMAT_FILE_CORE::Verifie_Track(const u8* trackInfo, u32 available, const DSK_Info& info,
                                    const DSK_TrackInfoBlock& block, u8 gap3, u16 start, u32& length) {
    u32 sum = start;
    for (u32 k = 0; k < block.Nb_Entry; k++) {
        Sector_Plan p;
        Plan_Sector(trackInfo, available, info, block, k, p);
        sum += 60;
        u32 n = p.c;
        if (p.examined) {
            Exam e;
            Examine_MFM(p, block.Nb_Sector, e);
            n = e.n;
            if (e.hidden_id) {
                sum += n;
                continue;
            }
        }
        sum += n;
        if (p.d == p.c)
            sum += gap3 + 2u;
        else if (p.d > p.c && n != p.d)
            sum += Extra_Length(p, n, true, false);
    }
    length = sum;
    return sum < CORE_TRACK_MFM_STANDARD ? 1 : 0;
}

int FORMAT_FILE_CORE::Write_Track_Disk(const u8* trackInfo, u32 available, u8 track, const DSK_TrackInfoBlock& block,
                                       const DSK_Info& info, u8* out, u8* plain, bool trace) {
    if (out == nullptr) return 0;
    static u8 work[kWorkArea];
    static u8 marks[kWorkArea];
    std::memset(work, 0, sizeof work);
    std::memset(marks, 0, sizeof marks);
    Track_Writer w{work, marks, kWorkArea, 0, 0xFFFF};
    // The laid-out bytes of the revolution to the slot, and which of them are data.
    auto store = [&](u32 revolution) {
        std::memcpy(out, work, revolution);
        if (plain != nullptr)
            for (u32 i = 0; i < revolution; i++) Core_Disk_Set_Plain(plain, i, marks[i] == 0);
    };
    Trace t{trace, work, 0, std::wstring()};

    if (block.Nb_Sector > DSK_MAX_SECTORS) {
        Fct.Ecrire_Console(L">> Write_Track_Disk - Erreur - Nombre secteurs par piste > 40\r\n", 1);
        return 0;
    }

    u8 saved_gap2[kHiddenGap2];
    bool has_saved_gap2 = false;

    if (block.Recording_Mode == 1) {
        // FM: fixed layout, no fitting, no weak sectors.
        t.Item(0, L"\r\n\r\n>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>\r\nEcriture image disk piste (FM) ", track,
               L"\r\n====================================\r\n");
        t.Item(w.position, L"GPA3A - 40 octets 0xFF\r\n");
        w.Fill(0xFF, 40);
        t.Item(w.position, L"SYNC - 6 octets 0x00\r\n");
        w.Fill(0x00, 6);
        t.Item(w.position, L"IAM - 1 octet 0xFC\r\n");
        w.Mark(0xFC, false);
        t.Item(w.position, L"GAP 1 - 26 octets 0xFF\r\n");
        w.Fill(0xFF, 26);
        for (u32 k = 0; k < block.Nb_Entry && w.position < CORE_TRACK_FM_STANDARD; k++) {
            const DSK_SectorInfo& s = block.Sector[k];
            Sector_Plan p;
            Plan_Sector(trackInfo, available, info, block, k, p);
            if (p.weak) {  // FM keeps every stored copy
                const u32 stored = s.Data_Length;
                u32 present = s.Offset < available ? available - s.Offset : 0;
                p.d = stored < present ? stored : present;
                p.weak = false;
                p.examined = p.d < p.c || p.c >= 8192 || block.Nb_Sector > 10;
            }
            t.Sector(w.position, s.R);
            w.Fill(0x00, 6);
            w.crc = 0xFFFF;
            w.Mark(0xFE);
            w.Put_Crc(s.C);
            w.Put_Crc(s.H);
            w.Put_Crc(s.R);
            w.Put_Crc(s.N);
            u16 id_crc = w.crc;
            w.Put((u8)(id_crc >> 8));
            w.Put((u8)id_crc);
            if (has_saved_gap2) {
                w.Copy(saved_gap2, 11, false);
                has_saved_gap2 = false;
            } else {
                w.Fill(0xFF, 11);
            }
            w.Fill(0x00, 6);
            w.crc = 0xFFFF;
            w.Mark((s.ST2 & 0x40) ? 0xF8 : 0xFB);
            t.Data(w.position, p.c, p.d);
            u32 n = p.c;
            if (p.examined) {
                n = p.d;
                long at = Find(p.data, p.d, block.Nb_Sector == 1 ? C_STR_GAP_FM : C_STR_IDAM_FM);
                if (at >= 0 && (at & 1) == 0) {
                    n = (u32)at;
                    if (block.Nb_Sector != 1) {
                        // Keep the hidden field's GAP 2 (after FE C H R N and its CRC).
                        for (u32 i = 0; i < kHiddenGap2; i++) {
                            u32 src = n + 13 + i;
                            saved_gap2[i] = src < p.d ? p.data[src] : 0xFF;
                        }
                        has_saved_gap2 = true;
                    }
                }
            }
            w.Copy(p.data, n, true);
            if (p.d == p.c) {
                u16 crc = w.crc;
                w.Put((u8)(crc >> 8));
                w.Put((u8)crc);
                w.Fill(0xFF, block.GAP3);
            } else if (p.d > p.c && n != p.d) {
                u32 m = Extra_Length(p, n, false, true);
                if (p.c + m > p.d) m = p.d - p.c;
                if (m) w.Copy(p.data + p.c, m, false);
            }
        }
        const u32 laid = w.position;
        if (w.position < CORE_TRACK_FM_STANDARD) w.Fill(0xFF, CORE_TRACK_FM_STANDARD - w.position);
        store(CORE_TRACK_FM_STANDARD);
        t.End(laid, track, out, CORE_TRACK_FM_STANDARD);
        return 1;
    }

    // MFM: choose the preamble and GAP 3 so that the track fits a revolution.
    u32 gap4a = 80, gap1 = 50;
    u32 gap3 = block.GAP3;
    bool long_layout = false;
    u32 estimate = 0;
    bool overfull = false;
    if (Verifie_Track(trackInfo, available, info, block, (u8)gap3, 146, estimate)) {
        gap4a = 80;
        gap1 = 50;
    } else if (estimate <= 6319) {
        gap1 = 50;
        gap4a = 6330 - estimate;
    } else if (Verifie_Track(trackInfo, available, info, block, (u8)gap3, 56, estimate)) {
        gap4a = 30;
        gap1 = 10;
    } else {
        long_layout = true;
        if (Verifie_Track(trackInfo, available, info, block, 0, 0, estimate)) {
            u32 g = gap3;
            while (g > 0) {
                u32 e;
                if (Verifie_Track(trackInfo, available, info, block, (u8)g, 0, e)) break;
                g--;
            }
            gap3 = g;
        } else {
            overfull = true;
        }
    }

    // Lays the track out in the work area; with the trace, item by item.
    auto lay = [&](u32 limit, Trace& trace) {
        std::memset(work, 0, sizeof work);
        std::memset(marks, 0, sizeof marks);
        w.position = 0;
        w.crc = 0xFFFF;
        has_saved_gap2 = false;
        trace.Item(0, L"\r\n\r\n>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>\r\nEcriture image disk piste ", track,
                   L"\r\n====================================\r\n");
        if (long_layout) {
            trace.Item(w.position, L"GPA3A - ", 50, L" octets 0x4E\r\n");
            w.Fill(0x4E, 50);
        } else {
            trace.Item(w.position, L"GPA3A - ", gap4a, L" octets 0x4E\r\n");
            w.Fill(0x4E, gap4a);
            trace.Item(w.position, L"SYNC - 12 octets 0x00\r\n");
            w.Fill(0x00, 12);
            trace.Item(w.position, L"IAM - 4 octets 0xC2 0xC2 0xC2 0xFC\r\n");
            w.Mark(0xC2, false);
            w.Mark(0xC2, false);
            w.Mark(0xC2, false);
            w.Mark(0xFC, false);
            trace.Item(w.position, L"GAP 1 - ", gap1, L" octets 0x4E\r\n");
            w.Fill(0x4E, gap1);
        }
        u16 weak_start = 0, weak_length = 0;
        bool previous_hidden = false;
        for (u32 k = 0; k < block.Nb_Entry && w.position < limit; k++) {
            const DSK_SectorInfo& s = block.Sector[k];
            Sector_Plan p;
            Plan_Sector(trackInfo, available, info, block, k, p);

            // ID field
            trace.Sector(w.position, s.R);
            w.Fill(0x00, 12);
            w.crc = 0xFFFF;
            w.Mark(0xA1);
            w.Mark(0xA1);
            w.Mark(0xA1);
            w.Mark(0xFE);
            w.Put_Crc(s.C);
            w.Put_Crc(s.H);
            w.Put_Crc(s.R);
            w.Put_Crc(s.N);
            u16 id_crc = w.crc;
            w.Put((u8)(id_crc >> 8));
            w.Put((u8)id_crc);

            // GAP 2
            if ((s.ST2 & 0x40) && track == 0 && k == 1) {
                w.Fill(0x4E, 32);
            } else if (previous_hidden && has_saved_gap2) {
                w.Copy(saved_gap2, kHiddenGap2, false);
            } else {
                w.Fill(0x4E, 22);
            }
            previous_hidden = false;
            has_saved_gap2 = false;

            // Sync with the weak-sector marker
            if (p.weak) {
                weak_start = p.weak_start;
                weak_length = p.weak_length;
            }
            w.Fill(0x00, 7);
            w.Put(p.weak ? 1 : 0);
            w.Put((u8)(weak_start >> 8));
            w.Put((u8)weak_start);
            w.Put((u8)(weak_length >> 8));
            w.Put((u8)weak_length);

            // Data address mark
            bool special = block.Track == 36 && s.R == 0xCB;
            u8 mark = (s.ST2 & 0x40) ? 0xF8 : 0xFB;
            if ((p.d == 0 && !special) || (s.ST2 & 0x01)) mark = 0xFF;
            w.crc = 0xFFFF;
            w.Mark(0xA1);
            w.Mark(0xA1);
            w.Mark(0xA1);
            w.Mark(mark);

            // Data
            trace.Data(w.position, p.c, p.weak ? Stored_Copies(block.Sector[k], available) : p.d);
            u32 n = p.c;
            bool hidden = false;
            if (p.examined) {
                Exam e;
                Examine_MFM(p, block.Nb_Sector, e);
                n = e.n;
                hidden = e.hidden_id;
                if (hidden) {
                    for (u32 i = 0; i < kHiddenGap2; i++) {
                        u32 src = n + 22 + i;
                        saved_gap2[i] = src < p.d ? p.data[src] : 0x4E;
                    }
                    has_saved_gap2 = true;
                }
            }
            w.Copy(p.data, n, true);

            // Tail
            if (hidden) {
                previous_hidden = true;
            } else if (p.d == p.c) {
                u16 crc = w.crc;
                if (s.ST2 & 0x20) crc++;
                if (special) crc++;
                w.Put((u8)(crc >> 8));
                w.Put((u8)crc);
                w.Fill(0x4E, gap3);
            } else if (p.d < p.c) {
                w.Fill(0x4E, gap3);
            } else if (n != p.d) {
                u32 m = Extra_Length(p, n, false, false);
                if (p.c + m > p.d) m = p.d - p.c;
                if (m) w.Copy(p.data + p.c, m, false);
            }
        }
        return w.position;
    };

    // A track longer than 6,300 bytes even without gaps: dumped from a disc that turned slower,
    // it gets the whole slot as its revolution when it fits there with the largest GAP 3 up to
    // its own, so that every sector is on it. One that does not fit is cut at 6,300 bytes.
    u32 revolution = long_layout ? CORE_TRACK_MFM_LONG : CORE_TRACK_MFM_STANDARD;
    if (overfull) {
        Trace quiet{false, work, 0, std::wstring()};
        bool fits = false;
        if (50 + estimate <= CORE_FDC_TRACK_BYTES) {  // the estimate counts no more than is laid
            for (u32 g = gap3;; g--) {
                gap3 = g;
                fits = lay(kWorkArea, quiet) <= CORE_FDC_TRACK_BYTES;
                if (fits || g == 0) break;
            }
        }
        if (fits) {
            revolution = CORE_FDC_TRACK_BYTES;
        } else {
            Fct.Ecrire_Console(L">> Write_Track_Disk - Erreur - Taille piste > 6250 octets. Piste tronquée. \r\n", 1);
            if (estimate > kWorkArea) return 0;
            gap3 = 0;
        }
    }
    lay(revolution, t);

    // Anything laid out past the revolution is cut off there.
    const u32 laid = w.position;
    if (w.position < revolution) w.Fill(0x4E, revolution - w.position);
    store(revolution);
    t.End(laid, track, out, revolution);
    return revolution == CORE_FDC_TRACK_BYTES ? 3 : long_layout ? 2 : 1;
}

// ---------------------------------------------------------------------------
// Whole image
// ---------------------------------------------------------------------------

int FORMAT_FILE_CORE::Convertir_DSK_to_Disk(const u8* data, u32 length, Disc_Build& disc) {
    if (disc.slots == nullptr) return CORE_DISK_BAD_REQUEST;
    std::memset(disc.slots, 0x4E, CORE_FDC_DRIVE_BYTES);
    DSK_Info info;
    static DSK_TRACK_POS table[2][80];
    const int scan = DSK.Scan_Track_DSK(data, length, info, table);
    if (scan != CORE_DISK_LOADED) return scan;
    bool long_track = false, slot_track = false;
    for (u32 t = 0; t < info.Nb_Track; t++) {
        for (u32 s = 0; s < info.Nb_Side; s++) {
            const DSK_TRACK_POS& p = table[s][t];
            if (p.Length == 0) continue;  // unformatted: gap bytes only
            const u8* trackInfo = data + 256 + p.Offset;
            DSK_TrackInfoBlock block;
            DSK.Extract_Info_Track_DSK(trackInfo, p.Length, info.Type, block);
            // The table places the track; a Track-Info that numbers it otherwise is named (an
            // image of a 40-track disc read with double stepping numbers its tracks 0, 2, 4...).
            if ((block.Track != t && block.Track != 2 * t) || (info.Nb_Side == 2 && block.Side != s))
                Fct.Ecrire_Console(L">> DSK - Piste " + std::to_wstring(t) + L" face " + std::to_wstring(s) +
                                       L" : Track-Info piste " + std::to_wstring(block.Track) + L" face " +
                                       std::to_wstring(block.Side) + L"\r\n",
                                   1);
            const int r = Write_Track_Disk(trackInfo, p.Length, (u8)t, block, info, disc.slots[s][t],
                                           disc.plain ? disc.plain[s][t] : nullptr, G_CORE_MODE_DEBUG == 1);
            if (r == 0) return CORE_DISK_UNSUPPORTED;
            if (r == 2) long_track = true;
            if (r == 3) slot_track = true;
        }
    }
    disc.tracks = info.Nb_Track;
    disc.image_tracks = info.Tracks_In_File;
    disc.sides = info.Nb_Side;
    disc.side_b = info.Nb_Side == 2 ? 1 : 0;
    disc.mfm = slot_track ? CORE_FDC_TRACK_BYTES : long_track ? CORE_TRACK_MFM_LONG : CORE_TRACK_MFM_STANDARD;
    disc.fm = CORE_TRACK_FM_STANDARD;
    return CORE_DISK_LOADED;
}

}  // namespace Core
