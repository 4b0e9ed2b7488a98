// What the user is told of a tape the deck refuses or stops in, and of a refused cartridge:
// the CDT/TZX block walk (table of images), its agreement with the deck for every block type,
// and the texts in the log and the window title for files opened on the real core.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/file_open.h"
#include "app/quorvale_program.h"
#include "config/quorvale_i18n.h"
#include "config/run_params.h"
#include "helpers/cpr_writer.h"
#include "helpers/frontend_test_util.h"
#include "helpers/log_capture.h"
#include "media/quorvale_files.h"
#include "media/tape_check.h"

namespace {

using Bytes = std::vector<u8>;

// Ten bytes: the signature, the 0x1A end marker and version 1.20.
Bytes Header() { return {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20}; }
// Standard speed data: 1,000 ms pause, a flag byte and `length` - 1 bytes.
Bytes Std(u16 length) {
    // Numbers are stored low byte first: E8 03 is 1,000, and a length of 300 is 2C 01. The block
    // takes 5 + `length` bytes in the file, which the cut cases below count on.
    Bytes b{0x10, 0xE8, 0x03, static_cast<u8>(length), static_cast<u8>(length >> 8)};
    for (u16 i = 0; i < length; i++) b.push_back(i == 0 ? 0x16 : static_cast<u8>(i));
    return b;
}
Bytes Loop_Start(u16 n) { return {0x24, static_cast<u8>(n), static_cast<u8>(n >> 8)}; }
Bytes Loop_End() { return {0x25}; }
// The length field is one byte, so the text can have at most 255 characters. "SIDE A" gives 0x30,
// 6 and the six letters.
Bytes Text(const std::string& t) {
    Bytes b(t.size() + 2);
    b[0] = 0x30;
    b[1] = static_cast<u8>(t.size());
    std::copy(t.begin(), t.end(), b.begin() + 2);
    return b;
}
Bytes Tape(const std::vector<Bytes>& blocks) {
    Bytes out = Header();
    for (const Bytes& b : blocks) out.insert(out.end(), b.begin(), b.end());
    return out;
}
// Takes its own copy, so the caller's block stays whole. `drop` must not be larger than the block.
Bytes Cut(Bytes b, size_t drop) {
    b.resize(b.size() - drop);
    return b;
}

TEST(TapeCheck, BlocksWalkedAndWhereTheDeckStops) {
    // 11 data blocks, a loop start, 27 data blocks and a loop end make 40, with the loop start as
    // the twelfth.
    std::vector<Bytes> forty;
    for (int i = 0; i < 11; i++) forty.push_back(Std(20));
    forty.push_back(Loop_Start(3));
    for (int i = 0; i < 27; i++) forty.push_back(Std(20));
    forty.push_back(Loop_End());
    struct Case {
        const char* name;
        Bytes file;
        // Blocks are numbered from 1; a stop_block of 0 means the walk met nothing that stops the
        // deck.
        int blocks, stop_block;
        u8 stop_type;
        // `sound` counts only what comes before the stop: a data block after a type that is not
        // played does not make it true.
        bool cut, sound;
        const char* end;      // tape_end_text in English
        const char* refusal;  // tape_refusal_reason in English
    };
    // Counting goes on past the stop, so a stop at block 1 can still say "of 3". The refusal names
    // the stop only when no sound came before it. Cutting 100 bytes from Std(300) leaves 205 of
    // 305, inside the data; cutting 23 from Std(20) leaves 2 of 25, before the length field.
    const Case cases[] = {
        {"header only", Header(), 0, 0, 0, false, false, "", "no blocks"},
        {"two data blocks", Tape({Std(20), Std(300)}), 2, 0, 0, false, true, "", "the deck cannot play it"},
        {"first block not played", Tape({Loop_Start(2), Std(20), Loop_End()}), 3, 1, 0x24, false, false,
         "tape ends at block 1 of 3: block type 0x24 is not played",
         "block 1 of 3: block type 0x24 is not played"},
        {"forty blocks, the twelfth not played", Tape(forty), 40, 12, 0x24, false, true,
         "tape ends at block 12 of 40: block type 0x24 is not played", "the deck cannot play it"},
        {"cut inside the data", Cut(Tape({Std(20), Std(20), Std(300)}), 100), 3, 3, 0x10, true, true,
         "tape ends at block 3 of 3: block type 0x10 is cut short", "the deck cannot play it"},
        {"cut inside the fixed part", Cut(Tape({Std(20), Std(20)}), 23), 2, 2, 0x10, true, true,
         "tape ends at block 2 of 2: block type 0x10 is cut short", "the deck cannot play it"},
        {"text only", Tape({Text("SIDE A"), Text("END")}), 2, 0, 0, false, false, "", "no block with sound"},
        {"text, then a type not played", Tape({Text("SIDE A"), {0x2B, 1, 0, 0, 0, 1}, Std(20)}), 3, 2, 0x2B,
         false, false, "tape ends at block 2 of 3: block type 0x2B is not played",
         "block 2 of 3: block type 0x2B is not played"},
        // A type the format does not define has a 32-bit length: counted past when it fits.
        {"unknown type", Tape({Std(20), {0x4B, 2, 0, 0, 0, 0xAA, 0xBB}, Std(20)}), 3, 2, 0x4B, false, true,
         "tape ends at block 2 of 3: block type 0x4B is unknown", "the deck cannot play it"},
        // 0xFF with the length FF FF FF FF: unknown, not cut short.
        {"unknown type 0xFF first", Tape({{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}}), 1, 1, 0xFF, false, false,
         "tape ends at block 1 of 1: block type 0xFF is unknown", "block 1 of 1: block type 0xFF is unknown"},
        {"unknown type 0xFF after data", Tape({Std(20), {0xFF, 0x10, 0x00, 0x00, 0x00}}), 2, 2, 0xFF, false, true,
         "tape ends at block 2 of 2: block type 0xFF is unknown", "the deck cannot play it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TapeCheck t = tape_check(c.file.data(), c.file.size());
        EXPECT_TRUE(t.cdt);
        EXPECT_EQ(t.blocks, c.blocks);
        EXPECT_EQ(t.stop_block, c.stop_block);
        EXPECT_EQ(t.stop_type, c.stop_type);
        EXPECT_EQ(t.stop_cut, c.cut);
        // Has no column of its own: the expected text says "unknown" in exactly the cases where
        // the flag must be set.
        EXPECT_EQ(t.stop_unknown, std::string(c.end).find("unknown") != std::string::npos);
        EXPECT_EQ(t.sound, c.sound);
        EXPECT_EQ(tape_end_text(t, UI_EN), c.end);
        EXPECT_EQ(tape_refusal_reason(t, false, UI_EN), c.refusal);
    }
    const TapeCheck t = tape_check(Tape(forty).data(), Tape(forty).size());
    // French text in UTF-8, with a no-break space (C2 A0) before the colon.
    EXPECT_EQ(tape_end_text(t, UI_FR), "la cassette s'arr\xC3\xAAte au bloc 12 sur 40\xC2\xA0: bloc de type 0x24 non lu");
    // A RIFF/WAVE start is not a CDT, so there is no block to name. With true as its second
    // argument the refusal gives the WAV wording, even for an empty TapeCheck.
    const Bytes wav{'R', 'I', 'F', 'F', 8, 0, 0, 0, 'W', 'A', 'V', 'E', 1, 2, 3, 4};
    EXPECT_FALSE(tape_check(wav.data(), wav.size()).cdt);
    EXPECT_EQ(tape_refusal_reason(TapeCheck(), true, UI_EN), "not a WAV recording the deck can play");
}

// For every type byte: a data block, a block of that type with a zero body, a data block. The
// deck's image holds the last block's sound exactly when the walk says the type is played.
TEST(TapeCheck, AgreesWithTheDeckOnEveryBlockType) {
    // Length of the sound the deck makes from a file, or 0 when it refuses the file. A refusal
    // therefore reads as "not longer" in the comparison below.
    auto image_length = [](const Bytes& file) -> u32 {
        Core_Tape_Info_Record req;
        std::memset(&req, 0, sizeof req);
        req.pBuffer = const_cast<u8*>(file.data());
        req.Length = static_cast<u32>(file.size());
        if (Core_Tape_Load_CDT_File(&req, nullptr) != 1) return 0;
        Core_Tape_Info_Record info;
        Core_Tape_Info(&info);
        return info.Length;
    };
    // The yardstick: one data block alone. It must not be 0, or every tape with some sound would
    // count as longer.
    const u32 one = image_length(Tape({Std(20)}));
    ASSERT_GT(one, 0u);
    for (int type = 0; type < 256; type++) {
        // Forty zero bytes are enough for tzx_block_size to read the length fields of the type.
        // The block is then cut or filled with zeros to the size it reports, so the next data
        // block starts where the walk expects it.
        Bytes zero(40, 0);
        zero[0] = static_cast<u8>(type);
        const u64 size = tzx_block_size(zero.data(), zero.size());
        ASSERT_GT(size, 0u) << type;
        zero.resize(size);
        const u32 length = image_length(Tape({Std(20), zero, Std(20)}));
        // If the deck stops at the middle block, only the first block's sound is there and the
        // length is no greater than `one`. If it goes on, the last block adds its own sound.
        EXPECT_EQ(length > one, tzx_block_played(static_cast<u8>(type))) << "type 0x" << std::hex << type;
    }
    // The deck belongs to the core, not to the test, so the last tape would otherwise stay in for
    // the tests that follow.
    Core_Tape_Eject();
}

// Files opened as the user opens them (command line, drop, dialog), on the real core: the log
// and the window title say a refusal or where the tape ends.
class MediaRefusal : public ::testing::Test {
protected:
    // The globals are saved before bind_core_media and the lines after it change them; the other
    // way round, TearDown would put back the test's own hooks.
    void SetUp() override {
        saved_media_ = g_core_media;
        saved_host_ = g_file_open_host;
        saved_notice_ = g_media_notice;
        bind_core_media();
        // Notices and title updates go to the same function, so one list holds both in the order
        // they came.
        g_media_notice = Title;
        // Starts from an empty host so that no hook from earlier remains. The pointers set next
        // lead into this fixture, which is why TearDown must replace the host before the fixture
        // goes away.
        g_file_open_host = FileOpenHost();
        g_file_open_host.params = &params_;
        g_file_open_host.emu_params = &in_;
        g_file_open_host.emu_state = &out_;
        g_file_open_host.opt = &opt_;
        g_file_open_host.update_title = Title;
        g_file_open_host.set_title_base = Base;
        g_file_open_host.reinit_core = Reinit;
        std::memset(&in_, 0, sizeof in_);
        std::memset(&out_, 0, sizeof out_);
        // The list and the counter are static and outlive each test, so they are emptied here.
        titles().clear();
        reinits() = 0;
        // The expected texts are the English ones.
        I18n::set_language(UI_EN);
    }
    void TearDown() override {
        Core_Tape_Eject();
        g_core_media = saved_media_;
        g_file_open_host = saved_host_;
        g_media_notice = saved_notice_;
        g_current_media_name.clear();
    }
    // The hooks are plain function pointers and cannot carry a fixture object, so what they record
    // is kept in static storage. The reference lets the tests clear it.
    static std::vector<std::string>& titles() {
        static std::vector<std::string> t;
        return t;
    }
    static int& reinits() {
        static int n = 0;
        return n;
    }
    static void Title(const std::string& t) { titles().push_back(t); }
    static void Base(const std::string&) {}
    // Only counts the call; the core is not restarted.
    static void Reinit(const CORE_PARAM_IN&, CORE_PARAM_OUT*) { reinits()++; }

    fe_test::TempDir dir_;
    EmuAppParams params_;
    ProgramOptions opt_;
    CORE_PARAM_IN in_;
    CORE_PARAM_OUT out_;
    CoreMediaOps saved_media_;
    FileOpenHost saved_host_;
    void (*saved_notice_)(const std::string&) = nullptr;
};

// Each file has one of three outcomes: loaded with nothing to say, loaded with a note of where the
// tape ends, or refused with a reason. Title, log and current media name are checked against the
// same outcome.
TEST_F(MediaRefusal, BadTapesAndCutCartridgesAreSaid) {
    using namespace cprw;
    const Bytes cartridge = Cpr({{Bank(0), Filled(0xC9)}, {Bank(1), Filled(0x00)}});
    struct Case {
        const char* file;
        Bytes content;
        // Null means that nothing may be said about the file. With `loaded` true, a text is a
        // warning; with false, it is the reason for the refusal.
        const char* log;    // after the path
        const char* title;  // after the file name
        bool loaded;
    };
    // cut.cdt still loads, because two whole data blocks come before the cut. first.cdt has sound
    // only after the block that is not played, so it is refused. header.cpr keeps just the first
    // 16 bytes of the cartridge.
    const Case cases[] = {
        {"whole.cdt", Tape({Std(20), Std(300)}), nullptr, nullptr, true},
        {"first.cdt", Tape({Loop_Start(2), Std(20), Loop_End()}),
         ": block 1 of 3: block type 0x24 is not played", ": block 1 of 3: block type 0x24 is not played", false},
        {"cut.cdt", Cut(Tape({Std(20), Std(20), Std(300)}), 100),
         ": tape ends at block 3 of 3: block type 0x10 is cut short",
         ": tape ends at block 3 of 3: block type 0x10 is cut short", true},
        {"unknown.cdt", Tape({{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}}), ": block 1 of 1: block type 0xFF is unknown",
         ": block 1 of 1: block type 0xFF is unknown", false},
        {"junk.wav", {'R', 'I', 'F', 'F', 8, 0, 0, 0, 'W', 'A', 'V', 'E', 0x11, 0x22, 0x33, 0x44},
         ": not a WAV recording the deck can play", ": not a WAV recording the deck can play", false},
        {"cut.cpr", Cut(cartridge, 5000), ": damaged or cut short", "", false},
        {"header.cpr", Bytes(cartridge.begin(), cartridge.begin() + 16), ": damaged or cut short", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        LogCapture log;
        titles().clear();
        reinits() = 0;
        // A marker: a refused file must leave the name of the medium that was there before.
        g_current_media_name = "before";
        const std::string path = dir_.file(c.file);
        fe_test::write_file(path, std::string(c.content.begin(), c.content.end()));
        handle_file_open(path.c_str(), 0);
        const bool cpr = strstr(c.file, ".cpr") != nullptr;
        // Loaded, but the tape stops early: true only for cut.cdt.
        const bool ends = c.loaded && c.log;
        // The path only for a file that loaded with nothing to say: never for a refused one.
        std::vector<std::string> want;
        if (c.loaded && !ends) want.push_back(path);
        if (c.log && !c.loaded)
            want.push_back(cpr ? std::string("Cartridge refused (damaged or cut short): ") + c.file
                               : std::string("Tape refused: ") + c.file + c.title);
        // The title has the bare file name, as in "cut.cdt: tape ends at block 3 of 3: ...", while
        // the log line checked below starts with "Tape " and the full path.
        if (ends) want.push_back(std::string(c.file) + c.title);
        // Comparing the whole list also catches a title too many or one in the wrong order.
        EXPECT_EQ(titles(), want);
        if (c.log && !c.loaded) {
            EXPECT_TRUE(LogCapture::has((cpr ? "Cartridge refused: " : "Tape refused: ") + path + c.log));
        }
        if (ends) {
            EXPECT_TRUE(LogCapture::has("Tape " + path + c.log));
        }
        // A clean load has to be silent: neither kind of message may be in the log.
        if (!c.log) {
            EXPECT_FALSE(LogCapture::has("refused"));
            EXPECT_FALSE(LogCapture::has("tape ends"));
        }
        EXPECT_EQ(g_current_media_name, c.loaded ? strip_path_ext(path) : std::string("before"));
        // A refused cartridge must be turned down before the core is restarted, so the running
        // machine goes on; the tapes do not ask for a restart either.
        EXPECT_EQ(reinits(), 0);
    }
}

}  // namespace
