// CRTC common model: pins, reset, CPU port decode, status and register read-back.
#include "video/Core_CRTC.h"

#include <cstring>
#include <string>

#include "machine/Core_Globals.h"
#include "video/Core_GateArray.h"
#include "z80/Core_z80.h"

namespace Core {

// Static, so it is shared by all CRTC objects and lies outside the memory that Initialiser()
// clears.
bool CRTC_6845::Raccourcis_Actifs = true;

// Binds the pins straight to the Gate Array's clock and the Z80's bus, so later reads see the live
// signals without copying. This comes before Initialiser(), which reads the pointers in order to
// put them back.
CRTC_6845::CRTC_6845() {
    CLK = &GA.CLK_CRTC;
    A9 = &z80.Bus_A[9];
    A8 = &z80.Bus_A[8];
    A14 = &z80.Bus_A[14];
    Bus_D = &z80.Bus_D;
    Initialiser();
}

void CRTC_6845::Initialiser() {
    // Everything between the pins and the end of the object is state; the pointers are kept.
    i32* clk = CLK;
    i32* a9 = A9;
    i32* a8 = A8;
    i32* a14 = A14;
    u8* bus = Bus_D;
    // The whole object is zeroed, pins included. A new pointer member has to be saved and restored
    // like the five here, and a member with its own constructor or a virtual method must not be
    // added, since its contents would be wiped.
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    CLK = clk;
    A9 = a9;
    A8 = a8;
    A14 = a14;
    Bus_D = bus;
    // The fields that do not start at zero; they have to be set after the clearing. Acces_Arme at
    // 1 lets the very first I/O cycle be served.
    Broche_Reservee[0] = Broche_Reservee[1] = Broche_Reservee[2] = 1;
    Terme_R8 = 1;
    Acces_Arme = 1;
    T1_R6_Non_Zero = 1;
    T2_Rangee_Atteinte = 1;
}

// Counting edges entered with these HCC values do more than count: character 0, the line end
// (R0), the half line, the display end (R1), the HSYNC start (R2), the counter wrap (255) and,
// while HSYNC is on, its end and the fold of its width counter.
void CRTC_6845::Limite_Evenements(int largeur, int pli) {
    // Keeps the nearest event at or after the current HCC; those already passed are ignored. With
    // HCC 10, R0 63, R1 40, R2 46 and no HSYNC or waiting VSYNC, the candidates are 63, 39 and 45,
    // and Limite_Rapide becomes 39.
    const int h = HCC;
    int limite = 255;
    auto evenement = [&](int n) {
        if (n >= h && n < limite) limite = n;
    };
    evenement(0);
    evenement(R[0]);
    // The middle of the line only starts a VSYNC that waits for it (interlace).
    if (VSYNC_Demi_Ligne_Attente) evenement((Position_Demi_Ligne - 1) & 0xFF);
    // Minus one because the edge entered with R1 - 1 is the one that counts up to R1. The mask
    // turns a register of 0 into 255, the edge where the counter wraps.
    evenement((R[1] - 1) & 0xFF);
    evenement((R[2] - 1) & 0xFF);
    if (HSYNC) {
        const int k = Compteur_HSYNC;
        // The distance left is taken modulo 256: HCC 46, width 14 and counter 2 give 58. If the
        // counter is already past the width, the distance wraps to a large one, and sums of 255 or
        // more never lower the limit.
        evenement(h + ((largeur - k) & 0xFF));
        evenement(h + ((pli - k) & 0xFF));
    }
    Limite_Rapide = limite;
}

void CRTC_6845::Initialisation_CRTC() { Initialiser(); }

void CRTC_6845::Servir_Acces_CPU() {
    // The signals are active low. Asking for RD or WR as well leaves out the interrupt
    // acknowledge, in which the Z80 lowers IORQ without either.
    Cycle_IO_Vu = z80.IORQ == 0 && (z80.RD == 0 || z80.WR == 0);
    if (!Cycle_IO_Vu) {
        // One I/O cycle can span several calls. The first one disarms the access and only the end
        // of the cycle arms it again, so an OUT writes its register once.
        Acces_Arme = 1;
    } else if (Acces_Arme) {
        Acces_Arme = 0;
        Acces_registre_CRTC();
    }
}

void CRTC_6845::Acces_registre_CRTC() {
    // The CRTC answers when A14 is low; A9 and A8 then pick the function. Port 0xBC00 selects a
    // register, 0xBD00 writes it, and 0xBE00 and 0xBF00 read.
    if (*A14) return;
    const bool debug = G_CORE_MODE_DEBUG != 0;
    if (debug) G_CORE_sInfo_DEBUG = L"ACCES REGISTRE CRTC 6845 \r\n";
    switch (*A8 + 2 * *A9) {
    case 0:
        Registre_Selectionne = *Bus_D & 0x1F;
        if (debug)
            G_CORE_sInfo_DEBUG += L"-> SELECTION REGISTRE " + std::to_wstring(Registre_Selectionne) + L"\r\n";
        break;
    case 1:
        // Limite_Rapide was worked out from registers that this write may change, so the shortcut
        // is dropped first.
        Invalider_Rapide();
        if (debug)
            G_CORE_sInfo_DEBUG += L"-> ECRITURE REGISTRE " + std::to_wstring(Registre_Selectionne) + L" : " +
                                  std::to_wstring(*Bus_D) + L"\r\n";
        switch (G_CORE_CRTC_TYPE) {
        case 0: Ecriture_Registre_Interne_0(); break;
        case 1: Ecriture_Registre_Interne_1(); break;
        case 2: Ecriture_Registre_Interne_2(); break;
        case 3: Ecriture_Registre_Interne_3(); break;
        case 4: Ecriture_Registre_Interne_4(); break;
        default: break;
        }
        break;
    case 2:
        // Only a read may drive the data bus; on an OUT the CPU's own byte would be overwritten.
        if (z80.RD != 0) break;
        // Types 3 and 4 return registers on this port too, the same way as on the next one; the
        // other types return the status.
        if (G_CORE_CRTC_TYPE == 3 || G_CORE_CRTC_TYPE == 4) {
            Lire_Registre_Interne(Registre_Selectionne);
            if (debug)
                G_CORE_sInfo_DEBUG += L"-> LECTURE REGISTRE " + std::to_wstring(Registre_Selectionne) + L" : " +
                                      std::to_wstring(*Bus_D) + L"\r\n";
        } else {
            Lire_Status_Register();
            if (debug) G_CORE_sInfo_DEBUG += L"-> LECTURE STATUS REGISTER : " + std::to_wstring(*Bus_D) + L"\r\n";
        }
        break;
    default:
        if (z80.RD != 0) break;
        Lire_Registre_Interne(Registre_Selectionne);
        if (debug)
            G_CORE_sInfo_DEBUG += L"-> LECTURE REGISTRE " + std::to_wstring(Registre_Selectionne) + L" : " +
                                  std::to_wstring(*Bus_D) + L"\r\n";
        break;
    }
}

// The same latch as function 0 of the port decode, but without looking at the address lines; the
// number returned is 0-31.
u8 CRTC_6845::Selectionner_Registre_Interne() {
    Registre_Selectionne = *Bus_D & 0x1F;
    return Registre_Selectionne;
}

void CRTC_6845::Lire_Status_Register() {
    *Bus_D = 0xFF;
    bool efface = false;
    // The vertical border flag is brought up to date at the time of the read. With R6 at 25 it is
    // set on the last character of the last raster of row 24. If that row is also R4, the end of
    // the frame, the flag is cleared instead.
    if (VCC + 1 == R[6]) {
        if (HCC == R[0] && RC == R[9]) Statut_Bordure_Verticale = 1;
        if (VCC == R[4]) {
            efface = Statut_Bordure_Verticale != 0;
            Statut_Bordure_Verticale = 0;
        }
    } else if (VCC == R[4] && HCC == R[0] && RC == R[9]) {
        efface = Statut_Bordure_Verticale != 0;
        Statut_Bordure_Verticale = 0;
    }
    // Only type 1 reports the flag, in bit 5; other types leave 0xFF on the bus.
    if (G_CORE_CRTC_TYPE == 1) *Bus_D = (Statut_Bordure_Verticale && !efface) ? 0x20 : 0x00;
}

void CRTC_6845::Lire_Registre_Interne(u8 reg) {
    *Bus_D = 0x00;
    reg &= 0x1F;
    if (G_CORE_CRTC_TYPE == 3 || G_CORE_CRTC_TYPE == 4) {
        // Only the low three bits of the number are decoded.
        static constexpr u8 Source[8] = {16, 17, 0xFF, 0xFF, 12, 13, 14, 15};
        // Register 12 gives index 4 and so R12, and register 4 reads the same one. The 0xFF
        // entries, 2 and 3, are the two status bytes, computed at the moment of the read.
        const u8 s = Source[reg & 7];
        if (s != 0xFF) {
            *Bus_D = R[s];
        } else if ((reg & 7) == 2) {
            Statut_A_34();
            *Bus_D = Statut_A;
        } else {
            Statut_B_34();
            *Bus_D = Statut_B;
        }
        return;
    }
    switch (reg) {
    case 12:
    case 13:
        // R12 and R13 can be read back on type 0 only; the other types handled here return the 0
        // already on the bus.
        if (G_CORE_CRTC_TYPE == 0) *Bus_D = R[reg];
        break;
    case 14:
    case 15:
    case 17: *Bus_D = R[reg]; break;
    case 16: *Bus_D = R[16] & 0x3F; break;
    case 31:
        if (G_CORE_CRTC_TYPE == 1) *Bus_D = 0xFF;
        break;
    default: break;
    }
}

// Status byte A of types 3 and 4: horizontal positions and the VSYNC height.
void CRTC_6845::Statut_A_34() {
    // At rest bits 0 and 5 are low and the others high, so most events clear their bit while the
    // line end sets bit 0.
    u8 a = 0xDE;
    const int h = HCC;
    if (h == R[0]) a |= 0x01;
    if (h == Position_Demi_Ligne) a &= (u8)~0x02;
    if (R[0] >= R[1] && h + 1 == R[1]) a &= (u8)~0x04;
    if (h == R[2]) a &= (u8)~0x08;
    if (h == R[2] + (R[3] & 0x0F)) a &= (u8)~0x10;
    // A height of 0 stands for 16 lines. In that case bit 5 is high only during a VSYNC that has
    // not reached 16; with another height it is high except when the VSYNC counter equals it.
    const int hauteur = R[3] >> 4;
    if (hauteur == 0) {
        if (VSYNC == 1 && Compteur_VSYNC != 16) a |= 0x20;
    } else if (!(VSYNC == 1 && Compteur_VSYNC == hauteur)) {
        a |= 0x20;
    }
    const u8 m = (u8)Sortie_MA;
    const u8 s = (u8)T34_Accumulateur_Rangee;
    if (m == 0xFF) {
        if (h != R[0] || s == 0) a &= (u8)~0x80;
    } else if (s == 0 && h == R[0]) {
        a &= (u8)~0x80;
    }
    Statut_A = a;
}

// Status byte B of types 3 and 4: the raster, the row, the adjust, interlace and the field.
void CRTC_6845::Statut_B_34() {
    const bool h = HCC == R[0];
    const bool v = RC == R[9];
    const bool p = T34_Parite_Champ != 0;
    const bool ajustement = En_Ajustement != 0 || Ligne_Supplementaire_Entrelace != 0;
    u8 b;
    // Away from the last character only the raster, R5 and the field count. With R5 at 0, parity 0
    // and RC at a non-zero R9, 0x3F drops to 0x37 and then to 0x17.
    if (!h) {
        b = R[5] == 0 ? 0x3F : 0x2F;
        if (!p) b &= (u8)~0x08;
        if (v) b &= (u8)~0x20;
        if (RC == 0) b |= 0x80;
        Statut_B = b;
        return;
    }
    if (v) {
        // Bit 0 goes low only on the very last character of row R4, with neither adjust lines nor
        // the extra interlace line running.
        b = (VCC == R[4] && !En_Ajustement && !Ligne_Supplementaire_Entrelace) ? 0x2E : 0x2F;
        if (R[5] == 0 || (RC + 1 == R[5] && ajustement)) b |= 0x10;
        if (VCC + 1 == R[6]) b &= (u8)~0x02;
    } else if (R[5] == 0) {
        b = 0x3F;
    } else {
        b = 0x2F;
        if (RC + 1 == R[5] && ajustement) b |= 0x10;
    }
    // A VSYNC waiting on interlace decides bit 2 by itself; otherwise bit 2 goes low at the end of
    // the row before R7. In both cases the last raster clears bit 5 and sets bit 7.
    if (VSYNC_Demi_Ligne_Attente || Retard_VSYNC_Entrelace) {
        if (VSYNC_Demi_Ligne_Attente == 1 || Retard_VSYNC_Entrelace == 1) b &= (u8)~0x04;
        if (!p) b &= (u8)~0x08;
        if (v) {
            b &= (u8)~0x20;
            b |= 0x80;
        }
    } else if (v) {
        if (VCC + 1 == R[7]) b &= (u8)~0x04;
        if (!p) b &= (u8)~0x08;
        b &= (u8)~0x20;
        b |= 0x80;
    } else if (!p) {
        b &= (u8)~0x08;
    }
    Statut_B = b;
}

}  // namespace Core
