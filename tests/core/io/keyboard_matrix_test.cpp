// Keyboard matrix: key positions, layouts, key clash, modifiers, joystick, direct access.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "helpers/chip_bus_util.h"
#include "io/Core_Keyboard.h"
#include "machine/Core_Globals.h"

namespace {

using Position = std::pair<int, int>;  // line, bit

// Host codes as the front-end uses them: the key table's entry number is the host key.
class Keyboard_Test : public ::testing::Test {
protected:
    void SetUp() override {
        CORE_PARAM_IN p = chipbus::Param();
        p.CURRENT_KEYBOARD_PC = 1;  // "uk"
        for (u16 e = 0; e < 168; e++) Core_Key_Write_MAP(e, e, 0);
        // Characters that need SHIFT on the host: the capitals and the shifted symbols of a UK host.
        for (u16 e : {25, 27, 29, 31, 33, 35, 37, 39, 41, 43, 49, 51, 53, 55, 57, 59, 61, 63, 65, 73, 75, 77,
                      79, 81, 83, 85, 0, 2, 4, 6, 8, 10, 14, 16, 18, 67, 69, 87, 89, 91})
            Core_Key_Write_MAP(e, e, 1);
        chipbus::Init(p);  // initialisation copies the special keys' bindings
    }
    void TearDown() override { Core_Key_Direct_Write(kVide); Core_Key_Write_State(0, 0, 0); }

    static std::array<u8, 16> Matrice() {
        Core_Read_Keyboard_CPC(G_CORE_BKeyState_CPC);
        std::array<u8, 16> m;
        Core_Key_Direct_Read(m.data(), nullptr);
        return m;
    }
    static std::set<Position> Pressees(const std::array<u8, 16>& m) {
        std::set<Position> s;
        for (int l = 0; l < 16; l++)
            for (int b = 0; b < 8; b++)
                if (!(m[l] & (1 << b))) s.insert({l, b});
        return s;
    }
    static std::set<Position> Avec(std::initializer_list<int> keys, u8 keypad = 0) {
        for (int k : keys) Core_Key_Write_State((u8)k, 1, keypad);
        auto s = Pressees(Matrice());
        for (int k : keys) Core_Key_Write_State((u8)k, 0, 0);
        for (int i = 0; i < 3; i++) Matrice();  // let a modifier-release hold run out
        return s;
    }
    static constexpr u8 kVide[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
};

TEST_F(Keyboard_Test, NoKeyReadsAllOnes) {
    auto m = Matrice();
    for (u8 b : m) EXPECT_EQ(b, 0xFF);
}

// The CPC's matrix positions, reached through the UK host layout (key table entry -> line, bit).
TEST_F(Keyboard_Test, MatrixPositionsOfTheUkLayout) {
    struct Cas {
        int entry, line, bit;
    };
    const Cas cas[] = {
        {153, 0, 0}, {154, 0, 1}, {155, 0, 2}, {166, 0, 3}, {163, 0, 4}, {160, 0, 5}, {167, 0, 7},
        {152, 1, 0}, {149, 1, 1}, {164, 1, 2}, {165, 1, 3}, {162, 1, 4}, {158, 1, 5}, {159, 1, 6}, {157, 1, 7},
        {156, 2, 0}, {70, 2, 1},  {146, 2, 2}, {4, 2, 3},   {161, 2, 4}, {147, 2, 5}, {45, 2, 6},  {148, 2, 7},
        {21, 3, 0},  {18, 3, 1},  {46, 3, 2},  {42, 3, 3},  {12, 3, 4},  {66, 3, 5},  {90, 3, 6},  {88, 3, 7},
        {16, 4, 0},  {14, 4, 1},  {40, 4, 2},  {38, 4, 3},  {64, 4, 4},  {62, 4, 5},  {84, 4, 6},  {86, 4, 7},
        {15, 5, 0},  {10, 5, 1},  {36, 5, 2},  {34, 5, 3},  {58, 5, 4},  {60, 5, 5},  {82, 5, 6},  {117, 5, 7},
        {11, 6, 0},  {8, 6, 1},   {30, 6, 2},  {32, 6, 3},  {56, 6, 4},  {54, 6, 5},  {80, 6, 6},  {78, 6, 7},
        {6, 7, 0},   {5, 7, 1},   {28, 7, 2},  {26, 7, 3},  {50, 7, 4},  {52, 7, 5},  {76, 7, 6},  {74, 7, 7},
        {0, 8, 0},   {2, 8, 1},   {151, 8, 2}, {24, 8, 3},  {145, 8, 4}, {48, 8, 5},  {150, 8, 6}, {72, 8, 7},
        {144, 9, 7},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(Avec({c.entry}), (std::set<Position>{{c.line, c.bit}}));
    }
}

TEST_F(Keyboard_Test, LayoutsPlaceLettersDifferently) {
    struct Cas {
        u16 layout;
        int entry;
        Position pos;
    };
    const Cas cas[] = {
        {0, 48, {8, 3}}, {0, 49, {8, 3}}, {1, 48, {8, 5}}, {1, 49, {8, 5}},
        {5, 72, {5, 3}}, {5, 34, {8, 7}}, {1, 72, {8, 7}}, {1, 34, {5, 3}},
        {11, 48, {8, 5}},  // layouts above 10 press nothing
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.layout * 1000 + c.entry);
        G_CORE_CURRENT_KEYBOARD_PC = c.layout;
        auto s = Avec({c.entry});
        if (c.layout > 10)
            EXPECT_TRUE(s.empty());
        else
            EXPECT_EQ(s, (std::set<Position>{c.pos}));
    }
}

TEST_F(Keyboard_Test, ReturnWithKeypadFlagGivesEnter) {
    EXPECT_EQ(Avec({146}, 1), (std::set<Position>{{0, 6}}));
    EXPECT_EQ(Avec({146}, 0), (std::set<Position>{{2, 2}}));
    G_CORE_MAPPING_KEYBOARD = 1;
    EXPECT_EQ(Avec({146}, 1), (std::set<Position>{{0, 6}}));
}

// Three keys on the corners of a rectangle make the fourth read pressed.
TEST_F(Keyboard_Test, KeyClashRule) {
    struct Cas {
        const char* name;
        std::set<Position> in, out;
    };
    const Cas cas[] = {
        {"J F B give N", {{5, 5}, {6, 5}, {6, 6}}, {{5, 5}, {6, 5}, {6, 6}, {5, 6}}},
        {"columns 2 and 5 of lines 3 and 6", {{3, 5}, {3, 2}, {6, 5}}, {{3, 5}, {3, 2}, {6, 5}, {6, 2}}},
        {"line 9 is no source line", {{9, 0}, {9, 1}, {4, 0}}, {{9, 0}, {9, 1}, {4, 0}}},
        {"line 9 is a target", {{3, 0}, {3, 1}, {9, 0}}, {{3, 0}, {3, 1}, {9, 0}, {9, 1}}},
        {"two keys alone", {{5, 5}, {6, 6}}, {{5, 5}, {6, 6}}},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.name);
        std::array<u8, 16> m;
        m.fill(0xFF);
        for (auto [l, b] : c.in) m[l] &= (u8) ~(1 << b);
        Core_Keyboard_Clash(m.data());
        EXPECT_EQ(Pressees(m), c.out);
    }
}

TEST_F(Keyboard_Test, HostKeysClashOnlyInPositionalMode) {
    EXPECT_TRUE(Avec({60, 54, 80}).count({5, 6}));  // j f b
    G_CORE_MAPPING_KEYBOARD = 1;
    EXPECT_FALSE(Avec({60, 54, 80}).count({5, 6}));
}

// By position, the entry of each place of the CPC keyboard presses that key alone, in every host
// layout; every place has one but the joystick's (9.0-9.6) and ENTER (RETURN with the keypad
// flag).
TEST_F(Keyboard_Test, PlaceEntriesPressTheirKeyAlone) {
    G_CORE_MAPPING_KEYBOARD = 0;
    const struct {
        u16 layout;
        int line, bit, entry;
    } known[] = {{1, 3, 2, 46}, {1, 2, 1, 70},  {1, 2, 6, 45}, {1, 8, 2, 151}, {1, 2, 5, 147}, {0, 3, 2, 22},
                 {0, 2, 1, 6},  {0, 8, 3, 48},  {0, 8, 5, 24}, {0, 3, 5, 84},  {0, 8, 0, 1},   {5, 5, 3, 72},
                 {5, 8, 7, 34}, {2, 2, 6, 104}};
    for (const auto& k : known) {
        G_CORE_CURRENT_KEYBOARD_PC = k.layout;
        EXPECT_EQ(Core_Key_Place_Entry((u8)k.line, (u8)k.bit), k.entry) << k.layout << " " << k.line << "." << k.bit;
    }
    for (u16 layout = 0; layout <= 10; layout++) {
        G_CORE_CURRENT_KEYBOARD_PC = layout;
        for (int line = 0; line < 10; line++)
            for (int bit = 0; bit < 8; bit++) {
                const u16 e = Core_Key_Place_Entry((u8)line, (u8)bit);
                EXPECT_EQ(e == 0xFFFF, (line == 9 && bit < 7) || (line == 0 && bit == 6)) << layout << " " << line << "." << bit;
                if (e == 0xFFFF) continue;
                EXPECT_EQ(Avec({e}), (std::set<Position>{{line, bit}})) << layout << " " << line << "." << bit;
            }
    }
    G_CORE_CURRENT_KEYBOARD_PC = 11;
    EXPECT_EQ(Core_Key_Place_Entry(8, 2), 0xFFFF);
    EXPECT_EQ(Core_Key_Place_Entry(10, 0), 0xFFFF);
    G_CORE_CURRENT_KEYBOARD_PC = 1;
}

TEST_F(Keyboard_Test, MappingByCharacterShift) {
    G_CORE_MAPPING_KEYBOARD = 1;
    G_CORE_MODELE_CPC_PAYS = 0;
    EXPECT_EQ(Avec({147, 49}), (std::set<Position>{{8, 5}, {2, 5}}));  // SHIFT + A
    EXPECT_EQ(Avec({48}), (std::set<Position>{{8, 5}}));               // a
    EXPECT_EQ(Avec({147}), (std::set<Position>{{2, 5}}));              // SHIFT alone
    EXPECT_EQ(Avec({147, 117}), (std::set<Position>{{2, 5}}));         // SHIFT + space: no space
    EXPECT_EQ(Avec({147, 153}), (std::set<Position>{{0, 0}, {2, 5}}));  // SHIFT + cursor up
}

TEST_F(Keyboard_Test, MappingByCharacterSharedSymbols) {
    G_CORE_MAPPING_KEYBOARD = 1;
    G_CORE_MODELE_CPC_PAYS = 3;
    EXPECT_TRUE(Avec({147, 67}).count({2, 1}));  // * on the Danish keyboard
    EXPECT_TRUE(Avec({147, 67}).count({2, 3}));
    G_CORE_MODELE_CPC_PAYS = 1;
    auto s = Avec({92});  // backslash on the French keyboard
    EXPECT_TRUE(s.count({2, 6}));
    EXPECT_TRUE(s.count({2, 7}));
    G_CORE_MODELE_CPC_PAYS = 4;
    EXPECT_TRUE(Avec({48}).empty());
}

// Releasing a modifier that a typed character needed freezes three frame tops.
TEST_F(Keyboard_Test, ModifierReleaseHold) {
    G_CORE_MAPPING_KEYBOARD = 1;
    Core_Key_Write_State(147, 1, 0);
    Core_Key_Write_State(49, 1, 0);
    auto m = Matrice();
    EXPECT_EQ(Pressees(m), (std::set<Position>{{8, 5}, {2, 5}}));
    Core_Key_Write_State(147, 0, 0);
    Core_Key_Write_State(49, 0, 0);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(Pressees(Matrice()), (std::set<Position>{{8, 5}, {2, 5}})) << i;
    }
    EXPECT_EQ(bCore_SHIFT_PRESSED, 0);
    EXPECT_TRUE(Pressees(Matrice()).empty());
}

TEST_F(Keyboard_Test, JoystickMappings) {
    G_CORE_MAPPING_JOYSTICK = 1;  // cursor keys
    EXPECT_EQ(Avec({117}), (std::set<Position>{{9, 4}}));
    EXPECT_EQ(Avec({153}), (std::set<Position>{{9, 0}}));
    EXPECT_EQ(Avec({148}), (std::set<Position>{{9, 5}}));
    EXPECT_EQ(Avec({148, 149}), (std::set<Position>{{9, 6}, {1, 1}}));
    G_CORE_MAPPING_JOYSTICK = 2;  // numeric keypad
    EXPECT_EQ(Avec({161}), (std::set<Position>{{9, 2}}));
    EXPECT_EQ(Avec({56}), (std::set<Position>{{9, 5}}));
    EXPECT_EQ(Avec({147}), (std::set<Position>{{2, 5}}));
    EXPECT_TRUE(Avec({157}).empty());  // NUMPAD0 left out with the uk layout
    G_CORE_CURRENT_KEYBOARD_PC = 0;
    EXPECT_EQ(Avec({157}), (std::set<Position>{{1, 7}}));
}

TEST_F(Keyboard_Test, HostPadFillsLineNine) {
    G_CORE_JOYSTICK_ON = 1;
    const u8 pad[16] = {1, 1, 1, 1, 1, 1, 1, 0};
    Core_Key_Write_Joystick_State(pad);
    auto m = Matrice();
    EXPECT_EQ(m[9], 0x80);
    const u8 rien[16] = {};
    Core_Key_Write_Joystick_State(rien);
    EXPECT_EQ(Matrice()[9], 0xFF);
}

TEST_F(Keyboard_Test, DirectWriteTakesEffectAtOnceAndGx4000KeepsThreeLines) {
    u8 d[16];
    std::memset(d, 0xFF, 16);
    d[4] = 0x7F;
    Core_Key_Direct_Write(d);
    u8 m[16];
    u64 t = 0;
    Core_Key_Direct_Read(m, &t);
    EXPECT_EQ(m[4], 0x7F);
    EXPECT_EQ(Matrice()[4], 0x7F);  // every rebuild copies it again
    Core_Key_Write_State(0, 0, 0);  // leaves direct mode
    EXPECT_EQ(Matrice()[4], 0xFF);

    G_CORE_MODELE_CPC = 6;
    auto s = Avec({153, 42, 32, 144});  // up, p, t, DEL
    EXPECT_EQ(s, (std::set<Position>{{3, 3}, {6, 3}, {9, 7}}));
}

TEST_F(Keyboard_Test, TypedCharactersTakeTheLowestEntry) {
    u8 host = 0, kind = 0;
    EXPECT_EQ(Core_Key_Read_Virtual_Key_From_Char(0x25, &host, &kind), 1);
    EXPECT_EQ(host, 8);
    EXPECT_EQ(Core_Key_Read_Virtual_Key_From_Char(0x61, &host, &kind), 1);
    EXPECT_EQ(host, 48);
    EXPECT_EQ(Core_Key_Read_Virtual_Key_From_Char(0x1B, &host, &kind), 1);
    EXPECT_EQ(host, 151);
    host = 77;
    EXPECT_EQ(Core_Key_Read_Virtual_Key_From_Char(0x2603, &host, &kind), 0);
    EXPECT_EQ(host, 77);

    Core_Key_Write_Display_Char(0x25, 1);  // % needs SHIFT on this host
    EXPECT_NE(Keyboard[8], 0);
    EXPECT_NE(Keyboard[147], 0);
    EXPECT_EQ(Keyboard[152], 0);
    Core_Key_Write_Display_Char(0x25, 0);
    EXPECT_EQ(Keyboard[8], 0);
    EXPECT_EQ(Keyboard[147], 0);
}

// A typed character presses its key on the CPC keyboard of the country, with the SHIFT it needs
// there, whatever the mapping of host keys (by position, by character, none), and nothing for a
// character that keyboard lacks; the next host key gives the keyboard back to the host's keys.
TEST_F(Keyboard_Test, TypedCharactersGoByCharacterWhateverTheMapping) {
    G_CORE_MODELE_CPC_PAYS = 0;
    const struct {
        u16 character;
        std::set<Position> keys;
    } cases[] = {
        {'"', {{8, 1}, {2, 5}}}, {'a', {{8, 5}}},  {'A', {{8, 5}, {2, 5}}}, {'*', {{3, 5}, {2, 5}}},
        {'@', {{3, 2}}},         {0x0D, {{2, 2}}}, {0x1B, {{8, 2}}},         {0xE9, {}},
    };
    for (u32 mapping : {0u, 1u, 2u}) {
        G_CORE_MAPPING_KEYBOARD = mapping;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(mapping) + " " + std::to_string(c.character));
            Core_Key_Write_Display_Char(c.character, 1);
            EXPECT_EQ(Pressees(Matrice()), c.keys);
            Core_Key_Write_Display_Char(c.character, 0);
            for (int i = 0; i < 3; i++) Matrice();  // a modifier's release hold
            EXPECT_TRUE(Pressees(Matrice()).empty());
        }
    }
    Core_Key_Write_Display_Char('a', 1);
    Core_Key_Write_Display_Char('a', 0);
    EXPECT_TRUE(Avec({48}).empty());  // mapping 2: host keys press nothing
    G_CORE_MAPPING_KEYBOARD = 0;
}

TEST_F(Keyboard_Test, KeyTableBoundsAndCodes) {
    EXPECT_EQ(Core_Key_Read_MAP(0), '!');
    EXPECT_EQ(Core_Key_Read_MAP(117), ' ');
    EXPECT_EQ(Core_Key_Read_MAP(133), 0xC9);
    EXPECT_EQ(Core_Key_Read_MAP(140), 0);
    EXPECT_EQ(Core_Key_Read_MAP(146), 0x0D);
    EXPECT_EQ(Core_Key_Read_MAP(167), 0x6E);
    EXPECT_EQ(Core_Key_Read_MAP(168), 0);
    EXPECT_EQ(Core_Key_Read_MAP(0xFFFF), 0);
    Core_Key_Write_MAP(168, 5, 0);  // ignored
    Core_Key_Write_MAP(48, 0x1234, 0);
    EXPECT_EQ(Map_Key[48].Host_Key, 0x34u);  // host codes index a 256-entry table
    Core_Key_Write_MAP(48, 48, 0);
}

}  // namespace
