// Entry points watched: a host's list of addresses whose fetch as the first byte of an
// instruction is noted (a firmware jumpblock's entries: a call made), and for some the return
// of that call to its caller. The fetch looks at one table of pages; only a fetch in a page that
// holds a watched address or an awaited return comes here.
#include <cstring>

#include "z80/Core_z80.h"

namespace Core {

u8 Z80A::Pages_Surveillees[256];
u8 (*Z80A::Lecture_Surveillance)(u16 adresse) = nullptr;

namespace {

struct Surveillance {
    u8 Nombre = 0;
    u8 Suivre = 0;                     // bit n: the returns of address n are followed
    u8 Retour_Attendu = 0;             // bit n: address n's latest entry has not returned yet
    u64 Compte = 0;
    u64 Dernier_Reset = 0;
    Core_Call_Watch_Hit Appels[CORE_CALL_WATCH_MAX];
};
Surveillance g_surveillance;

u8 Lire(u16 adresse) { return Z80A::Lecture_Surveillance ? Z80A::Lecture_Surveillance(adresse) : 0; }

void Oublier_Retour(Surveillance& s, u8 i) {
    if (!(s.Retour_Attendu & (1u << i))) return;
    s.Retour_Attendu = (u8)(s.Retour_Attendu & ~(1u << i));
    Z80A::Pages_Surveillees[s.Appels[i].Return_Address >> 8]--;
}

}  // namespace

__attribute__((noinline, cold)) void Z80A::Noter_Appel_Surveille() {
    // The second byte of a prefixed instruction, and the test mode's sequences, are no call.
    if (Prefixe != PREFIXE_AUCUN || Mode_Test) return;
    Surveillance& s = g_surveillance;
    for (u8 i = 0; i < s.Nombre; i++) {
        Core_Call_Watch_Hit& h = s.Appels[i];
        if ((s.Retour_Attendu & (1u << i)) && h.Return_Address == PC && SP == (u16)(h.SP + 2)) {
            Oublier_Retour(s, i);
            h.Returned = ++s.Compte;
        }
        if (h.Address != PC) continue;
        Oublier_Retour(s, i);
        h.Sequence = ++s.Compte;
        h.Returned = 0;
        h.SP = SP;
        h.Return_Address = (u16)(Lire(SP) | Lire((u16)(SP + 1)) << 8);
        h.A = A;
        h.F = F;
        h.B = B;
        h.C = C;
        h.D = D;
        h.E = E;
        h.H = H;
        h.L = L;
        for (u16 k = 0; k < sizeof h.Bytes_PC; k++) h.Bytes_PC[k] = Lire((u16)(PC + k));
        for (u16 k = 0; k < sizeof h.Bytes_HL; k++) h.Bytes_HL[k] = Lire((u16)(HL() + k));
        if (s.Suivre & (1u << i)) {
            s.Retour_Attendu = (u8)(s.Retour_Attendu | (1u << i));
            Pages_Surveillees[h.Return_Address >> 8]++;
        }
    }
}

void Surveillance_Definir(const u16* adresses, u8 nombre, u8 suivre) {
    Surveillance& s = g_surveillance;
    if (adresses == nullptr) nombre = 0;
    if (nombre > CORE_CALL_WATCH_MAX) nombre = CORE_CALL_WATCH_MAX;
    std::memset(Z80A::Pages_Surveillees, 0, sizeof Z80A::Pages_Surveillees);
    std::memset(s.Appels, 0, sizeof s.Appels);
    s.Compte = 0;
    s.Dernier_Reset = 0;
    s.Nombre = nombre;
    s.Suivre = suivre;
    s.Retour_Attendu = 0;
    for (u8 i = 0; i < nombre; i++) {
        s.Appels[i].Address = adresses[i];
        Z80A::Pages_Surveillees[adresses[i] >> 8]++;
    }
}

void Surveillance_Reset() {
    Surveillance& s = g_surveillance;
    if (s.Nombre == 0) return;
    for (u8 i = 0; i < s.Nombre; i++) Oublier_Retour(s, i);
    s.Dernier_Reset = ++s.Compte;
}

u8 Surveillance_Lire(Core_Call_Watch_Hit* appels, u8 capacite, u64* dernier_reset) {
    const Surveillance& s = g_surveillance;
    if (dernier_reset != nullptr) *dernier_reset = s.Dernier_Reset;
    if (appels == nullptr) return 0;
    const u8 n = s.Nombre < capacite ? s.Nombre : capacite;
    std::memcpy(appels, s.Appels, n * sizeof(Core_Call_Watch_Hit));
    return n;
}

}  // namespace Core
