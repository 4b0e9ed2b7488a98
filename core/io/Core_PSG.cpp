// AY-3-8912: tone, noise, envelope, mixer, bus service, write decay and the sound rings.
#include "io/Core_PSG.h"

#include <cmath>
#include <cstring>
#include <random>

#include "video/Core_GateArray.h"

u64 G_CORE_iCompteur_PSG_CLOCK;
u64 G_CORE_iCompteur_PSG_INTERNE;

// Envelope shapes by R13: start, end, step, reserved, continue, restart.
const Forme_Enveloppe iTableVolumeShape[16] = {
    {15, 0, -1, 0, 0, 0}, {15, 0, -1, 0, 0, 0}, {15, 0, -1, 0, 0, 0}, {15, 0, -1, 0, 0, 0},
    {0, 15, 1, 0, 0, 1},  {0, 15, 1, 0, 0, 1},  {0, 15, 1, 0, 0, 1},  {0, 15, 1, 0, 0, 1},
    {15, 0, -1, 0, 1, 1}, {15, 0, -1, 0, 0, 0}, {15, 0, -1, 0, 1, 0}, {15, 0, -1, 0, 0, 1},
    {0, 15, 1, 0, 1, 1},  {0, 15, 1, 0, 0, 0},  {0, 15, 1, 0, 1, 0},  {0, 15, 1, 0, 0, 1},
};

// Bus function by BDIR x 4 + BC2 x 2 + BC1: 0 inactive, 1 read, 2 write, 3 latch address.
const u16 iEtat_Bus_Control[8] = {0, 3, 0, 1, 3, 0, 2, 3};

// One channel's sample by level, about 3 dB a step.
const i16 iTableVolumeSon[16] = {0,    260,  367,  518,  732,   1034,  1460,  2063,
                                 2914, 4117, 5815, 8214, 11602, 16388, 23150, 32700};

const u8 iSeqAlteredRegisterbit[16] = {0x40, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};

namespace {

// Combined output of the three channels: a common offset plus one contribution per channel,
// truncated, with the measured rows laid over it exactly.
constexpr double kContribution[16] = {0.0,      25.167,   60.833,   111.417,  182.833,  283.417,
                                      425.583,  626.417,  910.167,  1310.833, 1876.833, 2676.583,
                                      3806.167, 5401.583, 7655.167, 10838.833};
constexpr u16 kUneVoie[16] = {0, 209, 244, 295, 366, 467, 609, 810, 1094, 1494, 2060, 2860, 3990, 5585, 7839, 11022};
constexpr u16 kDeuxVoies[16] = {0,    234,  305,  406,  549,  750,  1035,  1436,
                                2004, 2805, 3937, 5537, 7796, 10987, 15494, 21861};
constexpr u16 kTroisVoies[16] = {0,    259,  366,  518,  732,  1034,  1460,  2063,
                                 2914, 4116, 5814, 8213, 11602, 16388, 23149, 32700};
constexpr u16 kDeuxA15[16] = {21861, 21886, 21922, 21972, 22044, 22144, 22286, 22487,
                              22771, 23172, 23738, 24537, 25667, 27262, 29516, 32700};
constexpr u16 kUneA15[16] = {11022, 11047, 11083, 11134, 11205, 11305, 11448, 11649,
                             11932, 12333, 12899, 13699, 14828, 16424, 18677, 21861};

struct Table_Mono {
    u16 v[4096];
};
struct Table_Stereo {
    u16 v[256];
};

constexpr void Poser(Table_Mono& t, int a, int b, int c, u16 value) {
    t.v[c * 256 + b * 16 + a] = value;
    t.v[b * 256 + c * 16 + a] = value;
    t.v[c * 256 + a * 16 + b] = value;
    t.v[a * 256 + c * 16 + b] = value;
    t.v[b * 256 + a * 16 + c] = value;
    t.v[a * 256 + b * 16 + c] = value;
}

constexpr Table_Mono Construire_Mono() {
    Table_Mono t{};
    for (int c = 0; c < 16; c++)
        for (int b = 0; b < 16; b++)
            for (int a = 0; a < 16; a++)
                t.v[c * 256 + b * 16 + a] =
                    (a | b | c) == 0 ? 0 : (u16)(184.0 + kContribution[a] + kContribution[b] + kContribution[c]);
    for (int n = 0; n < 16; n++) {
        Poser(t, n, 0, 0, kUneVoie[n]);
        Poser(t, n, n, 0, kDeuxVoies[n]);
        Poser(t, n, n, n, kTroisVoies[n]);
        Poser(t, 15, 15, n, kDeuxA15[n]);
        Poser(t, 15, 0, n, kUneA15[n]);
    }
    return t;
}

constexpr Table_Mono kMono = Construire_Mono();

constexpr Table_Stereo Construire_Stereo() {
    Table_Stereo t{};
    for (int b = 0; b < 16; b++)
        for (int x = 0; x < 16; x++) t.v[b * 16 + x] = kMono.v[x * 256 + x * 16 + b];
    return t;
}

constexpr Table_Stereo kStereo = Construire_Stereo();

// Random sources of the write decay, one pair per thread that runs the generator.
std::mt19937& Rng_Maintien() {
    thread_local std::mt19937 rng{std::random_device{}()};
    return rng;
}
std::mt19937& Rng_Alteration() {
    thread_local std::mt19937 psg_rng{std::random_device{}()};
    return psg_rng;
}

inline void Ecrire_Trame(u8* ring, u32 p, i16 left, i16 right) {
    ring[p] = (u8)((u16)left & 0xFF);
    ring[p + 1] = (u8)((u16)left >> 8);
    ring[p + 2] = (u8)((u16)right & 0xFF);
    ring[p + 3] = (u8)((u16)right >> 8);
}

}  // namespace

const u16 (&iTableVolumeSon_Mono)[4096] = kMono.v;
const u16 (&iTableVolumeSon_Stereo)[256] = kStereo.v;

namespace Core {

AY38912::AY38912() {
    CLK = &GA.CLK_PSG;
    BDIR = &PPI.PC7;
    BC1 = &PPI.PC6;
    Initialiser();
}

void AY38912::Initialiser() {
    Reserve_A = 0;
    Reserve_B = 0;
    Reserve_C = 1;
    Reserve_D = 0;
    Reserve_64 = 0;
    Reserve_E = 0;
    Service_Bus = 1;
    BC2 = 1;
    std::memset(R, 0, sizeof R);
    R[7] = G_CORE_CRTC_TYPE == 3 ? 0x00 : 0xFF;
    for (int c = 0; c < 3; c++) Voie_Coupee[c] = (R[7] & (0x09 << c)) == (0x09 << c);
    for (i32& d : D) d = 1;
    Octet_Clavier = 0xFF;
    Ligne_Clavier = 0;
    Initialiser_Variables_Internes();
}

void AY38912::Initialisation_PSG() { PSG.Initialiser(); }

void AY38912::Initialisation_Sortie_Son() {
    const u16 mono = G_CORE_SORTIE_SON != 1 ? 1 : 0;
    Gain_Gauche[0] = 1;
    Gain_Gauche[1] = 1;
    Gain_Gauche[2] = mono;
    Gain_Droite[0] = mono;
    Gain_Droite[1] = 1;
    Gain_Droite[2] = 1;
    Invalider_Caches();
}

void AY38912::Invalider_Caches() {
    Cle_Repos = kPasDeRepos;
    Sortie_Sale = 1;
    Masque_Sensible = 0x1F;
    Cle_Trames = kPasDeTrames;
}

// ---- Step runs ----

// The prescaler as a count: D0-D2 read as s, each step takes one off s and the output stage
// runs when s goes from 0 to 7.
static inline u32 Prediviseur(const i32 d[4]) { return (u32)((d[0] & 1) | ((d[1] & 1) << 1) | ((d[2] & 1) << 2)); }

static inline void Poser_Prediviseur(i32 d[4], u32 s) {
    d[0] = (i32)(s & 1);
    d[1] = (i32)((s >> 1) & 1);
    d[2] = (i32)((s >> 2) & 1);
}

void AY38912::Synchroniser() {
    const u32 n = Pas_En_Attente();
    if (Service_Bus == 1) Compteur_Repos += n;
    Prescaler = (Prescaler - n) & 7u;
    Poser_Prediviseur(Diviseur, Prescaler);
    Pas_Planifies = Pas_Avant_Evenement;
}

// Starts a run up to the next step that has work: the output stage or the rest counter's wrap.
inline void AY38912::Planifier(u32 s) {
    u32 n = s + 1;
    if (Service_Bus == 1) {
        const u32 repos = 0x8000u - (Compteur_Repos & 0x7FFF);
        if (repos < n) n = repos;
    }
    Pas_Planifies = Pas_Avant_Evenement = n;
}

void AY38912::Planifier() {
    Prescaler = Prediviseur(Diviseur);
    Planifier(Prescaler);
}

// The step that ends a run. The run's steps are counted in at once: by construction the rest
// counter wraps and the prescaler reaches 7 only on this last one.
__attribute__((noinline)) void AY38912::Fin_De_Serie() {
    const u32 n = Pas_Planifies;
    if (Service_Bus == 1) {
        Compteur_Repos = (Compteur_Repos + n) & 0x7FFF;
        if (Compteur_Repos == 0) Tirer_Temps_Maintien();
    }
    const u32 s = (Prescaler - n) & 7u;
    Prescaler = s;
    if (s == 7) Etape_Sortie();
    Planifier(s);
}

// A step with the full bus service.
__attribute__((noinline)) void AY38912::Pas_Complet() {
    Synchroniser();
    if (Service_Bus == 1) Service_Du_Bus();
    // Prescaler: the output stage runs on one step in eight.
    if ((Diviseur[0] ^= 1) != 0 && (Diviseur[1] ^= 1) != 0 && (Diviseur[2] ^= 1) != 0) Etape_Sortie();
    Planifier();  // takes the prescaler from Diviseur[0-2]
}

void AY38912::Initialiser_Variables_Internes() {
    Initialisation_Sortie_Son();
    for (float& f : Facteur_Gain) f = 1.0f;
    for (int i = 0; i < 4; i++) Diviseur[i] = 0;
    for (int c = 0; c < 3; c++) {
        Sortie_Tone[c] = 0;
        Periode_Tone[c] = 0;
        Compteur_Tone[c] = 0;
        Niveau_Voie[c] = 0;
    }
    Periode_Bruit = 0;
    Compteur_Bruit = 0;
    Sortie_Bruit = 0;
    Registre_Bruit = 1;
    Periode_Enveloppe_x16 = 0;
    Periode_Enveloppe_Courante = 0;
    std::memset(&Forme, 0, sizeof Forme);
    Niveau_Enveloppe = 0;
    Pas_Enveloppe = 0;
    Compteur_Enveloppe = 0;
    Nb_Pas_Enveloppe = 0;
    Reserve_F = 0;
    Reserve_G = Reserve_H = 0;
    Registre_Selectionne = 0;
    Donnee_En_Attente = 0;
    Derniere_Ligne_Lue = 0xFF;
    Etat_Bus = BUS_LATCH;
    Compte_Maintien = 0;
    Alteration_Active = 0;
    Donnee_Alteration = 0;
    Etape_Alteration = 0;
    Masque_Alteration = 0;
    Index_Fonction_Bus = 0;
    Index_Fonction_Bus_Precedent = 0;
    Compteur_Repos = 0;
    Reserve_Flottant = 0.0f;
    G_CORE_iPos_Voice[0] = G_CORE_iPos_Voice[1] = G_CORE_iPos_Voice[2] = 0;
    G_CORE_TAPE_iPos_Voice = 0;
    Tirer_Temps_Maintien();
    Invalider_Caches();
    Planifier();
}

void AY38912::Tirer_Temps_Maintien() {
    std::uniform_int_distribution<int> dist(450, 1200);
    Temps_Maintien = (u16)dist(Rng_Maintien());
}

// ---- Registers ----

void AY38912::Ecrire_Registre(u16 r, u8 v) {
    Cle_Repos = kPasDeRepos;  // the data lines of a held read, or R14, may follow
    switch (r) {
    case 0:
    case 2:
    case 4:
        R[r] = v;
        Periode_Tone[r >> 1] = (u16)(R[r + 1] * 256 + v);
        break;
    case 1:
    case 3:
    case 5:
        R[r] = v & 0x0F;
        Periode_Tone[r >> 1] = (u16)((v & 0x0F) * 256 + R[r - 1]);
        break;
    case 6:
        R[6] = v & 0x1F;
        Periode_Bruit = v & 0x1F;
        break;
    case 7:
        R[7] = v;
        Voie_Coupee[0] = (v & 0x09) == 0x09;
        Voie_Coupee[1] = (v & 0x12) == 0x12;
        Voie_Coupee[2] = (v & 0x24) == 0x24;
        Sortie_Sale = 1;
        break;
    case 8:
    case 9:
    case 10:
        R[r] = v & 0x1F;
        Sortie_Sale = 1;
        break;
    case 11:
    case 12: {
        R[r] = v;
        u32 p = (u32)R[12] * 256u + R[11];
        if (p == 0) p = 1;
        Periode_Enveloppe_Courante = p;
        Periode_Enveloppe_x16 = p << 4;
        break;
    }
    case 13:
        Compteur_Enveloppe = 0;
        Nb_Pas_Enveloppe = 0;
        R[13] = v & 0x0F;
        Forme = iTableVolumeShape[v & 0x0F];
        Niveau_Enveloppe = Forme.Depart;
        Pas_Enveloppe = Forme.Pas;
        Sortie_Sale = 1;
        break;
    case 14:
    case 15: R[r] = v; break;
    default: break;
    }
}

u32 AY38912::Lire_Registre(u16 r) const {
    switch (r) {
    case 1:
    case 3:
    case 5:
    case 13: return R[r] & 0x0Fu;
    case 6:
    case 8:
    case 9:
    case 10: return R[r] & 0x1Fu;
    default: return r < 16 ? R[r] : 0xFFFFFFFFu;
    }
}

void AY38912::Lecture_Registre_AY(Core_Info_Reg_AY& o) const {
    o.Registre_Selectionne = Registre_Selectionne;
    o.Port_IO_Sortie = (R[7] >> 6) & 1;
    std::memcpy(o.Registres, R, 16);
}

i32 AY38912::Etat_Voie(u16 c) const { return c < 3 ? ((R[7] >> c) & 1) & ((R[7] >> (c + 3)) & 1) : 0; }
i32 AY38912::Etat_Tone_Voie(u16 c) const { return c < 3 ? (R[7] >> c) & 1 : 1; }
i32 AY38912::Etat_Noice_Voie(u16 c) const { return c < 3 ? (R[7] >> (c + 3)) & 1 : 1; }
i32 AY38912::Volume_Voie(u16 c) const { return c < 3 ? R[8 + c] & 0x0F : 0; }
i32 AY38912::Volume_Voie_Fixe(u16 c) const { return c < 3 ? ((R[8 + c] & 0x10) == 0) : 1; }
i32 AY38912::Periode_Voie(u16 c) const { return c < 3 ? R[2 * c + 1] * 256 + R[2 * c] : 0; }

i32 AY38912::Periode_Enveloppe() const {
    const i32 p = R[12] * 256 + R[11];
    return p == 0 ? 1 : p;
}

i32 AY38912::Son_Actif() const { return (R[7] & 0x3F) == 0x3F ? 0 : 1; }

float AY38912::Correction_Volume(u16 period) const {
    const u32 f = 62500u / (period ? period : 1u);
    if (f > 149) return 1.0f;
    if (f >= 100) return 0.794f;
    if (f >= 50) return 0.707f;
    if (f >= 40) return 0.501f;
    if (f >= 30) return 0.398f;
    if (f >= 20) return 0.316f;
    return 0.223f;
}

i32 AY38912::Calcul_PseudoBruit() {
    const i32 b = Registre_Bruit & 1;
    Registre_Bruit >>= 1;
    if (b) Registre_Bruit ^= 0x12000;
    return b;
}

// ---- Bus service ----

inline void AY38912::Etape_Alteration_Ecriture() {
    if (Alteration_Active == 1) {
        Compteur_Repos = 0;
        if (Compte_Maintien != 0 && --Compte_Maintien != 0) {
            Compteur_Repos = 1;
        } else if (Etape_Alteration >= 8) {
            Compteur_Repos = 1;
        } else {
            Appliquer_Alteration();
        }
    }
    Compteur_Repos = (Compteur_Repos + 1) & 0x7FFF;
    if (Compteur_Repos == 0) Tirer_Temps_Maintien();
}

// The full bus service; the step takes it unless the bus stayed idle with the same pins.
__attribute__((noinline)) void AY38912::Service_Du_Bus() {
    Ligne_Clavier = PPI.Ligne_Clavier();
    Octet_Clavier = G_CORE_BKeyState_CPC[Ligne_Clavier & 0x0F];
    if ((R[7] & 0x40) == 0) R[14] = Octet_Clavier;
    Etape_Alteration_Ecriture();
    const u16 index = (u16)(((*BDIR & 1) << 2) | ((BC2 & 1) << 1) | (*BC1 & 1));
    Index_Fonction_Bus = index;
    const u16 fonction = iEtat_Bus_Control[index];
    if (fonction == FN_ECRITURE) {
        const u8 data = PPI.Latch_Port_A();
        Etat_Bus = BUS_ECRITURE;
        Donnee_En_Attente = data;
        if (index != Index_Fonction_Bus_Precedent) {
            Donnee_Alteration = data;
            Alteration_Active = 1;
            Compte_Maintien = Temps_Maintien;
            Etape_Alteration = 0;
        }
    } else if (fonction != FN_INACTIF || Etat_Bus != BUS_INACTIF || Alteration_Active != 0) {
        Fonction_Bus_Rare(fonction, PPI.Latch_Port_A());
    }
    Index_Fonction_Bus_Precedent = index;
    // Left steady: idle, or a read that gives the same data lines again (the key read counter
    // moves only when the line changes). While the pins keep this key and the keyboard byte
    // stays, the next steps only count.
    const bool stable = Alteration_Active == 0 &&
                        (fonction == FN_LECTURE || (fonction == FN_INACTIF && Etat_Bus == BUS_INACTIF)) &&
                        ((R[7] & 0x40) != 0 || R[14] == Octet_Clavier);
    Cle_Repos = stable ? Cle_Bus() : kPasDeRepos;
}

void AY38912::Poser_Donnees(u8 v) {
    for (int i = 0; i < 8; i++) D[i] = (v >> i) & 1;
}

void AY38912::Fonction_Bus_Rare(u16 fonction, u8 data) {
    switch (fonction) {
    case FN_LECTURE:
        Etat_Bus = BUS_LECTURE;
        Alteration_Active = 0;
        Poser_Donnees((u8)Lire_Registre(Registre_Selectionne));
        if (Registre_Selectionne == 14 && Ligne_Clavier != Derniere_Ligne_Lue && G_CORE_bKeyRead[Ligne_Clavier] < 0xFF)
            G_CORE_bKeyRead[Ligne_Clavier]++;
        Derniere_Ligne_Lue = Ligne_Clavier;
        break;
    case FN_SELECTION:
        if (Etat_Bus == BUS_ECRITURE) Ecrire_Registre(Registre_Selectionne, data);
        Etat_Bus = BUS_LATCH;
        Alteration_Active = 0;
        Registre_Selectionne = data;
        Donnee_En_Attente = data;
        break;
    default:  // inactive
        switch (Etat_Bus) {
        case BUS_ECRITURE: Ecrire_Registre(Registre_Selectionne, Donnee_En_Attente); break;
        case BUS_LECTURE: Poser_Donnees(0xFF); break;
        case BUS_LATCH: Registre_Selectionne = Donnee_En_Attente; break;
        default: break;
        }
        Alteration_Active = 0;
        Etat_Bus = BUS_INACTIF;
        break;
    }
}

void AY38912::Appliquer_Alteration() {
    const u8 mask = iSeqAlteredRegisterbit[Etape_Alteration & 7];
    const u8 value = (u8)((Donnee_Alteration & mask) | (u8)~mask);
    Masque_Alteration = value;
    for (u16 r = 0; r < 14; r++) Ecrire_Registre(r, (u8)(Lire_Registre(r) & value));
    float u = (float)Rng_Alteration()() * (1.0f / 4294967296.0f);
    if (u >= 1.0f) u = std::nextafter(1.0f, 0.0f);
    const int increment = (int)(0.5f + 1.5f * u);
    const int etape = Etape_Alteration + increment;
    Etape_Alteration = (u8)(etape < 8 ? etape : 8);
}

// ---- Output step, 125,000 a second ----

// The levels of the three channels from the tone, noise and envelope outputs, and the frames
// they give in the four rings. Also notes which edges can change a level from now on.
void AY38912::Calculer_Niveaux(bool stereo) {
    const u8 r7 = R[7];
    u32 sensible = (~r7 & 0x07u) | ((r7 & 0x38u) != 0x38u ? 0x08u : 0u);
    for (int c = 0; c < 3; c++) {
        const u8 rv = R[8 + c];
        if (rv & 0x10) sensible |= 0x10u;
        const u32 volume = (rv & 0x10) ? (Niveau_Enveloppe & 0x0Fu) : (rv & 0x0Fu);
        const u32 on = (u32)(Sortie_Tone[c] | ((r7 >> c) & 1)) & (u32)(((r7 >> (c + 3)) & 1) | Sortie_Bruit);
        Niveau_Voie[c] = (i16)((on & 1u) * volume);
    }
    Masque_Sensible = sensible;
    Sortie_Sale = 0;
    const u32 a = (u32)Niveau_Voie[0], b = (u32)Niveau_Voie[1], c = (u32)Niveau_Voie[2];
    const u32 cle = a | (b << 4) | (c << 8) | (stereo ? 0x1000u : 0u);
    if (cle == Cle_Trames) return;
    Cle_Trames = cle;
    for (int v = 0; v < 3; v++) {
        i16 son = iTableVolumeSon[(u32)Niveau_Voie[v]];
        if (v == 1 && stereo) son = (i16)((float)son * 0.707f);
        Ecrire_Trame(Trames[v], 0, Gain_Gauche[v] ? son : (i16)0, Gain_Droite[v] ? son : (i16)0);
    }
    if (stereo)
        Ecrire_Trame(Trames[3], 0, (i16)kStereo.v[b * 16 + a], (i16)kStereo.v[b * 16 + c]);
    else
        Ecrire_Trame(Trames[3], 0, (i16)kMono.v[c * 256 + b * 16 + a], (i16)kMono.v[c * 256 + b * 16 + a]);
}

inline void AY38912::Etape_Sortie() {
    G_CORE_iCompteur_PSG_INTERNE++;
    u32 fronts = 0;  // edges of this step, bits as in Masque_Sensible
    const i32 quatre = Diviseur[3];
    Diviseur[3] ^= 1;
    if (quatre == 0) {
        if (++Compteur_Bruit >= Periode_Bruit) {
            Compteur_Bruit = 0;
            const u32 bit = Registre_Bruit & 1u;
            Registre_Bruit >>= 1;
            if (bit) Registre_Bruit ^= 0x12000u;
            if ((i32)bit != Sortie_Bruit) fronts |= 0x08u;
            Sortie_Bruit = (i32)bit;
        }
        if (++Compteur_Enveloppe >= Periode_Enveloppe_Courante) {
            Compteur_Enveloppe = 0;
            fronts |= 0x10u;
            if (++Nb_Pas_Enveloppe <= 15) {
                Niveau_Enveloppe = (u16)(Niveau_Enveloppe + Pas_Enveloppe);
            } else {
                Nb_Pas_Enveloppe = 0;
                if (Forme.Continuer == 0) Pas_Enveloppe = 0;
                if (Forme.Recommencer == 1)
                    Niveau_Enveloppe = Forme.Depart;
                else
                    Pas_Enveloppe = (i16)-Pas_Enveloppe;
            }
        }
    }
    for (int c = 0; c < 3; c++) {
        if (++Compteur_Tone[c] >= Periode_Tone[c]) {
            Compteur_Tone[c] = 0;
            Sortie_Tone[c] ^= 1;
            fronts |= 1u << c;
        }
    }
    // Levels change only on an edge that reaches a channel, a register write or a new placement.
    const bool stereo = G_CORE_SORTIE_SON == 1;
    if ((fronts & Masque_Sensible) != 0 || Sortie_Sale != 0 || (Cle_Trames >> 12) != (stereo ? 1u : 0u))
        Calculer_Niveaux(stereo);
    for (int c = 0; c < 3; c++) {
        const u32 p = G_CORE_iPos_Voice[c] & 0xFFFCu;
        if (u8* ring = G_CORE_pBuffer_Data_Son_Canal[c]) std::memcpy(ring + p, Trames[c], 4);
        G_CORE_iPos_Voice[c] = (p + 4) & 0xFFFFu;
    }
    if (G_CORE_MIX_SOUND == 1) {
        if (u8* ring = G_CORE_pBuffer_Data_Son_Canal[3]) {
            const u32 p = G_CORE_iPos_Voice[3] & 0xFFFCu;
            std::memcpy(ring + p, Trames[3], 4);
            G_CORE_iPos_Voice[3] = (p + 4) & 0xFFFFu;
        }
    }
}

// ---- State record ----

void AY38912::Sauve_Internal_Value(PSG_INTERNAL_DATA& o) const {
    std::memset(&o, 0, sizeof o);
    o.Reserve_A = Reserve_A;
    o.Reserve_B = Reserve_B;
    o.Reserve_D = Reserve_D;
    o.Reserve_64_Bas = (u32)Reserve_64;
    o.Octet_Clavier = Octet_Clavier;
    o.Reserve_E = Reserve_E;
    o.Service_Bus = Service_Bus;
    o.BC2 = BC2;
    std::memcpy(o.Registres, R, 16);
    // Steps of the current run are not yet in the prescaler and the rest counter.
    const u32 attente = Pas_En_Attente();
    Poser_Prediviseur(o.Diviseur, (Prescaler - attente) & 7u);
    o.Diviseur[3] = Diviseur[3];
    for (int c = 0; c < 3; c++) {
        o.Sortie_Tone[c] = Sortie_Tone[c];
        o.Periode_Tone[c] = Periode_Tone[c];
        o.Compteur_Tone[c] = Compteur_Tone[c];
        o.Facteur_Gain[c] = Facteur_Gain[c];
        o.Gain_Gauche[c] = Gain_Gauche[c];
        o.Gain_Droite[c] = Gain_Droite[c];
        o.Voie_Coupee[c] = Voie_Coupee[c];
        o.Niveau_Voie[c] = Niveau_Voie[c];
    }
    o.Periode_Bruit = Periode_Bruit;
    o.Reserve_Bruit = Reserve_Bruit;
    o.Compteur_Bruit = Compteur_Bruit;
    o.Sortie_Bruit = Sortie_Bruit;
    o.Registre_Bruit = Registre_Bruit;
    o.Periode_Enveloppe_x16 = Periode_Enveloppe_x16;
    std::memcpy(o.Forme_Enveloppe, &Forme, 16);
    o.Niveau_Enveloppe = Niveau_Enveloppe;
    o.Pas_Enveloppe = Pas_Enveloppe;
    o.Compteur_Enveloppe = Compteur_Enveloppe;
    o.Reserve_F = Reserve_F;
    o.Reserve_G = Reserve_G;
    o.Reserve_H = Reserve_H;
    o.Registre_Selectionne = Registre_Selectionne;
    o.Donnee_En_Attente = Donnee_En_Attente;
    o.Etat_Bus = Etat_Bus;
    o.Ligne_Clavier = Ligne_Clavier;
    o.Derniere_Ligne_Lue = Derniere_Ligne_Lue;
    o.Compte_Maintien = Compte_Maintien;
    o.Alteration_Active = Alteration_Active;
    o.Donnee_Alteration = Donnee_Alteration;
    o.Etape_Alteration = Etape_Alteration;
    o.Masque_Alteration = Masque_Alteration;
    o.Index_Fonction_Bus = Index_Fonction_Bus;
    o.Index_Fonction_Bus_Precedent = Index_Fonction_Bus_Precedent;
    o.Temps_Maintien = Temps_Maintien;
    o.Compteur_Repos = Service_Bus == 1 ? Compteur_Repos + attente : Compteur_Repos;
    o.Reserve_Flottant = Reserve_Flottant;
    o.Nb_Pas_Enveloppe = Nb_Pas_Enveloppe;
}

// Restores a record. Every value that indexes a table or drives a level is brought back within
// what the chip can hold: registers with their masks, periods and counters within their widths,
// the envelope shape one the chip can hold (else the row of R13) and its level kept in step with
// the ramp, so that a damaged record can neither index outside the tables nor drive a level
// outside 0-15. A record the chip wrote comes back as it was.
void AY38912::Charge_Internal_Value(PSG_INTERNAL_DATA in) {
    static const u8 kMasque[16] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                                   0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};
    auto pin = [](i32 v) -> i32 { return v != 0; };
    Reserve_A = in.Reserve_A;
    Reserve_B = in.Reserve_B;
    Reserve_D = in.Reserve_D;
    Reserve_64 = in.Reserve_64_Bas;
    Octet_Clavier = in.Octet_Clavier;
    Reserve_E = in.Reserve_E;
    Service_Bus = pin(in.Service_Bus);
    BC2 = pin(in.BC2);
    for (int r = 0; r < 16; r++) R[r] = in.Registres[r] & kMasque[r];
    for (int i = 0; i < 4; i++) Diviseur[i] = pin(in.Diviseur[i]);
    for (int c = 0; c < 3; c++) {
        Sortie_Tone[c] = pin(in.Sortie_Tone[c]);
        Periode_Tone[c] = in.Periode_Tone[c] & 0x0FFF;
        Compteur_Tone[c] = in.Compteur_Tone[c] & 0x0FFF;
        Facteur_Gain[c] = in.Facteur_Gain[c];
        Gain_Gauche[c] = in.Gain_Gauche[c] != 0;
        Gain_Droite[c] = in.Gain_Droite[c] != 0;
        Voie_Coupee[c] = pin(in.Voie_Coupee[c]);
        Niveau_Voie[c] = (i16)(in.Niveau_Voie[c] < 0 ? 0 : (in.Niveau_Voie[c] > 15 ? 15 : in.Niveau_Voie[c]));
    }
    Periode_Bruit = in.Periode_Bruit & 0x1F;
    Reserve_Bruit = in.Reserve_Bruit;
    Compteur_Bruit = in.Compteur_Bruit & 0x1F;
    Sortie_Bruit = pin(in.Sortie_Bruit);
    Registre_Bruit = in.Registre_Bruit & 0x1FFFFu;
    if (Registre_Bruit == 0) Registre_Bruit = 1;

    // Period 0 is the state after a reset, before R11/R12 are written: the step takes it as 1.
    u32 periode = in.Periode_Enveloppe_x16 >> 4;
    if (periode > 0xFFFF) periode = 0xFFFF;
    Periode_Enveloppe_Courante = periode;
    Periode_Enveloppe_x16 = periode << 4;
    // A period written below the count leaves the count above it until the next step clears it.
    Compteur_Enveloppe = in.Compteur_Enveloppe < 0xFFFFu ? in.Compteur_Enveloppe : 0xFFFFu;
    // The shape is the row of R13, or the empty row held from a reset until R13 is written.
    static const u8 kSansForme[sizeof Forme] = {};
    const Forme_Enveloppe& table = iTableVolumeShape[R[13] & 0x0F];
    if (std::memcmp(in.Forme_Enveloppe, &table, sizeof Forme) == 0 ||
        std::memcmp(in.Forme_Enveloppe, kSansForme, sizeof Forme) == 0)
        std::memcpy(&Forme, in.Forme_Enveloppe, sizeof Forme);
    else
        Forme = table;
    Nb_Pas_Enveloppe = in.Nb_Pas_Enveloppe <= 15 ? in.Nb_Pas_Enveloppe : 15;
    Pas_Enveloppe = (i16)(in.Pas_Enveloppe > 0 ? 1 : (in.Pas_Enveloppe < 0 ? -1 : 0));
    if (Pas_Enveloppe > 0)
        Niveau_Enveloppe = (u16)Nb_Pas_Enveloppe;
    else if (Pas_Enveloppe < 0)
        Niveau_Enveloppe = (u16)(15 - Nb_Pas_Enveloppe);
    else
        Niveau_Enveloppe = in.Niveau_Enveloppe <= 15 ? in.Niveau_Enveloppe : 15;

    Reserve_F = in.Reserve_F;
    Reserve_G = in.Reserve_G;
    Reserve_H = in.Reserve_H;
    Registre_Selectionne = in.Registre_Selectionne;
    Donnee_En_Attente = in.Donnee_En_Attente;
    Etat_Bus = in.Etat_Bus & 3;
    Ligne_Clavier = in.Ligne_Clavier & 0x0F;
    Derniere_Ligne_Lue = in.Derniere_Ligne_Lue;
    Compte_Maintien = in.Compte_Maintien;
    Alteration_Active = pin(in.Alteration_Active);
    Donnee_Alteration = in.Donnee_Alteration;
    Etape_Alteration = in.Etape_Alteration <= 8 ? in.Etape_Alteration : 8;
    Masque_Alteration = in.Masque_Alteration;
    Index_Fonction_Bus = in.Index_Fonction_Bus & 7;
    Index_Fonction_Bus_Precedent = in.Index_Fonction_Bus_Precedent & 7;
    Temps_Maintien = in.Temps_Maintien;
    Compteur_Repos = in.Compteur_Repos & 0x7FFF;
    Reserve_Flottant = in.Reserve_Flottant;
    if (Temps_Maintien == 0) {
        Tirer_Temps_Maintien();
        Compte_Maintien = 0;
        Alteration_Active = 0;
        Reserve_Flottant = 0.0f;
        Donnee_Alteration = 0;
        Etape_Alteration = 0;
        Index_Fonction_Bus = 0;
        Index_Fonction_Bus_Precedent = 0;
    } else if (Temps_Maintien < 450 || Temps_Maintien > 1200) {
        Temps_Maintien = Temps_Maintien < 450 ? 450 : 1200;
    }
    // A countdown left over from an earlier write can exceed a hold time drawn since: bound it
    // by the longest hold time only, so a record loads back as it was saved.
    if (Compte_Maintien > 1200) Compte_Maintien = 1200;
    Invalider_Caches();
    Planifier();
}

}  // namespace Core
