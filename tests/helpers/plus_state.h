// Whole-machine state of a Plus for the record tests: every chip record, the ASIC's record and
// register page, the memory and the frame being drawn, taken and put back between ticks.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "io/Core_PPI.h"
#include "io/Core_PSG.h"
#include "machine/Core_Globals.h"
#include "video/Core_CRTC.h"
#include "video/Core_CTM644.h"
#include "video/Core_GateArray.h"
#include "z80/Core_z80.h"

namespace plus_state {

// Holds a machine snapshot that Sauver fills from the global chip objects and memory arrays, and
// Restaurer writes back into those same globals. Sauver also sizes the vectors, so an Etat must be
// filled before it is restored: Restaurer reads CORE_MEM_SIZE bytes from Memoire whatever its
// length. Restoring takes the Etat as const, so one snapshot can be put back repeatedly.
struct Etat {
    Z80_INTERNAL_DATA Z80;
    GA_INTERNAL_DATA Gate_Array;
    GA_INTERNAL_DATA_ASIC Asic;
    CRTC_INTERNAL_DATA Crtc;
    CTM_INTERNAL_DATA Moniteur;
    Core::PPI_INTERNAL_DATA Ppi;
    PSG_INTERNAL_DATA Psg;
    std::vector<u8> Memoire, Page;
    std::vector<u32> Trame_En_Cours;
};

inline void Sauver(Etat& s) {
    // Zeroed first, so a byte that a chip's save leaves unwritten does not keep an earlier value.
    std::memset(&s.Z80, 0, sizeof s.Z80);
    std::memset(&s.Gate_Array, 0, sizeof s.Gate_Array);
    std::memset(&s.Crtc, 0, sizeof s.Crtc);
    std::memset(&s.Moniteur, 0, sizeof s.Moniteur);
    std::memset(&s.Ppi, 0, sizeof s.Ppi);
    std::memset(&s.Psg, 0, sizeof s.Psg);
    z80.Sauve_Internal_Value(s.Z80);
    GA.Sauve_Internal_Value(s.Gate_Array);
    GA.Sauve_Internal_Value_ASIC(s.Asic);
    CRTC.Sauve_Internal_Value(s.Crtc);
    CTM.Sauve_Internal_Value(s.Moniteur);
    PPI.Sauve_Internal_Value(s.Ppi);
    PSG.Sauve_Internal_Value(s.Psg);
    s.Memoire.assign(G_CORE_CPC_MEM, G_CORE_CPC_MEM + CORE_MEM_SIZE);
    // Relies on G_PAGE_ASIC being an array of one-byte elements, as sizeof counts bytes.
    s.Page.assign(G_PAGE_ASIC, G_PAGE_ASIC + sizeof G_PAGE_ASIC);
    s.Trame_En_Cours.assign(G_CORE_pBackbuffer_VIDEO, G_CORE_pBackbuffer_VIDEO + CORE_VIDEO_WIDTH * CORE_VIDEO_HEIGHT);
}

inline void Restaurer(const Etat& s) {
    std::memcpy(G_CORE_CPC_MEM, s.Memoire.data(), CORE_MEM_SIZE);
    std::memcpy(G_PAGE_ASIC, s.Page.data(), s.Page.size());
    // The vector counts pixels, memcpy bytes.
    std::memcpy(G_CORE_pBackbuffer_VIDEO, s.Trame_En_Cours.data(), s.Trame_En_Cours.size() * sizeof(u32));
    // A mismatch is recorded as a test failure, yet the later loads still run.
    EXPECT_EQ(z80.Charge_Internal_Value(s.Z80), 1);
    GA.Charge_Internal_Value(s.Gate_Array);
    GA.Charge_Internal_Value_ASIC(s.Asic);
    CRTC.Charge_Internal_Value(s.Crtc);
    EXPECT_TRUE(CTM.Charge_Internal_Value(s.Moniteur));
    PPI.Charge_Internal_Value(s.Ppi);
    PSG.Charge_Internal_Value(s.Psg);
}

}  // namespace plus_state
