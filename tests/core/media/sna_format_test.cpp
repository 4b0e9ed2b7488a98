// SNA snapshots built here from the public description of the format (versions 1 to 3, raw
// dumps, run-length coded memory chunks, the Plus chunk), read by the core; and the core's own
// snapshots walked by a reader written here. No ROMs needed: the machine is only loaded, never
// run.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "machine/Core_Globals.h"
#include "video/Core_GateArray.h"

namespace {

using Bytes = std::vector<u8>;

void Put16(Bytes& b, size_t at, u32 v) {
    b[at] = (u8)v;
    b[at + 1] = (u8)(v >> 8);
}
void Put32(Bytes& b, size_t at, u32 v) {
    for (int i = 0; i < 4; i++) b[at + i] = (u8)(v >> (8 * i));
}
u32 Get32(const Bytes& b, size_t at) {
    return (u32)b[at] | (u32)b[at + 1] << 8 | (u32)b[at + 2] << 16 | (u32)b[at + 3] << 24;
}

// A snapshot as another program writes one: header with registers, a raw dump of dump_kib
// KiB (base RAM byte i = i * 7, bank 0 byte i = i * 3 + 1), then chunks.
struct Sna {
    Bytes b;
    std::vector<size_t> chunk_at;  // offsets of the chunk identifiers

    Sna(u8 version, u16 dump_kib) : b(256 + (size_t)dump_kib * 1024, 0) {
        std::memcpy(b.data(), "MV - SNA", 8);
        b[0x10] = version;
        b[0x12] = 0x3C;                // A
        Put16(b, 0x17, 0x5566);        // HL
        Put16(b, 0x1D, 0x1122);        // IX
        Put16(b, 0x21, 0xBFF0);        // SP
        Put16(b, 0x23, 0x1234);        // PC
        b[0x25] = 1;                   // IM
        b[0x2F + 1] = 0x0B;            // ink of pen 1
        b[0x3F] = 0x14;                // border
        b[0x40] = 0x89;                // mode 1, upper ROM off
        b[0x43 + 1] = 40;              // R1
        b[0x5B + 7] = 0x38;            // PSG R7
        Put16(b, 0x6B, dump_kib);
        b[0x6D] = 2;
        for (size_t i = 0; i < (size_t)dump_kib * 1024; i++) b[256 + i] = (u8)(i < 65536 ? i * 7 : i * 3 + 1);
    }
    Sna& Chunk(const char* id, const Bytes& data, u32 length_field = 0xFFFFFFFFu) {
        chunk_at.push_back(b.size());
        const size_t at = b.size();
        b.resize(at + 8);
        std::memcpy(&b[at], id, 4);
        Put32(b, at + 4, length_field == 0xFFFFFFFFu ? (u32)data.size() : length_field);
        b.insert(b.end(), data.begin(), data.end());
        return *this;
    }
};

// A bank run-length coded: `head` coded bytes first, then runs of `fill` up to 65,536 bytes.
Bytes Coded_Bank(const Bytes& head, u32 head_out, u8 fill, u32 total = 65536) {
    Bytes c = head;
    u32 out = head_out;
    while (out < total) {
        const u32 n = std::min<u32>(255, total - out);
        if (n < 3 && fill != 0xE5) {
            for (u32 i = 0; i < n; i++) c.push_back(fill);
        } else {
            c.insert(c.end(), {0xE5, (u8)n, fill});
        }
        out += n;
    }
    return c;
}

// The Plus chunk: sprite bytes i & 0xFF, palette bytes 0x40 + i, DCSR and unlock flag set.
Bytes Plus_Chunk(u32 length = 0x8F8) {
    Bytes c(length, 0);
    for (u32 i = 0; i < 0x800 && i < length; i++) c[i] = (u8)i;
    for (u32 i = 0; i < 64 && 0x880 + i < length; i++) c[0x880 + i] = (u8)(0x40 + i);
    if (length > 0x8F6) {
        c[0x8C0] = 0x77;  // raster interrupt line
        c[0x8DF] = 0x05;
        c[0x8F6] = 1;
    }
    return c;
}

CORE_PARAM_IN Params_6128() {
    CORE_PARAM_IN in;
    std::memset(&in, 0, sizeof in);
    in.MODELE_CPC = 2;
    in.CONSTRUCTEUR = 7;
    in.FRQ_ECRAN = 1;
    in.ACTIVE_DRIVE = 1;
    return in;
}

// Fingerprint of what a refused file must leave as it was.
struct Fingerprint {
    Bytes memory;
    u32 pc, sp, hl;
    u8 model, crtc;
    Fingerprint() {
        memory.assign(G_CORE_CPC_MEM, G_CORE_CPC_MEM + CORE_MEM_EXT_RAM + 2 * 0x10000);
        pc = Core_z80_Read_Register(21);
        sp = Core_z80_Read_Register(20);
        hl = Core_z80_Read_Register(6) << 8 | Core_z80_Read_Register(7);
        model = G_CORE_MODELE_CPC;
        crtc = G_CORE_CRTC_TYPE;
    }
    bool operator==(const Fingerprint& o) const {
        return memory == o.memory && pc == o.pc && sp == o.sp && hl == o.hl && model == o.model && crtc == o.crtc;
    }
};

class SnaFormat : public ::testing::Test {
protected:
    void SetUp() override {
        CORE_PARAM_IN in = Params_6128();
        CORE_PARAM_OUT out;
        Core_Initialize_Emulator(&in, &out);
        // Marks that a load must replace or keep.
        std::memset(G_CORE_CPC_MEM, 0x99, 0x10000);
        std::memset(Core_Mem_Ext_RAM(0), 0xAB, 0x10000);
        std::memset(Core_Mem_Ext_RAM(1), 0xCD, 0x10000);
    }
    static bool Load(const Bytes& b, bool reset = false) { return Core_File_Load_SNA(b.data(), (u32)b.size(), reset); }
    static u8 Base(u32 a) { return G_CORE_CPC_MEM[a]; }
    static u8 Bank(unsigned bank, u32 a) { return Core_Mem_Ext_RAM(bank)[a]; }
    // Refused, with the machine exactly as it was (no reset either).
    static void Expect_Refused(const Bytes& b, const std::string& what) {
        Fingerprint before;
        EXPECT_FALSE(Load(b, true)) << what;
        EXPECT_TRUE(Fingerprint() == before) << what << ": machine changed";
    }
};

TEST_F(SnaFormat, HeaderRegistersAndRawDumps) {
    // Version 1, 64 KiB: base RAM and every header register; bank 0 kept.
    Sna v1(1, 64);
    ASSERT_TRUE(Load(v1.b));
    EXPECT_EQ(Core_z80_Read_Register(21), 0x1234u);
    EXPECT_EQ(Core_z80_Read_Register(20), 0xBFF0u);
    EXPECT_EQ(Core_z80_Read_Register(24), 1u);
    EXPECT_EQ(Core_z80_Read_Register(0), 0x3Cu);
    EXPECT_EQ(Core_z80_Read_Register(6) << 8 | Core_z80_Read_Register(7), 0x5566u);
    EXPECT_EQ(Core_z80_Read_Register(18), 0x1122u);
    EXPECT_EQ(Core_GA_Read_Register(9), 0x0B);
    EXPECT_EQ(Core_GA_Read_Register(6), 0x14);
    EXPECT_EQ(Core_GA_Read_Register(25), 0x89);
    EXPECT_EQ(Core_CRTC_Read_Register(1), 40);
    EXPECT_EQ(Core_PSG_Read_Register(7), 0x38);
    EXPECT_EQ(Base(0x1001), (u8)(0x1001 * 7));
    EXPECT_EQ(Bank(0, 5), 0xAB);

    // 128 KiB dump: bank 0 from offset 65,792; the same header cut after the base RAM keeps it.
    Sna v1b(1, 128);
    ASSERT_TRUE(Load(v1b.b));
    EXPECT_EQ(Bank(0, 0x2345), (u8)((0x10000 + 0x2345) * 3 + 1));
    SetUp();
    Bytes cut(v1b.b.begin(), v1b.b.begin() + 256 + 65536);
    ASSERT_TRUE(Load(cut));
    EXPECT_EQ(Base(7), (u8)49);
    EXPECT_EQ(Bank(0, 7), 0xAB);
    Expect_Refused(Bytes(v1b.b.begin(), v1b.b.begin() + 256 + 70000), "dump cut inside bank 0");
}

TEST_F(SnaFormat, ModelAndCrtcTypeBytes) {
    struct Case {
        u8 version, model, crtc;
        u8 want_model, want_crtc;
    } cases[] = {
        {2, 0, 0, 0, 0},  // 464
        {2, 3, 0, 2, 0},  // no such model: kept
        {2, 7, 0, 2, 0},
        {1, 6, 1, 2, 0},  // version 1 has no model byte
        {3, 2, 1, 2, 1},  // version 3 CRTC type
        {3, 2, 5, 2, 0},  // type 5: kept
        {2, 2, 2, 2, 0},  // version 2 has no CRTC type
    };
    for (const Case& c : cases) {
        SetUp();
        Sna s(c.version, 64);
        s.b[0x6D] = c.model;
        s.b[0xA4] = c.crtc;
        ASSERT_TRUE(Load(s.b));
        EXPECT_EQ(G_CORE_MODELE_CPC, c.want_model) << int(c.version) << "/" << int(c.model);
        EXPECT_EQ(G_CORE_CRTC_TYPE, c.want_crtc) << int(c.version) << "/" << int(c.crtc);
    }
    // CRTC type 3 is the Plus ASIC's: a 6128 file that names it is refused, a 6128 Plus one is
    // taken.
    SetUp();
    Sna classic(3, 64);
    classic.b[0xA4] = 3;
    Expect_Refused(classic.b, "CRTC 3 on a 6128");
    Sna plus(3, 64);
    plus.b[0x6D] = 4;
    plus.b[0xA4] = 3;
    ASSERT_TRUE(Load(plus.b));
    EXPECT_EQ(G_CORE_MODELE_CPC, 4);
    EXPECT_EQ(G_CORE_CRTC_TYPE, 3);
    // A version 2 file names no type. A 6128 file brings its 6128 to a running Plus, with the
    // classic type last given to the core (2, given with the Plus model); a 6128 Plus file
    // brings the Plus's type 3 to a 6128.
    CORE_PARAM_IN in = Params_6128();
    in.MODELE_CPC = 4;
    in.CRTC_TYPE = 2;
    Core_Initialize_Emulator(&in, nullptr);
    ASSERT_EQ(G_CORE_CRTC_TYPE, 3);
    Sna v2(2, 64);
    ASSERT_TRUE(Load(v2.b));
    EXPECT_EQ(G_CORE_MODELE_CPC, 2);
    EXPECT_EQ(G_CORE_CRTC_TYPE, 2);
    v2.b[0x6D] = 5;
    ASSERT_TRUE(Load(v2.b));
    EXPECT_EQ(G_CORE_MODELE_CPC, 5);
    EXPECT_EQ(G_CORE_CRTC_TYPE, 3);
}

// Core_File_Check_SNA_Machine: what a load would do, with nothing changed: the machine the file
// leaves, or the true reason of a refusal.
TEST_F(SnaFormat, CheckNamesTheMachineOrTheRefusal) {
    Sna v2_6128(2, 64), v2_plus(2, 64), v3_464(3, 64), v3_plus(3, 64), v3_asic_6128(3, 64), plus(3, 64);
    v2_plus.b[0x6D] = 4;
    v3_464.b[0x6D] = 0;
    v3_464.b[0xA4] = 4;
    v3_plus.b[0x6D] = 5;
    v3_plus.b[0xA4] = 1;  // the header's type of a Plus counts for nothing
    v3_asic_6128.b[0xA4] = 3;
    // Our own snapshot of the 6128 on type 0, its complete state saying 6128 Plus.
    Bytes own(Core_File_Write_SNA(nullptr, 0));
    ASSERT_EQ(Core_File_Write_SNA(own.data(), (u32)own.size()), own.size());
    const size_t state = 256 + 2 * 65536;  // after the header and the 128 KiB dump
    ASSERT_EQ(std::string(own.begin() + state, own.begin() + state + 4), "QVLT");
    own[state + 8 + 11] = 4;  // the configuration record's model
    plus.b[0x6D] = 6;
    plus.Chunk("CPC+", Plus_Chunk());
    Bytes cut(v2_6128.b.begin(), v2_6128.b.begin() + 256 + 1000);
    Bytes other = v2_6128.b;
    other[3] = 'X';
    struct Case {
        const char* what;
        const Bytes* file;
        u8 why, model, crtc;  // model and type 0xEE: not given
    } cases[] = {
        {"6128, version 2, on the 6128 running type 0", &v2_6128.b, CORE_SNA_LOADS, 2, 0},
        {"6128 Plus, version 2", &v2_plus.b, CORE_SNA_LOADS, 4, 3},
        {"464 naming type 4", &v3_464.b, CORE_SNA_LOADS, 0, 4},
        {"GX4000 with the Plus chunk", &plus.b, CORE_SNA_LOADS, 6, 3},
        {"6128 naming type 3", &v3_asic_6128.b, CORE_SNA_ASIC_CRTC_ON_CLASSIC, 2, 3},
        {"464 Plus naming type 1", &v3_plus.b, CORE_SNA_LOADS, 5, 3},
        {"complete state of a 6128 Plus on type 0", &own, CORE_SNA_CLASSIC_CRTC_ON_PLUS, 4, 0},
        {"cut inside the base RAM", &cut, CORE_SNA_DAMAGED, 0xEE, 0xEE},
        {"not MV - SNA", &other, CORE_SNA_NOT_A_SNAPSHOT, 0xEE, 0xEE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Fingerprint before;
        u8 model = 0xEE, crtc = 0xEE, banks = 0xEE;
        EXPECT_EQ(Core_File_Check_SNA_Machine(c.file->data(), (u32)c.file->size(), &model, &crtc, &banks), c.why);
        EXPECT_EQ(model, c.model);
        EXPECT_EQ(crtc, c.crtc);
        EXPECT_EQ(banks, c.why == CORE_SNA_LOADS ? 0 : 0xEE);  // no cartridge in the 6128
        EXPECT_TRUE(Fingerprint() == before);
        EXPECT_EQ(Load(*c.file), c.why == CORE_SNA_LOADS);
        SetUp();
    }
    EXPECT_EQ(Core_File_Check_SNA_Machine(nullptr, 0, nullptr, nullptr, nullptr), CORE_SNA_NOT_A_SNAPSHOT);
}

TEST_F(SnaFormat, MemoryChunksDecodeAndWinOverTheDump) {
    // MEM0 starts E5 00 (one E5) then E5 03 41 (three 41s); MEM1 replaces the dump's bank 0,
    // MEM2 fills bank 1; a 128 KiB dump is still read for nothing MEM chunks hold.
    Sna s(3, 128);
    s.Chunk("MEM0", Coded_Bank({0xE5, 0x00, 0xE5, 0x03, 0x41, 0x12}, 5, 0x00));
    s.Chunk("MEM1", Coded_Bank({}, 0, 0x5A));
    s.Chunk("MEM2", Coded_Bank({}, 0, 0xE5));
    ASSERT_TRUE(Load(s.b));
    EXPECT_EQ(Base(0), 0xE5);
    EXPECT_EQ(Base(1), 0x41);
    EXPECT_EQ(Base(3), 0x41);
    EXPECT_EQ(Base(4), 0x12);
    EXPECT_EQ(Base(5), 0x00);
    EXPECT_EQ(Base(0xFFFF), 0x00);
    EXPECT_EQ(Bank(0, 0x8000), 0x5A);
    EXPECT_EQ(Bank(1, 0xFFFF), 0xE5);

    // The assembler's files: no raw dump, MEM0 only (header dump size 0).
    SetUp();
    Sna r(3, 0);
    r.Chunk("MEM0", Coded_Bank({0xC3, 0x00, 0x40}, 3, 0x00));
    ASSERT_TRUE(Load(r.b));
    EXPECT_EQ(Base(0), 0xC3);
    EXPECT_EQ(Base(2), 0x40);
    EXPECT_EQ(Bank(0, 0), 0xAB);
}

TEST_F(SnaFormat, BadMemoryChunksAreRefusedWithTheMachineUntouched) {
    struct Case {
        const char* what;
        Bytes chunk;
    } cases[] = {
        {"one byte short", Coded_Bank({}, 0, 0x11, 65535)},
        {"one byte over", Coded_Bank({0x22}, 0, 0x11)},
        {"run marker last", [] { Bytes c = Coded_Bank({}, 0, 0x11, 65535); c.push_back(0xE5); return c; }()},
        {"run without its byte", [] { Bytes c = Coded_Bank({}, 0, 0x11, 65533); c.insert(c.end(), {0xE5, 3}); return c; }()},
        {"plain 64 KiB with E5 in it", Bytes(65536, 0xE5)},
        {"empty", Bytes()},
    };
    for (const Case& c : cases) {
        Sna s(3, 64);
        s.Chunk("MEM1", c.chunk);
        Expect_Refused(s.b, c.what);
    }
}

TEST_F(SnaFormat, ChunkNamesInsideTheDumpAreRam) {
    Sna s(2, 128);
    const char* names[] = {"QVLT", "CPC+", "MEM1", "QVL2"};
    for (int i = 0; i < 4; i++) {
        std::memcpy(&s.b[256 + 0x4000 + 64 * i], names[i], 4);
        Put32(s.b, 256 + 0x4000 + 64 * i + 4, 16);
    }
    EXPECT_EQ(Core_File_Check_SNA(s.b.data(), (u32)s.b.size()), 1);
    ASSERT_TRUE(Load(s.b));
    EXPECT_EQ(0, std::memcmp(G_CORE_CPC_MEM, s.b.data() + 256, 65536));
    EXPECT_EQ(0, std::memcmp(Core_Mem_Ext_RAM(0), s.b.data() + 256 + 65536, 65536));
    EXPECT_EQ(G_CORE_CRTC_TYPE, 0);
}

TEST_F(SnaFormat, UnknownAndEmptyChunksArePassedOver) {
    Sna s(2, 64);
    s.Chunk("BRKS", Bytes(5, 0xE5)).Chunk("BRKC", Bytes()).Chunk("DSCA", Bytes(3, 1)).Chunk("CPC+", Bytes(), 0);
    s.Chunk("MEM2", Coded_Bank({}, 0, 0x3B));
    ASSERT_TRUE(Load(s.b));
    EXPECT_EQ(Bank(1, 100), 0x3B);
    EXPECT_EQ(G_CORE_CRTC_TYPE, 0);  // the Plus chunk of a version 2 file counts for nothing
}

// A file cut inside its header, its dump or a chunk the reader takes is refused. The walk stops
// at a tail too short for a chunk header and at a chunk it does not know that runs past the end:
// what came before loads.
TEST_F(SnaFormat, CutFilesAreRefusedUnlessOnlyATailIsMissing) {
    Sna s(3, 64);
    s.b[0x6D] = 4;  // a 6128 Plus
    s.Chunk("MEM1", Coded_Bank({}, 0, 0x44)).Chunk("BRKC", Bytes(9, 0)).Chunk("CPC+", Plus_Chunk());
    ASSERT_EQ(s.chunk_at.size(), 3u);
    struct Cut {
        size_t at;
        bool loads;
        bool bank0;  // MEM1 applied
    };
    std::vector<Cut> cuts = {{0, false, false}, {100, false, false}, {255, false, false}, {256 + 40000, false, false}};
    const bool known[3] = {true, false, true};  // MEM1, BRKC, CPC+
    for (size_t i = 0; i < s.chunk_at.size(); i++) {
        const size_t at = s.chunk_at[i];
        const size_t end = i + 1 < s.chunk_at.size() ? s.chunk_at[i + 1] : s.b.size();
        for (size_t cut : {at + 1, at + 4, at + 7}) cuts.push_back({cut, true, i > 0});
        for (size_t cut : {at + 8, end - 1}) cuts.push_back({cut, !known[i], i > 0});
    }
    for (const Cut& c : cuts) {
        SetUp();
        Bytes b(s.b.begin(), s.b.begin() + c.at);
        const std::string what = "cut at " + std::to_string(c.at);
        if (!c.loads) {
            Expect_Refused(b, what);
            continue;
        }
        ASSERT_TRUE(Load(b)) << what;
        EXPECT_EQ(Base(0x1001), (u8)(0x1001 * 7)) << what;
        EXPECT_EQ(Bank(0, 0x8000), c.bank0 ? 0x44 : 0xAB) << what;
        EXPECT_EQ(G_CORE_CRTC_TYPE, 3) << what;  // the Plus chunk never came whole: the Plus's own type
    }
    // A chunk it takes whose length runs past the end.
    Bytes b = s.b;
    Put32(b, s.chunk_at[2] + 4, 0x8F9);
    Expect_Refused(b, "length past the end");
    SetUp();
    ASSERT_TRUE(Load(s.b));
    EXPECT_EQ(G_CORE_CRTC_TYPE, 3);
}

// Bytes after the last chunk, as tools that pad files leave them: zeros (empty chunks without a
// name, then a tail shorter than a header), or bytes that read as a chunk running past the end.
TEST_F(SnaFormat, PaddingAfterTheLastChunkIsIgnored) {
    Sna s(3, 64);
    s.Chunk("MEM1", Coded_Bank({}, 0, 0x44));
    for (size_t pad : {1, 3, 4, 7, 8, 9, 15, 16, 100}) {
        for (u8 fill : {0x00, 0x1A, 0xFF}) {
            SetUp();
            Bytes b = s.b;
            b.insert(b.end(), pad, fill);
            const std::string what = std::to_string(pad) + " bytes of " + std::to_string(fill);
            ASSERT_TRUE(Load(b)) << what;
            EXPECT_EQ(Bank(0, 0x8000), 0x44) << what;
            EXPECT_EQ(Core_z80_Read_Register(21), 0x1234u) << what;
        }
    }
}

TEST_F(SnaFormat, PlusChunkOfAVersion3File) {
    Sna s(3, 64);
    s.b[0x6D] = 4;  // a 6128 Plus
    s.Chunk("CPC+", Plus_Chunk());
    ASSERT_TRUE(Load(s.b));
    EXPECT_EQ(G_CORE_CRTC_TYPE, 3);
    // Sprite pixels two a byte, the left one in the high nibble; sprite n at &4000 + 256 n.
    EXPECT_EQ(G_PAGE_ASIC[0x000], 0);
    EXPECT_EQ(G_PAGE_ASIC[0x0F6], 0x07);  // byte 0x7B
    EXPECT_EQ(G_PAGE_ASIC[0x0F7], 0x0B);
    EXPECT_EQ(G_PAGE_ASIC[0x100 + 2 * 3], 0x08);  // byte 0x83 of sprite 1
    EXPECT_EQ(G_PAGE_ASIC[0x100 + 2 * 3 + 1], 0x03);
    EXPECT_EQ(G_PAGE_ASIC[0x2400], 0x40);
    EXPECT_EQ(G_PAGE_ASIC[0x243F], 0x7F);
    EXPECT_EQ(G_PAGE_ASIC[0x2800], 0x77);
    EXPECT_EQ(G_PAGE_ASIC[0x2C0F] & 0x7F, 0x05);  // bit 7: the raster interrupt status, rebuilt
    EXPECT_EQ(Core_GA_Read_Register(31), 1);

    SetUp();
    Sna short_plus(3, 64);
    short_plus.b[0x6D] = 4;
    short_plus.Chunk("CPC+", Plus_Chunk(0x8F7));
    Expect_Refused(short_plus.b, "Plus chunk of 0x8F7 bytes");

    // The Plus chunk names the ASIC's CRTC, which a 6128 cannot have.
    SetUp();
    Sna classic(3, 64);
    classic.Chunk("CPC+", Plus_Chunk());
    Expect_Refused(classic.b, "Plus chunk of a 6128");
}

TEST_F(SnaFormat, CheckTellsSnapshotsApart) {
    Sna plain(2, 64);
    Sna v1(1, 64);
    Sna v3(3, 0);
    v3.Chunk("MEM0", Coded_Bank({}, 0, 0));
    Sna state(2, 64);
    state.Chunk("QVLT", Bytes(4, 0));
    Sna state_v1(1, 64);
    state_v1.Chunk("QVLT", Bytes(4, 0));
    Bytes wrong = plain.b;
    wrong[3] = 'X';
    Bytes v0 = plain.b, v4 = plain.b;
    v0[0x10] = 0;
    v4[0x10] = 4;
    Bytes snp = plain.b;
    snp[7] = 'P';
    struct Case {
        const char* what;
        const Bytes* b;
        size_t length;
        u8 want;
    } cases[] = {
        {"version 2", &plain.b, plain.b.size(), 1},   {"version 1", &v1.b, v1.b.size(), 1},
        {"version 3", &v3.b, v3.b.size(), 1},         {"MV - SNP", &snp, snp.size(), 1},
        {"state chunk", &state.b, state.b.size(), 2}, {"state chunk, version 1", &state_v1.b, state_v1.b.size(), 1},
        {"signature", &wrong, wrong.size(), 0},       {"version 0", &v0, v0.size(), 0},
        {"version 4", &v4, v4.size(), 0},             {"header cut", &plain.b, 255, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Core_File_Check_SNA(c.b->data(), (u32)c.length), c.want) << c.what;
    EXPECT_EQ(Core_File_Check_SNA(nullptr, 1000), 0);
}

// The snapshots of the test material load with 1 to 100 zero bytes appended, each as it loads
// without them. Cut by one byte, those whose dump or memory chunk ends the file are refused; the
// others end with the assembler's breakpoint chunks, which a cut only drops.
TEST_F(SnaFormat, SnapshotsOfOtherProgramsWithBytesAppended) {
    const struct {
        const char* name;
        bool cut_refused;
    } files[] = {
        {"media/cpcrogue/cpcrogue.sna", true},
        {"media/basicvsc-rpg/c_loader_rpg.sna", true},
        {"snapshots/wunderbar-v2/1A.sna", true},
        {"snapshots/wunderbar-v2/6A.sna", true},
        {"snapshots/rasm-v3-compressed/release.sna", true},  // MEM0 last
        {"snapshots/rasm-v3-compressed/debug.sna", false},   // BRKC of 216 bytes last
        {"snapshots/rasm-v3-compressed/output.sna", false},  // empty BRKC last
    };
    int found = 0;
    for (const auto& c : files) {
        std::ifstream f(std::string(QV_TESTDATA_DIR) + "/" + c.name, std::ios::binary);
        if (!f) continue;
        found++;
        const Bytes file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        SetUp();
        ASSERT_TRUE(Load(file)) << c.name;
        const Fingerprint plain;
        for (size_t pad : {1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 50, 99, 100}) {
            SetUp();
            Bytes b = file;
            b.insert(b.end(), pad, 0);
            EXPECT_EQ(Core_File_Check_SNA(b.data(), (u32)b.size()), 1) << c.name << " + " << pad;
            ASSERT_TRUE(Load(b)) << c.name << " + " << pad;
            EXPECT_TRUE(Fingerprint() == plain) << c.name << " + " << pad;
        }
        SetUp();
        const Bytes cut(file.begin(), file.end() - 1);
        if (c.cut_refused) {
            Expect_Refused(cut, std::string(c.name) + " cut by one byte");
        } else {
            ASSERT_TRUE(Load(cut)) << c.name;
            EXPECT_TRUE(Fingerprint() == plain) << c.name;
        }
    }
    if (found == 0) GTEST_SKIP() << "no snapshot in " << QV_TESTDATA_DIR;
}

// ---- The core's own snapshots ----

// A reader of the public format: header, dump, then chunks one after the other to the end.
struct Walked {
    bool ok = false;
    u8 version = 0;
    u32 dump = 0;
    std::vector<std::pair<std::string, u32>> chunks;  // name, data length
};
Walked Walk(const Bytes& b) {
    Walked w;
    if (b.size() < 256 || std::memcmp(b.data(), "MV - SNA", 8) != 0) return w;
    w.version = b[0x10];
    w.dump = (u32)(b[0x6B] | b[0x6C] << 8) * 1024;
    size_t p = 256 + w.dump;
    while (p + 8 <= b.size()) {
        const u32 n = Get32(b, p + 4);
        w.chunks.push_back({std::string(b.begin() + p, b.begin() + p + 4), n});
        p += 8 + (size_t)n;
    }
    w.ok = p == b.size();
    return w;
}

Bytes Write_Snapshot() {
    const u32 n = Core_File_Write_SNA(nullptr, 0);
    Bytes b(n);
    EXPECT_EQ(Core_File_Write_SNA(b.data(), n), n);
    return b;
}

TEST_F(SnaFormat, OwnSnapshotsWalkAndComeBack) {
    struct Case {
        u8 model, ram;
        u32 dump;
    } cases[] = {{2, 0, 131072}, {0, 0, 65536}, {0, 1, 131072}, {2, 4, 131072}};
    for (const Case& c : cases) {
        CORE_PARAM_IN in = Params_6128();
        in.MODELE_CPC = c.model;
        in.EXTENDED_RAM = c.ram;
        CORE_PARAM_OUT out;
        Core_Initialize_Emulator(&in, &out);
        for (unsigned bank = 0; bank < 8; bank++) std::memset(Core_Mem_Ext_RAM(bank), 0x10 + bank, 0x10000);
        Core_z80_Write_Register(21, 0x4321);
        const u32 n = Core_File_Write_SNA(nullptr, 0);
        Bytes b(n, 0x77);
        EXPECT_EQ(Core_File_Write_SNA(b.data(), n - 1), 0u);
        EXPECT_EQ(b, Bytes(n, 0x77)) << "a short destination is left as it was";
        ASSERT_EQ(Core_File_Write_SNA(b.data(), n), n);

        const Walked w = Walk(b);
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.version, 2);
        EXPECT_EQ(w.dump, c.dump);
        ASSERT_EQ(w.chunks.size(), 2u);
        EXPECT_EQ(w.chunks[0].first, "QVLT");
        EXPECT_EQ(w.chunks[1].first, "QVL2");
        EXPECT_EQ(w.chunks[1].second, 0x8000u);
        EXPECT_EQ(Core_File_Check_SNA(b.data(), n), 2);

        // Into a machine configured otherwise: the file brings its configuration and banks.
        CORE_PARAM_IN other = Params_6128();
        other.MODELE_CPC = 1;
        Core_Initialize_Emulator(&other, &out);
        ASSERT_TRUE(Core_File_Load_SNA(b.data(), n, 1));
        EXPECT_EQ(G_CORE_MODELE_CPC, c.model);
        EXPECT_EQ(G_CORE_EXTENDED_RAM, c.ram);
        EXPECT_EQ(Core_z80_Read_Register(21), 0x4321u);
        const unsigned banks = c.ram <= 1 ? 1 : 1u << (c.ram - 1);
        for (unsigned bank = c.dump > 65536 ? 0 : 1; bank < banks; bank++)
            EXPECT_EQ(Bank(bank, 0x1234), 0x10 + bank) << bank;
    }
}

TEST_F(SnaFormat, OwnStateChunkIsCheckedBeforeUse) {
    Bytes good = Write_Snapshot();
    const Walked w = Walk(good);
    ASSERT_TRUE(w.ok);
    const size_t qvlt = 256 + w.dump;  // identifier of the state chunk
    const size_t param = qvlt + 8;
    struct Case {
        const char* what;
        std::function<void(Bytes&)> patch;
    } cases[] = {
        {"expansion RAM 8", [&](Bytes& b) { b[param + 14] = 8; }},
        {"CRTC type 5", [&](Bytes& b) { b[param + 8] = 5; }},
        {"model 3", [&](Bytes& b) { b[param + 11] = 3; }},
        {"model 7", [&](Bytes& b) { b[param + 11] = 7; }},
        {"state chunk shorter than its records", [&](Bytes& b) { Put32(b, qvlt + 4, 22 + 1433600 + 100); }},
        {"a disc image the chunk does not hold",
         [&](Bytes& b) { Put32(b, param + 22 + 1433600 + 2920 + 0x274, 5000); }},
        {"a tape image the chunk does not hold", [&](Bytes& b) { Put32(b, param + 22 + 1433600 + 7840 + 48, 100); }},
    };
    for (const Case& c : cases) {
        Bytes b = good;
        c.patch(b);
        Expect_Refused(b, c.what);
    }
    // Cut inside each part of our own file. Cut right after the dump, or with less than a chunk
    // header left after it, it is a plain snapshot; with less than the ROM chunk's header left, the
    // state without the ROMs.
    const size_t qvl2 = good.size() - 0x8000 - 8;
    for (size_t cut : {(size_t)256, qvlt + 8, qvlt + 30, qvlt + 8 + w.chunks[0].second - 1, qvl2 + 8, good.size() - 1})
        Expect_Refused(Bytes(good.begin(), good.begin() + cut), "own file cut at " + std::to_string(cut));
    for (size_t cut : {qvlt, qvlt + 1, qvlt + 7, qvl2, qvl2 + 4, qvl2 + 7}) {
        const Bytes b(good.begin(), good.begin() + cut);
        EXPECT_EQ(Core_File_Check_SNA(b.data(), (u32)b.size()), cut < qvl2 ? 1 : 2) << cut;
        EXPECT_TRUE(Load(b)) << "own file cut at " << cut;
    }
    EXPECT_TRUE(Load(good));
}

TEST_F(SnaFormat, StateChunkRunningOverTheRomChunkStillLoads) {
    // Files whose state chunk length counts the ROM chunk that follows.
    Core_Mem_Lower_ROM()[0] = 0x5C;
    Bytes b = Write_Snapshot();
    const Walked w = Walk(b);
    const size_t qvlt = 256 + w.dump;
    Put32(b, qvlt + 4, w.chunks[0].second + 8 + 0x8000);
    Core_Mem_Lower_ROM()[0] = 0x00;
    ASSERT_TRUE(Load(b));
    EXPECT_EQ(Core_Mem_Lower_ROM()[0], 0x5C);
}

// The DMA channels' running state travels in the Plus chunk as 16-bit values (a loop address
// above 255 included) and comes back out of the writer unchanged.
TEST_F(SnaFormat, PlusChunkCarriesTheDmaChannels) {
    Sna s(3, 64);
    s.b[0x6D] = 4;  // a 6128 Plus
    Bytes c = Plus_Chunk();
    const u8 channel1[7] = {0x02, 0x01, 0x6A, 0x4C, 0x05, 0x03, 0x44};
    std::memcpy(&c[0x8E7], channel1, 7);
    s.Chunk("CPC+", c);
    ASSERT_TRUE(Load(s.b));
    EXPECT_EQ(GA.DMA[1].Boucles, 0x0102);
    EXPECT_EQ(GA.DMA[1].Debut_Boucle, 0x4C6A);
    EXPECT_EQ(GA.DMA[1].Pause, 0x0305);
    EXPECT_EQ(GA.DMA[1].Compteur_Prescaler, 0x44);
    EXPECT_EQ(GA.DMA[0].Debut_Boucle, 0);

    Bytes b = Write_Snapshot();
    const Walked w = Walk(b);
    ASSERT_TRUE(w.ok);
    ASSERT_FALSE(w.chunks.empty());
    ASSERT_EQ(w.chunks[0].first, "CPC+");
    const size_t plus = 256 + w.dump + 8;
    EXPECT_EQ(0, std::memcmp(&b[plus + 0x8E7], channel1, 7));
}

TEST_F(SnaFormat, PlusMachinesWriteVersion3WithThePlusChunk) {
    G_CORE_MODELE_CPC = 4;
    Core_Change_CRTC(3, 0);
    for (int i = 0; i < 0x1000; i++) G_PAGE_ASIC[i] = (u8)(i * 5);
    G_PAGE_ASIC[0x2400] = 0x9F;
    Bytes b = Write_Snapshot();
    const Walked w = Walk(b);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.version, 3);
    EXPECT_EQ(b[0xA4], 3);
    ASSERT_GE(w.chunks.size(), 3u);
    EXPECT_EQ(w.chunks[0].first, "CPC+");
    EXPECT_EQ(w.chunks[0].second, 0x8F8u);
    const size_t plus = 256 + w.dump + 8;
    for (int i : {0, 1, 0x7FF})
        EXPECT_EQ(b[plus + i], (u8)(((i * 2 * 5) & 15) << 4 | (((i * 2 + 1) * 5) & 15))) << i;
    EXPECT_EQ(b[plus + 0x880], 0x9F);
    EXPECT_EQ(w.chunks[1].first, "QVLT");
    EXPECT_EQ(Core_File_Check_SNA(b.data(), (u32)b.size()), 2);
}

}  // namespace
