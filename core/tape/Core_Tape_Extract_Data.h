// Cassette deck: the tape image (an 8-bit WAV in memory), its play and record head, the tape
// counter, and the block and file tables decoded from the signal.
#pragma once

#include <string>

#include "Core_Quorvale_DLL.h"
#include "io/Core_PPI.h"
#include "machine/Core_Globals.h"

#define CORE_TAPE_NAME_CHARS 1000
#define CORE_TAPE_MAX_BLOCS 800            // block table; at most 799 blocks per analysis
#define CORE_TAPE_MAX_FICHIERS 400
#define CORE_TAPE_TAILLE_DECODAGE 65536    // bytes kept of one decoded block
#define CORE_TAPE_ECHANTILLONS_COMPTEUR 75000u  // samples per counter unit and per wind step
#define CORE_TAPE_LONGUEUR_VIERGE 60000000u     // bytes of a blank tape
#define CORE_TAPE_MAX_ECHANTILLONS (256u * 1024u * 1024u)  // samples an image built here may hold
#define CORE_TAPE_FREQUENCE 44100u         // sample rate of the images built here
#define CORE_TAPE_HORLOGE_CDT 3500000u     // T-state clock of CDT/TZX timings

// Allocation pools.
#define CORE_TAPE_POOL_IMAGE 6
#define CORE_TAPE_POOL_BLOCS 3
#define CORE_TAPE_POOL_FICHIERS 4
#define CORE_TAPE_POOL_CDT 7
#define CORE_TAPE_POOL_CDT_2 2

// Sample levels: silence, cassette line 1 and line 0; silence as shown in the noise ring.
#define CORE_TAPE_SILENCE 0x00
#define CORE_TAPE_NIVEAU_1 0x58
#define CORE_TAPE_NIVEAU_0 0xA8
#define CORE_TAPE_SILENCE_ANNEAU 0x80

#pragma pack(push, 1)
// Canonical 44-byte header of a PCM WAV file. The parser fills the numeric fields only.
struct WavHeader {
    char Marque_RIFF[4];
    u32 Taille_RIFF;
    char Marque_WAVE[4];
    char Marque_fmt[4];
    u32 Taille_fmt;
    u16 Format_Audio;
    u16 Nb_Canaux;
    u32 Frequence;
    u32 Octets_Par_Seconde;
    u16 Alignement_Bloc;
    u16 Bits_Par_Echantillon;
    char Marque_data[4];
    u32 Taille_data;
};

// Result of the CDT/TZX header check.
struct TZXHeader {
    u8 Reserve[8];
    u8 Version_Majeure;
    u8 Version_Mineure;
};

// Saved state of the deck, 2,168 bytes, little-endian.
struct TAPE_INTERNAL_DATA {
    u32 iReserve_1;              // 0
    u16 iReserve_2;              // 4
    u8 bNiveau_Silence;          // 6
    u8 bDernier_Echantillon;     // 7
    u64 iCompteur_Tick;          // 8
    u16 iDiviseur_Son;           // 16
    u8 Reserve_18[2];
    u32 iNb_Echantillons;        // 20
    u32 iPosition;               // 24
    u8 Reserve_28[4];
    u64 iTick_Par_Echantillon;   // 32
    i32 iRedemarrage;            // 40
    u8 bEchantillon_Courant;     // 44
    u8 Reserve_45[3];
    u32 Longueur_Image;          // 48
    i32 Cassette_Lecture;        // 52 PPI PB7
    i32 Cassette_Ecriture;       // 56 PPI PC5
    u32 Bande_Inseree;           // 60
    u8 Etat_Icone;               // 64
    u8 Reserve_65[3];
    u32 Touche_PLAY;             // 68
    u32 Touche_REC;              // 72
    u32 Position_Anneau;         // 76
    char16_t Nom[CORE_TAPE_NAME_CHARS];  // 80
    u32 Protection_Ecriture;     // 2080
    u8 Reserve_2084[64];
    // Not the deck's: the machine the records block that ends here was saved from
    // (media/Core_Machine_State); the deck leaves it zero and never reads it.
    u8 Machine[16];              // 2148
    u8 Reserve_2164[4];
};
#pragma pack(pop)
static_assert(sizeof(WavHeader) == 44, "WavHeader is 44 bytes");
static_assert(sizeof(TZXHeader) == 10, "TZXHeader is 10 bytes");
static_assert(sizeof(TAPE_INTERNAL_DATA) == 2168, "TAPE_INTERNAL_DATA is 2,168 bytes");
static_assert(offsetof(TAPE_INTERNAL_DATA, iCompteur_Tick) == 8, "layout");
static_assert(offsetof(TAPE_INTERNAL_DATA, iNb_Echantillons) == 20, "layout");
static_assert(offsetof(TAPE_INTERNAL_DATA, iTick_Par_Echantillon) == 32, "layout");
static_assert(offsetof(TAPE_INTERNAL_DATA, bEchantillon_Courant) == 44, "layout");
static_assert(offsetof(TAPE_INTERNAL_DATA, Longueur_Image) == 48, "layout");
static_assert(offsetof(TAPE_INTERNAL_DATA, Etat_Icone) == 64, "layout");
static_assert(offsetof(TAPE_INTERNAL_DATA, Touche_PLAY) == 68, "layout");
static_assert(offsetof(TAPE_INTERNAL_DATA, Nom) == 80, "layout");
static_assert(offsetof(TAPE_INTERNAL_DATA, Machine) == 2148, "layout");
static_assert(offsetof(TAPE_INTERNAL_DATA, Protection_Ecriture) == 2080, "layout");

// Pulse timings of a turbo block (TZX block 0x11), also what the analyser measures.
struct CDT_ID11 {
    u16 Pilot_Pulse;
    u16 Pilot_Count;
    u16 Sync_1;
    u16 Sync_2;
    u16 Bit_0;
    u16 Bit_1;
    u16 Pause;       // ms after the block
    u8 Bits_Used;    // bits used in the last byte
};

// A CPC tape header record, parsed.
struct HEADER_FILE_K7 {
    u8 Nom[16];              // 0x00 replaced by a blank
    u8 Numero_Bloc;
    u8 Dernier_Bloc;
    u8 Type_Fichier;
    u16 Longueur_Bloc;
    u16 Adresse_Chargement;
    u8 Premier_Bloc;
    u16 Longueur_Fichier;
    u16 Adresse_Execution;
    u16 CRC;                 // as stored, most significant byte first
};

// One file found on the tape: its name and the samples its blocks span.
struct FICHIER_K7 {
    std::wstring sNom;
    u32 iPos_Debut;
    u32 iPos_Fin;
};

// ---- Tape globals (the core interface owns them) ----
extern u32 G_CORE_TAPE_ACTIVE;              // a tape is inserted
extern u32 G_CORE_TAPE_ACTIVE_PLAY;         // PLAY down
extern u32 G_CORE_TAPE_ACTIVE_REC;          // RECORD down
extern u32 G_CORE_TAPE_Write_Protected;
extern wchar_t G_CORE_TAPE_Name[CORE_TAPE_NAME_CHARS];
extern u8* G_CORE_TAPE_pBuffer_file_WAV;    // the whole image, pool 6
extern u32 G_CORE_TAPE_Length_Buffer_file_WAV;
extern u8* G_CORE_TAPE_pDataBuffer_file_WAV;  // its samples
extern u32 G_CORE_TAPE_Length_DataBuffer_file_WAV;
extern WavHeader G_CORE_TAPE_Header_file_WAV;
extern u32 G_CORE_TAPE_ETAT_ICONE;

// First index from `from` whose sample differs from `value` (`count` when none): steady
// stretches are passed over by blocks.
u32 Core_Tape_Fin_Palier(const u8* samples, u32 from, u32 count, u8 value);

// Locates the samples of the current image (G_CORE_TAPE_pBuffer_file_WAV) into the header and
// the sample globals; 0 (no samples) when the image is not a WAV this core plays.
int Core_Tape_Localiser_Echantillons();

namespace Core {

class TAPE_FILE {
public:
    // ---- Block and file tables (analysis) ----
    u32 iPos_Debut_Bloc[CORE_TAPE_MAX_BLOCS];
    u8* pData_Bloc[CORE_TAPE_MAX_BLOCS];
    u32 iLongueur_Bloc[CORE_TAPE_MAX_BLOCS];
    u8* pData_Fichier[CORE_TAPE_MAX_FICHIERS];
    FICHIER_K7 Fichier_K7[CORE_TAPE_MAX_FICHIERS];
    // ---- CDT block copies (block lister) ----
    u8* pBloc_CDT[CORE_TAPE_MAX_BLOCS];
    u32 iTaille_Bloc_CDT[CORE_TAPE_MAX_BLOCS];
    u32 iOffset_Bloc_CDT[CORE_TAPE_MAX_BLOCS];
    // ---- Deck ----
    u32 iReserve_1;
    u16 iReserve_2;
    u8 bNiveau_Silence;          // sample value taken for no signal
    u8 BBuffer_Decodage[CORE_TAPE_TAILLE_DECODAGE];
    u8 bDernier_Echantillon;     // last sample value played
    u64 iCompteur_Tick;          // ticks towards the next sample
    u16 iDiviseur_Son;           // noise ring divider, 0-15
    u32 iNb_Echantillons;        // end of the tape
    u32 iPosition;               // head, a sample index
    u64 iTick_Par_Echantillon;   // 22: a sample every 23 microseconds
    i32 iRedemarrage;            // 1: the next tick with the motor on restarts sampling
    u8 bEchantillon_Courant;     // sample most recently read

    TAPE_FILE();
    ~TAPE_FILE();
    void Initialiser();
    void Init_PLAY_fichier_TAPE(int mode);

    // One deck step, once per microsecond while a tape is inserted.
    inline int Read_Write_File_TAPE(int& redemarrage);
    // The step when it has work: a restart, a sample, or a byte of the sound ring.
    int Pas_Complet(int& redemarrage);

    u8 Etat_TAPE() const;
    void Avance_rapide_Cassette(int mode);
    void Retour_rapide_Cassette(int mode);
    void Affiche_info_Lecture_Cassette(u16& position, u16& longueur, std::wstring& nom) const;
    void Sauve_Internal_Value(TAPE_INTERNAL_DATA& data) const;
    void Charge_Internal_Value(TAPE_INTERNAL_DATA data);
    void Libere_Memoire_Fichier();

    // ---- WAV images ----
    // Runs of more than 100 equal samples followed by a different one become silence.
    void Normalise_Data_WAV(u8* samples, u32 count);
    // Most common value among the first samples (silence of a WAV file).
    static u8 Niveau_Silence_WAV(const u8* samples, u32 count);

    // ---- CDT/TZX blocks ----
    // Size in bytes of the block at `block` (`available` bytes left in the file); 0 for an
    // unknown ID or a block that runs past the end.
    u32 Analyse_Fichier_CDT_EXPRESS(const u8* block, u32 available);
    // Samples a block (sized by Analyse_Fichier_CDT_EXPRESS) gives at `rate` for timings of a
    // `clock` T-state clock.
    u64 Taille_BlocID_CDT_WAV(const u8* block, u32 rate, u32 clock);
    // Writes the block's samples at `position` (never at or past `end`); returns the count.
    u64 Ecrire_BlocID_CDT_WAV(const u8* block, u32& position, u8* image, u32 end, u32 rate, u32 clock);

    // ---- Signal analysis ----
    // Rebuilds the block and file tables from the samples. `silence`: the quiet level, or -1
    // to take the most common early sample.
    int Analyse_Data_Son(const u8* samples, u32 count, CDT_ID11& timings, int silence);
    int Lecture_Header_Synchro(int init, u16 sample, u32 index, u16 block, u16& threshold, CDT_ID11& timings);
    int Extract_Byte(int init, u16 sample, u32 index, u16 threshold, u8& byte, CDT_ID11& timings);
    int Analyse_Header_Record(const u8* block, u32 length, HEADER_FILE_K7& header);
    void Creation_Fichier_DATA();

    // ---- CDT block lister and writers ----
    bool Analyse_Fichier_CDT(const u8* blocks, u32 length, u16 mode, u16& count);
    static const wchar_t* Libelle_Bloc_ID(u8 id);
    int Allouer_Memoire_Bloc_ID(u32 size, u16 index, const u8* source, int flag);
    void Liberer_Memoire_Bloc_ID(int flag);
    // Writers into a caller's buffer of `capacity` bytes: false (nothing written) when it does
    // not fit.
    static bool Ecrire_Bloc_CDT_ID11(u8* out, u32 capacity, u32& position, const CDT_ID11& timings, const u8* data,
                                     u32 length);
    static bool Ecrire_Bloc_CDT_ID20(u8* out, u32 capacity, u16 pause, u32& position);
    static bool Ecrire_PULSE_wave(u32 samples, u16 pulses, u32& position, u8* out, u32 capacity, int& level, u8 high,
                                  u8 low);
    static bool Ecrire_PAUSE_wave(u32 samples, u32& position, u8* out, u32 capacity, u8 value);
    static void Calcul_ChekSum_CRC16(u16& crc, u8 byte);

private:
    // Decoder state, between samples.
    struct Synchro {
        u16 Dernier;
        u32 Pos_Front;           // index of the last edge, 0 = none yet
        u16 Periode;
        u16 Periode_Premiere;    // first pulse of the pilot, 0 = none yet
        u16 Nb_Longues;
        u16 Nb_Courtes;
        u16 Nb_Longues_Sync;     // long pulses counted at the first short one
        int Mesures_Prises;
        int Sync_2_Prise;
    } sync_;
    struct Octet {
        u16 Dernier;
        u16 Nb_Fronts;
        u32 Pos_1, Pos_2, Pos_3;
        u8 Masque;
        u8 Valeur;
        int Mesures_Prises;
        int Bit_0_Pris, Bit_1_Pris, Fin_Prise;
    } octet_;

    int copies_pool_7_ = 1;  // pool of the CDT block copies: 7, else 2

    void Reprendre_Sync(u32 index);
    u8 Graine_Redemarrage() const;
    void Fin_Bande(int& redemarrage, bool enregistrement);
};

}  // namespace Core

extern Core::TAPE_FILE Tape;

// ---- The deck step, inline in the master tick ----
// Between samples and ring bytes a step only counts.
inline int Core::TAPE_FILE::Read_Write_File_TAPE(int& redemarrage) {
    if (G_CORE_TAPE_ACTIVE == 0 || G_CORE_TAPE_ACTIVE_PLAY != 1) return 1;
    const bool moteur = *G_CORE_TAPE_MOTOR_CASSETTE_ACTIVE == 1;
    if (__builtin_expect(iDiviseur_Son == 0 || (moteur && (redemarrage == 1 || iCompteur_Tick >= iTick_Par_Echantillon)),
                         0))
        return Pas_Complet(redemarrage);
    iCompteur_Tick += moteur ? 1 : 0;
    iDiviseur_Son = (u16)((iDiviseur_Son + 1) & 15);
    return 1;
}
