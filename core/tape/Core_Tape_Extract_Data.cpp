// Cassette deck: head position, restart and end of tape, winding, counter, saved state.
#include "tape/Core_Tape_Extract_Data.h"

#include <cstring>

#include "machine/Core_Fonction.h"
#include "machine/Core_Texte_UTF16.h"

namespace Core {

// The tables are cleared one by one because Fichier_K7 holds std::wstring objects, which a memset
// over the whole object would corrupt. Their names start empty, which the winding methods read as
// the end of the file table.
TAPE_FILE::TAPE_FILE() {
    std::memset(iPos_Debut_Bloc, 0, sizeof iPos_Debut_Bloc);
    std::memset(pData_Bloc, 0, sizeof pData_Bloc);
    std::memset(iLongueur_Bloc, 0, sizeof iLongueur_Bloc);
    std::memset(pData_Fichier, 0, sizeof pData_Fichier);
    for (FICHIER_K7& f : Fichier_K7) {
        f.iPos_Debut = 0;
        f.iPos_Fin = 0;
    }
    std::memset(pBloc_CDT, 0, sizeof pBloc_CDT);
    std::memset(iTaille_Bloc_CDT, 0, sizeof iTaille_Bloc_CDT);
    std::memset(iOffset_Bloc_CDT, 0, sizeof iOffset_Bloc_CDT);
    std::memset(BBuffer_Decodage, 0, sizeof BBuffer_Decodage);
    std::memset(&sync_, 0, sizeof sync_);
    std::memset(&octet_, 0, sizeof octet_);
    bEchantillon_Courant = 0;
    Initialiser();
}

TAPE_FILE::~TAPE_FILE() {
    Libere_Memoire_Fichier();
    Liberer_Memoire_Bloc_ID(copies_pool_7_);
    Fct.Desallouer_Memoire(G_CORE_TAPE_pBuffer_file_WAV, CORE_TAPE_POOL_IMAGE);
}

// Resets the deck but not the block, file or CDT tables. The end of the tape is copied from the
// sample count of the current image, so that global has to be set before the call.
void TAPE_FILE::Initialiser() {
    iDiviseur_Son = 0;
    bDernier_Echantillon = 0;
    iCompteur_Tick = 0;
    iRedemarrage = 0;
    iReserve_1 = 0;
    iReserve_2 = 0;
    bNiveau_Silence = CORE_TAPE_SILENCE;
    iNb_Echantillons = G_CORE_TAPE_Length_DataBuffer_file_WAV;
    iPosition = 0;
    iTick_Par_Echantillon = 22;
}

// Mode 1 starts from the beginning of the current image; other modes resume at the present head
// position.
void TAPE_FILE::Init_PLAY_fichier_TAPE(int mode) {
    if (mode == 1) {
        iPosition = 0;
        iNb_Echantillons = G_CORE_TAPE_Length_DataBuffer_file_WAV;
    }
    iTick_Par_Echantillon = 22;
    iRedemarrage = 1;
}

// Last sample before the head, so the first sample after a restart counts as an edge only when
// the signal really moves there; the quiet level at the start of the tape.
u8 TAPE_FILE::Graine_Redemarrage() const {
    // Both the tape end and the head are clamped before indexing: with the head at 500 and 300
    // samples in the image, the result is sample 299.
    u32 fin = iNb_Echantillons < G_CORE_TAPE_Length_DataBuffer_file_WAV ? iNb_Echantillons
                                                                         : G_CORE_TAPE_Length_DataBuffer_file_WAV;
    const u32 tete = iPosition < fin ? iPosition : fin;
    if (tete == 0 || G_CORE_TAPE_pDataBuffer_file_WAV == nullptr) return bNiveau_Silence;
    return G_CORE_TAPE_pDataBuffer_file_WAV[tete - 1];
}

// The full deck step.
__attribute__((noinline)) int TAPE_FILE::Pas_Complet(int& redemarrage) {
    // Same test as in Read_Write_File_TAPE, which comes here only when a restart, a sample or a
    // ring byte is due. The two must count ticks and the divider alike, or the timing would depend
    // on the path taken.
    if (G_CORE_TAPE_ACTIVE == 0 || G_CORE_TAPE_ACTIVE_PLAY != 1) return 1;
    u8 anneau = CORE_TAPE_SILENCE_ANNEAU;
    if (*G_CORE_TAPE_MOTOR_CASSETTE_ACTIVE == 1) {
        // Read once for the whole step: when Fin_Bande releases RECORD below, the ring byte of
        // this step still follows the write line.
        const bool enregistrement = G_CORE_TAPE_ACTIVE_REC != 0;
        if (__builtin_expect(redemarrage == 1, 0)) {
            redemarrage = 0;
            // A zero divider makes this same step write a ring byte. The tick count starts at 1
            // because the restart step counts as the first of the sample period.
            iDiviseur_Son = 0;
            iCompteur_Tick = 1;
            if (enregistrement) {
                *G_CORE_TAPE_BIT_WRITE = 0;
            } else {
                *G_CORE_TAPE_BIT_READ = 0;
                bDernier_Echantillon = Graine_Redemarrage();
            }
        } else if (iCompteur_Tick++ >= iTick_Par_Echantillon) {
            // The count climbs from 0 to 22 in 22 steps and the 23rd lands here, hence one sample
            // every 23 steps.
            iCompteur_Tick = 0;
            // The image may be shorter than the count restored with a saved state.
            const u32 fin = iNb_Echantillons < G_CORE_TAPE_Length_DataBuffer_file_WAV
                                ? iNb_Echantillons
                                : G_CORE_TAPE_Length_DataBuffer_file_WAV;
            if (__builtin_expect(iPosition >= fin, 0)) {
                Fin_Bande(redemarrage, enregistrement);
            } else if (enregistrement) {
                // Recording overwrites the image in place and stops at `fin`, so the tape never
                // grows.
                G_CORE_TAPE_pDataBuffer_file_WAV[iPosition++] =
                    *G_CORE_TAPE_BIT_WRITE ? CORE_TAPE_NIVEAU_1 : CORE_TAPE_NIVEAU_0;
            } else {
                const u8 s = G_CORE_TAPE_pDataBuffer_file_WAV[iPosition++];
                bEchantillon_Courant = s;
                // The read line is touched only when the sample value changes. Taken as signed,
                // 0x58 is +88 and gives 1, while 0xA8 (-88) and silence (0) give 0. After a
                // restart the line stays 0 until a sample differs from the seed.
                if (s != bDernier_Echantillon) {
                    *G_CORE_TAPE_BIT_READ = (i8)s > 0;
                    bDernier_Echantillon = s;
                }
            }
        }
        // The ring follows the write line while recording and the last sample while playing. With
        // the motor off, or on a silent sample, it keeps the 0x80 set above.
        if (enregistrement)
            anneau = *G_CORE_TAPE_BIT_WRITE ? CORE_TAPE_NIVEAU_1 : CORE_TAPE_NIVEAU_0;
        else if (bDernier_Echantillon != CORE_TAPE_SILENCE)
            anneau = bDernier_Echantillon;
    }
    // One ring byte every 16 steps. Wrapping the index with a mask requires CORE_TAPE_RING_BYTES
    // to be a power of two.
    if (iDiviseur_Son == 0) {
        pBuffer_Data_Tape_son[G_CORE_TAPE_iPos_Voice] = anneau;
        G_CORE_TAPE_iPos_Voice = (G_CORE_TAPE_iPos_Voice + 1) & (CORE_TAPE_RING_BYTES - 1);
    }
    iDiviseur_Son = (u16)((iDiviseur_Son + 1) & 15);
    return 1;
}

// Releases the keys but leaves the head at the end, so pressing PLAY again without winding back
// ends at the first sample due. The restart flag makes that next run seed its level afresh.
void TAPE_FILE::Fin_Bande(int& redemarrage, bool enregistrement) {
    G_CORE_TAPE_ACTIVE_PLAY = 0;
    if (enregistrement) G_CORE_TAPE_ACTIVE_REC = 0;
    redemarrage = 1;
}

// 0: no tape, motor off. 1: motor on with no tape or PLAY up. 2: playing. 3: recording. 4: tape in
// but motor off, whatever the keys.
u8 TAPE_FILE::Etat_TAPE() const {
    const bool moteur = *G_CORE_TAPE_MOTOR_CASSETTE_ACTIVE == 1;
    if (G_CORE_TAPE_ACTIVE == 0) return moteur ? 1 : 0;
    if (!moteur) return 4;
    if (G_CORE_TAPE_ACTIVE_PLAY != 1) return 1;
    return G_CORE_TAPE_ACTIVE_REC != 0 ? 3 : 2;
}

// Mode 1 jumps to the end of the file under the head and does nothing between files. The end is
// exclusive, so repeated calls advance: with files at 1000-5000 and 5000-9000, a head at 1200 goes
// to 5000, then 9000.
void TAPE_FILE::Avance_rapide_Cassette(int mode) {
    if (mode == 1) {
        for (const FICHIER_K7& f : Fichier_K7) {
            if (f.sNom.empty()) break;
            if (f.iPos_Debut <= iPosition && iPosition < f.iPos_Fin) {
                iPosition = f.iPos_Fin;
                return;
            }
        }
        return;
    }
    if (iPosition < iNb_Echantillons) {
        // 64-bit so that a head near the top of the u32 range cannot wrap. From 100,000 on a tape
        // of 160,000 samples, the sum 175,000 is cut to 160,000.
        const u64 p = (u64)iPosition + CORE_TAPE_ECHANTILLONS_COMPTEUR;
        iPosition = p < iNb_Echantillons ? (u32)p : iNb_Echantillons;
    } else {
        iPosition = iNb_Echantillons;
    }
}

void TAPE_FILE::Retour_rapide_Cassette(int mode) {
    if (mode == 1) {
        for (const FICHIER_K7& f : Fichier_K7) {
            if (f.sNom.empty()) break;
            // The end is inclusive here, unlike in the forward wind, so a head just moved to the
            // end of a file returns to the start of that file. On a boundary shared by two files,
            // the first in the table wins.
            if (f.iPos_Debut <= iPosition && iPosition <= f.iPos_Fin) {
                iPosition = f.iPos_Debut;
                return;
            }
        }
        return;
    }
    iPosition = iPosition > CORE_TAPE_ECHANTILLONS_COMPTEUR ? iPosition - CORE_TAPE_ECHANTILLONS_COMPTEUR : 0;
}

// Without a tape, the three outputs keep the caller's values. Empty names are skipped here,
// whereas winding stops at the first one.
void TAPE_FILE::Affiche_info_Lecture_Cassette(u16& position, u16& longueur, std::wstring& nom) const {
    if (G_CORE_TAPE_ACTIVE == 0) return;
    nom.clear();
    for (const FICHIER_K7& f : Fichier_K7) {
        if (!f.sNom.empty() && f.iPos_Debut <= iPosition && iPosition < f.iPos_Fin) {
            nom = f.sNom;
            break;
        }
    }
    // Even the largest u32 gives 57,266 units, so the cast to 16 bits loses nothing.
    position = (u16)(iPosition / CORE_TAPE_ECHANTILLONS_COMPTEUR);
    longueur = (u16)(iNb_Echantillons / CORE_TAPE_ECHANTILLONS_COMPTEUR);
    if (nom.empty()) nom = L"????????";
}

void TAPE_FILE::Sauve_Internal_Value(TAPE_INTERNAL_DATA& d) const {
    // Clears the reserved bytes and Machine too, so they are saved as zeros.
    std::memset(&d, 0, sizeof d);
    d.iReserve_1 = iReserve_1;
    d.iReserve_2 = iReserve_2;
    d.bNiveau_Silence = bNiveau_Silence;
    d.bDernier_Echantillon = bDernier_Echantillon;
    d.iCompteur_Tick = iCompteur_Tick;
    d.iDiviseur_Son = iDiviseur_Son;
    d.iNb_Echantillons = iNb_Echantillons;
    d.iPosition = iPosition;
    d.iTick_Par_Echantillon = iTick_Par_Echantillon;
    d.iRedemarrage = iRedemarrage;
    d.bEchantillon_Courant = bEchantillon_Courant;
    d.Longueur_Image = G_CORE_TAPE_Length_Buffer_file_WAV;
    d.Cassette_Lecture = *G_CORE_TAPE_BIT_READ;
    d.Cassette_Ecriture = *G_CORE_TAPE_BIT_WRITE;
    d.Bande_Inseree = G_CORE_TAPE_ACTIVE;
    d.Etat_Icone = (u8)G_CORE_TAPE_ETAT_ICONE;
    d.Touche_PLAY = G_CORE_TAPE_ACTIVE_PLAY;
    d.Touche_REC = G_CORE_TAPE_ACTIVE_REC;
    d.Position_Anneau = G_CORE_TAPE_iPos_Voice;
    Core_Texte_Vers_UTF16(d.Nom, CORE_TAPE_NAME_CHARS, G_CORE_TAPE_Name, CORE_TAPE_NAME_CHARS);
    d.Protection_Ecriture = G_CORE_TAPE_Write_Protected;
}

// Restores the fields written by Sauve_Internal_Value. Head and tape end are taken as stored,
// because Pas_Complet and Graine_Redemarrage clamp them to the image; the image pointer and sample
// globals are left alone.
void TAPE_FILE::Charge_Internal_Value(TAPE_INTERNAL_DATA d) {
    iReserve_1 = d.iReserve_1;
    iReserve_2 = d.iReserve_2;
    bNiveau_Silence = d.bNiveau_Silence;
    bDernier_Echantillon = d.bDernier_Echantillon;
    iCompteur_Tick = d.iCompteur_Tick;
    iDiviseur_Son = (u16)(d.iDiviseur_Son & 15);
    iNb_Echantillons = d.iNb_Echantillons;
    iPosition = d.iPosition;
    iTick_Par_Echantillon = d.iTick_Par_Echantillon;
    iRedemarrage = d.iRedemarrage;
    bEchantillon_Courant = d.bEchantillon_Courant;
    G_CORE_TAPE_Length_Buffer_file_WAV = d.Longueur_Image;
    *G_CORE_TAPE_BIT_READ = d.Cassette_Lecture != 0;
    *G_CORE_TAPE_BIT_WRITE = d.Cassette_Ecriture != 0;
    G_CORE_TAPE_ACTIVE = d.Bande_Inseree;
    G_CORE_TAPE_ETAT_ICONE = d.Etat_Icone;
    G_CORE_TAPE_ACTIVE_PLAY = d.Touche_PLAY;
    G_CORE_TAPE_ACTIVE_REC = d.Touche_REC;
    // Pas_Complet indexes the ring before it wraps the position, so the value has to be in range
    // from the start.
    G_CORE_TAPE_iPos_Voice = d.Position_Anneau & (CORE_TAPE_RING_BYTES - 1);
    Core_UTF16_Vers_Texte(G_CORE_TAPE_Name, CORE_TAPE_NAME_CHARS, d.Nom, CORE_TAPE_NAME_CHARS);
    G_CORE_TAPE_Write_Protected = d.Protection_Ecriture;
}

// Frees the decoded data only: names and spans in Fichier_K7 survive, so winding by file and the
// name display still have their table. Nulling the pointers keeps a later call, such as the
// destructor's, from releasing the same buffers twice.
void TAPE_FILE::Libere_Memoire_Fichier() {
    for (int i = 0; i < CORE_TAPE_MAX_BLOCS; i++) {
        Fct.Desallouer_Memoire(pData_Bloc[i], CORE_TAPE_POOL_BLOCS);
        pData_Bloc[i] = nullptr;
        iPos_Debut_Bloc[i] = 0;
        iLongueur_Bloc[i] = 0;
    }
    for (int i = 0; i < CORE_TAPE_MAX_FICHIERS; i++) {
        Fct.Desallouer_Memoire(pData_Fichier[i], CORE_TAPE_POOL_FICHIERS);
        pData_Fichier[i] = nullptr;
    }
}

}  // namespace Core
