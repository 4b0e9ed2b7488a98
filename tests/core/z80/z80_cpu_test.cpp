// Z80 at the CPU level: bus cycles edge by edge (with and without WAIT), ALU flags,
// interrupts and HALT, prefixes, register numbering, state record and test mode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "helpers/z80_harness.h"

namespace {

// Pins after an edge: M1 MREQ IORQ RD WR RFSH, then the memory-write request and the I/O strobe.
std::string Pins() {
    std::string s;
    // The order of this list fixes the place of each character. The first six lines are active
    // low, so 1 means released, while the last two count as active at 1: "00101100" is M1, MREQ
    // and RD low with no write request and no I/O strobe.
    for (i32 v : {z80.M1, z80.MREQ, z80.IORQ, z80.RD, z80.WR, z80.RFSH, z80.Requete_Ecriture_Memoire, z80.Strobe_IO})
        s += v ? '1' : '0';
    return s;
}

// One instruction and the pins it must show. The pins list is matched against the tail of the run,
// so its length decides where the comparison starts: the 11 T states of an output give 22 edges,
// and its 8 entries cover edges 14 to 21, after 8 edges of fetch and 6 of operand read.
struct BusCase {
    const char* name;
    std::vector<uint8_t> program;
    // Counted from the first edge of the fetch, edge 0, a rising one, so the odd numbers are
    // falling edges. In the read case the memory cycle starts at edge 8 and WAIT is looked at on
    // edge 11, the falling edge of its T2; holding it at 13 too adds a second wait state.
    std::vector<int> wait_low_edges;  // edges (0-based) before which WAIT is held at 0
    std::vector<std::string> pins;    // expected pins after each edge, from edge 8 on
    int tstates;
};

// Fetch: the first 8 edges of every program below.
const std::vector<std::string> kFetch = {
    "01111100",  // rising T1: M1 and the address out
    "00101100",  // falling T1: MREQ, RD
    "00101100", "00101100",
    "11111000",  // rising T3: RD, M1 and MREQ released, RFSH active
    "10111000",  // falling T3: MREQ for the refresh
    "10111000",
    "11111100",  // falling T4: MREQ and RFSH released
};

class BusCycles : public ::testing::TestWithParam<BusCase> {};

// Runs a single instruction, setting WAIT before each edge and noting the pins after it. HL points
// at 4000 and A holds 12 for the memory cases, and the queued 5A is what the input cases read.
TEST_P(BusCycles, PinsEdgeByEdge) {
    const BusCase& c = GetParam();
    Z80Harness h;
    h.Load(0, c.program);
    z80.A = 0x12;
    z80.H = 0x40;
    z80.L = 0x00;
    h.mem[0x4000] = 0x77;
    h.inputs.push_back(0x5A);
    std::vector<std::string> got;
    int edges = 0;
    bool done = false;
    // The cap of 200 edges ends the loop for an instruction that never reports its end; the T
    // state count below then fails instead of the test hanging.
    while (!done && edges < 200) {
        bool low = false;
        for (int e : c.wait_low_edges) low |= e == edges;
        GA.WAIT_Z80 = low ? 0 : 1;
        done = h.Edge();
        got.push_back(Pins());
        edges++;
    }
    // GA is a global that outlives the test, so the line goes back to its released level.
    GA.WAIT_Z80 = 1;
    // Two edges make a T state: the read with two wait states must take 18 edges, hence 9.
    EXPECT_EQ(edges / 2, c.tstates) << c.name;
    ASSERT_GE(got.size(), 8u);
    for (size_t i = 0; i < 8; i++) EXPECT_EQ(got[i], kFetch[i]) << c.name << " fetch edge " << i;
    // Operand fetches are not listed: compare from the cycle under test on.
    const size_t start = got.size() - c.pins.size();
    for (size_t i = 0; i < c.pins.size(); i++) EXPECT_EQ(got[start + i], c.pins[i]) << c.name << " edge " << start + i;
}

// The programs are LD A,(HL), LD (HL),A, OUT (n),A and IN A,(n). Each wait state lengthens the pin
// list by two equal entries. The I/O cases hold WAIT at edge 19, not 17, because an I/O cycle
// already has a wait state of its own and the line counts at the end of that one.
INSTANTIATE_TEST_SUITE_P(
    Z80, BusCycles,
    ::testing::Values(
        BusCase{"read", {0x7E}, {}, {"11111100", "10101100", "10101100", "10101100", "11111100", "11111100"}, 7},
        BusCase{"read, 2 wait states",
                {0x7E},
                {11, 13},
                {"11111100", "10101100", "10101100", "10101100", "10101100", "10101100", "10101100", "10101100",
                 "11111100", "11111100"},
                9},
        BusCase{"write", {0x77}, {}, {"11111100", "10111100", "10111100", "10110110", "11111100", "11111100"}, 7},
        BusCase{"write, 1 wait state",
                {0x77},
                {11},
                {"11111100", "10111100", "10111100", "10110100", "10110100", "10110110", "11111100", "11111100"},
                8},
        BusCase{"output",
                {0xD3, 0xFE},
                {},
                {"11111100", "11111100", "11010100", "11010100", "11010100", "11010101", "11010101", "11111100"},
                11},
        BusCase{"output, 1 wait state",
                {0xD3, 0xFE},
                {19},
                {"11111100", "11111100", "11010100", "11010100", "11010100", "11010100", "11010100", "11010101",
                 "11010101", "11111100"},
                12},
        BusCase{"input",
                {0xDB, 0xFE},
                {},
                {"11111100", "11111100", "11001100", "11001100", "11001100", "11001101", "11001101", "11111100"},
                11},
        BusCase{"input, 2 wait states",
                {0xDB, 0xFE},
                {19, 21},
                {"11111100", "11111100", "11001100", "11001100", "11001100", "11001100", "11001100", "11001100",
                 "11001100", "11001101", "11001101", "11111100"},
                13}),
    [](const ::testing::TestParamInfo<BusCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, and they must
        // differ within the suite: "read, 2 wait states" becomes read__2_wait_states. The cast
        // keeps isalnum within the range of values it is defined for.
        std::string n;
        for (const char* p = info.param.name; *p; p++) n += isalnum((unsigned char)*p) ? *p : '_';
        return n;
    });

// Four instructions run in a row on one memory, each using what the last one left. A goes out on
// the upper half of the port address, so with A at 21 and an operand of FE both the output and the
// input use port 21FE; the input changes A to 5A only after that address is out.
TEST(Z80Bus, DataAndAddressOfEachCycle) {
    Z80Harness h;
    h.Load(0, {0x7E, 0x77, 0xD3, 0xFE, 0xDB, 0xFE});
    z80.H = 0x40;
    z80.L = 0x00;
    h.mem[0x4000] = 0x9C;
    h.inputs.push_back(0x5A);
    EXPECT_EQ(h.Step(), 7);
    EXPECT_EQ(z80.A, 0x9C);
    z80.A = 0x21;
    EXPECT_EQ(h.Step(), 7);
    EXPECT_EQ(h.mem[0x4000], 0x21);
    EXPECT_EQ(h.Step(), 11);
    ASSERT_EQ(h.io_log.size(), 1u);
    EXPECT_EQ(h.io_log[0].port, 0x21FE);
    EXPECT_EQ(h.io_log[0].value, 0x21);
    EXPECT_EQ(h.Step(), 11);
    EXPECT_EQ(z80.A, 0x5A);
    EXPECT_EQ(h.io_log.back().port, 0x21FE);
    // The refresh leaves the fetch address on the lines; the 16 pins always match the shadow.
    u16 a = 0;
    // Pin i gives bit i, so the 16 separate pins are rebuilt into one word to compare with
    // Bus_Adresse.
    for (int i = 0; i < 16; i++) a |= (u16)(z80.Bus_A[i] << i);
    EXPECT_EQ(a, z80.Bus_Adresse);
}

// Edge 17 is the falling edge of T2 in the I/O cycle (8 edges of fetch, 6 of operand, then the
// fourth edge of the cycle), one T state before the edge that can lengthen it. The flag is raised
// there, yet the instruction keeps its 11 T states and ends with the flag cleared.
TEST(Z80Bus, OutputWithWaitOnlyAtStep1SetsTheFlagWithoutWaitState) {
    Z80Harness h;
    h.Load(0, {0xD3, 0xFE});
    int edges = 0;
    bool flag_seen = false;
    bool done = false;
    while (!done && edges < 100) {
        GA.WAIT_Z80 = edges == 17 ? 0 : 1;
        done = h.Edge();
        // Gathered after each edge because the flag is back at 0 by the end of the instruction.
        flag_seen |= z80.OUT_Pendant_Wait != 0;
        edges++;
    }
    GA.WAIT_Z80 = 1;
    EXPECT_TRUE(flag_seen);
    EXPECT_EQ(edges / 2, 11);
    EXPECT_EQ(z80.OUT_Pendant_Wait, 0);
    EXPECT_EQ(h.io_log.size(), 1u);
}

TEST(Z80Bus, SixteenBitIncrementAndDecrementSteps) {
    Z80Harness h;
    u8 hi = 0x00, lo = 0xFF;
    // The steps are called directly, without the harness driving edges, so the clock level and the
    // edge mark are set by hand first.
    GA.CLK_Z80 = 1;
    z80.Front = 1;
    // Step 0 changes the low byte alone and step 1 carries into the high one, so the pair is
    // briefly wrong: 00FF gives 0000, then 0100. The decrement does the same with the borrow: 0100
    // gives 01FF, then 00FF.
    z80.Executer_Cycle_INC_RR(0, hi, lo);
    EXPECT_EQ(hi << 8 | lo, 0x0000);
    z80.Executer_Cycle_INC_RR(1, hi, lo);
    EXPECT_EQ(hi << 8 | lo, 0x0100);
    z80.Executer_Cycle_DEC_RR(0, hi, lo);
    EXPECT_EQ(hi << 8 | lo, 0x01FF);
    z80.Executer_Cycle_DEC_RR(1, hi, lo);
    EXPECT_EQ(hi << 8 | lo, 0x00FF);
    GA.CLK_Z80 = 0;
}

// ---------------------------------------------------------------- ALU

struct AluCase {
    const char* name;
    // A and F are compared once, after the last of these, so a row of two instructions tests the
    // second on the flags and result left by the first.
    std::vector<uint8_t> program;  // instructions run one after the other
    uint8_t a, b, f;               // registers before
    uint8_t a_out, f_out;          // after the last instruction
};

class Alu : public ::testing::TestWithParam<AluCase> {};

// Steps until PC passes the end of the program, so a row must be straight-line code: a jump
// backwards would never leave the loop, and one forwards would skip instructions.
TEST_P(Alu, Flags) {
    const AluCase& c = GetParam();
    Z80Harness h;
    h.Load(0, c.program);
    z80.A = c.a;
    z80.B = c.b;
    z80.F = c.f;
    z80.H = 0x40;
    z80.L = 0x00;
    while (z80.PC < c.program.size()) ASSERT_GT(h.Step(), 0);
    EXPECT_EQ(z80.A, c.a_out) << c.name;
    EXPECT_EQ(z80.F, c.f_out) << c.name << " F";
}

// F is compared whole, undocumented bits Y and X included. 7F+01 gives 80 with S, H and overflow:
// 80+10+04 = 94. 80-01 gives 7F, whose bits 5 and 3 add 28 to H, overflow and N: 3E. DAA turns
// 15+27 = 3C into 42. In the row with Q clear, F starts at 28, LD B,A leaves it alone, and SCF
// keeps Y and X while setting C: 29.
INSTANTIATE_TEST_SUITE_P(
    Z80, Alu,
    ::testing::Values(
        // S Z Y H X P N C
        AluCase{"ADD A,B 7F+01", {0x80}, 0x7F, 0x01, 0x00, 0x80, 0x94},
        AluCase{"ADD A,B FF+01", {0x80}, 0xFF, 0x01, 0x00, 0x00, 0x51},
        AluCase{"ADC A,B 0F+00+C", {0x88}, 0x0F, 0x00, 0x01, 0x10, 0x10},
        AluCase{"SUB B 80-01", {0x90}, 0x80, 0x01, 0x00, 0x7F, 0x3E},
        AluCase{"SBC A,B 00-00-C", {0x98}, 0x00, 0x00, 0x01, 0xFF, 0xBB},
        AluCase{"CP 20 with A 10", {0xFE, 0x20}, 0x10, 0x00, 0x00, 0x10, 0xA3},
        AluCase{"AND B", {0xA0}, 0xF0, 0x3C, 0x00, 0x30, 0x34},
        AluCase{"XOR A", {0xAF}, 0x5A, 0x00, 0xFF, 0x00, 0x44},
        AluCase{"OR B", {0xB0}, 0x01, 0x80, 0x00, 0x81, 0x84},
        AluCase{"INC A FF", {0x3C}, 0xFF, 0x00, 0x01, 0x00, 0x51},
        AluCase{"DEC A 80", {0x3D}, 0x80, 0x00, 0x00, 0x7F, 0x3E},
        AluCase{"DAA after 15+27", {0x80, 0x27}, 0x15, 0x27, 0x00, 0x42, 0x14},
        AluCase{"DAA after 42-15", {0x90, 0x27}, 0x42, 0x15, 0x00, 0x27, 0x26},
        AluCase{"CPL", {0x2F}, 0x5A, 0x00, 0x00, 0xA5, 0x32},
        AluCase{"SCF after XOR A (Q set)", {0xAF, 0x37}, 0x00, 0x00, 0x00, 0x00, 0x45},
        AluCase{"SCF after LD B,A (Q clear)", {0x47, 0x37}, 0x00, 0x00, 0x28, 0x00, 0x29},
        AluCase{"CCF with C 1", {0x3F}, 0x00, 0x00, 0x01, 0x00, 0x10},
        AluCase{"CCF with C 0", {0x3F}, 0x00, 0x00, 0x00, 0x00, 0x01},
        AluCase{"RLCA 81", {0x07}, 0x81, 0x00, 0xC4, 0x03, 0xC5},
        AluCase{"RRCA 01", {0x0F}, 0x01, 0x00, 0x00, 0x80, 0x01},
        AluCase{"RLA with C", {0x17}, 0x80, 0x00, 0x01, 0x01, 0x01},
        AluCase{"RRA with C", {0x1F}, 0x01, 0x00, 0x01, 0x80, 0x01},
        AluCase{"BIT 7,B of 80", {0xCB, 0x78}, 0x00, 0x80, 0x00, 0x00, 0x90},
        AluCase{"BIT 7,B of 00", {0xCB, 0x78}, 0x00, 0x00, 0x00, 0x00, 0x54},
        AluCase{"SRA A 81", {0xCB, 0x2F}, 0x81, 0x00, 0x00, 0xC0, 0x85},
        AluCase{"SLL A 00", {0xCB, 0x37}, 0x00, 0x00, 0x00, 0x01, 0x00},
        AluCase{"SLL A 80", {0xCB, 0x37}, 0x80, 0x00, 0x00, 0x01, 0x01},
        AluCase{"NEG 80", {0xED, 0x44}, 0x80, 0x00, 0x00, 0x80, 0x87},
        AluCase{"NEG 00", {0xED, 0x44}, 0x00, 0x00, 0x00, 0x00, 0x42}),
    [](const ::testing::TestParamInfo<AluCase>& info) { return "case" + std::to_string(info.index); });

// An entry is 1 when the value has an even number of bits set, the sense of the P flag: 03 has two
// bits and gives 1, 80 has one and gives 0.
TEST(Z80Alu, ParityTable) {
    EXPECT_EQ(Core::s_parity_table[0x00], 1);
    EXPECT_EQ(Core::s_parity_table[0x01], 0);
    EXPECT_EQ(Core::s_parity_table[0x03], 1);
    EXPECT_EQ(Core::s_parity_table[0xFF], 1);
    EXPECT_EQ(Core::s_parity_table[0x80], 0);
}

TEST(Z80Alu, BitOfHLTakesXYFromMemptr) {
    Z80Harness h;
    h.Load(0, {0xCB, 0x46});
    z80.H = 0x40;
    z80.L = 0x00;
    // The high byte, 28, is exactly bits 5 and 3. With F cleared beforehand, finding both set in
    // the result shows they came from here, and BIT must leave MEMPTR itself unchanged.
    z80.MEMPTR = 0x2800;
    z80.F = 0;
    EXPECT_EQ(h.Step(), 12);
    EXPECT_EQ(z80.F & 0x28, 0x28);
    EXPECT_EQ(z80.MEMPTR, 0x2800);
}

// ---------------------------------------------------------------- instructions

TEST(Z80Instructions, ConditionalTimingAndMemptr) {
    struct Case {
        std::vector<uint8_t> program;
        uint8_t f;
        int tstates;
        uint16_t pc, memptr;
    };
    // The f column is 40 to set Z, which makes an NZ condition fail, or 00 to let it pass.
    // Displacements count from the address after the instruction: 0002+10 = 0012, and DJNZ with FF
    // gives 0002-1 = 0001.
    const Case cases[] = {
        {{0x20, 0x10}, 0x40, 7, 0x0002, 0x1111},           // JR NZ not taken
        {{0x20, 0x10}, 0x00, 12, 0x0012, 0x0012},          // JR NZ taken
        {{0x18, 0xFE}, 0x00, 12, 0x0000, 0x0000},          // JR to itself
        {{0xC2, 0x34, 0x12}, 0x40, 10, 0x0003, 0x1234},    // JP NZ not taken: MEMPTR = nn
        {{0xC4, 0x34, 0x12}, 0x40, 10, 0x0003, 0x1234},    // CALL NZ not taken: MEMPTR = nn
        {{0xC4, 0x34, 0x12}, 0x00, 17, 0x1234, 0x1234},    // CALL NZ taken
        {{0xC0}, 0x40, 5, 0x0001, 0x1111},                 // RET NZ not taken
        {{0x10, 0xFF}, 0x00, 13, 0x0001, 0x0001},          // DJNZ FF: to the displacement byte
    };
    for (const Case& c : cases) {
        Z80Harness h;
        h.Load(0, c.program);
        z80.F = c.f;
        // With B at 2, DJNZ leaves 1 and so takes its jump.
        z80.B = 2;
        z80.SP = 0x8000;
        // A marker value: rows that expect 1111 afterwards check that the instruction did not
        // touch MEMPTR.
        z80.MEMPTR = 0x1111;
        EXPECT_EQ(h.Step(), c.tstates) << (int)c.program[0];
        EXPECT_EQ(z80.PC, c.pc) << (int)c.program[0];
        EXPECT_EQ(z80.MEMPTR, c.memptr) << (int)c.program[0];
    }
}

// B falls to 0, so the displacement is read but not used: PC ends just after the instruction, and
// the five T states of the jump (13 in the taken case) are not spent.
TEST(Z80Instructions, DjnzWithBOneEndsAfterEightTStates) {
    Z80Harness h;
    h.Load(0, {0x10, 0xFE});
    z80.B = 1;
    EXPECT_EQ(h.Step(), 8);
    EXPECT_EQ(z80.B, 0);
    EXPECT_EQ(z80.PC, 2);
}

TEST(Z80Instructions, PrefixedInstructionReportsDoneOnceAndUndefinedEdReportsCode) {
    Z80Harness h;
    h.Load(0, {0xDD, 0xFD, 0x21, 0x34, 0x12, 0xED, 0x00, 0x00});
    // DD FD 21 nn: the last prefix counts.
    EXPECT_EQ(h.Step(), 18);
    // The 18 T states are 4 for each prefix and 10 for the load, all in one Step, since a prefix
    // does not count as a finished instruction. R still rises by 3: both prefixes and the opcode
    // are fetches with a refresh, the two operand bytes are not.
    EXPECT_EQ(z80.IY, 0x1234);
    EXPECT_EQ(z80.R, 3);
    // ED 00: an 8-T-state no-operation reported through the code.
    bool done = false;
    // Edges are run one by one here so that the code can be read at the very edge that ends the
    // instruction, before the next fetch clears it.
    int edges = 0;
    while (!done) {
        done = h.Edge();
        edges++;
    }
    EXPECT_EQ(edges, 16);
    EXPECT_EQ(h.code, 0xED00);
    h.Edge();
    EXPECT_EQ(h.code, 0);  // cleared by the next fetch
}

// BC is 3. While it is not 0 after a copy, PC goes back to the ED byte and the pass takes 21 T
// states; the third pass brings BC to 0, takes 16 and lets PC move on to 2. Each pass ends as an
// instruction of its own, which is why three Steps are needed.
TEST(Z80Instructions, LdirCopiesAndRepeatsAsSeparatePasses) {
    Z80Harness h;
    h.Load(0, {0xED, 0xB0});
    z80.H = 0x40; z80.L = 0x00;
    z80.D = 0x50; z80.E = 0x00;
    z80.B = 0x00; z80.C = 0x03;
    h.Load(0x4000, {1, 2, 3});
    EXPECT_EQ(h.Step(), 21);
    EXPECT_EQ(z80.PC, 0);
    EXPECT_EQ(h.Step(), 21);
    EXPECT_EQ(h.Step(), 16);
    EXPECT_EQ(z80.PC, 2);
    EXPECT_EQ(h.mem[0x5002], 3);
    // Bit 2, P/V, tells whether BC is still non-zero, so it is clear after the last pass.
    EXPECT_EQ(z80.F & 0x04, 0);
}

// ---------------------------------------------------------------- interrupts and HALT

TEST(Z80Interrupts, Im1PushesPcAndJumpsTo38In13TStates) {
    Z80Harness h;
    h.Load(0x1234, {0x00});
    z80.PC = 0x1234;
    z80.SP = 0x8000;
    z80.IM = 1;
    z80.IFF1 = z80.IFF2 = 1;
    // INT is active low and is taken into account as an instruction ends. Acceptance clears IFF1
    // at once, while the push and the jump come in the edges that follow.
    GA.INT_Z80 = 0;
    EXPECT_EQ(h.Step(), 4);  // NOP, interrupt accepted at its end
    EXPECT_EQ(z80.INT_Pending, 1);
    EXPECT_EQ(z80.IFF1, 0);
    // Released as soon as the request is accepted: INT_Pending alone carries the sequence to its
    // end.
    GA.INT_Z80 = 1;
    int edges = 0;
    while (z80.INT_Pending) {
        h.Edge();
        edges++;
    }
    EXPECT_EQ(edges, 26);
    EXPECT_EQ(z80.PC, 0x0038);
    EXPECT_EQ(z80.MEMPTR, 0x0038);
    EXPECT_EQ(z80.SP, 0x7FFE);
    // The pushed address is 1235, the one after the NOP, high byte at the higher address.
    EXPECT_EQ(h.mem[0x7FFF], 0x12);
    EXPECT_EQ(h.mem[0x7FFE], 0x35);
    EXPECT_EQ(z80.Interruption_Faite, 1);
}

TEST(Z80Interrupts, Im2ReadsTheTableWithTheBusByte) {
    Z80Harness h;
    z80.PC = 0x0100;
    h.mem[0x0100] = 0x00;
    z80.SP = 0x8000;
    z80.IM = 2;
    z80.I = 0x3F;
    h.int_vector = 0xFF;
    h.mem[0x3FFF] = 0x78;
    h.mem[0x4000] = 0x56;
    z80.IFF1 = z80.IFF2 = 1;
    GA.INT_Z80 = 0;
    h.Step();
    GA.INT_Z80 = 1;
    int edges = 0;
    while (z80.INT_Pending) {
        h.Edge();
        edges++;
    }
    EXPECT_EQ(edges, 38);
    EXPECT_EQ(z80.PC, 0x5678);
    EXPECT_EQ(z80.MEMPTR, 0x5678);
    EXPECT_EQ(h.mem[0x7FFE], 0x01);
}

// FF on the bus is the opcode of RST 38. The acknowledge is counted as an instruction here, so
// Step runs it whole, where the tests of modes 1 and 2 loop on INT_Pending.
TEST(Z80Interrupts, Im0RunsTheRstOnTheBus) {
    Z80Harness h;
    z80.PC = 0x0200;
    z80.SP = 0x8000;
    z80.IM = 0;
    z80.IFF1 = z80.IFF2 = 1;
    h.int_vector = 0xFF;
    GA.INT_Z80 = 0;
    h.Step();  // NOP at 0200
    GA.INT_Z80 = 1;
    const u8 r = z80.R;
    const int t = h.Step();  // the acknowledge runs as an instruction
    EXPECT_EQ(t, 14);
    EXPECT_EQ(z80.PC, 0x0038);
    EXPECT_EQ(h.mem[0x7FFF], 0x02);
    EXPECT_EQ(h.mem[0x7FFE], 0x01);
    // Only the low seven bits of R count, so the difference is masked to hold across a wrap; the
    // acknowledge adds one refresh.
    EXPECT_EQ((u8)(z80.R - r) & 0x7F, 1);
}

// The sequence takes 11 T states. IFF2 keeps the interrupt state from before, which RETN later
// copies back into IFF1; clearing both would leave interrupts off after the handler.
TEST(Z80Interrupts, NmiKeepsIff2AndJumpsTo66) {
    Z80Harness h;
    z80.PC = 0x0300;
    z80.SP = 0x8000;
    z80.IFF1 = z80.IFF2 = 1;
    z80.NMI = 0;
    h.Step();
    z80.NMI = 1;
    EXPECT_EQ(z80.NMI_Pending, 1);
    int edges = 0;
    while (z80.NMI_Pending) {
        h.Edge();
        edges++;
    }
    EXPECT_EQ(edges, 22);
    EXPECT_EQ(z80.PC, 0x0066);
    EXPECT_EQ(z80.IFF1, 0);
    EXPECT_EQ(z80.IFF2, 1);
    EXPECT_EQ(h.mem[0x7FFF] << 8 | h.mem[0x7FFE], 0x0301);
}

TEST(Z80Interrupts, NmiHeldLowIsTakenAgainAfterTheNextInstruction) {
    Z80Harness h;
    z80.PC = 0x0300;
    z80.SP = 0x8000;
    // The line stays at 0 for the whole test, so its level is enough to raise a second request
    // when the NOP at 0066 ends.
    z80.NMI = 0;
    h.Step();
    while (z80.NMI_Pending) h.Edge();
    EXPECT_EQ(h.Step(), 4);  // NOP at 0066
    EXPECT_EQ(z80.NMI_Pending, 1);
}

// The line is seen low as EI ends, but the request is accepted one instruction later. Programs
// rely on this delay to finish a handler with EI then RET without being interrupted between the
// two.
TEST(Z80Interrupts, EiDelaysAcceptanceByOneInstruction) {
    Z80Harness h;
    h.Load(0, {0xFB, 0x00, 0x00});
    z80.SP = 0x8000;
    z80.IM = 1;
    GA.INT_Z80 = 0;
    h.Step();  // EI
    EXPECT_EQ(z80.INT_Pending, 0);
    EXPECT_EQ(z80.Ligne_INT, 1);
    h.Step();  // NOP
    EXPECT_EQ(z80.INT_Pending, 1);
    GA.INT_Z80 = 1;
}

// The instruction after EI is covered by its delay, and here it is a DI: interrupts are off again
// before a request could be accepted.
TEST(Z80Interrupts, DiEiDiNeverAccepts) {
    Z80Harness h;
    h.Load(0, {0xF3, 0xFB, 0xF3, 0x00});
    z80.IM = 1;
    GA.INT_Z80 = 0;
    for (int i = 0; i < 4; i++) {
        h.Step();
        EXPECT_EQ(z80.INT_Pending, 0);
    }
    EXPECT_EQ(z80.Ligne_INT, 1);  // the line flag follows INT even with IFF1 0
    GA.INT_Z80 = 1;
}

TEST(Z80Interrupts, HaltRepeatsUntilAnInterruptAndPushesTheNextAddress) {
    Z80Harness h;
    h.Load(0x0400, {0x76});
    z80.PC = 0x0400;
    z80.SP = 0x8000;
    z80.IM = 1;
    z80.IFF1 = z80.IFF2 = 1;
    const u8 r0 = z80.R;
    // HALT goes on as repeated passes of 4 T states, each with its own refresh, while PC already
    // stands at 0401. That is why the interrupt pushes 0401 and the return lands after the HALT,
    // not on it.
    for (int i = 0; i < 5; i++) EXPECT_EQ(h.Step(), 4);
    EXPECT_EQ(z80.HALT, 0);
    EXPECT_EQ(z80.PC, 0x0401);
    EXPECT_EQ((u8)(z80.R - r0), 5);
    GA.INT_Z80 = 0;
    h.Step();
    GA.INT_Z80 = 1;
    while (z80.INT_Pending) h.Edge();
    EXPECT_EQ(z80.HALT, 1);
    EXPECT_EQ(z80.PC, 0x0038);
    EXPECT_EQ(h.mem[0x7FFF] << 8 | h.mem[0x7FFE], 0x0401);
}

// Interrupts are enabled and INT is low, yet with BUSRQ low the end of the instruction grants the
// bus instead; Ligne_INT still records the request.
TEST(Z80Interrupts, BusRequestBlocksAcceptanceButNotTheLineFlag) {
    Z80Harness h;
    z80.IM = 1;
    z80.IFF1 = z80.IFF2 = 1;
    z80.BUSRQ = 0;
    GA.INT_Z80 = 0;
    h.Step();
    EXPECT_EQ(z80.INT_Pending, 0);
    EXPECT_EQ(z80.Ligne_INT, 1);
    EXPECT_EQ(z80.Bus_Ack, 1);
    GA.INT_Z80 = 1;
    z80.BUSRQ = 1;
}

// ---------------------------------------------------------------- registers, record, test mode

TEST(Z80Registers, Numbering) {
    Z80Harness h;
    z80.F = 0x12;
    z80.F_ = 0x34;
    EXPECT_EQ(z80.Lire_Registre(1), 0x12u);
    EXPECT_EQ(z80.Lire_Registre(9), 0x34u);
    EXPECT_EQ(z80.Lire_Registre(26), 0u);
    // A is eight bits wide, so just the low byte, 34, is kept.
    z80.Ecrire_Registre(0, 0x1234);
    EXPECT_EQ(z80.A, 0x34);
    // Set to 0 first so that a write reaching it would show: register 25 can be read but ignores
    // writes.
    z80.Ligne_INT = 0;
    z80.Ecrire_Registre(25, 1);
    EXPECT_EQ(z80.Lire_Registre(25), 0u);
    z80.Ecrire_Registre(18, 0xBEEF);
    EXPECT_EQ(Core_z80_Read_Register(18), 0xBEEFu);
    Core_z80_Write_Register(21, 0x4321);
    EXPECT_EQ(z80.PC, 0x4321);
    Core_z80_Write_Register(24, 2);
    EXPECT_EQ(Core_z80_Read_Register(24), 2u);
    Core_z80_Write_Register(24, 7);  // not a mode of the chip: refused
    EXPECT_EQ(z80.IM, 2);
    Core_z80_Write_Register(24, 1);
    Core_z80_Write_Register(24, 0x102);  // refused whole, never cut to mode 2
    EXPECT_EQ(z80.IM, 1);
    EXPECT_EQ(Core_z80_Read_Register(24), 1u);
    z80.Q = 0;
    z80.Ecrire_Registre(1, 0xFF);
    EXPECT_EQ(z80.Q, 0);  // writing F does not mark Q
}

TEST(Z80Record, LayoutAndRoundTripMidInstruction) {
    // The record's size is part of its format, and the bytes from 223 to the end are saved as
    // zeros.
    EXPECT_EQ(sizeof(Z80_INTERNAL_DATA), 300u);
    Z80Harness h;
    h.Load(0, {0x2A, 0x00, 0x40, 0x00});
    h.mem[0x4000] = 0xCD;
    h.mem[0x4001] = 0xAB;
    for (int i = 0; i < 21; i++) h.Edge();  // inside the second operand read
    Z80_INTERNAL_DATA rec;
    z80.Sauve_Internal_Value(rec);
    for (size_t i = 223; i < 300; i++) ASSERT_EQ(((u8*)&rec)[i], 0);
    std::vector<std::string> pins_a;
    // LD HL,(nn) takes 16 T states, 32 edges. With 21 already run, these 12 finish it and enter
    // the next fetch, so HL is complete when it is read below.
    for (int i = 0; i < 12; i++) {
        h.Edge();
        pins_a.push_back(Pins());
    }
    const u16 hl = z80.HL();
    // Scramble, restore, and run the same edges again.
    GA.CLK_Z80 = 1;  // the clock line is the Gate Array's: put it back as it was
    z80.Initialisation_Z80A();
    // Returns 1 when the record is taken as it stands; the next test gets 0 for one with values
    // that had to be corrected.
    EXPECT_EQ(z80.Charge_Internal_Value(rec), 1);
    for (int i = 0; i < 12; i++) {
        h.Edge();
        EXPECT_EQ(Pins(), pins_a[i]) << i;
    }
    EXPECT_EQ(z80.HL(), hl);
    EXPECT_EQ(hl, 0xABCD);
}

TEST(Z80Record, OutOfRangeValuesAreBroughtBackAndNeverFreezeTheEngine) {
    Z80Harness h;
    h.Load(0, {0x00, 0x00, 0x00, 0x00});
    Z80_INTERNAL_DATA rec;
    z80.Sauve_Internal_Value(rec);
    rec.IM = 9;
    rec.Prefixe = 7;
    rec.Mode_Test = 1;
    rec.Execution_En_Cours = 1;
    // A counter far past the 4 T states of the instruction it claims to be in. The Steps below
    // check that the engine still comes to an end of instruction, then runs another.
    rec.Compteur_TState = 200;
    rec.Inst_TStates = 4;
    rec.MREQ = 5;
    rec.PC = 0;
    EXPECT_EQ(z80.Charge_Internal_Value(rec), 0);
    EXPECT_LE(z80.IM, 2);
    EXPECT_EQ(z80.Prefixe, 0);
    EXPECT_EQ(z80.Mode_Test, 0);
    EXPECT_EQ(z80.MREQ, 1);
    EXPECT_GT(h.Step(), 0);
    EXPECT_GT(h.Step(), 0);
    // A counter between two steps of a handler still reaches the end of the instruction.
    h.Load(0, {0x3E, 0x55});
    // Saved again to start from the corrected state, then altered to stand at count 3 inside a 7 T
    // state LD A,n. The first Step must finish that instruction and the second must run a new one.
    z80.Sauve_Internal_Value(rec);
    rec.PC = 0;
    rec.Opcode = 0x3E;
    rec.Execution_En_Cours = 1;
    rec.Compteur_TState = 3;
    rec.Inst_TStates = 7;
    z80.Charge_Internal_Value(rec);
    EXPECT_GT(h.Step(), 0);
    EXPECT_GT(h.Step(), 0);
}

TEST(Z80TestMode, SingleInstructionTester) {
    struct Case {
        std::vector<uint8_t> seq;
        uint8_t advance, length, tstates;
    };
    const Case cases[] = {
        {{0x00}, 1, 1, 4},
        {{0xED, 0x44}, 2, 2, 8},
        {{0x3E, 0x55}, 2, 2, 7},
        {{0xDD, 0xCB, 0x05, 0x06}, 4, 4, 23},
    };
    for (const Case& c : cases) {
        // Cleared for each row because the sequences are shorter than the buffer and would leave
        // bytes of the previous one behind.
        std::memset(G_CORE_BSequence_Instruction_Debug, 0, sizeof(G_CORE_BSequence_Instruction_Debug));
        std::memcpy(G_CORE_BSequence_Instruction_Debug, c.seq.data(), c.seq.size());
        Core_Signal sig;
        Core_Opcode_Test res{};
        unsigned short code = 0;
        // A first argument of 1 starts a run and does not finish it; the calls with 0 then advance
        // it until one returns non-zero.
        EXPECT_EQ(z80.Executer_Z80A_DEBUG_TSTATE(1, sig, res, code), 0);
        int edges = 0;
        while (!z80.Executer_Z80A_DEBUG_TSTATE(0, sig, res, code) && edges < 1000) edges++;
        // The call that ends the loop is not counted in edges, hence the 1 added: 8 edges make the
        // 4 T states of NOP.
        EXPECT_EQ((edges + 1) / 2, c.tstates) << (int)c.seq[0];
        EXPECT_EQ(res.Avance_PC, c.advance) << (int)c.seq[0];
        EXPECT_EQ(res.Longueur, c.length) << (int)c.seq[0];
        EXPECT_EQ(res.TStates, c.tstates) << (int)c.seq[0];
        EXPECT_EQ(z80.Mode_Test, 0);  // test mode ends with the tester
    }
    std::memset(G_CORE_BSequence_Instruction_Debug, 0, sizeof(G_CORE_BSequence_Instruction_Debug));
    G_CORE_BSequence_Instruction_Debug[0] = 0x3E;
    G_CORE_BSequence_Instruction_Debug[1] = 0x55;
    unsigned short code = 0;
    z80.Executer_Z80A_DEBUG_OPCODE(code);
    EXPECT_EQ(z80.A, 0x55);
    EXPECT_EQ(z80.Mode_Test, 0);
    // LD (HL),A keeps the write.
    G_CORE_BSequence_Instruction_Debug[0] = 0x77;
    // Stores A, still 55 from the load above, in the tester's own write buffer, whose offset then
    // counts one byte.
    z80.Executer_Z80A_DEBUG_OPCODE(code);
    EXPECT_EQ(G_CORE_bOffset_Ecriture_Debug, 1);
    EXPECT_EQ(G_CORE_BStockage_Ecriture_Debug[0], 0x55);
    GA.Initialisation_Gate_Array();
}

TEST(Z80TestMode, ReadsPastTheSequenceAndManyWritesStayInBounds) {
    // CALL nn jumps out of the 10 bytes; PUSH BC then runs from FF bytes (RST 38),
    // each writing two bytes. The tester keeps running edges in test mode.
    std::memset(G_CORE_BSequence_Instruction_Debug, 0xC5, sizeof(G_CORE_BSequence_Instruction_Debug));
    Core_Signal sig;
    Core_Opcode_Test res{};
    unsigned short code = 0;
    z80.Executer_Z80A_DEBUG_TSTATE(1, sig, res, code);
    // At 22 edges for each PUSH or RST 38, 5000 edges make over 200 instructions of two written
    // bytes, so the store offset is pushed hard against its limit.
    for (int i = 0; i < 5000; i++) {
        z80.Mode_Test = 1;  // keep the sequence as the only memory
        z80.Executer_Z80A_DEBUG_TSTATE(0, sig, res, code);
    }
    EXPECT_LE(G_CORE_bOffset_Ecriture_Debug, Z80_TEST_STORE_LENGTH);
    // Index 10 is the first past the sequence and FFFF the last address there is; both must read
    // as FF.
    EXPECT_EQ(z80.Octet_Test(10), 0xFF);
    EXPECT_EQ(z80.Octet_Test(0xFFFF), 0xFF);
    // Left at 1, later tests would fetch from the sequence instead of their memory.
    z80.Mode_Test = 0;
    GA.Initialisation_Gate_Array();
    std::memset(G_CORE_BSequence_Instruction_Debug, 0, sizeof(G_CORE_BSequence_Instruction_Debug));
}

// The first argument picks a table by prefix: 0 none, 1 ED, 3 DD, 4 FD, 5 DD CB, 6 FD CB. Lengths
// count the prefix bytes, so table 5 gives 4. RLC (IX+d) takes 6 machine cycles and 23 T states
// where BIT takes 5 and 20, having nothing to write back.
TEST(Z80Tables, EntriesAndInfo) {
    Instruction e{};
    z80.Lire_Info_Opcode(5, 0x06, e);
    EXPECT_EQ(e.Longueur, 4);
    EXPECT_EQ(e.Cycles_M, 6);
    EXPECT_EQ(e.TStates, 23);
    z80.Lire_Info_Opcode(5, 0x46, e);
    EXPECT_EQ(e.Cycles_M, 5);
    EXPECT_EQ(e.TStates, 20);
    z80.Lire_Info_Opcode(1, 0x44, e);
    EXPECT_EQ(std::u16string(e.Texte).substr(0, 3), u"NEG");
    EXPECT_EQ(e.Longueur, 2);
    EXPECT_EQ(e.Cycles_M, 2);
    EXPECT_EQ(e.TStates, 8);
    z80.Lire_Info_Opcode(0, 0x02, e);
    EXPECT_EQ(std::u16string(e.Texte), u"LD   (BC),A   ");
    EXPECT_EQ(e.Longueur, 1);
    EXPECT_EQ(e.Cycles_M, 2);
    EXPECT_EQ(e.TStates, 7);
    z80.Lire_Info_Opcode(1, 0xA4, e);
    EXPECT_EQ(e.Longueur, 2);
    z80.Lire_Info_Opcode(3, 0x17, e);
    EXPECT_EQ(e.Longueur, 2);
    z80.Lire_Info_Opcode(5, 0x78, e);
    EXPECT_EQ(std::u16string(e.Texte).substr(0, 14), u"BIT  7,(IX+d)*");
    z80.Lire_Info_Opcode(6, 0x78, e);
    EXPECT_EQ(std::u16string(e.Texte).substr(0, 14), u"BIT  7,(IY+d)*");
    z80.Lire_Info_Opcode(6, 0xA0, e);
    EXPECT_NE(std::u16string(e.Texte).find(u"IY"), std::u16string::npos);
    Instruction untouched{};
    // A length no entry has: finding it afterwards shows that an unknown table number leaves the
    // caller's structure alone.
    untouched.Longueur = 99;
    z80.Lire_Info_Opcode(7, 0, untouched);
    EXPECT_EQ(untouched.Longueur, 99);
    z80.Lire_Info_Opcode(0, 0xFF, e);
    EXPECT_EQ(std::u16string(e.Texte).substr(0, 8), u"RST  38H");
    // Entries stored as written, apart from the text rule.
    z80.Lire_Info_Opcode(3, 0x37, e);
    EXPECT_EQ(std::u16string(e.Texte), u"SCF**\t\t  ");
    z80.Lire_Info_Opcode(3, 0xFE, e);
    EXPECT_EQ(std::u16string(e.Texte), u"CP   n**       ");
    z80.Lire_Info_Opcode(3, 0x01, e);
    EXPECT_EQ(std::u16string(e.Texte), u"LD   BC,nn**  ");
    z80.Lire_Info_Opcode(4, 0x66, e);
    EXPECT_EQ(std::u16string(e.Texte), u"LD   H,(IY+d) ");
    EXPECT_EQ(e.Longueur, 3);
    EXPECT_EQ(e.TStates, 19);
    z80.Lire_Info_Opcode(3, 0x65, e);
    EXPECT_EQ(std::u16string(e.Texte), u"LD   IXh,IXl* ");
    z80.Lire_Info_Opcode(1, 0x70, e);
    EXPECT_EQ(std::u16string(e.Texte), u"IN   F,(C)*   ");
}

}  // namespace
