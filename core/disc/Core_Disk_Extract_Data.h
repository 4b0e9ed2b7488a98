// DSK images: the track scan, the Track-Info parsers and the AMSDOS catalogue tools.
#pragma once

#include <string>

#include "Core_Quorvale_DLL.h"
#include "disc/Core_Format_File.h"

#define DSK_CAT_MAX_FILES 64
#define DSK_CAT_MAX_EXTENTS 32                       // 16 KiB each with 1 KiB blocks
#define DSK_CAT_MAX_BLOCKS (16 * DSK_CAT_MAX_EXTENTS)
#define DSK_LISTING_LINES 400

// One file of an AMSDOS directory, its extents gathered.
struct DSK_CATALOGUE_FILE {
    u8 User;
    char Name[8];
    char Ext[3];           // attribute bits cleared
    u8 Attributes;         // bit 0 read-only, bit 1 system
    u16 Records;           // 128-byte records of all extents
    u16 Nb_Blocks;         // block numbers in use
    u16 Blocks[DSK_CAT_MAX_BLOCKS];  // 16 per extent, at 16 x extent number
};

struct DSK_CATALOGUE {
    u8 Format;             // 0 data, 1 system
    u16 Nb_Files;
    DSK_CATALOGUE_FILE File[DSK_CAT_MAX_FILES];
};

// First sector of an AMSDOS block.
struct PHYSICAL_ADRESS {
    u8 Side;
    u8 Track;
    u8 Sector;
};

// An AMSDOS file header as read from a disc.
struct DSK_HEADER_FILE {
    bool Valid;
    bool Read_Only;
    bool System;
    char Name[8];
    char Ext[3];
    u8 Type;
    u16 Load;
    u16 Length;
    u16 Exec;
    u32 Length24;
    u16 Checksum;
    u8 Rest[59];           // header bytes 69 to 127
};

// The 128 bytes of an AMSDOS header as stored in front of a file.
struct DSK_HEADER_SAVE_FILE {
    u8 Data[128];
};

// One line of a catalogue listing; Used = 0 ends the list.
struct Data_File_DSK {
    u8 Used;
    char Name[8];
    char Ext[3];
    u32 Size;
};

namespace Core {

class DSK_FILE {
public:
    // Locates the Track-Info blocks of an image where its header and track-size table put them
    // (Length 0: an unformatted track, no block); the track count is cut to the 80 the in-memory
    // disc holds. A CORE_DISK_* code: DAMAGED for an image shorter than its table says or a block
    // that does not begin with its Track-Info.
    int Scan_Track_DSK(const u8* data, u32 length, DSK_Info& info, DSK_TRACK_POS table[2][80]);
    // Parses a Track-Info block of which `available` bytes are in the image.
    int Extract_Info_Track_DSK(const u8* trackInfo, u32 available, u8 image_type, DSK_TrackInfoBlock& block);
    // Reads the ID fields of an in-memory track (searched up to the revolution length) into a block:
    // per sector C H R N and the offset of its data in the slot (0: no data mark of its own before
    // the next ID field; a deleted mark gives ST1 0x80, ST2 0x40). At most 40 are kept; Nb_Sector
    // counts every ID field found (up to 255). Marks whose sync bytes the slot's plain-byte map
    // (when given) holds as data are not marks, and an ID sequence inside a data field passed
    // whole with its CRC right is data. 0 for a null slot.
    int Extract_Info_Track_Disk(const u8* slot, DSK_TrackInfoBlock& block, u16 revolution = CORE_TRACK_MFM_STANDARD,
                                bool fm = false, const u8* plain = nullptr);
    // The plain-byte map of an in-memory track whose clocks are not known (raw bytes restored),
    // rebuilt as the builders lay it: the marks that Extract_Info_Track_Disk finds from the index
    // on (MFM, or FM on a track with no MFM ID field), index mark and data marks included, are
    // marks; every other byte of the slot is data.
    void Plain_Map_Of_Track(const u8* slot, u16 mfm_revolution, u16 fm_revolution, u8* plain);

    // ---- AMSDOS catalogue of an image: `tracks` points at byte 256 of the image and `table` is
    // its scan; every track is taken to be laid out like the first. Nothing is read outside the
    // located blocks. image_type: 0 standard, 1 extended.
    int Capacite_DSK(const DSK_Info& info);
    // 0 data, 1 system, 2 IBM, 9 unknown or no first track.
    int Format_File_DSK(const u8* tracks, DSK_TRACK_POS table[2][80], u8 image_type = 1);
    int Recherche_Secteur_DSK(const DSK_TrackInfoBlock& block, u8 id);
    int Convertir_Bloc_DSK(u8 format, u16 block, PHYSICAL_ADRESS& out);
    std::wstring Recuperation_Nom_Fichier(const u8* entry);
    // Free directory entries (first byte 0xE5), at most 64 addresses into the image.
    int Entrees_Disponibles_DSK(u8* tracks, DSK_TRACK_POS table[2][80], u8** entries, u8 image_type = 1);
    bool Lire_Catalogue_DSK(const u8* tracks, DSK_CATALOGUE& cat, DSK_TRACK_POS table[2][80], int image_type = 1);
    DSK_HEADER_FILE Lire_Header_File_DSK(const u8* tracks, PHYSICAL_ADRESS address, DSK_TRACK_POS table[2][80],
                                         u8 image_type = 1);
    void Ecriture_Entete_Fichier(const DSK_HEADER_FILE& in, DSK_HEADER_SAVE_FILE& out);
    void Info_Cat_Files_from_DSK(const Data_File_DSK* files, std::wstring& out, int header);
    void Analyse_Track_DSK(u8 index, const DSK_TrackInfoBlock& block, DSK_TRACK_POS table[2][80], std::wstring& out);
    // The block (offset from the start of the image) whose Track-Info numbers the track and side.
    int Cherche_Track_DSK(const u8* image, u32 length, u8 track, u8 side, u32& offset, u32& blockLength);
};

}  // namespace Core

extern Core::DSK_FILE DSK;
