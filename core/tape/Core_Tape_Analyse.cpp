// Tape signal analysis: the samples read as a CPC cassette signal (pilot of long pulses, a sync
// of two short ones, then bytes of two pulses a bit, most significant first) into the block table,
// and the blocks assembled into named files.
#include <cstring>
#include <string>

#include "machine/Core_Fonction.h"
#include "tape/Core_Tape_Extract_Data.h"

namespace {

constexpr u8 SYNC_ENTETE = 0x2C;
constexpr u8 SYNC_DONNEES = 0x16;
constexpr u32 MAX_BLOCS_ANALYSE = CORE_TAPE_MAX_BLOCS - 1;

u16 T_Etats(u32 samples, u32 divisor) { return (u16)(samples * CORE_TAPE_HORLOGE_CDT / divisor); }

void Initialiser_Mesures(CDT_ID11& m) {
    std::memset(&m, 0, sizeof m);
    m.Pause = 15;
}

std::wstring Decimal(u32 v) { return std::to_wstring(v); }

}  // namespace

u32 Core_Tape_Fin_Palier(const u8* p, u32 i, u32 n, u8 v) {
    const u64 mot = 0x0101010101010101ull * v;
    auto egal_8 = [&](u32 k) {
        u64 w;
        std::memcpy(&w, p + k, 8);
        return w == mot;
    };
    for (int k = 0; k < 8 && n - i >= 8 && egal_8(i); k++) i += 8;
    if (n - i >= 256 && egal_8(i)) {
        u8 motif[256];
        std::memset(motif, v, sizeof motif);
        while (n - i >= sizeof motif && std::memcmp(p + i, motif, sizeof motif) == 0) i += sizeof motif;
    }
    while (n - i >= 8 && egal_8(i)) i += 8;
    while (i < n && p[i] == v) i++;
    return i;
}

namespace Core {

int TAPE_FILE::Analyse_Data_Son(const u8* samples, u32 count, CDT_ID11& mesures, int silence) {
    Libere_Memoire_Fichier();
    std::memset(BBuffer_Decodage, 0, sizeof BBuffer_Decodage);
    if (samples == nullptr) count = 0;
    bNiveau_Silence = silence >= 0 ? (u8)silence : Niveau_Silence_WAV(samples, count);
    u16 seuil = 0;
    u8 octet = 0;
    Lecture_Header_Synchro(1, 0, 0, 0, seuil, mesures);
    Extract_Byte(1, 0, 0, 0, octet, mesures);
    Initialiser_Mesures(mesures);

    const u8 silence_ = bNiveau_Silence;
    u32 bloc = 1;         // number of the block being read, from 1
    u32 livres = 0;       // bytes the extractor delivered for it
    u32 debut = 0;        // sample where it began
    bool lecture = false;
    for (u32 i = 0; i < count && bloc <= MAX_BLOCS_ANALYSE; i++) {
        const u8 s = samples[i];
        if (!lecture) {
            if (s == sync_.Dernier) {  // steady signal
                i = Core_Tape_Fin_Palier(samples, i, count, s) - 1;
                continue;
            }
            if (Lecture_Header_Synchro(0, s, i, (u16)bloc, seuil, mesures) != 0) continue;
            lecture = true;
        } else if (s == octet_.Dernier && s != silence_) {
            i = Core_Tape_Fin_Palier(samples, i, count, s) - 1;
            continue;
        }
        if (Extract_Byte(0, s, i, seuil, octet, mesures) == 1) {
            if (livres < CORE_TAPE_TAILLE_DECODAGE) BBuffer_Decodage[livres] = octet;
            if (livres == 0 && octet != SYNC_ENTETE && octet != SYNC_DONNEES)
                Fct.Ecrire_Console(L"Bloc n° " + Decimal(bloc) + L" - FICHIER INCONNU \r\n", 0);
            livres++;
        }
        if (s != silence_) continue;

        // Back at the quiet level: the block ends; the extractor's last delivery is dropped, and
        // no more than the decoding buffer is kept.
        lecture = false;
        const u32 longueur = livres == 0 ? 0 : (livres - 1 < CORE_TAPE_TAILLE_DECODAGE ? livres - 1
                                                                                       : CORE_TAPE_TAILLE_DECODAGE);
        livres = 0;
        if (longueur == 0) {  // nothing after the sync: no block
            BBuffer_Decodage[0] = 0;
            debut = i;
            continue;
        }
        if (BBuffer_Decodage[0] == SYNC_ENTETE) {
            HEADER_FILE_K7 entete;
            Analyse_Header_Record(BBuffer_Decodage, longueur, entete);
        }
        u8* copie = Fct.Allouer_Memoire(longueur, CORE_TAPE_POOL_BLOCS);
        if (copie != nullptr) std::memcpy(copie, BBuffer_Decodage, longueur);
        pData_Bloc[bloc - 1] = copie;
        iLongueur_Bloc[bloc - 1] = copie != nullptr ? longueur : 0;
        iPos_Debut_Bloc[bloc - 1] = debut;
        iPos_Debut_Bloc[bloc] = i;
        if (bloc == MAX_BLOCS_ANALYSE)
            Fct.Ecrire_Console(L"Nombre maximal de blocs atteint - Fin du traitement 800/r/n", 0);
        std::memset(BBuffer_Decodage, 0, longueur);
        debut = i;
        bloc++;
    }
    Creation_Fichier_DATA();
    return 1;
}

// Sync detector: the first pulse sets the threshold between long and short pulses; a sync is two
// short pulses in a row after the pilot. Returns 0 when the sync is found.
int TAPE_FILE::Lecture_Header_Synchro(int init, u16 s, u32 i, u16 bloc, u16& seuil, CDT_ID11& m) {
    (void)bloc;
    Synchro& e = sync_;
    if (init) {
        std::memset(&e, 0, sizeof e);
        e.Dernier = bNiveau_Silence;
        Initialiser_Mesures(m);
        return 1;
    }
    if (s == e.Dernier) return 1;
    e.Dernier = s;
    if (e.Pos_Front == 0 || s == bNiveau_Silence) {
        // The first edge starts the search, unless it falls back to silence; silence in the
        // middle of a search starts it afresh.
        Reprendre_Sync(i == 0 || s == bNiveau_Silence ? 0 : i);
        return 1;
    }
    const u16 d = (u16)(i - e.Pos_Front);
    e.Pos_Front = i;
    e.Periode = d;
    if (e.Periode_Premiere == 0) {
        e.Periode_Premiere = d ? d : 1;
        seuil = (u16)((3u * d) / 2u);
        e.Nb_Longues = 1;
        e.Nb_Courtes = 0;
        if (!e.Mesures_Prises) {
            m.Pilot_Pulse = T_Etats(d, CORE_TAPE_FREQUENCE);
            m.Pilot_Count++;
        }
        return 1;
    }
    if (2u * d > seuil) {
        e.Nb_Longues++;
        if (!e.Mesures_Prises) m.Pilot_Count++;
        return 1;
    }
    e.Nb_Courtes++;
    if (e.Nb_Courtes == 1) {
        e.Nb_Longues_Sync = e.Nb_Longues;
        if (!e.Mesures_Prises) m.Sync_1 = T_Etats(d, CORE_TAPE_FREQUENCE);
        return 1;
    }
    if (e.Nb_Longues != e.Nb_Longues_Sync) {
        // A long pulse between the two short ones: no sync; search afresh from this edge.
        Reprendre_Sync(i);
        return 1;
    }
    if (!e.Sync_2_Prise) {
        m.Sync_2 = T_Etats(d, CORE_TAPE_FREQUENCE);
        e.Sync_2_Prise = 1;
    }
    e.Mesures_Prises = 1;
    e.Pos_Front = 0;
    e.Periode_Premiere = 0;
    e.Dernier = bNiveau_Silence;
    return 0;
}

void TAPE_FILE::Reprendre_Sync(u32 i) {
    sync_.Pos_Front = i;
    sync_.Periode_Premiere = 0;
    sync_.Nb_Longues = 0;
    sync_.Nb_Courtes = 0;
}

// Byte extractor: every two pulses make a bit, 1 when longer than the threshold. Returns 1 when
// a byte is delivered; at the end of the data it delivers a 0.
int TAPE_FILE::Extract_Byte(int init, u16 s, u32 i, u16 seuil, u8& octet, CDT_ID11& m) {
    Octet& e = octet_;
    if (init) {
        std::memset(&e, 0, sizeof e);
        e.Masque = 0x80;
        e.Dernier = bNiveau_Silence;
        return 1;
    }
    if (s == bNiveau_Silence) {
        // Back at the quiet level: the data has ended.
        if (!e.Fin_Prise) {
            m.Bits_Used = (u8)(e.Masque / 16);
            e.Fin_Prise = 1;
        }
        e.Mesures_Prises = 1;
        e.Masque = 0x80;
        e.Valeur = 0;
        e.Nb_Fronts = 0;
        e.Dernier = bNiveau_Silence;
        octet = 0;
        return 1;
    }
    if (s == e.Dernier) return 0;
    e.Dernier = s;
    e.Nb_Fronts++;
    if (e.Nb_Fronts == 1) {
        e.Pos_1 = i;
        return 0;
    }
    if (e.Nb_Fronts == 2) {
        e.Pos_2 = i;
        return 0;
    }
    // The third edge closes the bit and opens the next one.
    e.Pos_3 = i;
    const u32 periode = i - e.Pos_1;
    const bool un = periode > seuil;
    if (un) e.Valeur |= e.Masque;
    e.Masque >>= 1;
    if (!e.Mesures_Prises) {
        if (un && !e.Bit_1_Pris) {
            m.Bit_1 = T_Etats(periode, 2 * CORE_TAPE_FREQUENCE);
            e.Bit_1_Pris = 1;
        } else if (!un && !e.Bit_0_Pris) {
            m.Bit_0 = T_Etats(periode, 2 * CORE_TAPE_FREQUENCE);
            e.Bit_0_Pris = 1;
        }
    }
    e.Pos_1 = i;
    e.Nb_Fronts = 1;
    if (e.Masque != 0) return 0;
    octet = e.Valeur;
    e.Masque = 0x80;
    e.Valeur = 0;
    return 1;
}

int TAPE_FILE::Analyse_Header_Record(const u8* bloc, u32 longueur, HEADER_FILE_K7& h) {
    std::memset(&h, 0, sizeof h);
    if (bloc == nullptr || longueur == 0 || bloc[0] != SYNC_ENTETE) return 0;
    // Sync byte, 256-byte segment, CRC; what the block lacks reads as 0.
    u8 r[259] = {};
    std::memcpy(r, bloc, longueur < sizeof r ? longueur : sizeof r);
    for (int k = 0; k < 16; k++) h.Nom[k] = r[1 + k] ? r[1 + k] : ' ';
    h.Numero_Bloc = r[17];
    h.Dernier_Bloc = r[18];
    h.Type_Fichier = r[19];
    h.Longueur_Bloc = (u16)(r[20] | (r[21] << 8));
    h.Adresse_Chargement = (u16)(r[22] | (r[23] << 8));
    h.Premier_Bloc = r[24];
    h.Longueur_Fichier = (u16)(r[25] | (r[26] << 8));
    h.Adresse_Execution = (u16)(r[27] | (r[28] << 8));
    h.CRC = (u16)((r[257] << 8) | r[258]);
    u16 crc = 0xFFFF;
    for (int k = 1; k <= 256; k++) Calcul_ChekSum_CRC16(crc, r[k]);
    if (longueur < sizeof r || h.CRC != (u16)~crc) {
        Fct.Ecrire_Console(L"Erreur CheckSum du bloc Entête \r\n", 0);
        return 0;
    }
    return 1;
}

void TAPE_FILE::Calcul_ChekSum_CRC16(u16& crc, u8 octet) { FONCTION_CORE::Calcul_CRC16(crc, octet); }

// Files: a header block with its first-block flag opens a file, data blocks fill it (the CRC
// bytes after every 256 bytes left out), and the data block under a last-block header closes it.
void TAPE_FILE::Creation_Fichier_DATA() {
    for (FICHIER_K7& f : Fichier_K7) {
        f.sNom.clear();
        f.iPos_Debut = f.iPos_Fin = 0;
    }
    u32 nb_fichiers = 0;
    bool ouvert = false;        // a header opened a file not yet complete
    bool nouveau = false;       // its buffer is still to allocate
    u8* tampon = nullptr;
    u32 attendu = 0, recus = 0, depart = 0;
    u8 dernier = 0;
    std::wstring nom;
    for (u32 b = 0; b < MAX_BLOCS_ANALYSE && pData_Bloc[b] != nullptr; b++) {
        const u8* d = pData_Bloc[b];
        const u32 longueur = iLongueur_Bloc[b];
        if (d[0] == SYNC_ENTETE) {
            HEADER_FILE_K7 h;
            Analyse_Header_Record(d, longueur, h);
            dernier = h.Dernier_Bloc;
            if (h.Premier_Bloc != 0) {
                Fct.Desallouer_Memoire(tampon, CORE_TAPE_POOL_FICHIERS);  // an unfinished file is dropped
                tampon = nullptr;
                nom.assign(h.Nom, h.Nom + 15);
                attendu = h.Longueur_Fichier;
                depart = iPos_Debut_Bloc[b];
                ouvert = nouveau = true;
            }
            continue;
        }
        if (d[0] != SYNC_DONNEES || !ouvert) continue;
        if (nouveau) {
            nouveau = false;
            recus = 0;
            tampon = Fct.Allouer_Memoire(attendu, CORE_TAPE_POOL_FICHIERS);
            if (tampon == nullptr) {
                Fct.Ecrire_Console(L"Erreur lors l'allocation mémoire du fichier\r\n", 0);
                continue;
            }
        }
        if (tampon == nullptr) continue;
        for (u32 k = 1; k < longueur && recus < attendu; k++)
            if ((k - 1) % 258 < 256) tampon[recus++] = d[k];
        if (dernier == 0) continue;
        ouvert = false;
        if (recus == attendu && nb_fichiers < CORE_TAPE_MAX_FICHIERS) {
            pData_Fichier[nb_fichiers] = tampon;
            Fichier_K7[nb_fichiers].sNom = nom;
            Fichier_K7[nb_fichiers].iPos_Debut = depart;
            Fichier_K7[nb_fichiers].iPos_Fin = iPos_Debut_Bloc[b + 1];
            nb_fichiers++;
        } else {
            Fct.Ecrire_Console(L"Erreur lors de la création du fichier : " + nom + L"\r\n", 0);
            Fct.Desallouer_Memoire(tampon, CORE_TAPE_POOL_FICHIERS);
        }
        tampon = nullptr;
    }
    Fct.Desallouer_Memoire(tampon, CORE_TAPE_POOL_FICHIERS);
}

}  // namespace Core
