// Media formats: disc images, snapshots, cartridges, AMSDOS headers, tape formats.
#pragma once

#include <string>

#include "Core_Quorvale_DLL.h"
#include "disc/Core_Disk_Globals.h"

#define DSK_MAX_SECTORS 40
#define DSK_SIZE_TABLE 204  // the bytes from 0x34 to the end of the Disk-Info block

// Parsed Disk-Info block of a DSK image.
struct DSK_Info {
    u8 Type;          // 0 standard, 1 extended, 255 not a DSK image
    u8 Nb_Track;
    u8 Nb_Side;
    u16 Track_Size;   // standard images; 0 for extended
    u8 Track_Size_Table[DSK_SIZE_TABLE];  // extended: size / 256 per track and side
    u8 Tracks_In_File;  // the last track that has a block, plus one (those beyond 80 included)
};

struct DSK_SectorInfo {
    u32 Offset;       // data offset from the start of the Track-Info block
    u8 C, H, R, N;
    u8 ST1, ST2;
    u16 Data_Length;  // stored length as in the file (0 stays 0)
};

// Parsed Track-Info block.
struct DSK_TrackInfoBlock {
    u8 Track;
    u8 Side;
    u8 N;
    u8 Nb_Sector;     // as in the file; entries beyond Nb_Entry are not present
    u8 GAP3;
    u8 Data_Rate;
    u8 Recording_Mode;  // 1 FM, else MFM
    u8 Nb_Entry;        // sector entries actually read (at most 40, bounded by the file)
    DSK_SectorInfo Sector[DSK_MAX_SECTORS];
};

// One located Track-Info block: offset counted from byte 256 of the image, and length.
struct DSK_TRACK_POS {
    u32 Offset;
    u16 Length;
};

struct WavHeader;
struct TZXHeader;

// Parsed AMSDOS file header (the first 128 bytes of an AMSDOS file).
struct HEADER_FILE_AMSDOS {
    char Nom[16];          // bytes 1-16, each 0 byte shown as a space; not terminated
    u8 Bloc;
    u8 Dernier_Bloc;
    u8 Type;               // 2 = binary
    u16 Longueur;
    u16 Adresse_Chargement;
    u8 Premier_Bloc;
    u16 Longueur_Logique;
    u16 Adresse_Execution;
    u16 Checksum;          // the stored word, bytes swapped
};

namespace Core {

class FORMAT_FILE_CORE {
public:
    ~FORMAT_FILE_CORE();
    // ---- Snapshots and the machine-state blob (media/) ----
    // SNA header: signature and version 1-3, at least the 256-byte header. kind: 1 when the
    // chunks (walked from the end of the memory dump) hold the emulator's complete state.
    int Verifie_Entete_Fichier_SNA(const u8* data, u32 length, u8& kind);
    // Run-length coded memory chunk into a 64 KiB bank: bytes produced, 0 past 65,536 or when
    // the last run is cut short.
    u32 Decompresse_Data_SNA(const u8* source, u32 count, u8* destination);
    // Whole file checked first; nothing changes (no reset either) when it is refused. 1 or 0.
    int Traitement_Fichier_SNA(const u8* data, u32 length, bool reset);
    // The same check alone: CORE_SNA_LOADS with the model, CRTC type and cartridge banks the
    // file leaves, or why it is refused (with the pair named for a pair refused).
    u8 Machine_Fichier_SNA(const u8* data, u32 length, u8& modele, u8& type, u8& cartouche);
    // Snapshot of the running machine, its length computed first: the length alone for a null
    // destination, 0 (nothing written) when the capacity is short or the length beyond 4 GiB.
    u32 Ecriture_Fichier_SNA(u8* destination, u32 capacity);
    // Blob: export (its length; 0, the buffer zeroed, when it does not fit; the length alone
    // for a null buffer) and import (bytes consumed, 0 with nothing changed).
    u32 Lecture_Data_Interne(u8* destination, u32 capacite, bool media);
    u32 Ecriture_Data_Interne(const u8* source, u32 length, bool media);

    // DSK header check; reads at most the first 80 bytes and never past the length.
    int Extract_Entete_Fichier_DSK(const u8* data, u32 length, DSK_Info& info);
    // Reads a whole DSK or extended DSK image into a disc; a CORE_DISK_* code.
    int Convertir_DSK_to_Disk(const u8* data, u32 length, Disc_Build& disc);
    // Builds one track into `out` (a slot of 6,410 bytes; only the revolution's bytes are written)
    // and, unless null, its plain-byte map (every byte of the revolution but the marks' is data);
    // `available` bytes of the image follow trackInfo. 0 failure, 1 built in 6,250 bytes (FM
    // 3,125), 2 built with the 6,300-byte layout, 3 built whole in the 6,410 bytes of the slot (a
    // track longer than 6,300 bytes even without gaps). With `trace`, the layout and the built
    // track go to the console.
    int Write_Track_Disk(const u8* trackInfo, u32 available, u8 track, const DSK_TrackInfoBlock& block,
                         const DSK_Info& info, u8* out, u8* plain = nullptr, bool trace = false);
    // Estimated MFM track length for GAP 3 and preamble; 1 when below 6,250.
    int Verifie_Track(const u8* trackInfo, u32 available, const DSK_Info& info, const DSK_TrackInfoBlock& block,
                      u8 gap3, u16 start, u32& length);
    // First run of bytes that differ between the first two copies of a sector of size 128 << N.
    int Localise_WEAK_SECTOR(const u8* data, u8 N, u16& start, u16& count);

    // CPR cartridges: the RIFF form test, and the load of a whole validated file into the
    // cartridge banks (the current cartridge stays when the file is refused).
    int Verifie_Entete_Fichier_CPR(const u8* data, u32 length);
    int Traitement_Fichier_CPR(const u8* data, u32 length, u16 mode);
    // AMSDOS header: filled when the buffer holds 128 bytes; 1 for a right checksum and type 2.
    int Extract_Entete_Fichier_BIN(const u8* data, u32 length, HEADER_FILE_AMSDOS& header);

    // Disk-Info block (256 bytes); size = the track size, Track-Info included, divided by 256.
    void Initialise_DSK(u8* out, u8 type, u8 tracks, u8 sides, u8 size);
    // Track-Info block (256 bytes) of a formatted track; ID scheme 0 data, 1 system, 9 the found IDs.
    void Initialise_Track_DSK(u8* out, u8 type, u8 idScheme, u8 track, u8 side, u8 count, u8 N, u8 gap3,
                              u8 filler);
    // Formatted blank extended DSK in the drive, every track flagged written; 1 or 0.
    int Creation_Blank_DSK(Core_Disk_Init request, DSK_Format format);
    // Stores the drive's changed tracks in its DSK image `image` (read within the drive's loaded
    // length). A changed track that its block cannot hold makes the image an extended one with new
    // blocks; that needs `image` to be the drive's own copy, which is then replaced. 0 when
    // `image` is not the drive's DSK image or a track cannot be described: nothing is changed.
    int Copie_DATA_Disk_to_DSK(u8* image, u8 drive);
    // Replaces the drive's image by an extended DSK image of its whole in-memory disc (a block for
    // every track that holds an ID field, the others unformatted) and clears its track flags; 1,
    // or 0 with nothing changed (no image, a track no block can describe, no memory).
    int Convertir_Disk_to_DSK(u8 drive);

    // Tape formats (tape/): WAV header and samples, WAV and blank tape images, CDT/TZX to WAV.
    // The image builders check the whole file and build the deck's 8-bit WAV image in a new
    // buffer (pool CORE_TAPE_POOL_IMAGE), given back with its length; 0 (nothing allocated) when
    // they refuse it. Neither touches the deck nor the tape in it.
    int Extract_Entete_Fichier_Son(const u8* image, u32 length, WavHeader& header, u32& offset, u32& count);
    void Initialise_WAV(u8* out, u32 data_length, u32 rate, u16 bits, u16 channels);
    int Preparer_Image_WAV(const u8* data, u32 length, u8*& image, u32& image_length);
    // An empty WAV (header, then every sample 0) laid out in `buffer`.
    int Creation_Blank_Tape(u8* buffer, u32 length);
    int Extract_Entete_Fichier_CDT(const u8* image, u32 length, TZXHeader& header);
    void Initialise_CDT(u8* out);
    int Convertir_CDT_TO_WAV_EXPRESS(const u8* cdt, u32 length, u8*& image, u32& image_length);
};

}  // namespace Core

extern Core::FORMAT_FILE_CORE File;

// Sector IDs of the blank formats, in the order laid out on a track; the found IDs and size codes
// of a track being rebuilt (ID scheme 9).
extern const u8 CORE_BSECTOR_ID_DATA[DSK_MAX_SECTORS];
extern const u8 CORE_BSECTOR_ID_STD[DSK_MAX_SECTORS];
extern u8 CORE_BSECTOR_ID_UNKNOW[DSK_MAX_SECTORS];
extern u8 CORE_BSECTOR_LENGTH_UNKNOW[DSK_MAX_SECTORS];

// Debug dump of a track: "\r\n------ DISK IMAGE TRACK <track>------- \r\n", then the n bytes 16 a
// line, each line "\r\n" + its position in 4 hexadecimal digits + " : " + every byte in 2 digits
// and a blank; appended to text, which goes to the console (type 0) whenever it passes 999
// characters.
void Core_Disk_Trace_Track(std::wstring& text, u8 track, const u8* bytes, u32 n);

// Declared size of a sector of size code N (codes above 8 count as 32,768 bytes).
inline u32 DSK_Sector_Size(u8 n) { return n > 8 ? 32768u : 128u << n; }
