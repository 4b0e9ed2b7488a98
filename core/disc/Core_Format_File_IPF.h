// IPF disc images: the record container, the bit-cell disc it describes and the conversion
// of cell tracks into the in-memory disc.
#pragma once

#include <vector>

#include "Core_Quorvale_DLL.h"
#include "disc/Core_Disk_Globals.h"

namespace Core {

// Cell values: 0 and 1 as read; a weak cell reads 0; a cell no element wrote reads 1. Bit 2
// marks both as weak.
constexpr u8 IPF_CELL_WEAK = 4;
constexpr u8 IPF_CELL_UNWRITTEN = 0xFF;

constexpr u32 IPF_MAX_HEADS = 2;
constexpr u32 IPF_MAX_CYLINDERS = 84;             // cell model; cylinders 80 and up are not converted
constexpr u32 IPF_MAX_TRACK_CELLS = 1u << 20;     // largest "IMGE" track
constexpr u32 IPF_MAX_CONVERTED_CELLS = 0x3FFFF;  // longer tracks stay empty in the in-memory disc
constexpr u32 IPF_WEAK_TRACK_CELLS = 0x40000;     // a track whose revolutions could not be merged
constexpr u32 IPF_DEFAULT_REVOLUTION_CELLS = 100000;
constexpr u32 IPF_MAX_LIST = 1000;                // records kept per kind, sectors per revolution
constexpr u32 IPF_MAX_MERGED_REVOLUTIONS = 5;
constexpr u32 IPF_INFO_SECTORS = 40;
constexpr u16 IPF_REVOLUTION_BYTES = 6410;        // in-memory revolution of an IPF disc

// Record header: type, length (header included), CRC-32 of the record with its CRC field zeroed.
struct IPF_RecordHeader {
    char Type[4];
    u32 Length;
    u32 Crc;
};

enum IPF_RecordType : int {
    IPF_REC_OTHER = 0,
    IPF_REC_CAPS = 1,
    IPF_REC_DUMP = 2,
    IPF_REC_DATA = 3,
    IPF_REC_TRCK = 4,
    IPF_REC_INFO = 5,
    IPF_REC_IMGE = 6,
    IPF_REC_PACK = 7,
};

// One gap stream: gap length in data bits and the repeated sample.
struct IPF_StreamItem {
    u64 Gap_Bits;
    u32 Sample_Bits;
    u8 Sample;
};

// How an SPS gap of G cells is shared: forward sample, 0x4E filler, backward sample.
struct IPF_GapLayout {
    bool Forward;      // forward part written
    bool Backward;     // backward part written
    u64 Forward_Cells;
    u64 Filler_Cells;
    u64 Backward_Cells;
    bool Backward_Default;  // the backward sample is replaced by the block's gap value
};

// Settles the forward (o) and backward (t) gap lengths, in data bits, against a gap of G cells.
IPF_GapLayout IPF_Settle_SPS_Gap(u64 G, bool forward, u64 o, bool backward, u64 t);

// Cell patterns, first cell in the most significant bit.
constexpr u64 IPF_PATTERN_INDEX = 0x5224522452245552ull;  // C2 C2 C2 (missing clock) FC
constexpr u64 IPF_PATTERN_INDEX_SYNC = 0x522452245224ull;  // C2 C2 C2, 48 cells
constexpr u64 IPF_PATTERN_IDAM = 0x4489448944895554ull;   // A1 A1 A1 (missing clock) FE
constexpr u64 IPF_PATTERN_SYNC = 0x448944894489ull;       // A1 A1 A1, 48 cells
constexpr u64 IPF_PATTERN_SYNC_MARK = 0x44894489448955ull; // A1 A1 A1 and 01010101, the first half of a mark
constexpr u32 IPF_ZERO_RUN = 192;                         // 12 bytes of 00 before a mark

// Data byte from the data cells p+1, p+3, ..., p+15 (bit 0 of each), wrapping at the end of a
// track of n cells.
inline u8 IPF_Byte_At(const u8* cells, u32 n, u64 p) {
    u8 v = 0;
    if (p + 16 <= n) {
        for (u32 k = 0; k < 8; k++) v = (u8)((v << 1) | (cells[p + 1 + 2 * k] & 1));
    } else {
        for (u32 k = 0; k < 8; k++) v = (u8)((v << 1) | (cells[(p + 1 + 2 * k) % n] & 1));
    }
    return v;
}

// First position in [from, to] whose 64 cells, shifted right by `shift` cells, equal `pattern`;
// to + 64 must not pass the track.
bool IPF_Find_Pattern(const u8* cells, u32 from, u32 to, u64 pattern, u32 shift, u32& at);

// Sectors found in one revolution of cells.
class IPF_Track {
public:
    struct Sector {
        u32 Id_Sync;      // start of the zero run before the ID
        u32 Id_Mark;      // first cell of the A1 A1 A1 FE pattern
        u8 C, H, R, N;
        bool Id_Crc_Ok;
        bool Has_Data;
        u32 Data_Sync;    // start of the zero run before the data mark
        u32 Data_Mark;    // first cell of the A1 A1 A1 pattern of the data mark
        u32 Data_End;     // cell after the data CRC
        u32 End;          // end of the sector, bytes that are not gap included
        u32 Flags;        // 0x4000 deleted mark, 0x20 ID CRC wrong, 0x2020 data CRC wrong; length << 16
        bool Data_Crc_Ok;
    };
    std::vector<Sector> Sectors;

    void Clear() { Sectors.clear(); }
    // End of the ID field (inID) or of the data of the sector C H R N that ends at or after `from`.
    bool GetEndIndexOfSector(u8 C, u8 H, u8 R, u8 N, bool inID, u32 from, u32& end) const;
    // Sector whose ID field or data area with a right CRC holds `position`, and where that area ends.
    bool IsBitInACorrectSector(u32 position, u32& end, u32& sector, bool& inID) const;
};

struct IPF_Revolution {
    std::vector<u8> Cells;
    IPF_Track Track;
};

struct IPF_TrackEntry {
    std::vector<IPF_Revolution> Revolutions;  // "TRCK" tracks until they are reduced
    std::vector<u8> Cells;
    u32 Nb_Cells = 0;
    u8 Fill = IPF_CELL_UNWRITTEN;  // value of every cell while no buffer is held
    // Gives the track its buffer of Nb_Cells cells of Fill when it has none.
    void Materialise() {
        if (Cells.size() != Nb_Cells) Cells.assign(Nb_Cells, Fill);
    }
    void Reset(u32 cells, u8 fill) {
        Revolutions.clear();
        std::vector<u8>().swap(Cells);
        Nb_Cells = cells;
        Fill = fill;
    }
};

// The bit-cell disc of the image being read.
class IPF_BIT_Disk {
public:
    std::vector<IPF_TrackEntry> Tracks[IPF_MAX_HEADS];
    u8 Nb_Heads = 1;
    u64 Merge_Budget = 0;  // cell comparisons the merges of one image may still make

    void Clear();
    IPF_TrackEntry* Track(u32 head, u32 cylinder);
    // MFM-encodes the first `cells` cells of `byte` (clock then data cell per bit, most significant
    // bit first) from `position` on, wrapping at the end of the track; the clock of the first bit
    // follows the cell before `position`. Returns the next position.
    u32 AddByteToSpecificTrack(u32 head, u32 cylinder, u32 position, u8 byte, u32 cells);
    // Reduces a "TRCK" track's revolutions to one track of cells.
    void CreateSingleTrackFromMultiRevolutions(u32 head, u32 cylinder);
    // Merges 2 to 5 revolutions into the track's cells; false when they give no track.
    bool CreateTrackFromRevolution(u32 head, u32 cylinder);
    // Sectors of one revolution: IDs, data marks and their CRCs.
    static void GetTrackInfoForRev(const std::vector<u8>& cells, IPF_Track& track);
};

// What the conversion finds in a track of cells.
struct IPF_TrackInfo {
    u32 Decode_Start;
    bool Has_Index;
    u32 Index_Sync;
    u32 Nb_Sectors;
    struct Sector_Info {
        u32 Id_Sync;
        bool Has_Data;
        u32 Data_Sync;
        u8 C, H, R, N;
        bool Has_Weak;
        u32 Weak_Start;
        u32 Weak_End;
    };
    Sector_Info Sector[IPF_INFO_SECTORS];
};

// CRC-16/CCITT of the MFM fields and CRC-32 of the records.
class IPF_CRC {
public:
    u16 Value = 0xFFFF;
    u32 Count = 0;
    void Reset() {
        Value = 0xFFFF;
        Count = 0;
    }
    void AddByteToCrc(u8 byte);
    // CRC-32 of the records (reflected polynomial 0xEDB88320), continued from `crc` (0 to start).
    static u32 Calcul_Crc32(const u8* data, u32 length, u32 crc = 0);
};

class IPF_CAPSFile {
public:
    int Verifie_Image_Disk(const u8* data, u32 length);
    int ReadRecordHeader(const u8* data, IPF_RecordHeader& header, u32 remaining);
    int Analyse_Header(const IPF_RecordHeader& header);
    int Read_IPF_File(const u8* data, u32 length, IPF_BIT_Disk& disk);
    // Reads a whole image into a disc; a CORE_DISK_* code (NOT_THIS_FORMAT without "CAPS" first,
    // DAMAGED for records cut, refused or failing their CRC).
    int Convertir_IPF_to_Disk(const u8* data, u32 length, Disc_Build& disc);
    // Analysis of a track of cells (the ID and data sync runs it finds are made readable).
    int GetTrack_Info(u8* cells, u32 count, IPF_TrackInfo& info);
    // Decodes a track of cells into slots[head][cylinder], and, unless null, which of its bytes
    // are data into plain[head][cylinder] (all but the A1 and C2 sync bytes that miss a clock);
    // 0 for 15 cells or fewer.
    int Write_Track_IPF_To_Disk(u8* cells, u32 count, Disc_Slots slots, u8 cylinder, u8 head,
                                Disc_Plain plain = nullptr);
    // The same for a track of `count` cells that all hold `cell`.
    int Write_Uniform_Track(u32 count, u8 cell, Disc_Slots slots, u8 cylinder, u8 head);
    void Clear();

private:
    struct Data_Item {
        u32 Length, Bit_Size, Crc, Key;
        u32 Offset;  // of the extra data in the image being read
    };
    struct Track_Item {
        u32 Cylinder, Head, Key;
    };
    struct Imge_Item {
        u32 Cylinder, Head, Start_Bit, Track_Bits, Block_Count, Key;
        bool Decoded;
    };

    int DecodeData(const Data_Item& item, const u8* extra, IPF_BIT_Disk& disk);
    int GetStreamGapItem(IPF_StreamItem& item, const u8* stream, u32& position, u32 length);
    int DecompressData(IPF_BIT_Disk& disk, const u8* extra, u32 length, u32 cylinder, u32 head);
    int ExtractTrack(IPF_BIT_Disk& disk, const u8* block, u32 length, u32 cylinder, u32 head);
    void Store_Track(const u8* track, Disc_Slots slots, u8 cylinder, u8 head);

    u32 encoder_type = 0;
    u64 cell_budget = 0;  // cells an image may still have written
    std::vector<Data_Item> List_Data;
    std::vector<Track_Item> List_Tracks;
    std::vector<Imge_Item> List_ImgeItem;
};

}  // namespace Core

extern Core::IPF_CAPSFile File_IPF;
extern Core::IPF_BIT_Disk IPF_Disk;
