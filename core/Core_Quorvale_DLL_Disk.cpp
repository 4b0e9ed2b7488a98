// Disc interface of the core: drives A and B, their image copies and the in-memory disc.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "disc/Core_Disk_Extract_Data.h"
#include "disc/Core_Disk_Globals.h"
#include "disc/Core_Format_File.h"
#include "disc/Core_Format_File_HFE.h"
#include "disc/Core_Format_File_IPF.h"
#include "machine/Core_Fonction.h"
#include "machine/Core_Globals.h"
#include "machine/Core_Texte_UTF16.h"

// ---- Per-drive disc state ----
alignas(64) u8 G_CORE_FDC_DISK[CORE_FDC_NB_DRIVES][CORE_FDC_NB_SIDES][CORE_FDC_NB_TRACKS][CORE_FDC_TRACK_BYTES];
// Same drive, side and track order as G_CORE_FDC_DISK, which Core_Disk_Plain_Row relies on to go
// from a disc byte to its row here. A byte flagged in a row is ordinary content even when its
// value looks like a mark; a zeroed row flags nothing.
u8 G_CORE_FDC_PLAIN[CORE_FDC_NB_DRIVES][CORE_FDC_NB_SIDES][CORE_FDC_NB_TRACKS][CORE_FDC_TRACK_MAP_BYTES];
// Length of one revolution in bytes, passed to the track parser; a sector or a field is measured
// against it, not against the size of the slot.
u16 G_CORE_Max_Data_Track_MFM[CORE_FDC_NB_DRIVES] = {CORE_TRACK_MFM_STANDARD, CORE_TRACK_MFM_STANDARD};
u16 G_CORE_Max_Data_Track_FM[CORE_FDC_NB_DRIVES] = {CORE_TRACK_FM_STANDARD, CORE_TRACK_FM_STANDARD};
// Owned copy of the image file, taken from CORE_DISK_POOL and released by Core_Disk_Empty_Drive.
// Core_Disk_Tracks_Restored takes null to mean that the drive holds no disc.
u8* G_CORE_FDC_pBuffer_file_DISK[CORE_FDC_NB_DRIVES];
u32 G_CORE_FDC_Length_Buffer_file_DISK[CORE_FDC_NB_DRIVES];
wchar_t G_CORE_DSK_Name[CORE_FDC_NB_DRIVES][CORE_DSK_NAME_CHARS];
u8 G_CORE_FDC_Total_Track[CORE_FDC_NB_DRIVES];
// Kept at or above G_CORE_FDC_Total_Track by Core_Disk_Install.
u8 G_CORE_FDC_Image_Tracks[CORE_FDC_NB_DRIVES];
u8 G_CORE_FDC_Total_Side[CORE_FDC_NB_DRIVES];
u32 G_CORE_FDC_Read_Side_B[CORE_FDC_NB_DRIVES];
u32 G_CORE_FDC_Write_Protected[CORE_FDC_NB_DRIVES];
u32 G_CORE_FDC_Write_Ops[CORE_FDC_NB_DRIVES];
u32 G_CORE_FDC_Backup[CORE_FDC_NB_DRIVES];
u16 G_CORE_FDC_ETAT_ICONE[CORE_FDC_NB_DRIVES] = {1, 1};
i32 G_CORE_FDC_TRACK_WRITTEN[CORE_FDC_NB_DRIVES][CORE_FDC_NB_SIDES][CORE_FDC_NB_TRACKS];
i32 G_CORE_FDC_TRACK_FORMAT[CORE_FDC_NB_DRIVES][CORE_FDC_NB_SIDES][CORE_FDC_NB_TRACKS];
// Values Core_Disk_Tracks_Restored gives to each track before it looks for a better filler in the
// sectors.
u8 G_CORE_FDC_TRACK_FORMAT_GAP3_Length;
u8 G_CORE_FDC_TRACK_FORMAT_Filler_Byte;
// Per-track GAP3 and filler values, saved and loaded together with the plain maps.
u8 G_CORE_FDC_TRACK_FORMAT_GAP3[CORE_FDC_NB_DRIVES][CORE_FDC_NB_SIDES][CORE_FDC_NB_TRACKS];
u8 G_CORE_FDC_TRACK_FORMAT_FILLER[CORE_FDC_NB_DRIVES][CORE_FDC_NB_SIDES][CORE_FDC_NB_TRACKS];

// Extended image, 40 tracks, 1 side, 9 sectors of 512 bytes.
const DSK_Format DSK_Disk_Format = {1, 40, 1, 9, 0, 0, 512};

static_assert(sizeof(char16_t) == 2, "UTF-16 names");

namespace {

// The slots a loader builds into before a drive takes them.
alignas(64) u8 g_scratch_slots[CORE_FDC_NB_SIDES][CORE_FDC_NB_TRACKS][CORE_FDC_TRACK_BYTES];
u8 g_scratch_plain[CORE_FDC_NB_SIDES][CORE_FDC_NB_TRACKS][CORE_FDC_TRACK_MAP_BYTES];

enum Decoder { DECODER_DSK, DECODER_HFE, DECODER_IPF };

// Hands back the decoder's own result code unchanged; the return after the switch covers a value
// outside the enum.
int Run_Decoder(Decoder kind, const u8* data, u32 length, Disc_Build& disc) {
    switch (kind) {
    case DECODER_DSK: return File.Convertir_DSK_to_Disk(data, length, disc);
    case DECODER_HFE: return File_HFE.Convertir_HFE_to_Disk(data, length, disc);
    case DECODER_IPF: return File_IPF.Convertir_IPF_to_Disk(data, length, disc);
    }
    return CORE_DISK_NOT_THIS_FORMAT;
}

// The whole file is read into the scratch disc first; the drive changes only once it was.
int Load_Disk(Decoder kind, const Core_Disk_Init* request, Core_Disk_Info_Record* info) {
    // Cleared before any check, so a refused load leaves a zeroed record rather than the caller's
    // old contents.
    if (info != nullptr) std::memset(info, 0, sizeof *info);
    if (request == nullptr || request->Drive > 1) return CORE_DISK_BAD_REQUEST;
    if (G_CORE_MODELE_CPC == 6) return CORE_DISK_NO_DRIVE;
    const u8 d = request->Drive;
    // A null pointer counts as an empty file whatever Length says, so the decoder is never given a
    // length without data.
    const u32 length = request->pData != nullptr ? request->Length : 0;

    Disc_Build disc = Core_Disk_Scratch();
    const int result = Run_Decoder(kind, request->pData, length, disc);
    if (result != CORE_DISK_LOADED) return result;
    // Allocated and filled while the old disc is still in place: running out of memory leaves the
    // drive as it was. It also lets pData be the drive's current buffer, as handed out by
    // Core_Disk_Get_Disk_Info, since that one is released only afterwards.
    u8* copy = Fct.Allouer_Memoire(length, CORE_DISK_POOL);
    if (copy == nullptr) return CORE_DISK_NO_MEMORY;
    if (length) std::memcpy(copy, request->pData, length);

    // Must come before the install: it zeroes the slots, the maps and the track counts, and would
    // wipe a disc installed first. It also sets the buffer pointer to null, so the new copy is
    // attached after it.
    Core_Disk_Empty_Drive(d);
    Core_Disk_Install(d, disc);
    G_CORE_FDC_pBuffer_file_DISK[d] = copy;
    G_CORE_FDC_Length_Buffer_file_DISK[d] = length;
    Core_UTF16_Vers_Texte(G_CORE_DSK_Name[d], CORE_DSK_NAME_CHARS, request->Name, CORE_DISK_NAME_CHARS);
    // A newly loaded disc starts with no pending writes and no backup request; the protection
    // comes from the request, not from the previous disc.
    G_CORE_FDC_Write_Ops[d] = 0;
    G_CORE_FDC_Write_Protected[d] = request->Write_Protected != 0;
    G_CORE_FDC_Backup[d] = 0;
    // Done last so that the record shows the name, buffer and flags just set.
    Core_Disk_Get_Disk_Info(d, info);
    return CORE_DISK_LOADED;
}

// ---- Header checks of Core_Disk_Check_File; each reads only inside the length ----

bool At(const u8* data, u32 length, u32 offset, const char* text, u32 n) {
    // The sum is made in 64 bits: offset 0xFFFFFFFC plus 8 would wrap to 4 in 32 bits and pass the
    // test. The comparison runs only when the range fits.
    return (u64)offset + n <= length && std::memcmp(data + offset, text, n) == 0;
}

bool Is_DSK(const u8* data, u32 length) {
    DSK_Info info;
    return File.Extract_Entete_Fichier_DSK(data, length, info) == 1;
}

// Version 1, and version 3, which the loader refuses as unsupported.
bool Is_HFE(const u8* data, u32 length) {
    return At(data, length, 0, "HXCPICFE", 8) || At(data, length, 0, "HXCHFEV3", 8);
}

bool Is_IPF(const u8* data, u32 length) { return File_IPF.Verifie_Image_Disk(data, length) == 1; }

bool Is_CPR(const u8* data, u32 length) {
    // The form type occupies bytes 8 to 11, hence at least 12 bytes; both spellings are accepted.
    return length > 11 && At(data, length, 0, "RIFF", 4) &&
           (At(data, length, 8, "AMS!", 4) || At(data, length, 8, "Ams!", 4));
}

// True for any RIFF file, cartridges included, so Core_Disk_Check_File has to try Is_CPR first.
bool Is_WAV(const u8* data, u32 length) { return At(data, length, 0, "RIFF", 4); }

bool Is_CDT(const u8* data, u32 length) { return length >= 10 && At(data, length, 0, "ZXTape!\x1A", 8); }

bool Is_SNA(const u8* data, u32 length) {
    // Byte 16, the version, is read below, so 17 bytes are the least that will do.
    if (length < 17) return false;
    if (!At(data, length, 0, "MV - SNA", 8) && !At(data, length, 0, "MV - SNP", 8)) return false;
    return data[16] >= 1 && data[16] <= 3;
}

// AMSDOS binary-file header: checksum of bytes 0-66 at 67, file type 2.
bool Is_AMSDOS(const u8* data, u32 length) {
    // The stored checksum ends at offset 68, so 69 bytes are needed.
    if (length < 69) return false;
    u16 sum = 0;
    // Cannot overflow: 67 bytes of 255 add up to 17085.
    for (u32 i = 0; i < 67; i++) sum = (u16)(sum + data[i]);
    // Low byte first: 0x34 at 67 and 0x12 at 68 give 0x1234.
    u16 stored = (u16)(data[67] | (data[68] << 8));
    // The type test matters as much as the sum: a block of zeros has a matching checksum of 0 but
    // fails on byte 18.
    return sum == stored && data[18] == 2;
}

}  // namespace

// Gives out the one shared build area, so a second call overwrites the first build; install or
// drop a disc before asking again. Only the plain map is cleared: the slots keep the bytes of the
// previous build, and a decoder must not count on finding them blank.
Disc_Build Core_Disk_Scratch() {
    std::memset(g_scratch_plain, 0, sizeof g_scratch_plain);
    return Disc_Build{g_scratch_slots, 0, 0, 0, CORE_TRACK_MFM_STANDARD, 0, g_scratch_plain, 0};
}

// Turns a pointer into G_CORE_FDC_DISK into the map row of its track and the byte's position in
// that track. Byte 5 of the second slot has offset CORE_FDC_TRACK_BYTES + 5, which gives position
// 5 and row 1. A null or outside pointer returns null and leaves `position` untouched.
u8* Core_Disk_Plain_Row(const u8* byte, u32& position) {
    // Compared as integers because ordering pointers that may belong to different objects is not
    // defined in C++.
    const uintptr_t a = (uintptr_t)byte, base = (uintptr_t)&G_CORE_FDC_DISK[0][0][0][0];
    if (byte == nullptr || a < base || a - base >= sizeof G_CORE_FDC_DISK) return nullptr;
    const u32 offset = (u32)(a - base);
    position = offset % CORE_FDC_TRACK_BYTES;
    return &G_CORE_FDC_PLAIN[0][0][0][0] + (offset / CORE_FDC_TRACK_BYTES) * CORE_FDC_TRACK_MAP_BYTES;
}

// Sets the slots, maps, geometry and track lengths of a drive. The file buffer, name, protection
// and write flags are left to the caller.
void Core_Disk_Install(u8 drive, const Disc_Build& disc) {
    if (drive >= CORE_FDC_NB_DRIVES || disc.slots == nullptr) return;
    // A disc may have been built directly in the drive's own slots; memcpy onto itself is then
    // skipped. The map gets the same test below.
    if (disc.slots != G_CORE_FDC_DISK[drive]) std::memcpy(G_CORE_FDC_DISK[drive], disc.slots, CORE_FDC_DRIVE_BYTES);
    // Without a map no byte is flagged plain; the zeroing keeps the previous disc's map from
    // applying to the new tracks.
    if (disc.plain == nullptr)
        std::memset(G_CORE_FDC_PLAIN[drive], 0, sizeof G_CORE_FDC_PLAIN[drive]);
    else if (disc.plain != G_CORE_FDC_PLAIN[drive])
        std::memcpy(G_CORE_FDC_PLAIN[drive], disc.plain, sizeof G_CORE_FDC_PLAIN[drive]);
    // A builder that leaves image_tracks at 0 gets the track count: 40 tracks and 0 give 40, while
    // 40 and 42 give 42.
    G_CORE_FDC_Image_Tracks[drive] = disc.image_tracks > disc.tracks ? disc.image_tracks : disc.tracks;
    G_CORE_FDC_Total_Track[drive] = disc.tracks;
    G_CORE_FDC_Total_Side[drive] = disc.sides;
    G_CORE_FDC_Read_Side_B[drive] = disc.side_b;
    G_CORE_Max_Data_Track_MFM[drive] = disc.mfm;
    // Zero means the builder gave no FM length; the drive then keeps the one it had.
    if (disc.fm != 0) G_CORE_Max_Data_Track_FM[drive] = disc.fm;
}

void Core_Disk_Set_Name(u8 drive, const char16_t* name) {
    if (drive < CORE_FDC_NB_DRIVES && name != nullptr)
        Core_UTF16_Vers_Texte(G_CORE_DSK_Name[drive], CORE_DSK_NAME_CHARS, name, CORE_DISK_NAME_CHARS);
}

void Core_Disk_Clear_Track_Flags(u8 drive) {
    if (drive >= CORE_FDC_NB_DRIVES) return;
    // A nonzero entry in the format array also makes Core_Disk_Tracks_Restored search that track
    // for its filler byte.
    std::memset(G_CORE_FDC_TRACK_WRITTEN[drive], 0, sizeof G_CORE_FDC_TRACK_WRITTEN[drive]);
    std::memset(G_CORE_FDC_TRACK_FORMAT[drive], 0, sizeof G_CORE_FDC_TRACK_FORMAT[drive]);
}

void Core_Disk_Empty_Drive(u8 drive) {
    if (drive >= CORE_FDC_NB_DRIVES) return;
    G_CORE_FDC_Total_Track[drive] = 0;
    G_CORE_FDC_Image_Tracks[drive] = 0;
    G_CORE_FDC_Total_Side[drive] = 0;
    Fct.Desallouer_Memoire(G_CORE_FDC_pBuffer_file_DISK[drive], CORE_DISK_POOL);
    // Cleared right after the release, so that neither a later load nor a second eject releases
    // the same block again.
    G_CORE_FDC_pBuffer_file_DISK[drive] = nullptr;
    G_CORE_FDC_ETAT_ICONE[drive] = 1;
    std::memset(G_CORE_FDC_DISK[drive], 0, CORE_FDC_DRIVE_BYTES);
    std::memset(G_CORE_FDC_PLAIN[drive], 0, sizeof G_CORE_FDC_PLAIN[drive]);
    // A previous disc's flags must never drive a later write-back.
    Core_Disk_Clear_Track_Flags(drive);
}

namespace {

// The filler byte a reformatted track was formatted with, read back from its sectors: the value
// of most of those that hold one value only (a sector written since holds other data); `fallback`
// when none does.
u8 Filler_Of_Track(u8 drive, u32 s, u32 t, u8 fallback) {
    const u8* slot = G_CORE_FDC_DISK[drive][s][t];
    const u8* plain = G_CORE_FDC_PLAIN[drive][s][t];
    bool fm = false;
    u16 rev = G_CORE_Max_Data_Track_MFM[drive];
    DSK_TrackInfoBlock b;
    // Tried as MFM first; a track without any MFM sector is parsed again as FM with the FM
    // revolution length.
    DSK.Extract_Info_Track_Disk(slot, b, rev, false, plain);
    if (b.Nb_Sector == 0) {
        fm = true;
        rev = G_CORE_Max_Data_Track_FM[drive];
        DSK.Extract_Info_Track_Disk(slot, b, rev, fm, plain);
    }
    u32 count[256] = {};
    for (u32 k = 0; k < b.Nb_Entry; k++) {
        const DSK_SectorInfo& e = b.Sector[k];
        // Skips entries without a data position and size codes above 8.
        if (e.Offset == 0 || e.N > 8) continue;
        const u32 c = DSK_Sector_Size(e.N);
        // A sector running past the end of the revolution or of the slot is left out, so the
        // comparison below stays within the track.
        if (e.Offset + c > rev || e.Offset + c > CORE_FDC_TRACK_BYTES) continue;
        const u8* d = slot + e.Offset;
        u32 i = 1;
        while (i < c && d[i] == d[0]) i++;
        // `i` reaches the size only if the whole sector repeats its first byte. Five sectors full
        // of E5, one full of 00 and three of mixed data give E5 five votes and 00 one, so E5 is
        // returned.
        if (i == c) count[d[0]]++;
    }
    u8 filler = fallback;
    u32 most = 0;
    // The strict comparison settles a tie in favour of the lowest value.
    for (u32 v = 0; v < 256; v++)
        if (count[v] > most) {
            most = count[v];
            filler = (u8)v;
        }
    return filler;
}

}  // namespace

// Recomputes the maps, GAP3 and filler values from the slots and the track flags already in the
// drive, so those must be in place before the call.
void Core_Disk_Tracks_Restored(u8 drive) {
    if (drive >= CORE_FDC_NB_DRIVES) return;
    std::memset(G_CORE_FDC_TRACK_FORMAT_GAP3[drive], G_CORE_FDC_TRACK_FORMAT_GAP3_Length,
                sizeof G_CORE_FDC_TRACK_FORMAT_GAP3[drive]);
    std::memset(G_CORE_FDC_TRACK_FORMAT_FILLER[drive], G_CORE_FDC_TRACK_FORMAT_Filler_Byte,
                sizeof G_CORE_FDC_TRACK_FORMAT_FILLER[drive]);
    // With no image there is nothing to parse: the map is cleared and the default GAP3 and filler
    // values stay.
    if (G_CORE_FDC_pBuffer_file_DISK[drive] == nullptr) {
        std::memset(G_CORE_FDC_PLAIN[drive], 0, sizeof G_CORE_FDC_PLAIN[drive]);
        return;
    }
    for (u32 s = 0; s < CORE_FDC_NB_SIDES; s++)
        for (u32 t = 0; t < CORE_FDC_NB_TRACKS; t++) {
            // The map comes before the filler search, because Filler_Of_Track parses the track
            // with it.
            DSK.Plain_Map_Of_Track(G_CORE_FDC_DISK[drive][s][t], G_CORE_Max_Data_Track_MFM[drive],
                                   G_CORE_Max_Data_Track_FM[drive], G_CORE_FDC_PLAIN[drive][s][t]);
            // Tracks not flagged as reformatted keep the default filler.
            if (G_CORE_FDC_TRACK_FORMAT[drive][s][t])
                G_CORE_FDC_TRACK_FORMAT_FILLER[drive][s][t] =
                    Filler_Of_Track(drive, s, t, G_CORE_FDC_TRACK_FORMAT_Filler_Byte);
        }
}

// Writes three blocks in a row: plain maps, GAP3 values, fillers. `out` needs room for
// CORE_FDC_NB_SIDES * CORE_FDC_NB_TRACKS * (CORE_FDC_TRACK_MAP_BYTES + 2) bytes, and
// Core_Disk_Load_Track_Details must read them in the same order.
void Core_Disk_Save_Track_Details(u8 drive, u8* out) {
    if (drive >= CORE_FDC_NB_DRIVES || out == nullptr) return;
    std::memcpy(out, G_CORE_FDC_PLAIN[drive], sizeof G_CORE_FDC_PLAIN[drive]);
    out += sizeof G_CORE_FDC_PLAIN[drive];
    std::memcpy(out, G_CORE_FDC_TRACK_FORMAT_GAP3[drive], sizeof G_CORE_FDC_TRACK_FORMAT_GAP3[drive]);
    out += sizeof G_CORE_FDC_TRACK_FORMAT_GAP3[drive];
    std::memcpy(out, G_CORE_FDC_TRACK_FORMAT_FILLER[drive], sizeof G_CORE_FDC_TRACK_FORMAT_FILLER[drive]);
}

namespace {

// Marks data fields of a track parsed with a map into `inside`: the bytes from each data mark's
// next byte to the data CRC, the revolution wrapped.
void Data_Fields(const u8* slot, const u8* plain, u16 revolution, bool fm, std::vector<bool>& inside) {
    DSK_TrackInfoBlock b;
    DSK.Extract_Info_Track_Disk(slot, b, revolution, fm, plain);
    // A length of zero or beyond the slot falls back to the whole slot, which keeps the modulo
    // below valid and the indexes within `inside`.
    const u32 rev = revolution == 0 || revolution > CORE_FDC_TRACK_BYTES ? CORE_FDC_TRACK_BYTES : revolution;
    for (u32 k = 0; k < b.Nb_Entry; k++) {
        const DSK_SectorInfo& e = b.Sector[k];
        if (e.Offset == 0 || e.Offset >= rev) continue;
        // The 2 extra bytes are the CRC, so a 512-byte sector marks 514. With a size code above 8
        // the field is taken to cover the whole revolution.
        const u32 n = e.N > 8 ? rev : DSK_Sector_Size(e.N) + 2;
        // With a revolution of 6250 and a field of 514 bytes at 6000, this marks 6000 to 6249 and
        // then 0 to 263. Bytes are only ever set, so two calls add up and the caller does the
        // clearing.
        for (u32 i = 0; i < n && i < rev; i++) inside[(e.Offset + i) % rev] = true;
    }
}

}  // namespace

// Tests a saved map against the slots now in the drive, changing nothing. It is refused when it
// flags as plain a byte that has the value of a mark, that the rebuilt map does not flag, and that
// lies outside the data fields. The saved GAP3 and filler values are not examined.
bool Core_Disk_Track_Details_Fit(u8 drive, const u8* in) {
    if (drive >= CORE_FDC_NB_DRIVES || in == nullptr) return false;
    const u16 mfm = G_CORE_Max_Data_Track_MFM[drive], fm = G_CORE_Max_Data_Track_FM[drive];
    u8 rebuilt[CORE_FDC_TRACK_MAP_BYTES];
    std::vector<bool> inside(CORE_FDC_TRACK_BYTES);
    for (u32 s = 0; s < CORE_FDC_NB_SIDES; s++)
        for (u32 t = 0; t < CORE_FDC_NB_TRACKS; t++) {
            const u8* slot = G_CORE_FDC_DISK[drive][s][t];
            // Same layout as the first block written by Core_Disk_Save_Track_Details.
            const u8* map = in + (s * CORE_FDC_NB_TRACKS + t) * CORE_FDC_TRACK_MAP_BYTES;
            DSK.Plain_Map_Of_Track(slot, mfm, fm, rebuilt);
            // The map rebuilt holds the marks of one encoding: MFM when it has an ID field.
            DSK_TrackInfoBlock ids;
            // Parsed without a map, so the choice of encoding does not depend on the map being
            // tested.
            DSK.Extract_Info_Track_Disk(slot, ids, mfm, false, nullptr);
            const bool fm_track = ids.Nb_Sector == 0;
            bool parsed = false;
            for (u32 p = 0; p < CORE_FDC_TRACK_BYTES; p++) {
                // Just the flags that the given map adds to the rebuilt one need a reason; a flag
                // missing from it is accepted.
                if (Core_Disk_Plain(rebuilt, p) || !Core_Disk_Plain(map, p)) continue;
                // The reader takes for a mark only bytes written as one: the MFM sync byte A1
                // (the byte after it is read as it is), the FM marks.
                const u8 b = slot[p];
                if (fm_track ? b != 0xFC && b != 0xFE && b != 0xFB && b != 0xF8 : b != 0xA1) continue;
                // The two parses are made at the first doubtful byte of a track and serve for the
                // rest of it; most bytes never get this far.
                if (!parsed) {
                    // The vector is shared by the tracks, and fields left from the previous one
                    // would excuse flags here.
                    std::fill(inside.begin(), inside.end(), false);
                    Data_Fields(slot, map, mfm, false, inside);
                    Data_Fields(slot, map, fm, true, inside);
                    parsed = true;
                }
                if (!inside[p]) return false;
            }
        }
    return true;
}

// Copies the three blocks without testing them; Core_Disk_Track_Details_Fit is the separate check,
// and it needs the matching slots and track lengths in the drive.
void Core_Disk_Load_Track_Details(u8 drive, const u8* in) {
    if (drive >= CORE_FDC_NB_DRIVES || in == nullptr) return;
    std::memcpy(G_CORE_FDC_PLAIN[drive], in, sizeof G_CORE_FDC_PLAIN[drive]);
    in += sizeof G_CORE_FDC_PLAIN[drive];
    std::memcpy(G_CORE_FDC_TRACK_FORMAT_GAP3[drive], in, sizeof G_CORE_FDC_TRACK_FORMAT_GAP3[drive]);
    in += sizeof G_CORE_FDC_TRACK_FORMAT_GAP3[drive];
    std::memcpy(G_CORE_FDC_TRACK_FORMAT_FILLER[drive], in, sizeof G_CORE_FDC_TRACK_FORMAT_FILLER[drive]);
}

// ======================================================================
// Exported disc interface
// ======================================================================

int Core_Disk_Load_DSK_File(const Core_Disk_Init* request, Core_Disk_Info_Record* info) {
    return Load_Disk(DECODER_DSK, request, info);
}

int Core_Disk_Load_HFE_File(const Core_Disk_Init* request, Core_Disk_Info_Record* info) {
    return Load_Disk(DECODER_HFE, request, info);
}

int Core_Disk_Load_IPF_File(const Core_Disk_Init* request, Core_Disk_Info_Record* info) {
    return Load_Disk(DECODER_IPF, request, info);
}

// Decodes into the scratch disc alone, so both drives keep their discs. Success is reported as 0,
// any failure as the decoder's code.
int Core_Disk_Test_Image(const u8* data, u32 length, u8 media_type) {
    Decoder kind;
    switch (media_type) {
    case CORE_MEDIA_DSK: kind = DECODER_DSK; break;
    case CORE_MEDIA_HFE: kind = DECODER_HFE; break;
    case CORE_MEDIA_IPF: kind = DECODER_IPF; break;
    default: return CORE_DISK_NOT_THIS_FORMAT;
    }
    Disc_Build disc = Core_Disk_Scratch();
    const int result = Run_Decoder(kind, data, data != nullptr ? length : 0, disc);
    return result == CORE_DISK_LOADED ? 0 : result;
}

// Answers 1 or 0, not the CORE_DISK codes of the loaders, and on failure leaves `info` untouched
// instead of zeroing it.
int Core_Disk_Create_Blank(const Core_Disk_Init* request, Core_Disk_Info_Record* info) {
    if (request == nullptr || request->Drive > 1 || G_CORE_MODELE_CPC == 6) return 0;
    Core_Disk_Init copy;
    // The creation works on a local copy, so the fields of the caller's request stay as they were.
    std::memcpy(&copy, request, sizeof copy);
    if (!File.Creation_Blank_DSK(copy, DSK_Disk_Format)) return 0;
    Core_Disk_Get_Disk_Info(request->Drive, info);
    return 1;
}

u8 Core_Disk_Create_Blank_HFE(const Core_Disk_Init* request, Core_Disk_Info_Record* info) {
    if (request == nullptr || request->Drive > 1 || G_CORE_MODELE_CPC == 6) return 0;
    Core_Disk_Init copy;
    std::memcpy(&copy, request, sizeof copy);
    if (!File_HFE.Creation_Blank_HFE(copy, DSK_Disk_Format)) return 0;
    Core_Disk_Get_Disk_Info(request->Drive, info);
    return 1;
}

// A null `info` is accepted, which lets the loaders and the blank-disc functions pass theirs on
// without a test.
void Core_Disk_Get_Disk_Info(u16 drive, Core_Disk_Info_Record* info) {
    if (info == nullptr || drive > 1) return;
    info->Drive = (u8)drive;
    Core_Texte_Vers_UTF16(info->Name, CORE_DISK_NAME_CHARS, G_CORE_DSK_Name[drive], CORE_DSK_NAME_CHARS);
    // The drive's own buffer, not a copy: the pointer stops being valid once the drive is emptied
    // or loaded again.
    info->pBuffer = G_CORE_FDC_pBuffer_file_DISK[drive];
    info->Length = G_CORE_FDC_Length_Buffer_file_DISK[drive];
    info->Total_Track = G_CORE_FDC_Total_Track[drive];
    info->Total_Side = G_CORE_FDC_Total_Side[drive];
    info->Read_Side_B = G_CORE_FDC_Read_Side_B[drive] != 0;
    info->Write_Protected = G_CORE_FDC_Write_Protected[drive] != 0;
    info->Write_Ops = G_CORE_FDC_Write_Ops[drive] != 0;
    info->Backup = G_CORE_FDC_Backup[drive] != 0;
}

// Nothing is written out first; a caller that wants the changes has to fetch the image before
// ejecting.
void Core_Disk_Eject(u16 drive) {
    if (drive > 1) return;
    Core_Disk_Empty_Drive((u8)drive);
}

// 0 stands for a drive number out of range; an emptied drive reports 1.
u16 Core_Disk_Get_FDC_State(u16 drive) { return drive > 1 ? 0 : G_CORE_FDC_ETAT_ICONE[drive]; }

void Core_Disk_Set_Write_Protection(u8 value, u16 drive) {
    if (drive <= 1) G_CORE_FDC_Write_Protected[drive] = value != 0;
}

void Core_Disk_Backup(u8 value, u16 drive) {
    if (drive <= 1) G_CORE_FDC_Backup[drive] = value != 0;
}

void Core_Disk_Read_Side_B(u8 value, u16 drive) {
    if (drive <= 1) G_CORE_FDC_Read_Side_B[drive] = value != 0;
}

bool Core_Disk_Get_Write_State(u16 drive) { return drive <= 1 && G_CORE_FDC_Write_Ops[drive] != 0; }

void Core_Disk_Set_Write_State(u16 drive, u8 value) {
    if (drive <= 1) G_CORE_FDC_Write_Ops[drive] = value != 0;
}

// The size of `image` is not passed, so the caller must supply a buffer large enough for the whole
// image.
bool Core_Disk_Write_DSK_File(u8* image, u16 drive) {
    if (drive > 1 || image == nullptr) return false;
    return File.Copie_DATA_Disk_to_DSK(image, (u8)drive) != 0;
}

bool Core_Disk_Write_HFE_File(u8* image, u16 drive) {
    if (drive > 1 || image == nullptr) return false;
    return File_HFE.Copie_DATA_Disk_to_HFE(image, (u8)drive) != 0;
}

u8 Core_Disk_Image_Tracks(u16 drive) { return drive <= 1 ? G_CORE_FDC_Image_Tracks[drive] : 0; }

bool Core_Disk_Convert_To_DSK(u16 drive) { return drive <= 1 && File.Convertir_Disk_to_DSK((u8)drive) != 0; }

// The first match wins, so the order counts. Each threshold spares a test on files too short for
// it, and the checks still test the length themselves where they index the data.
u8 Core_Disk_Check_File(const u8* data, u32 length) {
    if (data == nullptr) return CORE_MEDIA_UNKNOWN;
    if (length >= 166) {
        if (Is_DSK(data, length)) return CORE_MEDIA_DSK;
        if (length >= 512 && Is_HFE(data, length)) return CORE_MEDIA_HFE;
    }
    if (length >= 12 && Is_IPF(data, length)) return CORE_MEDIA_IPF;
    // Before WAV, which would otherwise claim a cartridge, since both begin with RIFF.
    if (Is_CPR(data, length)) return CORE_MEDIA_CPR;
    if (length >= 44 && Is_WAV(data, length)) return CORE_MEDIA_WAV;
    if (length >= 10 && Is_CDT(data, length)) return CORE_MEDIA_CDT;
    if (Is_SNA(data, length)) return CORE_MEDIA_SNA;
    // Last because it rests on a checksum and a type byte, with no signature text. Files of 32 to
    // 68 bytes enter the check but are turned down by its own length test.
    if (length >= 32 && Is_AMSDOS(data, length)) return CORE_MEDIA_AMSDOS;
    return CORE_MEDIA_UNKNOWN;
}
