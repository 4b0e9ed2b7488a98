// AMSDOS file system of a DSK image in memory: format, catalogue, file headers, listings.
#include "disc/Core_Disk_Extract_Data.h"

#include <cstdio>
#include <cstring>

#include "machine/Core_Fonction.h"

namespace {

const u32 kDirSector = 512;
const u32 kEntry = 32;

// The located block of a track and side, or null; `length` gets its length.
const u8* Block_At(const u8* tracks, DSK_TRACK_POS table[2][80], u32 side, u32 track, u32& length) {
    length = 0;
    if (tracks == nullptr || table == nullptr || side >= 2 || track >= 80) return nullptr;
    length = table[side][track].Length;
    // Length 0, an unformatted track, is refused here too, so callers need only test for null.
    if (length < 0x18) return nullptr;
    // Offsets count from byte 256 of the image, which is where tracks points.
    return tracks + table[side][track].Offset;
}

// `need` bytes of the data of sector `id` inside a block, or null.
const u8* Sector_Data(const u8* block, u32 length, u8 type, u8 id, u32 need) {
    if (block == nullptr) return nullptr;
    DSK_TrackInfoBlock b;
    DSK.Extract_Info_Track_DSK(block, length, type, b);
    const int k = DSK.Recherche_Secteur_DSK(b, id);
    if (k < 0) return nullptr;
    const u32 at = b.Sector[k].Offset;
    // The offset is tested first so that the unsigned subtraction cannot wrap. In a block of 4864
    // bytes, a sector at 4608 has 256 bytes left, so a request for 512 gives null.
    return (at <= length && length - at >= need) ? block + at : nullptr;
}

u8 Base_Id(int format) { return format == 1 ? 0x41 : 0xC1; }

std::wstring Hex(u32 v, int digits) {
    wchar_t buf[16];
    // The width is a minimum: a value with more digits is printed whole, and the eight digits of a
    // u32 fit the buffer.
    std::swprintf(buf, 16, L"%0*X", digits, v);
    return buf;
}

std::wstring Text(const char* s, u32 n) {
    std::wstring w;
    // The cast to u8 comes first because char may be signed, and bytes from 0x80 up would then
    // widen to negative values.
    for (u32 i = 0; i < n; i++) w += (wchar_t)(u8)s[i];
    return w;
}

}  // namespace

namespace Core {

int DSK_FILE::Capacite_DSK(const DSK_Info& info) {
    const u32 blocks = (u32)info.Nb_Track * info.Nb_Side;
    long total = 0;
    if (info.Type == 1) {
        // Table entries are in units of 256 bytes, and each block gives up 256 bytes to its
        // Track-Info. A zero entry is an unformatted track and adds nothing.
        for (u32 i = 0; i < blocks && i < DSK_SIZE_TABLE; i++)
            if (info.Track_Size_Table[i]) total += (long)info.Track_Size_Table[i] * 256 - 256;
    } else if (info.Track_Size > 256) {
        total = (long)blocks * (info.Track_Size - 256);
    }
    // The 2048 bytes are the four directory sectors of 512. For 40 single-sided tracks of 4864
    // bytes, 40 x 4608 - 2048 gives 182272.
    return (int)(total - 2048);
}

int DSK_FILE::Format_File_DSK(const u8* tracks, DSK_TRACK_POS table[2][80], u8 image_type) {
    u32 length;
    const u8* block = Block_At(tracks, table, 0, 0, length);
    DSK_TrackInfoBlock b;
    if (block != nullptr) Extract_Info_Track_DSK(block, length, image_type, b);
    // The block is parsed only when it exists, so the null test must stay ahead of the read of
    // Nb_Entry.
    if (block == nullptr || b.Nb_Entry == 0) {
        Fct.Ecrire_Console(L">> Lire_Catalogue_DSK >> ERREUR PISTE NON ALLOUEE EN MEMOIRE", 1);
        return 9;
    }
    // The sector listed first in the Track-Info of track 0, side 0 decides alone; the rest of the
    // disc is not looked at.
    switch (b.Sector[0].R) {
    case 0x41: return 1;
    case 0xC1: return 0;
    case 0x00: return 2;
    default: return 9;
    }
}

int DSK_FILE::Recherche_Secteur_DSK(const DSK_TrackInfoBlock& block, u8 id) {
    // When an ID occurs twice on a track, the first one listed is found.
    for (u32 k = 0; k < block.Nb_Entry; k++)
        if (block.Sector[k].R == id) return (int)k;
    return -1;
}

int DSK_FILE::Convertir_Bloc_DSK(u8 format, u16 block, PHYSICAL_ADRESS& out) {
    // A block is two 512-byte sectors and a track has nine, so the quotient is the track and the
    // remainder the sector. Data block 5 starts at sector 10, which is track 1, ID 0xC2. Block 4
    // starts on the last sector of track 0, so its second half lies on track 1.
    const u32 q = 2u * block / 9, r = 2u * block % 9;
    out = {0, 0, 0};
    if (format == 0) out = {0, (u8)q, (u8)(0xC1 + r)};
    else if (format == 1) out = {0, (u8)(q + 2), (u8)(0x41 + r)};
    return out.Sector;
}

std::wstring DSK_FILE::Recuperation_Nom_Fichier(const u8* entry) {
    std::wstring name;
    if (entry == nullptr) return name;
    for (u32 i = 1; i <= 11; i++) {
        u8 c = entry[i];
        // Bit 7 of these two extension characters holds the read-only and system attributes, not
        // part of the letter. The name and extension run together with no dot, padding included.
        if (i == 9 || i == 10) c &= 0x7F;
        name += (wchar_t)c;
    }
    return name;
}

int DSK_FILE::Entrees_Disponibles_DSK(u8* tracks, DSK_TRACK_POS table[2][80], u8** entries, u8 image_type) {
    const int format = Format_File_DSK(tracks, table, image_type);
    // The array must have room for 64 addresses, four sectors of 16 entries. The count alone tells
    // how many were set.
    if ((format != 0 && format != 1) || entries == nullptr) return 0;
    PHYSICAL_ADRESS dir;
    Convertir_Bloc_DSK((u8)format, 0, dir);
    u32 length;
    const u8* block = Block_At(tracks, table, dir.Side, dir.Track, length);
    int count = 0;
    for (u8 i = 0; i < 4; i++) {
        const u8* data = Sector_Data(block, length, image_type, (u8)(Base_Id(format) + i), kDirSector);
        // An unreadable sector is passed over here, whereas Lire_Catalogue_DSK gives up on it.
        if (data == nullptr) continue;
        // The address is rebuilt from the caller's writable pointer, because the sector lookup
        // returns a const one.
        for (u32 e = 0; e < kDirSector / kEntry; e++)
            if (data[e * kEntry] == 0xE5) entries[count++] = tracks + (data - tracks) + e * kEntry;
    }
    return count;
}

bool DSK_FILE::Lire_Catalogue_DSK(const u8* tracks, DSK_CATALOGUE& cat, DSK_TRACK_POS table[2][80], int image_type) {
    const u8 type = image_type == 0 ? 0 : 1;
    const int format = Format_File_DSK(tracks, table, type);
    if (format == 9) {
        Fct.Ecrire_Console(L">> Disk_Extract_Data >> FORMAT CATALOGUE INCONNU", 1);
        return false;
    }
    if (format == 2) {
        Fct.Ecrire_Console(L">> Disk_Extract_Data >> FORMAT CATALOGUE IBM NON GERE", 1);
        return false;
    }
    // Cleared only once the format is accepted, so a refused disc leaves the caller's catalogue as
    // it was. Later failures return false with it partly filled. The counters below are added to
    // and rely on starting at zero.
    std::memset(&cat, 0, sizeof cat);
    cat.Format = (u8)format;
    // The directory is AMSDOS block 0 and 1: track 0 of a data disc, track 2 of a system disc.
    PHYSICAL_ADRESS dir;
    Convertir_Bloc_DSK((u8)format, 0, dir);
    u32 length;
    // Blocks 0 and 1 are the first four sectors of a single track, so one block lookup serves the
    // whole directory.
    const u8* block = Block_At(tracks, table, dir.Side, dir.Track, length);
    for (u8 i = 0; i < 4; i++) {
        const u8* data = Sector_Data(block, length, type, (u8)(Base_Id(format) + i), kDirSector);
        if (data == nullptr) {
            Fct.Ecrire_Console(L">> Lire_Catalogue_DSK >> ERREUR LECTURE CATALOGUE", 1);
            return false;
        }
        for (u32 e = 0; e < kDirSector / kEntry; e++) {
            const u8* entry = data + e * kEntry;
            if (entry[0] > 15) continue;  // free (0xE5) or not a file
            const u32 extent = entry[12];
            // The extent number indexes Blocks: 31 fills places 496 to 511, the last of the 512,
            // and 32 would write past the end.
            if (extent >= DSK_CAT_MAX_EXTENTS) {
                Fct.Ecrire_Console(L">> Lire_Catalogue_DSK >> Fichier trop long > 512 Ko", 1);
                return false;
            }
            char name[8], ext[3];
            std::memcpy(name, entry + 1, 8);
            // Attribute bits are removed before the comparison, so extents of a file match even
            // when their flags differ. The user number is part of the match, so equal names under
            // two users stay two files.
            for (u32 k = 0; k < 3; k++) ext[k] = (char)(entry[9 + k] & 0x7F);
            // Extents of a file come in any order.
            DSK_CATALOGUE_FILE* f = nullptr;
            for (u32 k = 0; k < cat.Nb_Files && f == nullptr; k++) {
                DSK_CATALOGUE_FILE& c = cat.File[k];
                if (c.User == entry[0] && std::memcmp(c.Name, name, 8) == 0 && std::memcmp(c.Ext, ext, 3) == 0) f = &c;
            }
            if (f == nullptr) {
                // The directory has 4 x 16 = 64 entries and File holds 64, so the table suffices
                // even if each entry is a file of its own.
                if (cat.Nb_Files >= DSK_CAT_MAX_FILES) return false;
                f = &cat.File[cat.Nb_Files++];
                f->User = entry[0];
                std::memcpy(f->Name, name, 8);
                std::memcpy(f->Ext, ext, 3);
                // Attributes are taken from the first entry met for the file; later extents do not
                // change them.
                f->Attributes = (u8)(((entry[9] & 0x80) ? 1 : 0) | ((entry[10] & 0x80) ? 2 : 0));
            }
            // Each entry gives the records of its own extent, so a file with 128 in one and 20 in
            // the next totals 148, or 18944 bytes.
            f->Records = (u16)(f->Records + entry[15]);
            for (u32 k = 0; k < 16; k++) {
                f->Blocks[16 * extent + k] = entry[16 + k];
                // Block 0 belongs to the directory, so a zero here is an unused place and is not
                // counted.
                if (entry[16 + k]) f->Nb_Blocks++;
            }
        }
    }
    return true;
}

DSK_HEADER_FILE DSK_FILE::Lire_Header_File_DSK(const u8* tracks, PHYSICAL_ADRESS address, DSK_TRACK_POS table[2][80],
                                               u8 image_type) {
    DSK_HEADER_FILE h;
    std::memset(&h, 0, sizeof h);
    u32 length;
    const u8* block = Block_At(tracks, table, address.Side, address.Track, length);
    const u8* d = Sector_Data(block, length, image_type, address.Sector, 128);
    // Failure is reported only through Valid, which stays false in the zeroed result; callers must
    // test it before using the fields.
    if (d == nullptr) return h;
    u16 sum = 0;
    // The checksum covers bytes 0 to 66 and is stored low byte first in 67 and 68. A mismatch
    // returns the zeroed header, as for a file that has none.
    for (u32 i = 0; i < 67; i++) sum = (u16)(sum + d[i]);
    if (sum != (u16)(d[67] | (d[68] << 8))) return h;
    h.Valid = true;
    h.Read_Only = (d[9] & 0x80) != 0;
    h.System = (d[10] & 0x80) != 0;
    std::memcpy(h.Name, d + 1, 8);
    for (u32 k = 0; k < 3; k++) h.Ext[k] = (char)(d[9 + k] & 0x7F);
    h.Type = d[18];
    h.Load = (u16)(d[21] | (d[22] << 8));
    h.Length = (u16)(d[24] | (d[25] << 8));
    h.Exec = (u16)(d[26] | (d[27] << 8));
    // Three bytes, low first: 00 40 01 gives 0x14000, more than the 16-bit Length can hold.
    h.Length24 = (u32)(d[64] | (d[65] << 8) | (d[66] << 16));
    h.Checksum = sum;
    std::memcpy(h.Rest, d + 69, sizeof h.Rest);
    return h;
}

void DSK_FILE::Ecriture_Entete_Fichier(const DSK_HEADER_FILE& in, DSK_HEADER_SAVE_FILE& out) {
    u8* d = out.Data;
    // Bytes that no field sets must be zero, as they count in the checksum and are stored with the
    // file.
    std::memset(d, 0, sizeof out.Data);
    std::memcpy(d + 1, in.Name, 8);
    std::memcpy(d + 9, in.Ext, 3);
    d[18] = in.Type;
    d[21] = (u8)in.Load;
    d[22] = (u8)(in.Load >> 8);
    // The length goes in twice, at 24 and at 64, where the reader takes Length24; its third byte
    // stays zero.
    d[24] = d[64] = (u8)in.Length;
    d[25] = d[65] = (u8)(in.Length >> 8);
    d[26] = (u8)in.Exec;
    d[27] = (u8)(in.Exec >> 8);
    u16 sum = 0;
    // The sum must follow every write to bytes 0 to 66. It is computed afresh, so the Checksum of
    // the input is not used.
    for (u32 i = 0; i < 67; i++) sum = (u16)(sum + d[i]);
    d[67] = (u8)sum;
    d[68] = (u8)(sum >> 8);
    std::memcpy(d + 69, in.Rest, sizeof in.Rest);
}

void DSK_FILE::Info_Cat_Files_from_DSK(const Data_File_DSK* files, std::wstring& out, int header) {
    out.clear();
    // Lines are counted first because the heading gives the total before the list. A null list
    // counts as empty.
    u32 lines = 0;
    while (files != nullptr && lines < DSK_LISTING_LINES && files[lines].Used) lines++;
    if (header == 1)
        out += L" ---------- Catalogue fichiers ----------\r\n ----------------------------------------\r\n\r\n" +
               std::to_wstring(lines) + L" fichier(s). \r\n\r\n";
    for (u32 i = 0; i < lines; i++) {
        // The break goes before each line but the first, so the text does not end with one.
        if (i) out += L"\r\n";
        out += Text(files[i].Name, 8) + L"." + Text(files[i].Ext, 3);
        if (header == 1) out += L"   :   " + std::to_wstring(files[i].Size) + L" octets.";
    }
}

void DSK_FILE::Analyse_Track_DSK(u8 index, const DSK_TrackInfoBlock& block, DSK_TRACK_POS table[2][80],
                                 std::wstring& out) {
    out.clear();
    // 255 asks for the track summary; any other value is a sector index, and one past the last
    // entry gives an empty text.
    if (index == 255) {
        // Side and track come from the parsed block, so they are checked before they index the
        // table; out of range, the length shows as 0.
        const u32 length = (table != nullptr && block.Side < 2 && block.Track < 80) ? table[block.Side][block.Track].Length : 0;
        out += L" -- Informations piste : " + std::to_wstring(block.Track) + L" - Face : " + std::to_wstring(block.Side) +
               L"  --\r\n ---------------------------------------------\r\n";
        out += L" Longueur piste     : " + std::to_wstring(length) + L" octets (#" + Hex(length, 4) + L") \r\n\r\n";
        out += L" Nombre de secteurs : " + std::to_wstring(block.Nb_Sector) + L"\r\n";
        out += L" Taille des secteurs: " + std::to_wstring(DSK_Sector_Size(block.N)) + L" octets \r\n";
        out += L" Taille du GAP #3   : " + std::to_wstring(block.GAP3) + L"\r\n";
        return;
    }
    if (index >= block.Nb_Entry) return;
    const DSK_SectorInfo& s = block.Sector[index];
    out += L" Secteur ID        : #" + Hex(s.R, 2) + L"\r\n";
    out += L" Piste             : " + std::to_wstring(s.C) + L"\r\n";
    out += L" Face              : " + std::to_wstring(s.H) + L"\r\n";
    out += L" Taille            : " + std::to_wstring(DSK_Sector_Size(s.N)) + L" octets (#" + Hex(s.N, 2) + L") \r\n";
    out += L" FDC Status Reg. 1 : #" + Hex(s.ST1, 2) + L"\r\n";
    out += L" FDC Status Reg. 2 : #" + Hex(s.ST2, 2) + L"\r\n";
    out += L" Taille Données    : " + std::to_wstring(s.Data_Length) + L"\r\n -------\r\n";
}

int DSK_FILE::Cherche_Track_DSK(const u8* image, u32 length, u8 track, u8 side, u32& offset, u32& blockLength) {
    offset = 0;
    blockLength = 0;
    DSK_Info info;
    // One static table serves all calls, so two searches must not overlap.
    static DSK_TRACK_POS table[2][80];
    if (image != nullptr && Scan_Track_DSK(image, length, info, table) == CORE_DISK_LOADED) {
        for (u32 t = 0; t < info.Nb_Track; t++)
            for (u32 s = 0; s < info.Nb_Side; s++) {
                const DSK_TRACK_POS& p = table[s][t];
                const u8* block = image + 256 + p.Offset;
                // The match is on the numbers written in the Track-Info itself, not on the place
                // in the table, and the first match wins. The length is tested first, as an
                // unformatted track has no block to read.
                if (p.Length != 0 && block[0x10] == track && block[0x11] == side) {
                    // The result counts from the start of the image, so a table offset of 4864 is
                    // returned as 5120.
                    offset = 256 + p.Offset;
                    blockLength = p.Length;
                    return 1;
                }
            }
    }
    Fct.Ecrire_Console(L"Piste n°" + std::to_wstring(track) + L" - Side n° " + std::to_wstring(side) + L" non trouvée\r\n", 0);
    return 0;
}

}  // namespace Core
