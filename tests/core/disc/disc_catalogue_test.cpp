// AMSDOS catalogue tools of the DSK class: capacity, block addresses, the directory of an image
// (compared with what AMSDOS itself lists on a 6128), file headers and listings.
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "disc/Core_Disk_Extract_Data.h"
#include "helpers/cpc6128_machine.h"
#include "helpers/disc_dsk_writer.h"

namespace {

using cpc6128::Read_File;
using cpc6128::Testdata;

// An image with its scan, as the catalogue tools take it.
struct Scanned {
    std::vector<u8> image;
    DSK_Info info;
    DSK_TRACK_POS table[2][80];
    bool ok;
    explicit Scanned(std::vector<u8> v) : image(std::move(v)) {
        ok = DSK.Scan_Track_DSK(image.data(), (u32)image.size(), info, table) == 1;
    }
    u8* tracks() { return image.data() + 256; }
};

// A directory entry: user, name (8), extension (3), extent, records, blocks.
std::vector<u8> Entry(u8 user, const char* name11, u8 extent, u8 records, std::vector<u8> blocks) {
    std::vector<u8> e(32, 0);
    e[0] = user;
    std::memcpy(e.data() + 1, name11, 11);
    e[12] = extent;
    e[15] = records;
    for (size_t i = 0; i < blocks.size() && i < 16; i++) e[16 + i] = blocks[i];
    return e;
}

// A 40-track data disc whose directory holds the given entries (the others free).
std::vector<u8> Data_Disc(const std::vector<std::vector<u8>>& entries, bool extended = true) {
    std::vector<dsktest::Track> tracks;
    for (u8 t = 0; t < 40; t++) tracks.push_back(dsktest::Data_Track(t));
    std::vector<u8> dir(2048, 0xE5);
    for (size_t i = 0; i < entries.size(); i++) std::memcpy(dir.data() + 32 * i, entries[i].data(), 32);
    for (int k = 0; k < 4; k++) tracks[0].sectors[k].data.assign(dir.begin() + 512 * k, dir.begin() + 512 * (k + 1));
    return dsktest::Build(extended, 40, 1, tracks);
}

// Capacity of a 40-track data disc, and AMSDOS blocks to their first sector.
TEST(DiscCatalogue, CapacityAndBlockAddresses) {
    Scanned standard(dsktest::Standard_40x9());
    ASSERT_TRUE(standard.ok);
    EXPECT_EQ(DSK.Capacite_DSK(standard.info), 182272);
    Scanned extended(Data_Disc({}));
    EXPECT_EQ(DSK.Capacite_DSK(extended.info), 182272);

    struct Case {
        u8 format;
        u16 block;
        PHYSICAL_ADRESS expected;
    } cases[] = {
        {0, 0, {0, 0, 0xC1}}, {0, 4, {0, 0, 0xC9}}, {0, 5, {0, 1, 0xC2}},
        {1, 5, {0, 3, 0x42}}, {1, 0, {0, 2, 0x41}}, {2, 5, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        PHYSICAL_ADRESS a{9, 9, 9};
        EXPECT_EQ(DSK.Convertir_Bloc_DSK(c.format, c.block, a), c.expected.Sector);
        EXPECT_EQ(a.Track, c.expected.Track) << (int)c.format << " " << c.block;
        EXPECT_EQ(a.Sector, c.expected.Sector) << (int)c.format << " " << c.block;
    }
}

// Files of several extents, whatever their order in the directory, files over 64 KiB, names with
// bytes from 0x80, attributes, free entries; a disc without a first track has format 9.
TEST(DiscCatalogue, DirectoryEntries) {
    std::vector<u8> blocks80;
    for (u8 b = 2; b < 82; b++) blocks80.push_back(b);
    auto part = [&](int extent) { return std::vector<u8>(blocks80.begin() + 16 * extent, blocks80.begin() + 16 * extent + 16); };
    const std::vector<std::vector<u8>> entries = {
        Entry(0, "BIG     BIN", 3, 0x80, part(3)),
        Entry(0, "SMALL   BAS", 0, 0x10, {90, 91}),
        Entry(0, "BIG     BIN", 0, 0x80, part(0)),
        Entry(0, "BIG     BIN", 4, 0x80, part(4)),
        Entry(0, "BIG     BIN", 1, 0x80, part(1)),
        Entry(0, "BIG     BIN", 2, 0x80, part(2)),
        Entry(1, "SMALL   BAS", 0, 0x08, {92}),
        Entry(0, "CAF\xC9    \xC2\xC9N", 0, 0x01, {93}),  // read-only and system
    };
    for (bool extended : {true, false}) {
        Scanned s(Data_Disc(entries, extended));
        ASSERT_TRUE(s.ok);
        EXPECT_EQ(DSK.Format_File_DSK(s.tracks(), s.table, extended), 0);
        DSK_CATALOGUE cat;
        ASSERT_TRUE(DSK.Lire_Catalogue_DSK(s.tracks(), cat, s.table, extended));
        ASSERT_EQ(cat.Nb_Files, 4);
        const DSK_CATALOGUE_FILE& big = cat.File[0];
        EXPECT_EQ(std::string(big.Name, 8) + std::string(big.Ext, 3), "BIG     BIN");
        EXPECT_EQ(big.Records, 5 * 0x80);  // 80 KiB
        EXPECT_EQ(big.Nb_Blocks, 80);
        for (int i = 0; i < 80; i++) EXPECT_EQ(big.Blocks[i], blocks80[i]) << i;
        EXPECT_EQ(cat.File[1].User, 0);
        EXPECT_EQ(cat.File[2].User, 1);  // another user's file of the same name
        EXPECT_EQ(cat.File[2].Records, 8);
        EXPECT_EQ(std::string(cat.File[3].Ext, 3), "BIN");
        EXPECT_EQ(cat.File[3].Attributes, 3);
        u8* free_entries[64];
        EXPECT_EQ(DSK.Entrees_Disponibles_DSK(s.tracks(), s.table, free_entries, extended), 64 - 8);
        EXPECT_EQ(free_entries[0][0], 0xE5);
    }
    EXPECT_EQ(DSK.Recuperation_Nom_Fichier(Entry(0, "CAF\xC9    \xC2\xC9N", 0, 0, {}).data()), L"CAF\u00C9    BIN");

    Scanned s(Data_Disc(entries));
    s.table[0][0].Length = 0;  // no first track
    EXPECT_EQ(DSK.Format_File_DSK(s.tracks(), s.table), 9);
    DSK_CATALOGUE cat;
    EXPECT_FALSE(DSK.Lire_Catalogue_DSK(s.tracks(), cat, s.table, 1));
    Scanned odd(Data_Disc({Entry(0, "X       BIN", 40, 1, {2})}));
    EXPECT_FALSE(DSK.Lire_Catalogue_DSK(odd.tracks(), cat, odd.table, 1));  // extent beyond any disc
}

// An AMSDOS header written by the tools reads back from a sector, checksum and all.
TEST(DiscCatalogue, FileHeaderRoundTrip) {
    DSK_HEADER_FILE h;
    std::memset(&h, 0, sizeof h);
    std::memcpy(h.Name, "PROGRAM ", 8);
    std::memcpy(h.Ext, "BIN", 3);
    h.Type = 2;
    h.Load = 0x4000;
    h.Length = 0x1234;
    h.Exec = 0x4010;
    h.Rest[0] = 0x5A;
    DSK_HEADER_SAVE_FILE saved;
    DSK.Ecriture_Entete_Fichier(h, saved);
    EXPECT_EQ(saved.Data[64], 0x34);
    EXPECT_EQ(saved.Data[65], 0x12);
    EXPECT_EQ(saved.Data[66], 0);

    std::vector<dsktest::Track> tracks;
    for (u8 t = 0; t < 3; t++) tracks.push_back(dsktest::Data_Track(t));
    std::memcpy(tracks[2].sectors[4].data.data(), saved.Data, 128);
    Scanned s(dsktest::Build(true, 3, 1, tracks));
    const DSK_HEADER_FILE r = DSK.Lire_Header_File_DSK(s.tracks(), PHYSICAL_ADRESS{0, 2, 0xC5}, s.table);
    ASSERT_TRUE(r.Valid);
    EXPECT_EQ(std::string(r.Name, 8), "PROGRAM ");
    EXPECT_EQ(r.Type, 2);
    EXPECT_EQ(r.Load, 0x4000);
    EXPECT_EQ(r.Length, 0x1234);
    EXPECT_EQ(r.Exec, 0x4010);
    EXPECT_EQ(r.Length24, 0x1234u);
    EXPECT_EQ(r.Rest[0], 0x5A);
    EXPECT_FALSE(DSK.Lire_Header_File_DSK(s.tracks(), PHYSICAL_ADRESS{0, 2, 0xC6}, s.table).Valid);
    EXPECT_FALSE(DSK.Lire_Header_File_DSK(s.tracks(), PHYSICAL_ADRESS{0, 7, 0xC5}, s.table).Valid);  // no such track
}

// Listing text: a full list of 400 lines is listed whole.
TEST(DiscCatalogue, Listing) {
    std::vector<Data_File_DSK> lines(DSK_LISTING_LINES + 1);
    std::memset(lines.data(), 0, sizeof(Data_File_DSK) * lines.size());
    for (u32 i = 0; i < DSK_LISTING_LINES; i++) {
        lines[i].Used = 1;
        std::memcpy(lines[i].Name, "FILE    ", 8);
        std::memcpy(lines[i].Ext, "BAS", 3);
        lines[i].Size = 70000;
    }
    std::wstring text;
    DSK.Info_Cat_Files_from_DSK(lines.data(), text, 1);
    EXPECT_NE(text.find(L"400 fichier(s)."), std::wstring::npos);
    EXPECT_NE(text.find(L"FILE    .BAS   :   70000 octets."), std::wstring::npos);
    lines[2].Used = 0;
    DSK.Info_Cat_Files_from_DSK(lines.data(), text, 0);
    EXPECT_EQ(text, L"FILE    .BAS\r\nFILE    .BAS");
}

// ---- Against AMSDOS ----

class CatalogueAgainstAmsdos : public cpc6128::Machine6128 {};

// The entries a CAT shows: "NAME    .EXT  nK", a star after a read-only one (several a line).
std::set<std::string> Shown(const std::string& screen) {
    std::set<std::string> shown;
    size_t line = 0;
    while (line < screen.size()) {
        const size_t end = std::min(screen.find('\n', line), screen.size());
        const std::string text = screen.substr(line, end - line);
        for (size_t dot = 8; dot + 4 < text.size(); dot++) {
            if (text[dot] != '.' || text[dot - 8] == ' ') continue;
            size_t p = dot + 4, digits = 0;
            const bool read_only = text[p] == '*';
            if (read_only) p++;
            while (p < text.size() && text[p] == ' ') p++;
            while (p + digits < text.size() && std::isdigit((unsigned char)text[p + digits])) digits++;
            if (digits == 0 || p + digits >= text.size() || text[p + digits] != 'K') continue;
            shown.insert(text.substr(dot - 8, 12) + (read_only ? "*" : "") + " " + text.substr(p, digits) + "K");
        }
        line = end + 1;
    }
    return shown;
}

// The catalogue of the discs of the test material (standard and extended, read-only and system
// files, no extension, 42 tracks) equals what AMSDOS CAT prints: the files of user 0 without the
// system attribute, each with its size in KiB.
TEST_F(CatalogueAgainstAmsdos, SameFilesAndSizes) {
    const char* discs[] = {
        "media/cpcrogue/rogue.dsk",
        "media/basicvsc-rpg/basic_dcastles.dsk",
        "media/muckypaws/Slot5Game.dsk",
        "media/muckypaws/JacelockCreator.dsk",
        "diagnostics/amstrad-diagnostics/ROMDump/DSK/ROMDump.dsk",
        "diagnostics/amstrad-diagnostics/issalig-fork-build/AmstradDiag.dsk",
        "floppy/hfe/hxc_v35.dsk",
        "plus/ayt/aytplus01.dsk",
    };
    ASSERT_TRUE(Boot_To_Prompt()) << Screen();
    int compared = 0;
    for (const char* name : discs) {
        Scanned s(Read_File(Testdata(name)));
        if (s.image.empty()) continue;
        ASSERT_TRUE(s.ok) << name;
        ASSERT_TRUE(Insert_Disc(s.image, 0, true)) << name;
        Type_Line("CLS:CAT");
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Run_Until({"K free"}, 400)) << name << "\n" << Screen();
        const std::string screen = Screen();

        DSK_CATALOGUE cat;
        ASSERT_TRUE(DSK.Lire_Catalogue_DSK(s.tracks(), cat, s.table, s.info.Type)) << name;
        std::set<std::string> listed;
        for (u32 i = 0; i < cat.Nb_Files; i++) {
            const DSK_CATALOGUE_FILE& f = cat.File[i];
            if (f.User != 0 || (f.Attributes & 2)) continue;
            listed.insert(std::string(f.Name, 8) + "." + std::string(f.Ext, 3) + ((f.Attributes & 1) ? "*" : "") + " " +
                          std::to_string((f.Records + 7) / 8) + "K");
        }
        EXPECT_EQ(listed, Shown(screen)) << name << "\n" << screen;
        compared++;
    }
    if (compared == 0) GTEST_SKIP() << "no disc image in " << QV_TESTDATA_DIR;
}

}  // namespace
