// CRTC common model and type 0, driven directly through its port and its two clock edges.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "helpers/chip_bus_util.h"
#include "machine/Core_Globals.h"
#include "video/Core_CRTC.h"
#include "video/Core_GateArray.h"
#include "z80/Core_z80.h"

namespace {

// Drives the global CRTC as type 0 by placing I/O cycles on the Z80 bus and calling its two clock
// edges directly, without the rest of the machine running. The fixture restarts the emulator and
// offers port access and a one-microsecond step; free helpers record the outputs over time, find
// rising edges and stop at a chosen character. Tests usually program the standard screen, run a
// frame or more so that the registers are in force, then measure pulses or change one register at
// an exact moment. State carries over from one call to the next, so the order of writes and steps
// is part of each test.
class CrtcType0 : public ::testing::Test {
protected:
    // Some tests call this again inside a loop to start each round from a freshly initialised
    // machine, without the registers and counters of the round before.
    void SetUp() override {
        CORE_PARAM_IN p;
        std::memset(&p, 0, sizeof p);
        p.MODELE_CPC = 2;
        p.CRTC_TYPE = 0;
        Core_Initialize_Emulator(&p, nullptr);
        G_CORE_CRTC_TYPE = 0;
    }

    // One I/O cycle to port, as the CRTC sees it at a counting edge.
    static void Port(u16 port, bool lecture, u8 octet) {
        // The cycle is served while its signals are low, then the signals are released and the
        // chip is called again to see the bus idle. Without that second call the next access would
        // pass for the same cycle still in progress and be ignored.
        chipbus::Cycle_IO(port, lecture, octet);
        CRTC.Servir_Acces_CPU();
        z80.IORQ = z80.RD = z80.WR = 1;
        CRTC.Servir_Acces_CPU();
    }
    static void Ecrire(u8 reg, u8 v) {
        // Two cycles, select and then data. The register stays selected afterwards, which lets a
        // test select early and send the data at a chosen edge.
        Port(0xBC00, false, reg);
        Port(0xBD00, false, v);
    }
    static u8 Lire(u16 port, u8 reg) {
        Port(0xBC00, false, reg);
        // 0x55 is on the bus before the read, so an expected 0x00 or 0xFF must have been put there
        // by the chip rather than left over.
        Port(port, true, 0x55);
        return z80.Bus_D;
    }
    static void Standard() {
        // R0 gives 64 characters, R4 and R9 give 39 rows of 8 lines: 312 lines, or the 19968
        // microseconds used as a frame throughout.
        const u8 valeurs[16] = {0x3F, 0x28, 0x2E, 0x8E, 0x26, 0x00, 0x19, 0x1E, 0x00, 0x07, 0, 0, 0x30, 0, 0, 0};
        for (u8 r = 0; r < 16; r++) Ecrire(r, valeurs[r]);
    }
    // One microsecond: counting edge, the phase-4 requests, output edge.
    static void Microseconde() {
        // HSYNC requests raised by the counting edge are applied here by hand, before the output
        // edge. The end is handled after the start, so it wins if both are pending.
        GA.CLK_CRTC = 0;
        CRTC.Executer_CRTC_6845_0();
        if (CRTC.Requete_Debut_HSYNC) CRTC.HSYNC = 1;
        if (CRTC.Requete_Fin_HSYNC) CRTC.HSYNC = 0;
        GA.CLK_CRTC = 1;
        CRTC.Executer_CRTC_6845_0();
    }
};

TEST_F(CrtcType0, SelectMasksTheRegisterNumber) {
    Port(0xBC00, false, 0x2C);
    // Only the low five bits count: 0x2C is 44, and 44 - 32 = 12.
    EXPECT_EQ(CRTC.Registre_Selectionne, 12);
    Port(0xBD00, false, 0xFF);
    EXPECT_EQ(CRTC.R[12], 0x3F);
}

TEST_F(CrtcType0, InputCyclesToSelectAndWritePortsStillActOnTheBusByte) {
    Port(0xBC00, true, 0x0D);
    // The cycle is a read, yet the byte on the bus is taken as the register number: address lines
    // decide the action, not the direction.
    EXPECT_EQ(CRTC.Registre_Selectionne, 13);
    Port(0xBD00, true, 0x9A);
    EXPECT_EQ(CRTC.R[13], 0x9A);
    // An output to the read ports does nothing; A14 high never reaches the CRTC.
    Port(0xBF00, false, 0x11);
    EXPECT_EQ(CRTC.R[13], 0x9A);
    Port(0xFC00, false, 0x02);
    EXPECT_EQ(CRTC.Registre_Selectionne, 13);
}

TEST_F(CrtcType0, WriteMasks) {
    struct Cas {
        u8 reg, ecrit, stocke;
    } cas[] = {{0, 0xFF, 0xFF}, {1, 0xFF, 0xFF}, {2, 0xFF, 0xFF}, {3, 0xFF, 0xFF}, {4, 0xFF, 0x7F},
               {5, 0xFF, 0x1F}, {6, 0xFF, 0x7F}, {7, 0xFF, 0x7F}, {9, 0xFF, 0x1F}, {10, 0xFF, 0x7F},
               {11, 0xFF, 0x1F}, {12, 0xFF, 0x3F}, {13, 0xFF, 0xFF}, {14, 0xFF, 0x3F}, {15, 0xFF, 0xFF}};
    for (const Cas& c : cas) {
        Ecrire(c.reg, c.ecrit);
        EXPECT_EQ(CRTC.R[c.reg], c.stocke) << "R" << int(c.reg);
    }
    // Markers placed directly in 16 and 17 show that a write to either is dropped. They also show
    // that 16 does not wrap round to register 0.
    CRTC.R[16] = 0xC5;
    CRTC.R[17] = 0x81;
    Ecrire(16, 0x12);
    Ecrire(17, 0x34);
    EXPECT_EQ(CRTC.R[16], 0xC5);
    EXPECT_EQ(CRTC.R[17], 0x81);
}

TEST_F(CrtcType0, ReadBackRules) {
    for (u8 r = 0; r < 16; r++) Ecrire(r, 0xA5);
    // Stored whole, past the write path, but read back through a six-bit mask: 0xC5 & 0x3F = 0x05.
    // Likewise the 0xA5 written to register 12 comes back as 0x25.
    CRTC.R[16] = 0xC5;
    CRTC.R[17] = 0x81;
    struct Cas {
        u8 reg, attendu;
    } cas[] = {{0, 0}, {1, 0}, {7, 0}, {11, 0}, {12, 0x25}, {13, 0xA5}, {14, 0x25}, {15, 0xA5},
               {16, 0x05}, {17, 0x81}, {18, 0}, {30, 0}, {31, 0}};
    for (const Cas& c : cas) EXPECT_EQ(Lire(0xBF00, c.reg), c.attendu) << "R" << int(c.reg);
    // Status port: nothing on type 0.
    EXPECT_EQ(Lire(0xBE00, 12), 0xFF);
}

TEST_F(CrtcType0, OneIoCycleIsServedOnceAcrossCountingEdges) {
    Ecrire(0, 0x3F);
    Port(0xBC00, false, 12);
    // The cycle is set up by hand rather than through Port, which would release the bus before the
    // test could hold it across several edges.
    for (int i = 0; i < 16; i++) z80.Bus_A[i] = (0xBD00 >> i) & 1;
    z80.Bus_D = 0x10;
    z80.IORQ = 0;
    z80.WR = 0;
    GA.CLK_CRTC = 0;
    CRTC.Executer_CRTC_6845_0();
    EXPECT_EQ(CRTC.R[12], 0x10);
    z80.Bus_D = 0x20;
    // The signals are still low, so this is the same cycle: the new byte 0x20 is not taken.
    CRTC.Executer_CRTC_6845_0();
    EXPECT_EQ(CRTC.R[12], 0x10);
    z80.IORQ = z80.WR = 1;
    // This edge sees the bus released. Only then does the next falling signal count as a new
    // cycle, and 0x20 is stored.
    CRTC.Executer_CRTC_6845_0();
    z80.IORQ = z80.WR = 0;
    CRTC.Executer_CRTC_6845_0();
    EXPECT_EQ(CRTC.R[12], 0x20);
    z80.IORQ = z80.WR = 1;
}

TEST_F(CrtcType0, ReadBackOfTheOtherTypes) {
    // Written while the type is still 0. The value 0x25 fits in six bits, so registers 12 and 14
    // keep it unchanged, and it differs from the two markers, 0xC5 and 0x81.
    for (u8 r = 0; r < 16; r++) Ecrire(r, 0x25);
    CRTC.R[16] = 0xC5;
    CRTC.R[17] = 0x81;
    struct Cas {
        u8 type;
        u16 port;
        u8 reg, attendu;
    } cas[] = {
        {1, 0xBF00, 13, 0x00}, {2, 0xBF00, 13, 0x00}, {1, 0xBF00, 12, 0x00}, {1, 0xBF00, 14, 0x25},
        {1, 0xBF00, 31, 0xFF}, {2, 0xBF00, 31, 0x00}, {2, 0xBE00, 0, 0xFF},   {1, 0xBE00, 0, 0x00},
        {3, 0xBF00, 12, 0x25}, {3, 0xBF00, 8, 0xC5},  {4, 0xBF00, 9, 0x81},   {4, 0xBF00, 31, 0x25},
        {3, 0xBE00, 13, 0x25}, {4, 0xBE00, 16, 0xC5},
    };
    // The type 3 and 4 rows agree with a choice by the low three bits: 8 and 16 both give the 0xC5
    // of register 16, 9 gives the 0x81 of register 17, and 31 gives 0x25.
    for (const Cas& c : cas) {
        G_CORE_CRTC_TYPE = c.type;
        EXPECT_EQ(Lire(c.port, c.reg), c.attendu) << "type " << int(c.type) << " R" << int(c.reg);
    }
    G_CORE_CRTC_TYPE = 0;
}

TEST_F(CrtcType0, UnknownTypeDropsWrites) {
    Ecrire(12, 0x10);
    // No engine has type 9. The write must leave 0x10 in place and the read must give 0; the type
    // is a global and is put back at the end.
    G_CORE_CRTC_TYPE = 9;
    Ecrire(12, 0x20);
    EXPECT_EQ(CRTC.R[12], 0x10);
    EXPECT_EQ(Lire(0xBF00, 12), 0x00);
    G_CORE_CRTC_TYPE = 0;
}

// Timeline of the standard screen over several frames, one sample per microsecond.
struct Trace {
    // Parallel arrays: the same index in each is the same microsecond, sampled after the output
    // edge.
    std::vector<u8> hsync, vsync, dispen, hcc, vcc, rc;
};

// Advances the shared chip, so callers also use it with the result dropped, just to let time pass.
// A later trace goes on from where the previous one stopped.
Trace Tracer(int us) {
    Trace t;
    for (int i = 0; i < us; i++) {
        GA.CLK_CRTC = 0;
        CRTC.Executer_CRTC_6845_0();
        if (CRTC.Requete_Debut_HSYNC) CRTC.HSYNC = 1;
        if (CRTC.Requete_Fin_HSYNC) CRTC.HSYNC = 0;
        GA.CLK_CRTC = 1;
        CRTC.Executer_CRTC_6845_0();
        t.hsync.push_back((u8)CRTC.HSYNC);
        t.vsync.push_back((u8)CRTC.VSYNC);
        t.dispen.push_back((u8)CRTC.DISPEN);
        t.hcc.push_back(CRTC.HCC);
        t.vcc.push_back(CRTC.VCC);
        t.rc.push_back(CRTC.RC);
    }
    return t;
}

std::vector<int> Fronts_Montants(const std::vector<u8>& s) {
    std::vector<int> r;
    // Starting at 1 means a signal already high in the first sample gives no edge, so a width
    // measured from a returned index covers the whole pulse.
    for (size_t i = 1; i < s.size(); i++)
        if (s[i] && !s[i - 1]) r.push_back((int)i);
    return r;
}

TEST_F(CrtcType0, StandardFrameIs312LinesOf64Microseconds) {
    Standard();
    const Trace t = Tracer(19968 * 4);
    const std::vector<int> v = Fronts_Montants(t.vsync);
    ASSERT_GE(v.size(), 3u);
    // Successive starts are compared, not absolute times, so the point in the frame where the
    // trace begins does not matter.
    for (size_t i = 1; i < v.size(); i++) EXPECT_EQ(v[i] - v[i - 1], 19968);
    const std::vector<int> h = Fronts_Montants(t.hsync);
    ASSERT_GE(h.size(), 600u);
    for (size_t i = 1; i < h.size(); i++) ASSERT_EQ(h[i] - h[i - 1], 64) << i;

    // VSYNC starts on the first line of row 30 and lasts 8 lines; HSYNC starts at HCC 46, 14 wide.
    const int debut = v[1];
    EXPECT_EQ(t.vcc[debut], 30);
    EXPECT_EQ(t.rc[debut], 0);
    int largeur_v = 0;
    while (t.vsync[debut + largeur_v]) largeur_v++;
    // The width is counted in microseconds: 8 lines of 64 are 512 samples.
    EXPECT_EQ(largeur_v, 8 * 64);
    const int hs = h[10];
    EXPECT_EQ(t.hcc[hs], 46);
    int largeur_h = 0;
    while (t.hsync[hs + largeur_h]) largeur_h++;
    EXPECT_EQ(largeur_h, 14);
}

TEST_F(CrtcType0, DisplayEnableCoversColumns0To39OfRows0To24) {
    Standard();
    Tracer(19968);  // reach a frame start with the registers in force
    const Trace t = Tracer(19968 * 2);
    const std::vector<int> v = Fronts_Montants(t.vsync);
    ASSERT_GE(v.size(), 1u);
    int actifs = 0;
    // One full frame from a VSYNC start holds each screen position once. The first start lies
    // within the first 19968 samples, so the window fits in a two-frame trace.
    for (int i = v[0]; i < v[0] + 19968; i++) {
        if (!t.dispen[i]) continue;
        actifs++;
        EXPECT_LT(t.hcc[i], 40);
        EXPECT_LT(t.vcc[i], 25);
        EXPECT_EQ(t.vsync[i], 0);
    }
    // 40 columns by 25 rows by 8 lines make 8000 microseconds of display.
    EXPECT_EQ(actifs, 40 * 25 * 8);
}

TEST_F(CrtcType0, AddressOutputsFollowR12R13AndR1PerRow) {
    Standard();
    Ecrire(13, 0x10);
    // Two frames pass so that the start address just written is in use before it is checked.
    Tracer(19968 * 2);
    // Run to the start of a frame: VCC, RC and HCC all 0.
    for (int i = 0; i < 19968 * 2 && !(CRTC.VCC == 0 && CRTC.RC == 0 && CRTC.HCC == 0); i++) Microseconde();
    ASSERT_EQ(CRTC.VCC, 0);
    // R12 = 0x30 is the high byte and R13 = 0x10 the low byte of the start address.
    EXPECT_EQ(CRTC.Sortie_MA, 0x3010);
    // Row 1, raster 3, character 5: MA = start + 40 + 5, RA = 3.
    while (!(CRTC.VCC == 1 && CRTC.RC == 3 && CRTC.HCC == 5)) Microseconde();
    EXPECT_EQ(CRTC.Sortie_MA, 0x3010 + 40 + 5);
    int ma = 0;
    // Rebuilds the address from its 14 pins to check that they agree with Sortie_MA: 0x3010 + 45 =
    // 0x303D.
    for (int i = 0; i < 14; i++) ma |= CRTC.MA[i] << i;
    EXPECT_EQ(ma, (0x3010 + 45) & 0x3FFF);
    EXPECT_EQ(CRTC.RA[0] + 2 * CRTC.RA[1] + 4 * CRTC.RA[2], 3);
}

TEST_F(CrtcType0, R8SkewThreeKeepsDisplayOff) {
    Standard();
    Ecrire(8, 0x30);
    const Trace t = Tracer(19968 * 2);
    for (u8 d : t.dispen) ASSERT_EQ(d, 0);
}

TEST_F(CrtcType0, VsyncHeightFromR3HighNibble) {
    Standard();
    struct Cas {
        // A height of 0 counts as 16 lines. The low nibble stays at 0x0E, so only the VSYNC height
        // varies.
        u8 r3;
        int lignes;
    } cas[] = {{0x8E, 8}, {0x4E, 4}, {0x0E, 16}, {0x1E, 1}};
    for (const Cas& c : cas) {
        Ecrire(3, c.r3);
        const Trace t = Tracer(19968 * 3);
        // The second VSYNC is measured, because the first may have been under way or set up when
        // R3 was written.
        const std::vector<int> v = Fronts_Montants(t.vsync);
        ASSERT_GE(v.size(), 2u);
        int largeur = 0;
        while (t.vsync[v[1] + largeur]) largeur++;
        EXPECT_EQ(largeur, c.lignes * 64) << std::hex << int(c.r3);
    }
}

TEST_F(CrtcType0, HsyncWidthFromR3LowNibble) {
    Standard();
    struct Cas {
        u8 r3;
        int largeur;
    } cas[] = {{0x8E, 14}, {0x88, 8}, {0x81, 1}, {0x8F, 15}};
    for (const Cas& c : cas) {
        Ecrire(3, c.r3);
        // Two lines run after the write, so a pulse begun with the old width is over before the
        // trace starts.
        Tracer(128);
        const Trace t = Tracer(64 * 4);
        const std::vector<int> h = Fronts_Montants(t.hsync);
        ASSERT_GE(h.size(), 2u);
        int largeur = 0;
        while (t.hsync[h[1] + largeur]) largeur++;
        EXPECT_EQ(largeur, c.largeur) << std::hex << int(c.r3);
    }
    // Width 0: no HSYNC at all.
    Ecrire(3, 0x80);
    const Trace t = Tracer(64 * 4);
    // Unlike the VSYNC height, a width of 0 is not taken as 16.
    for (u8 s : t.hsync) ASSERT_EQ(s, 0);
}


// Runs whole microseconds until the CRTC's character counter shows hcc after the output edge.
void Jusqu_A_HCC(u8 hcc) {
    // The limit of two frames keeps a character that does not occur from hanging the test. Nothing
    // reports that case, so callers check the state they need afterwards.
    for (int i = 0; i < 19968 * 2 && CRTC.HCC != hcc; i++) {
        GA.CLK_CRTC = 0;
        CRTC.Executer_CRTC_6845_0();
        if (CRTC.Requete_Debut_HSYNC) CRTC.HSYNC = 1;
        if (CRTC.Requete_Fin_HSYNC) CRTC.HSYNC = 0;
        GA.CLK_CRTC = 1;
        CRTC.Executer_CRTC_6845_0();
    }
}

// A write that reaches the CRTC at the next counting edge (the I/O cycle is on the bus).
void Ecriture_Au_Prochain_Front(u8 v) {
    // The register must already be selected. Only the counting edge runs: pending HSYNC requests
    // are left unapplied for the test to inspect, and the output edge is up to the caller.
    for (int i = 0; i < 16; i++) z80.Bus_A[i] = (0xBD00 >> i) & 1;
    z80.Bus_Adresse = 0xBD00;
    z80.Bus_D = v;
    z80.IORQ = 0;
    z80.WR = 0;
    GA.CLK_CRTC = 0;
    CRTC.Executer_CRTC_6845_0();
    z80.IORQ = z80.WR = 1;
}

TEST_F(CrtcType0, R2WrittenWithTheCurrentCharacterStartsHsyncAtPhase4) {
    Standard();
    Tracer(19968);
    Jusqu_A_HCC(19);
    ASSERT_EQ(CRTC.HSYNC, 0);
    Port(0xBC00, false, 2);
    // The edge moves HCC from 19 to 20 and takes R2 = 20 at once. The match only raises a request,
    // so the pin is still 0 here.
    Ecriture_Au_Prochain_Front(20);
    EXPECT_EQ(CRTC.HCC, 20);
    EXPECT_EQ(CRTC.R[2], 20);
    EXPECT_EQ(CRTC.HSYNC, 0);
    EXPECT_EQ(CRTC.Requete_Debut_HSYNC, 1);
}

TEST_F(CrtcType0, R7WrittenWithTheCurrentRowStartsVsyncAtTheNextMicrosecond) {
    Standard();
    Tracer(19968);
    // Row 5, a few characters into a line.
    for (int i = 0; i < 19968 && !(CRTC.VCC == 5 && CRTC.HCC == 10); i++) Microseconde();
    ASSERT_EQ(CRTC.VSYNC, 0);
    Port(0xBC00, false, 7);
    Ecriture_Au_Prochain_Front(5);
    // The row already matches R7, but VSYNC waits for the next microsecond.
    EXPECT_EQ(CRTC.VSYNC, 0);
    GA.CLK_CRTC = 1;
    CRTC.Executer_CRTC_6845_0();
    Microseconde();
    EXPECT_EQ(CRTC.VSYNC, 1);
    // Character 12 of row 5 lies inside the 40 by 25 display area, yet display enable is off once
    // VSYNC is on.
    EXPECT_EQ(CRTC.DISPEN, 0);
}

TEST_F(CrtcType0, R6ZeroAtTheFrameStartBlanksTheWholeFrame) {
    Standard();
    Tracer(19968);
    for (int i = 0; i < 19968 && !(CRTC.VCC == 0 && CRTC.RC == 0 && CRTC.HCC == 0); i++) Microseconde();
    ASSERT_EQ(CRTC.VCC, 0);
    Port(0xBC00, false, 6);
    Ecriture_Au_Prochain_Front(0);
    GA.CLK_CRTC = 1;
    CRTC.Executer_CRTC_6845_0();
    // The request is taken at the next line start; then back to 25 rows: the blanking
    // still holds until the frame ends.
    Tracer(64);
    Ecrire(6, 0x19);
    const Trace t = Tracer(19968 * 2);
    size_t debut = 1;
    while (debut < t.vcc.size() && !(t.vcc[debut] == 0 && t.rc[debut] == 0 && t.hcc[debut] == 0)) debut++;
    // Makes sure a whole frame is left in the trace after the new frame start, or the sum below
    // would read past its end.
    ASSERT_LT(debut + 19968, t.vcc.size());
    // R6 is back at 25 for the whole trace, so zero before the frame start shows the blanking is
    // held, and 8000 after it shows it is released.
    int avant = 0, apres = 0;
    for (size_t i = 0; i < debut; i++) avant += t.dispen[i];
    for (size_t i = debut; i < debut + 19968; i++) apres += t.dispen[i];
    EXPECT_EQ(avant, 0);
    EXPECT_EQ(apres, 40 * 25 * 8);
}

TEST_F(CrtcType0, R8SkewDelaysBothDisplayEdges) {
    for (u8 skew = 0; skew < 3; skew++) {
        SetUp();
        Standard();
        Ecrire(8, (u8)(skew << 4));
        Tracer(19968);
        const Trace t = Tracer(19968);
        int premier = -1, dernier = -1, actifs = 0;
        for (size_t i = 0; i < t.dispen.size(); i++) {
            // Keeps a single line, row 3 raster 2, which occurs once in a frame.
            if (!t.dispen[i] || t.vcc[i] != 3 || t.rc[i] != 2) continue;
            if (premier < 0) premier = t.hcc[i];
            dernier = t.hcc[i];
            actifs++;
        }
        EXPECT_EQ(premier, skew) << int(skew);
        // Both ends move together: with a skew of 2, display runs from column 2 to 41 and is still
        // 40 wide.
        EXPECT_EQ(dernier, 39 + skew) << int(skew);
        EXPECT_EQ(actifs, 40) << int(skew);
    }
}

TEST_F(CrtcType0, LineCounterCountsLinesSinceTheFrameStart) {
    Standard();
    Tracer(19968);
    for (int i = 0; i < 19968 && !(CRTC.VCC == 0 && CRTC.RC == 0 && CRTC.HCC == 0); i++) Microseconde();
    EXPECT_EQ(CRTC.Compteur_Lignes, 0u);
    for (int i = 0; i < 64 * 100; i++) Microseconde();
    EXPECT_EQ(CRTC.Compteur_Lignes, 100u);
    // 100 lines are 12 rows of 8 plus 4, hence row 12, raster 4.
    EXPECT_EQ(CRTC.VCC, 12);
    EXPECT_EQ(CRTC.RC, 4);
}

TEST_F(CrtcType0, NoVsyncOnRowsReachedWithoutCharacter2) {
    // Two-character lines (R0 = 1) never show HCC 2; three-character lines (R0 = 2) do.
    for (u8 r0 = 1; r0 <= 2; r0++) {
        SetUp();
        // R4 = 0x7F and R9 = 0 give 128 rows of one line, with VSYNC due on row 50. R2 = 0x7F lies
        // beyond these short lines.
        const u8 valeurs[10] = {r0, 1, 0x7F, 0x81, 0x7F, 0, 0x7F, 50, 0, 0};
        for (u8 r = 0; r < 10; r++) Ecrire(r, valeurs[r]);
        // Enough for four frames with three-character lines and six with two-character ones, so
        // row 50 comes round several times in either case.
        const Trace t = Tracer(128 * 3 * 4);
        int vsync = 0;
        for (u8 v : t.vsync) vsync += v;
        if (r0 == 1)
            EXPECT_EQ(vsync, 0);
        else
            EXPECT_GT(vsync, 0);
    }
}

TEST_F(CrtcType0, R3WrittenWithTheCurrentWidthEndsHsync) {
    // Early in the microsecond the end is requested for phase 4; held by WAIT, it falls at once.
    for (int attente = 0; attente < 2; attente++) {
        SetUp();
        Standard();
        Tracer(19968);
        Jusqu_A_HCC(50);  // HSYNC began at 46: the width counter is at 5
        ASSERT_EQ(CRTC.HSYNC, 1);
        ASSERT_EQ(CRTC.Compteur_HSYNC, 5);
        Port(0xBC00, false, 3);
        // Set only around the write, because the flag is global and would affect later cycles.
        z80.OUT_Pendant_Wait = attente;
        Ecriture_Au_Prochain_Front(0x05);  // width 5 at HCC 51 = R2 + 5
        z80.OUT_Pendant_Wait = 0;
        // Exactly one of the two is set after the edge: either the pin is still high with an end
        // request waiting, or it has fallen and nothing is pending.
        EXPECT_EQ(CRTC.HSYNC, attente ? 0 : 1) << attente;
        EXPECT_EQ(CRTC.Requete_Fin_HSYNC, attente ? 0 : 1) << attente;
    }
}

}  // namespace
