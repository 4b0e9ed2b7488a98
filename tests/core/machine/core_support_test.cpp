// Support services: allocation pools, CRC-16, hex text, byte readers, console queue, trace.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Core_Quorvale_DLL.h"
#include "machine/Core_Fonction.h"
#include "machine/Core_Globals.h"

namespace {

// Checks the shared helper object Fct, the console message queue and the debug text copy. The
// conversion, search and text helpers are tested on local buffers, while allocation counts, queue
// and debug text are global and outlive a test. Console tests therefore use a fixture that empties
// the queue before they start, and the others put back what they changed. Messages enter through
// Fct and leave through the Core read call in the same order.
TEST(CoreSupport, Crc16Ccitt) {
    struct {
        const char* data;
        u16 expected;
    } cases[] = {{"123456789", 0x29B1}, {"\xA1\xA1\xA1\xFE", 0xB230}, {"", 0xFFFF}};
    for (const auto& c : cases) {
        u16 crc = 0xFFFF;
        // The cast keeps bytes such as 0xA1 positive where char is signed. Empty text leaves the
        // start value 0xFFFF.
        for (const char* p = c.data; *p; ++p) Fct.Calcul_CRC16(crc, (u8)*p);
        EXPECT_EQ(crc, c.expected) << c.data;
    }
}

TEST(CoreSupport, HexText) {
    // The size is in bytes. Swap reverses them, 0x1234 to 3412, and full keeps leading zeros,
    // 00001234. Zero still gives one digit, and the unsupported size 3 gives empty text.
    struct {
        u32 value;
        i16 size;
        int swap;
        int full;
        const wchar_t* text;
    } cases[] = {
        {0x1A, 1, 0, 0, L"1A"},          {0x1234, 2, 0, 0, L"1234"},   {0x1234, 2, 1, 0, L"3412"},
        {0x1234, 4, 0, 1, L"00001234"}, {0x1234, 4, 0, 0, L"1234"},   {0, 4, 0, 0, L"0"},
        {0xDEADBEEF, 4, 0, 0, L"DEADBEEF"}, {0x55, 3, 0, 0, L""},
    };
    for (const auto& c : cases) {
        wchar_t out[16];
        // The filler leaves no terminator in the buffer, so the comparison works only if the
        // conversion writes its own.
        std::wmemset(out, L'#', 16);
        Fct.Convertir_decimal_hexa(c.value, out, c.size, c.swap, c.full);
        EXPECT_EQ(std::wstring(out), c.text);
    }
    // An address is exactly four digits with no terminator, so the fifth character must survive.
    wchar_t addr[6] = L"#####";
    Fct.Affiche_adresse_hexa(addr, 0xBEEF);
    EXPECT_EQ(std::wstring(addr, 5), L"BEEF#");
    Fct.Ecrire_Caractere_hexa(0x3C, addr, 4);
    EXPECT_EQ(addr[4], L'C');
}

TEST(CoreSupport, ByteReadersAndWriters) {
    const u8 p[4] = {0x12, 0x34, 0x56, 0x78};
    // Mode 1 reads the low byte first. The high byte first is mode 0 for 16 bits but mode 2 for 24
    // bits.
    EXPECT_EQ(Fct.Recuperer_UINT16(p, 1), 0x3412);
    EXPECT_EQ(Fct.Recuperer_UINT16(p, 0), 0x1234);
    EXPECT_EQ(Fct.Recuperer_UINT24(p, 1), 0x563412u);
    EXPECT_EQ(Fct.Recuperer_UINT24(p, 2), 0x123456u);
    EXPECT_EQ(Fct.Recuperer_UINT32(p, 1), 0x78563412u);
    EXPECT_EQ(Fct.ExtractInt(p), 0x12345678u);
    EXPECT_EQ(Fct.ExtractShort(p), 0x1234);
    // The last byte is a guard: a 24-bit write must stop after three bytes.
    u8 w[4] = {0, 0, 0, 0xEE};
    Fct.Ecrire_UINT24(w, 0xABCDEF);
    EXPECT_EQ(w[0], 0xEF);
    EXPECT_EQ(w[2], 0xAB);
    EXPECT_EQ(w[3], 0xEE);
    Fct.Ecrire_UINT32(w, 0x01020304);
    EXPECT_EQ(Fct.Recuperer_UINT32(w, 1), 0x01020304u);
    EXPECT_TRUE(Fct.IsNumber(L"0123"));
    EXPECT_FALSE(Fct.IsNumber(L""));
    EXPECT_FALSE(Fct.IsNumber(L"12a"));
}

TEST(CoreSupport, PatternSearchBounds) {
    const u8 data[6] = {'x', 'y', 'A', 'B', 'C', 'D'};
    // The result is the index plus one, as 0 means not found: the match at index 2 gives 3. The
    // end is exclusive, so stopping at 5 cuts off the final D.
    EXPECT_EQ(Fct.Recherche_Position_Chaine_Byte(data, 0, 6, "ABCD", 4), 3u);
    EXPECT_EQ(Fct.Recherche_Position_Chaine_Byte(data, 0, 5, "ABCD", 4), 0u);
    EXPECT_EQ(Fct.Recherche_Position_Chaine_Byte(data, 3, 3, "", 0), 0u);
    EXPECT_EQ(Fct.Recherche_Position_Chaine_Byte(nullptr, 0, 6, "AB", 2), 0u);
    EXPECT_EQ(Fct.Recherche_Position_Chaine_Byte(data, 3, 6, "AB", 2), 0u);
    // After a failed partial match the search must resume at the next byte, or the pair at index 3
    // would be missed.
    const u8 rep[5] = {'A', 'A', 'A', 'A', 'B'};
    EXPECT_EQ(Fct.Recherche_Position_Chaine_Byte(rep, 0, 5, "AB", 2), 4u);
}

TEST(CoreSupport, ReplaceNeverRescansInsertedText) {
    std::wstring t = L"a-a-a";
    Fct.Remplace_Chaine(t, L"a", L"aa");
    EXPECT_EQ(t, L"aa-aa-aa");
    // An empty search text must change nothing, since it would otherwise match everywhere.
    Fct.Remplace_Chaine(t, L"", L"x");
    EXPECT_EQ(t, L"aa-aa-aa");
}

TEST(CoreSupport, AllocationCountersSurviveReinitialisation) {
    u8* p = Fct.Allouer_Memoire(100, 42);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(G_CORE_iNb_Allocation_Memoire[42], 1);
    CORE_PARAM_IN in;
    std::memset(&in, 0, sizeof in);
    CORE_PARAM_OUT out;
    // Initialising again while a buffer is live must not reset its count, because release depends
    // on it.
    Core_Initialize_Emulator(&in, &out);
    // The live buffer keeps its count, so it can still be released.
    EXPECT_EQ(G_CORE_iNb_Allocation_Memoire[42], 1);
    Fct.Desallouer_Memoire(p, 42);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(G_CORE_iNb_Allocation_Memoire[42], 0);
    EXPECT_TRUE(Fct.Verifier_Fuite_Memoire(42));

    // A byte buffer of a pool whose counter is 0 is left alone.
    u8 local = 0;
    u8* q = &local;
    // This address is not from the heap, so freeing it would be invalid; the zero count is what
    // prevents that.
    Fct.Desallouer_Memoire(q, 43);
    EXPECT_EQ(q, &local);
}

class CoreConsole : public ::testing::Test {
protected:
    void SetUp() override {
        Core_Console_Mode(0);
        // Switching off and on again empties the queue.
        Core_Console_Mode(1);
    }
    void TearDown() override { Core_Console_Mode(0); }
};

TEST_F(CoreConsole, OffQueuesNothing) {
    Core_Console_Mode(0);
    Fct.Ecrire_Console(L"dropped", 3);
    EXPECT_EQ(Core_Message_Console_pending(), 0);
    u8 type = 99;
    Core_Read_Console_Message(&type);
    EXPECT_EQ(type, 99);
}

TEST_F(CoreConsole, FifoOrderAndFlag) {
    Fct.Ecrire_Console(L"A", 1);
    Fct.Ecrire_Console(L"B", 2);
    Fct.Ecrire_Console(L"C", 3);
    EXPECT_EQ(G_CORE_CONSOLE_NEW_MSG, 1);
    const wchar_t* texts[] = {L"A", L"B", L"C"};
    for (int i = 0; i < 3; i++) {
        u8 type = 0;
        EXPECT_EQ(std::wstring(Core_Read_Console_Message(&type)), texts[i]);
        EXPECT_EQ(type, i + 1);
    }
    EXPECT_EQ(G_CORE_CONSOLE_NEW_MSG, 0);
    u8 type = 77;
    // Reading an empty queue returns the last text again and leaves the type untouched.
    EXPECT_EQ(std::wstring(Core_Read_Console_Message(&type)), L"C");
    EXPECT_EQ(type, 77);
}

TEST_F(CoreConsole, FullQueueDropsAndLongTextIsCut) {
    // The queue holds 5000 messages. The newest is dropped when it is full, so the first read
    // still gives 0.
    for (int i = 0; i < 5001; i++) Fct.Ecrire_Console(std::to_wstring(i), 1);
    EXPECT_EQ(Core_Message_Console_pending(), 5000);
    u8 type;
    EXPECT_EQ(std::wstring(Core_Read_Console_Message(&type)), L"0");
    EXPECT_EQ(Core_Message_Console_pending(), 4999);
    Core_Console_Mode(0);
    Core_Console_Mode(1);
    EXPECT_EQ(Core_Message_Console_pending(), 0);

    // Text is cut to 4999 characters plus the terminator.
    Fct.Ecrire_Console(std::wstring(6000, L'z'), 1);
    const wchar_t* t = Core_Read_Console_Message(&type);
    EXPECT_EQ(std::wcslen(t), 4999u);
}

TEST_F(CoreConsole, ModeValuesAndResetsEmptyQueue) {
    EXPECT_EQ(Core_Console_Mode(2), 2);
    Fct.Ecrire_Console(L"x", 1);
    EXPECT_EQ(Core_Message_Console_pending(), 1);
    Core_Soft_Reset();
    EXPECT_EQ(Core_Message_Console_pending(), 0);
    Fct.Ecrire_Console(L"y", 1);
    Core_Hard_Reset();
    EXPECT_EQ(Core_Message_Console_pending(), 0);
}

TEST(CoreDebug, TraceCopyIsAlwaysTerminated) {
    G_CORE_sInfo_DEBUG = L"short";
    Core_Copier_Info_Debug();
    EXPECT_EQ(std::wstring(Core_Debug_Read_msg()), L"short");
    // Long text is cut to 299 characters, leaving room for the terminator.
    G_CORE_sInfo_DEBUG.assign(1000, L'q');
    Core_Copier_Info_Debug();
    EXPECT_EQ(std::wcslen(Core_Debug_Read_msg()), 299u);
    G_CORE_sInfo_DEBUG.clear();
}

}  // namespace
