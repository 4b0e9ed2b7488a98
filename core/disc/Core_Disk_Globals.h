// Per-drive disc state: the in-memory disc, the image copies and the track flags.
#pragma once

#include "Core_Quorvale_DLL.h"

#define CORE_FDC_NB_DRIVES 2
#define CORE_FDC_NB_SIDES 2
#define CORE_FDC_NB_TRACKS 80
#define CORE_FDC_TRACK_BYTES 6410
#define CORE_FDC_SIDE_BYTES (CORE_FDC_NB_TRACKS * CORE_FDC_TRACK_BYTES)   // 512,800
#define CORE_FDC_DRIVE_BYTES (CORE_FDC_NB_SIDES * CORE_FDC_SIDE_BYTES)    // 1,025,600
#define CORE_DSK_NAME_CHARS 1000
#define CORE_DISK_POOL 11

// Revolution lengths in bytes (a DSK whose track fits only the whole slot turns in
// CORE_FDC_TRACK_BYTES).
#define CORE_TRACK_MFM_STANDARD 6250
#define CORE_TRACK_MFM_LONG 6300
#define CORE_TRACK_FM_STANDARD 3125

// Decoded track bytes of every drive, side and track, address marks as plain bytes.
extern u8 G_CORE_FDC_DISK[CORE_FDC_NB_DRIVES][CORE_FDC_NB_SIDES][CORE_FDC_NB_TRACKS][CORE_FDC_TRACK_BYTES];
static_assert(sizeof(G_CORE_FDC_DISK) == 2051200, "in-memory disc is 2 x 2 x 80 x 6410 bytes");

// Bytes written with ordinary clocks, one bit per byte of G_CORE_FDC_DISK (track bytes p of a
// slot at bit p of its row): set where the byte is data, which no reader takes for an address
// mark whatever its value (sector data and CRC, IDs, gaps); clear where it was written as a mark
// (A1 and C2 with their missing clock, the FM marks) or nothing is known of it (raw tracks
// restored from a snapshot).
#define CORE_FDC_TRACK_MAP_BYTES ((CORE_FDC_TRACK_BYTES + 7) / 8)  // 802
extern u8 G_CORE_FDC_PLAIN[CORE_FDC_NB_DRIVES][CORE_FDC_NB_SIDES][CORE_FDC_NB_TRACKS][CORE_FDC_TRACK_MAP_BYTES];

inline bool Core_Disk_Plain(const u8* map, u32 position) {
    return map != nullptr && ((map[position >> 3] >> (position & 7)) & 1) != 0;
}
inline void Core_Disk_Set_Plain(u8* map, u32 position, bool plain) {
    const u8 bit = (u8)(1u << (position & 7));
    if (plain)
        map[position >> 3] |= bit;
    else
        map[position >> 3] &= (u8)~bit;
}
// The map row of the slot byte at `byte` of G_CORE_FDC_DISK, and the byte's position in it;
// null for an address outside the in-memory disc.
u8* Core_Disk_Plain_Row(const u8* byte, u32& position);

// One revolution per drive: MFM and FM byte counts.
extern u16 G_CORE_Max_Data_Track_MFM[CORE_FDC_NB_DRIVES];
extern u16 G_CORE_Max_Data_Track_FM[CORE_FDC_NB_DRIVES];

// Image copies (pool 11); non-null means a disc is inserted.
extern u8* G_CORE_FDC_pBuffer_file_DISK[CORE_FDC_NB_DRIVES];
extern u32 G_CORE_FDC_Length_Buffer_file_DISK[CORE_FDC_NB_DRIVES];
extern wchar_t G_CORE_DSK_Name[CORE_FDC_NB_DRIVES][CORE_DSK_NAME_CHARS];
extern u8 G_CORE_FDC_Total_Track[CORE_FDC_NB_DRIVES];
// Tracks the drive's image holds, those beyond the in-memory disc's 80 included.
extern u8 G_CORE_FDC_Image_Tracks[CORE_FDC_NB_DRIVES];
extern u8 G_CORE_FDC_Total_Side[CORE_FDC_NB_DRIVES];
extern u32 G_CORE_FDC_Read_Side_B[CORE_FDC_NB_DRIVES];
extern u32 G_CORE_FDC_Write_Protected[CORE_FDC_NB_DRIVES];
extern u32 G_CORE_FDC_Write_Ops[CORE_FDC_NB_DRIVES];
extern u32 G_CORE_FDC_Backup[CORE_FDC_NB_DRIVES];
extern u16 G_CORE_FDC_ETAT_ICONE[CORE_FDC_NB_DRIVES];  // 1 motor off, 2 on, 3 reading, 4 writing

// Track flags: changed since load or the last write-back / reformatted.
extern i32 G_CORE_FDC_TRACK_WRITTEN[CORE_FDC_NB_DRIVES][CORE_FDC_NB_SIDES][CORE_FDC_NB_TRACKS];
extern i32 G_CORE_FDC_TRACK_FORMAT[CORE_FDC_NB_DRIVES][CORE_FDC_NB_SIDES][CORE_FDC_NB_TRACKS];
extern u8 G_CORE_FDC_TRACK_FORMAT_GAP3_Length;
extern u8 G_CORE_FDC_TRACK_FORMAT_Filler_Byte;
// GPL and filler byte of the FORMAT TRACK that last formatted each track (a Track-Info of its own
// for every reformatted track).
extern u8 G_CORE_FDC_TRACK_FORMAT_GAP3[CORE_FDC_NB_DRIVES][CORE_FDC_NB_SIDES][CORE_FDC_NB_TRACKS];
extern u8 G_CORE_FDC_TRACK_FORMAT_FILLER[CORE_FDC_NB_DRIVES][CORE_FDC_NB_SIDES][CORE_FDC_NB_TRACKS];

// Blank-disc geometry, 8 bytes: kind (1 extended, 0 standard), tracks, sides, sectors, sector-ID
// scheme (0 data, 1 system, 9 the found IDs), one unused byte, sector size (LE).
#pragma pack(push, 1)
struct DSK_Format {
    u8 Type;
    u8 Nb_Track;
    u8 Nb_Side;
    u8 Nb_Sector;
    u8 ID_Scheme;
    u8 Unused;
    u16 Sector_Size;
};
#pragma pack(pop)
static_assert(sizeof(DSK_Format) == 8, "DSK_Format is 8 bytes");
extern const DSK_Format DSK_Disk_Format;

// Both sides of a drive's slots: slots[side][track] is one track; and their plain-byte maps.
typedef u8 (*Disc_Slots)[CORE_FDC_NB_TRACKS][CORE_FDC_TRACK_BYTES];
typedef u8 (*Disc_Plain)[CORE_FDC_NB_TRACKS][CORE_FDC_TRACK_MAP_BYTES];

// A disc as an image loader builds it before any drive takes it: its slots and the values the
// drive gets with them. Loaders read the whole file into one and return a CORE_DISK_* code.
struct Disc_Build {
    Disc_Slots slots;
    u8 tracks;
    u8 sides;
    u32 side_b;   // the drive reads side 1 whatever the head
    u16 mfm;      // revolution lengths; fm 0 leaves the drive's own
    u16 fm;
    Disc_Plain plain;    // cleared by the scratch; a builder sets the bits of the data it lays
    u8 image_tracks;     // tracks the image holds, those beyond the in-memory disc's included
};

// The loaders' one scratch disc (its slots are shared: one build at a time), its maps cleared.
Disc_Build Core_Disk_Scratch();
// The drive takes a built disc: its slots and revolution, track and side counts. The image copy,
// name and flags are the caller's.
void Core_Disk_Install(u8 drive, const Disc_Build& disc);

// Empties a drive: counts 0, image copy freed, light 1, slots zeroed, track flags cleared.
void Core_Disk_Empty_Drive(u8 drive);
// The drive's tracks were replaced by raw bytes (a machine-state restore): the map of data bytes
// is rebuilt from the tracks (DSK_FILE::Plain_Map_Of_Track); a reformatted track's filler is read
// back from its sectors (the value of most of those holding one value only), its GPL is the last
// FORMAT's. A restore that carries them puts its own back after (Core_Disk_Load_Track_Details).
void Core_Disk_Tracks_Restored(u8 drive);
// What a drive's raw tracks do not hold: the map of data bytes of every track, then the GPL and
// the filler byte of each track's last FORMAT ([side][track] each), CORE_DISK_TRACK_DETAILS bytes.
#define CORE_DISK_TRACK_DETAILS \
    (CORE_FDC_NB_SIDES * CORE_FDC_NB_TRACKS * (CORE_FDC_TRACK_MAP_BYTES + 2))  // 128,640
void Core_Disk_Save_Track_Details(u8 drive, u8* out);
void Core_Disk_Load_Track_Details(u8 drive, const u8* in);
// Track details describe the drive's tracks: every byte their map holds as data where the map
// rebuilt from the tracks finds an address mark the reader takes as one (MFM A1, FM FC FE FB F8)
// lies inside a data field the map gives (bytes written as data that look like a mark). The map
// of another disc, or a damaged one, hides marks of the tracks and does not fit.
bool Core_Disk_Track_Details_Fit(u8 drive, const u8* in);
// Clears the written and formatted flags of every track of a drive.
void Core_Disk_Clear_Track_Flags(u8 drive);
// Image name of a drive from a request's UTF-16 name.
void Core_Disk_Set_Name(u8 drive, const char16_t* name);
