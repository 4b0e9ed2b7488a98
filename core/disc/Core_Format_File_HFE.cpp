// HFE disc images (version 1, MFM): decoding into the in-memory disc, blank images, write-back.
#include "disc/Core_Format_File_HFE.h"

#include <cstring>
#include <string>

#include "disc/Core_Format_File.h"
#include "machine/Core_Fonction.h"
#include "machine/Core_Globals.h"

namespace {

const u32 kBlock = 512;
const u32 kSideBytes = 256;               // of each side in every block
const u32 kTrackBytes = CORE_FDC_TRACK_BYTES;
const u32 kBlankTrackBlocks = 49;         // 25,088 bytes: two sides of 12,500
const u16 kBlankTrackLength = 25000;      // 6,250 data bytes a side
const u16 kRevolutionMin = 100;

u16 Get16(const u8* p) { return (u16)(p[0] | (p[1] << 8)); }
void Put16(u8* p, u32 v) {
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
}

// Data bytes of a track entry: a quarter of its length, at most a slot.
u32 Data_Bytes(u32 length) {
    u32 n = length / 4;
    return n < kTrackBytes ? n : kTrackBytes;
}

// Offset, in the track data, of the two cell bytes of data byte n of a side.
u32 Cell_Offset(u32 n, u32 side) { return kBlock * (n / 128) + kSideBytes * side + 2 * (n % 128); }

// MFM cells of a byte after a data bit 0 (index 0-255) or 1 (256-511): first cell in bit 0 of the
// first byte, clock cell before data cell; the two file bytes little-endian.
struct Cell_Table {
    u16 cells[512];
    Cell_Table() {
        for (u32 prev = 0; prev < 2; prev++)
            for (u32 b = 0; b < 256; b++) {
                u32 last = prev, out = 0;
                for (int i = 7; i >= 0; i--) {
                    const u32 d = (b >> i) & 1;
                    const u32 clock = (!d && !last) ? 1 : 0;
                    const u32 pair = 7 - (u32)i;  // 0..7 in time order
                    out |= clock << (2 * pair);
                    out |= d << (2 * pair + 1);
                    last = d;
                }
                cells[prev * 256 + b] = (u16)out;
            }
    }
};
const Cell_Table kCells;

// Data byte of a cell byte pair: a 1 is a set data cell with its clock cell clear.
u8 Decode(u8 w, u8 x) {
    u8 v = 0;
    for (int k = 0; k < 4; k++) {
        if (((w >> (2 * k + 1)) & 1) && !((w >> (2 * k)) & 1)) v |= (u8)(1 << (7 - k));
        if (((x >> (2 * k + 1)) & 1) && !((x >> (2 * k)) & 1)) v |= (u8)(1 << (3 - k));
    }
    return v;
}

// Debug mode: a track of the in-memory disc on the console.
void Dump_Track(u8 track, const u8* slot) {
    if (G_CORE_MODE_DEBUG != 1) return;
    Fct.Ecrire_Console(L"", 0);
    std::wstring text;
    Core_Disk_Trace_Track(text, track, slot, kTrackBytes);
    if (!text.empty()) Fct.Ecrire_Console(text, 0);
}

}  // namespace

namespace Core {

int FORMAT_FILE_HFE::Extract_Entete_Fichier_HFE(const u8* data, u32 length, HFE_HEADER_FILE& header) {
    std::memset(&header, 0, sizeof header);
    if (data == nullptr || length < 26 || std::memcmp(data, "HXCPICFE", 8) != 0) return 0;
    header.Revision = data[8];
    header.Nb_Track = data[9];
    header.Nb_Side = data[10];
    header.Track_Encoding = data[11];
    header.Bit_Rate = Get16(data + 12);
    header.Rpm = Get16(data + 14);
    header.Interface_Mode = data[16];
    header.Reserved = data[17];
    header.Track_List_Block = Get16(data + 18);
    header.Write_Allowed = data[20];
    header.Single_Step = data[21];
    header.Track0_S0_AltEncoding = data[22];
    header.Track0_S0_Encoding = data[23];
    header.Track0_S1_AltEncoding = data[24];
    header.Track0_S1_Encoding = data[25];
    return 1;
}

int FORMAT_FILE_HFE::Scan_Track_HFE(const u8* data, u32 length, HFE_HEADER_FILE& header, HFE_PICTRACK table[2][80]) {
    std::memset(table, 0, sizeof(HFE_PICTRACK) * 2 * 80);
    std::memset(&header, 0, sizeof header);
    if (data == nullptr || length < 8) return CORE_DISK_NOT_THIS_FORMAT;
    if (std::memcmp(data, "HXCHFEV3", 8) == 0) {
        if (G_CORE_MODE_CONSOLE == 1) Fct.Ecrire_Console(L">> HFE - HFE v3 is not read\r\n", 1);
        return CORE_DISK_UNSUPPORTED;
    }
    if (std::memcmp(data, "HXCPICFE", 8) != 0) return CORE_DISK_NOT_THIS_FORMAT;
    if (!Extract_Entete_Fichier_HFE(data, length, header)) return CORE_DISK_DAMAGED;
    if (header.Nb_Track > HFE_MAX_TRACKS || header.Nb_Side > HFE_MAX_SIDES) return CORE_DISK_UNSUPPORTED;
    const u64 list = (u64)header.Track_List_Block * kBlock;
    if (list + 4ull * header.Nb_Track > length) return CORE_DISK_DAMAGED;
    for (u32 t = 0; t < header.Nb_Track; t++) {
        const HFE_PICTRACK e = {Get16(data + list + 4 * t), Get16(data + list + 4 * t + 2)};
        // Every cell byte of every side the track decodes lies inside the image.
        const u32 n = Data_Bytes(e.Length);
        if (n > 0 && header.Nb_Side > 0 &&
            (u64)e.Block * kBlock + Cell_Offset(n - 1, header.Nb_Side - 1u) + 1 >= length)
            return CORE_DISK_DAMAGED;
        for (u32 s = 0; s < header.Nb_Side; s++) table[s][t] = e;
    }
    return CORE_DISK_LOADED;
}

void FORMAT_FILE_HFE::Write_Track_HFE_To_Disk(const u8* trackData, u32 length, u8* slot, u8 track, u8 side, u8* plain) {
    std::memset(slot, 0x4E, kTrackBytes);
    const u32 n = trackData ? Data_Bytes(length) : 0;
    u32 prev = 0;
    for (u32 i = 0; i < n; i++) {
        const u8* p = trackData + Cell_Offset(i, side);
        const u8 b = Decode(p[0], p[1]);
        slot[i] = b;
        // A byte whose cells are the ordinary ones, clocks included, is data; an A1 or C2
        // missing a clock is a sync byte.
        if (plain != nullptr) Core_Disk_Set_Plain(plain, i, (u16)(p[0] | (p[1] << 8)) == kCells.cells[prev * 256 + b]);
        prev = b & 1;
    }
    Dump_Track(track, slot);
}

int FORMAT_FILE_HFE::Convertir_HFE_to_Disk(const u8* data, u32 length, Disc_Build& disc) {
    if (disc.slots == nullptr) return CORE_DISK_BAD_REQUEST;
    std::memset(disc.slots, 0, CORE_FDC_DRIVE_BYTES);
    HFE_HEADER_FILE header;
    static HFE_PICTRACK table[2][80];
    const int scan = Scan_Track_HFE(data, length, header, table);
    if (scan != CORE_DISK_LOADED) return scan;
    if (header.Track_Encoding != 0 && header.Track_Encoding != 255) return CORE_DISK_UNSUPPORTED;
    for (u8 t = 0; t < header.Nb_Track; t++)
        for (u8 s = 0; s < header.Nb_Side; s++) {
            const HFE_PICTRACK& e = table[s][t];
            Write_Track_HFE_To_Disk(data + (u32)e.Block * kBlock, e.Length, disc.slots[s][t], t, s,
                                    disc.plain ? disc.plain[s][t] : nullptr);
        }
    disc.tracks = header.Nb_Track;
    disc.sides = header.Nb_Side;
    disc.side_b = header.Nb_Side == 2 ? 1 : 0;
    u32 revolution = header.Nb_Track && header.Nb_Side ? table[0][0].Length / 4 : 0;
    if (revolution < kRevolutionMin) revolution = CORE_TRACK_MFM_STANDARD;
    if (revolution > kTrackBytes) revolution = kTrackBytes;
    disc.mfm = (u16)revolution;
    disc.fm = 0;
    return CORE_DISK_LOADED;
}

void FORMAT_FILE_HFE::Initialise_HFE(u8* buffer, DSK_Format format) {
    if (buffer == nullptr) return;
    std::memset(buffer, 0xFF, 2 * kBlock);
    std::memcpy(buffer, "HXCPICFE", 8);
    buffer[8] = 0;                    // revision
    buffer[9] = format.Nb_Track;
    buffer[10] = format.Nb_Side;
    buffer[11] = 0;                   // ISO/IBM MFM
    Put16(buffer + 12, 250);          // kbit/s
    Put16(buffer + 14, 0);            // rpm
    buffer[16] = 6;                   // CPC DD interface
    buffer[17] = 1;
    Put16(buffer + 18, 1);            // track list in block 1
    buffer[20] = 0xFF;                // write allowed
    buffer[21] = 0xFF;                // single step
    for (u32 t = 0; t < format.Nb_Track && t < HFE_MAX_TRACKS; t++) {
        Put16(buffer + kBlock + 4 * t, 2 + kBlankTrackBlocks * t);
        Put16(buffer + kBlock + 4 * t + 2, kBlankTrackLength);
    }
}

int FORMAT_FILE_HFE::Creation_Blank_HFE(Core_Disk_Init request, DSK_Format format) {
    const u8 drive = request.Drive;
    if (drive >= CORE_FDC_NB_DRIVES || format.Nb_Track > HFE_MAX_TRACKS) return 0;
    // The tracks are those of a blank DSK disc, every one flagged for the first write-back.
    if (!File.Creation_Blank_DSK(request, format)) return 0;
    Fct.Desallouer_Memoire(G_CORE_FDC_pBuffer_file_DISK[drive], CORE_DISK_POOL);
    G_CORE_FDC_Total_Track[drive] = 0;
    G_CORE_FDC_Total_Side[drive] = 0;
    const u32 size = (u32)format.Nb_Track * kBlankTrackBlocks * kBlock + 2 * kBlock;
    u8* image = Fct.Allouer_Memoire(size, CORE_DISK_POOL);
    if (image == nullptr) {
        Fct.Ecrire_Console(L"Erreur Allocation memoire fichier HFE...\r\n", 0);
        Core_Disk_Empty_Drive(drive);
        return 0;
    }
    Fct.Ecrire_Console(L"Allocation memoire fichier HFE : " + std::to_wstring(size) + L" octets.\r\n", 0);
    std::memset(image, 0, size);
    G_CORE_FDC_pBuffer_file_DISK[drive] = image;
    G_CORE_FDC_Length_Buffer_file_DISK[drive] = size;
    G_CORE_FDC_Total_Track[drive] = format.Nb_Track;
    G_CORE_FDC_Total_Side[drive] = format.Nb_Side;
    Initialise_HFE(image, format);
    return 1;
}

int FORMAT_FILE_HFE::Copie_DATA_Disk_to_HFE(u8* image, u8 drive) {
    // An empty drive has no image whose length the buffer could be read within.
    if (drive >= CORE_FDC_NB_DRIVES || image == nullptr || G_CORE_FDC_pBuffer_file_DISK[drive] == nullptr) return 0;
    const u32 length = G_CORE_FDC_Length_Buffer_file_DISK[drive];
    HFE_HEADER_FILE header;
    static HFE_PICTRACK table[2][80];
    if (Scan_Track_HFE(image, length, header, table) != CORE_DISK_LOADED || header.Track_Encoding != 0) return 0;

    // Sync bytes: A1 before an ID or data mark and C2 before the index mark, written with the
    // missing clock that tells them from data.
    static u8 sync[kTrackBytes];
    bool all = true;
    for (u8 s = 0; s < CORE_FDC_NB_SIDES; s++)
        for (u8 t = 0; t < CORE_FDC_NB_TRACKS; t++) {
            if (!G_CORE_FDC_TRACK_WRITTEN[drive][s][t] && !G_CORE_FDC_TRACK_FORMAT[drive][s][t]) continue;
            const HFE_PICTRACK& e = table[s][t];
            if (t >= header.Nb_Track || s >= header.Nb_Side || e.Length < 4) {
                all = false;  // no room for it in this image: the flags stay
                continue;
            }
            const u8* slot = G_CORE_FDC_DISK[drive][s][t];
            const u8* map = G_CORE_FDC_PLAIN[drive][s][t];
            const u32 n = Data_Bytes(e.Length);
            std::memset(sync, 0, n);
            for (u32 i = 0; i + 3 < n; i++) {
                const u8 mark = slot[i + 3];
                // Bytes written as data keep their clocks, whatever they hold.
                if (Core_Disk_Plain(map, i) || Core_Disk_Plain(map, i + 1) || Core_Disk_Plain(map, i + 2)) continue;
                if (slot[i] == 0xA1 && slot[i + 1] == 0xA1 && slot[i + 2] == 0xA1 &&
                    (mark == 0xFE || mark == 0xFB || mark == 0xF8))
                    sync[i] = sync[i + 1] = sync[i + 2] = 1;
                else if (slot[i] == 0xC2 && slot[i + 1] == 0xC2 && slot[i + 2] == 0xC2 && mark == 0xFC)
                    sync[i] = sync[i + 1] = sync[i + 2] = 2;
            }
            u8* data = image + (u32)e.Block * kBlock;
            u32 prev = 0;
            for (u32 i = 0; i < n; i++) {
                const u8 b = slot[i];
                u16 cells = kCells.cells[prev * 256 + b];
                if (sync[i] == 1) cells &= (u16)~0x0400;      // A1: no clock before data bit 2
                else if (sync[i] == 2) cells &= (u16)~0x0100;  // C2: no clock before data bit 3
                u8* p = data + Cell_Offset(i, s);
                p[0] = (u8)cells;
                p[1] = (u8)(cells >> 8);
                prev = b & 1;
            }
            Dump_Track(t, slot);
            G_CORE_FDC_TRACK_WRITTEN[drive][s][t] = 0;
            G_CORE_FDC_TRACK_FORMAT[drive][s][t] = 0;
        }
    return all ? 1 : 0;
}

}  // namespace Core
