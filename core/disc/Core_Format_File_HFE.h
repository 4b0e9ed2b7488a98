// HFE disc images: MFM bit cells of every track, decoded into the in-memory disc and encoded back.
#pragma once

#include "Core_Quorvale_DLL.h"
#include "disc/Core_Disk_Globals.h"

#define HFE_MAX_TRACKS 80
#define HFE_MAX_SIDES 2

// Parsed header of an HFE image (version 1).
struct HFE_HEADER_FILE {
    u8 Revision;
    u8 Nb_Track;
    u8 Nb_Side;
    u8 Track_Encoding;      // 0 or 255: MFM
    u16 Bit_Rate;           // kbit/s
    u16 Rpm;
    u8 Interface_Mode;
    u8 Reserved;
    u16 Track_List_Block;   // in 512-byte blocks
    u8 Write_Allowed;       // 0xFF: writable
    u8 Single_Step;
    u8 Track0_S0_AltEncoding;
    u8 Track0_S0_Encoding;
    u8 Track0_S1_AltEncoding;
    u8 Track0_S1_Encoding;
};

// One track of the track list: first data block and bytes of both sides together.
struct HFE_PICTRACK {
    u16 Block;
    u16 Length;
};

namespace Core {

class FORMAT_FILE_HFE {
public:
    // 1 when "HXCPICFE" starts the data (and the header is filled), else 0.
    int Extract_Entete_Fichier_HFE(const u8* data, u32 length, HFE_HEADER_FILE& header);
    // Header and track list; a CORE_DISK_* code: NOT_THIS_FORMAT without "HXCPICFE", UNSUPPORTED
    // for version 3 or more tracks or sides than the in-memory disc has, DAMAGED for a header,
    // track list or track data cut by the end of the image.
    int Scan_Track_HFE(const u8* data, u32 length, HFE_HEADER_FILE& header, HFE_PICTRACK table[2][80]);
    // Decodes one side of one track (the cell pairs of `length` bytes of track data, both sides)
    // into a slot and, unless null, its plain-byte map (the bytes whose cells are the ordinary
    // ones of their value).
    void Write_Track_HFE_To_Disk(const u8* trackData, u32 length, u8* slot, u8 track, u8 side, u8* plain = nullptr);
    // Reads a whole image into a disc; a CORE_DISK_* code (UNSUPPORTED for an encoding not MFM).
    int Convertir_HFE_to_Disk(const u8* data, u32 length, Disc_Build& disc);
    // Header and track list of a blank image of the format.
    void Initialise_HFE(u8* buffer, DSK_Format format);
    int Creation_Blank_HFE(Core_Disk_Init request, DSK_Format format);
    // Encodes the drive's changed tracks into its HFE image (read within the drive's loaded
    // length); clears the flags of the tracks encoded. 0 when the buffer is not such an image, its
    // encoding is not 0, or a changed track could not be encoded.
    int Copie_DATA_Disk_to_HFE(u8* image, u8 drive);
};

}  // namespace Core

extern Core::FORMAT_FILE_HFE File_HFE;
