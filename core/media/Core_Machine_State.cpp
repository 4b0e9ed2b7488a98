// The machine's whole state: the chips' records, the images saved with it, and the blob a host
// keeps in memory (no header: its layout follows from the configuration and the media, and its
// records name the machine they were saved from).
#include "media/Core_Machine_State.h"

#include <cstring>

#include "disc/Core_Disk_Globals.h"
#include "disc/Core_FDC.h"
#include "disc/Core_Format_File.h"
#include "io/Core_PPI.h"
#include "io/Core_PSG.h"
#include "machine/Core_Globals.h"
#include "tape/Core_Tape_Extract_Data.h"
#include "video/Core_CRTC.h"
#include "video/Core_CTM644.h"
#include "video/Core_GateArray.h"
#include "z80/Core_z80.h"

using namespace Core;

// Turns the machine's state into bytes and back, as a fixed run of chip records and as a larger
// blob that adds RAM, the video frame, the ASIC on CRTC type 3 and, on request, the inserted disc
// and tape images. Nothing in the blob marks where a part starts, so saving, loading and the
// length computation must walk the same parts in the same order. Restoring checks length, machine
// tag and media lengths before it changes anything, then loads memory and records. It either puts
// the description of the inserted media back or overwrites their contents and rebuilds what
// depends on them.
static_assert(sizeof(Z80_INTERNAL_DATA) + sizeof(CRTC_INTERNAL_DATA) + sizeof(GA_INTERNAL_DATA) +
                      sizeof(CTM_INTERNAL_DATA) + sizeof(PPI_INTERNAL_DATA) + sizeof(PSG_INTERNAL_DATA) ==
                  CORE_ETAT_OFFSET_FDC,
              "records before the controller's");
// Several functions below jump straight to the FDC or tape record with these offsets plus
// offsetof, without walking the earlier records. A field added to any record moves the ones after
// it, and these checks stop the build until the constants follow.
static_assert(CORE_ETAT_OFFSET_FDC + sizeof(FDC_INTERNAL_DATA) == CORE_ETAT_OFFSET_TAPE, "deck record offset");
static_assert(CORE_ETAT_OFFSET_TAPE + sizeof(TAPE_INTERNAL_DATA) == CORE_ETAT_RECORDS, "records block");
static_assert(CORE_ETAT_DISQUE == CORE_FDC_DRIVE_BYTES, "one drive's in-memory disc");

namespace {

// Copies the record as raw bytes, padding included, and returns the position just after it, so
// that calls chain in record order. This suits plain structs only, with no pointers or owned
// resources inside.
template <typename T>
u8* Poser(u8* out, const T& record) {
    std::memcpy(out, &record, sizeof record);
    return out + sizeof record;
}

// Counterpart of Poser. Copying into a local struct instead of casting the pointer means the
// source needs no alignment.
template <typename T>
const u8* Prendre(const u8* in, T& record) {
    std::memcpy(&record, in, sizeof record);
    return in + sizeof record;
}

// Each drive's changed-track flags in the controller record's tail, for a drive holding an
// image: the image saved with the machine is its copy as loaded, and these flags tell a later
// write-back which tracks of the restored disc it still has to store.
void Poser_Pistes(FDC_INTERNAL_DATA& f) {
    // Each track gets one byte with two bits per side: bit 2*s for written, bit 2*s+1 for
    // formatted. A track written on side 0 and formatted on side 1 gives 1 | (2 << 2) = 9.
    // Core_Etat_Apres_Restauration unpacks the same bits, so both must change together.
    for (int d = 0; d < CORE_FDC_NB_DRIVES; d++) {
        if (Core_Etat_Longueur_Disque_Inseree(d) == 0) continue;
        for (int t = 0; t < CORE_FDC_NB_TRACKS; t++) {
            u8 bits = 0;
            for (int s = 0; s < CORE_FDC_NB_SIDES; s++) {
                if (G_CORE_FDC_TRACK_WRITTEN[d][s][t]) bits |= (u8)(1 << (2 * s));
                if (G_CORE_FDC_TRACK_FORMAT[d][s][t]) bits |= (u8)(2 << (2 * s));
            }
            f.track_flags[d][t] = bits;
        }
    }
    f.format_gap3 = G_CORE_FDC_TRACK_FORMAT_GAP3_Length;
    f.format_filler = G_CORE_FDC_TRACK_FORMAT_Filler_Byte;
}

// The running machine as a records block names it.
void Poser_Machine(u8 (&tag)[16]) {
    // Clearing first gives the bytes not set below, 8 to 11, a fixed value. The tag is compared
    // over all 16 bytes, so a leftover value there would make equal machines look different.
    std::memset(tag, 0, sizeof tag);
    std::memcpy(tag, "QVMS", 4);
    tag[4] = 1;
    tag[5] = G_CORE_MODELE_CPC;
    tag[6] = G_CORE_CRTC_TYPE;
    tag[7] = G_CORE_EXTENDED_RAM;
    // The version is part of the comparison too: records saved under another CORE_VERSION are
    // refused even when model, CRTC type and RAM agree.
    Core_Put_LE32(tag + 12, CORE_VERSION);
}

}  // namespace

// Builds the running machine's tag afresh and compares it with the one stored inside the tape
// record. It only reads, so it can be called before anything is loaded.
bool Core_Etat_Machine_Courante(const u8* records) {
    u8 tag[16];
    Poser_Machine(tag);
    return std::memcmp(records + CORE_ETAT_OFFSET_TAPE + offsetof(TAPE_INTERNAL_DATA, Machine), tag, sizeof tag) == 0;
}

// Asks each chip for its record and appends it. The order Z80, CRTC, GA, CTM, PPI, PSG, FDC, tape
// is the one Core_Etat_Charger_Records reads back, and out must have room for CORE_ETAT_RECORDS
// bytes.
void Core_Etat_Sauver_Records(u8* out) {
    Z80_INTERNAL_DATA z;
    z80.Sauve_Internal_Value(z);
    out = Poser(out, z);
    CRTC_INTERNAL_DATA c;
    CRTC.Sauve_Internal_Value(c);
    out = Poser(out, c);
    GA_INTERNAL_DATA g;
    GA.Sauve_Internal_Value(g);
    out = Poser(out, g);
    CTM_INTERNAL_DATA m;
    CTM.Sauve_Internal_Value(m);
    out = Poser(out, m);
    PPI_INTERNAL_DATA p;
    PPI.Sauve_Internal_Value(p);
    out = Poser(out, p);
    PSG_INTERNAL_DATA s;
    PSG.Sauve_Internal_Value(s);
    out = Poser(out, s);
    FDC_INTERNAL_DATA f;
    FDC.Sauve_Internal_Value(f);
    // Set after the controller has filled its record, so the lengths stored are those of the
    // inserted images, with 0 for an empty drive. A restore with media compares them with the
    // drives' contents.
    for (int d = 0; d < CORE_FDC_NB_DRIVES; d++) f.length_buffer[d] = Core_Etat_Longueur_Disque_Inseree(d);
    Poser_Pistes(f);
    out = Poser(out, f);
    TAPE_INTERNAL_DATA t;
    Tape.Sauve_Internal_Value(t);
    t.Longueur_Image = Core_Etat_Longueur_Bande_Inseree();
    Poser_Machine(t.Machine);
    Poser(out, t);
}

// Reads the records in the order they were saved and hands each to its chip. It checks nothing
// itself: the caller must first have made sure that the block is complete and belongs to this
// machine.
void Core_Etat_Charger_Records(const u8* in) {
    Z80_INTERNAL_DATA z;
    in = Prendre(in, z);
    z80.Charge_Internal_Value(z);
    CRTC_INTERNAL_DATA c;
    in = Prendre(in, c);
    CRTC.Charge_Internal_Value(c);
    GA_INTERNAL_DATA g;
    in = Prendre(in, g);
    GA.Charge_Internal_Value(g);
    CTM_INTERNAL_DATA m;
    in = Prendre(in, m);
    CTM.Charge_Internal_Value(m);
    PPI_INTERNAL_DATA p;
    in = Prendre(in, p);
    PPI.Charge_Internal_Value(p);
    PSG_INTERNAL_DATA s;
    in = Prendre(in, s);
    PSG.Charge_Internal_Value(s);
    FDC_INTERNAL_DATA f;
    in = Prendre(in, f);
    FDC.Charge_Internal_Value(f);
    TAPE_INTERNAL_DATA t;
    Prendre(in, t);
    Tape.Charge_Internal_Value(t);
    CRTC.Invalider_Rapide();
}

// Reads one length directly from the block without loading the record. The mask keeps the drive at
// 0 or 1, and each entry takes 4 bytes, so drive 1 is read 4 bytes after drive 0.
u32 Core_Etat_Longueur_Disque(const u8* records, int drive) {
    return Core_LE32(records + CORE_ETAT_OFFSET_FDC + offsetof(FDC_INTERNAL_DATA, length_buffer) + 4 * (drive & 1));
}

u32 Core_Etat_Longueur_Bande(const u8* records) {
    return Core_LE32(records + CORE_ETAT_OFFSET_TAPE + offsetof(TAPE_INTERNAL_DATA, Longueur_Image));
}

// The buffer pointer decides whether a disc is present. Without one the answer is 0, whatever the
// length variable still holds, and the rest of the code takes 0 to mean an empty drive. The drive
// number is not masked here and must be a valid index.
u32 Core_Etat_Longueur_Disque_Inseree(int drive) {
    return G_CORE_FDC_pBuffer_file_DISK[drive] != nullptr ? G_CORE_FDC_Length_Buffer_file_DISK[drive] : 0;
}

u32 Core_Etat_Longueur_Bande_Inseree() {
    return G_CORE_TAPE_pBuffer_file_WAV != nullptr ? G_CORE_TAPE_Length_Buffer_file_WAV : 0;
}

// Expects the tape image's bytes to be in the buffer already, because the analysis goes through
// its samples using the silence level from the record.
void Core_Etat_Installer_Bande(const u8* records) {
    Core_Tape_Localiser_Echantillons();
    TAPE_INTERNAL_DATA t;
    std::memcpy(&t, records + CORE_ETAT_OFFSET_TAPE, sizeof t);
    CDT_ID11 mesures;
    Tape.Analyse_Data_Son(G_CORE_TAPE_pDataBuffer_file_WAV, G_CORE_TAPE_Length_DataBuffer_file_WAV, mesures,
                          t.bNiveau_Silence);
    // Loaded after the analysis so that the saved values have the last word over anything the
    // analysis left in Tape.
    Tape.Charge_Internal_Value(t);
    // Changes the length only when there is no tape buffer, in which case it becomes 0.
    G_CORE_TAPE_Length_Buffer_file_WAV = Core_Etat_Longueur_Bande_Inseree();
}

// Runs once the media images are back in place. It takes the flags from the saved block rather
// than from the live controller.
void Core_Etat_Apres_Restauration(const u8* records) {
    FDC_INTERNAL_DATA f;
    std::memcpy(&f, records + CORE_ETAT_OFFSET_FDC, sizeof f);
    for (u8 d = 0; d < CORE_FDC_NB_DRIVES; d++) {
        // Cleared before the empty-drive test, so a drive without an image ends with no flags set
        // instead of keeping those from before the restore.
        Core_Disk_Clear_Track_Flags(d);
        if (Core_Etat_Longueur_Disque_Inseree(d) == 0) continue;
        for (int t = 0; t < CORE_FDC_NB_TRACKS; t++)
            for (int s = 0; s < CORE_FDC_NB_SIDES; s++) {
                // With the byte 9 from the example in Poser_Pistes, side 0 gives (9 >> 0) & 1 = 1
                // for written and side 1 gives (9 >> 3) & 1 = 1 for formatted.
                G_CORE_FDC_TRACK_WRITTEN[d][s][t] = (f.track_flags[d][t] >> (2 * s)) & 1;
                G_CORE_FDC_TRACK_FORMAT[d][s][t] = (f.track_flags[d][t] >> (2 * s + 1)) & 1;
            }
    }
    G_CORE_FDC_TRACK_FORMAT_GAP3_Length = f.format_gap3;
    G_CORE_FDC_TRACK_FORMAT_Filler_Byte = f.format_filler;
    // A separate loop, so that the flags of all drives and both format values are set before any
    // drive is processed.
    for (u8 d = 0; d < CORE_FDC_NB_DRIVES; d++) Core_Disk_Tracks_Restored(d);
    Core_Etat_Borner_Bande();
}

// Keeps the deck inside the samples really present. The count is cut first because the position is
// then held to it: with 1000 samples in the buffer, a saved count of 5000 and position of 3000
// both become 1000. A position equal to the count is allowed.
void Core_Etat_Borner_Bande() {
    if (Tape.iNb_Echantillons > G_CORE_TAPE_Length_DataBuffer_file_WAV)
        Tape.iNb_Echantillons = G_CORE_TAPE_Length_DataBuffer_file_WAV;
    if (Tape.iPosition > Tape.iNb_Echantillons) Tape.iPosition = Tape.iNb_Echantillons;
}

static_assert(sizeof(GA_INTERNAL_DATA_ASIC) == CORE_ETAT_ASIC_RECORD, "ASIC record");

void Core_Etat_Sauver_ASIC(u8* out) {
    GA_INTERNAL_DATA_ASIC d;
    GA.Sauve_Internal_Value_ASIC(d);
    std::memcpy(out, &d, sizeof d);
}

void Core_Etat_Charger_ASIC(const u8* in) {
    GA_INTERNAL_DATA_ASIC d;
    std::memcpy(&d, in, sizeof d);
    GA.Charge_Internal_Value_ASIC(d);
}

// Loop counter, loop address and pause counter as 16 bits, then the prescaler counter.
void Core_Etat_Lire_DMA(int canal, u8* out7) {
    const GA_DMA_CANAL& c = GA.DMA[canal];
    Core_Put_LE16(out7, (u16)c.Boucles);
    Core_Put_LE16(out7 + 2, (u16)c.Debut_Boucle);
    Core_Put_LE16(out7 + 4, (u16)c.Pause);
    out7[6] = (u8)c.Compteur_Prescaler;
}

void Core_Etat_Ecrire_DMA(int canal, const u8* in7) {
    GA_DMA_CANAL& c = GA.DMA[canal];
    c.Boucles = Core_LE16(in7);
    // Bit 0 is dropped so that the loop address stays even: 0x4001 is stored as 0x4000.
    c.Debut_Boucle = Core_LE16(in7 + 2) & 0xFFFE;
    c.Pause = Core_LE16(in7 + 4);
    c.Compteur_Prescaler = in7[6];
}

void Core_Etat_Reconstruire_ASIC() { GA.Ecriture_Data_Interne_ASIC(); }

// ======================================================================
// Blob
// ======================================================================

namespace {

// Exact layout length with the current configuration and inserted media.
u64 Longueur_Blob(bool media) {
    // Summed in 64 bits so that large images cannot wrap the total; the 1 is the base bank that
    // precedes the extension banks. Each part added here must match what Lecture_Data_Interne
    // writes, since a restore accepts only this exact length.
    u64 n = (u64)(1 + Core_Etat_Banques(G_CORE_EXTENDED_RAM)) * CORE_BANQUE + CORE_ETAT_TRAME + CORE_ETAT_RECORDS;
    if (G_CORE_CRTC_TYPE == 3) n += CORE_ETAT_ASIC;
    if (media) {
        for (int d = 0; d < CORE_FDC_NB_DRIVES; d++) {
            const u32 l = Core_Etat_Longueur_Disque_Inseree(d);
            // An inserted disc counts twice, once as its file image and once as its in-memory form
            // of fixed size.
            if (l != 0) n += (u64)l + CORE_ETAT_DISQUE;
        }
        n += Core_Etat_Longueur_Bande_Inseree();
        n += CORE_ETAT_TRAME;
    }
    return n;
}

// What describes the media a blob without images leaves in place.
struct Medias_Inseres {
    u32 longueur[CORE_FDC_NB_DRIVES];
    u8 pistes[CORE_FDC_NB_DRIVES], faces[CORE_FDC_NB_DRIVES];
    u16 mfm[CORE_FDC_NB_DRIVES], fm[CORE_FDC_NB_DRIVES];
    u32 protege[CORE_FDC_NB_DRIVES], ecrit[CORE_FDC_NB_DRIVES];
    wchar_t nom[CORE_FDC_NB_DRIVES][CORE_DSK_NAME_CHARS];
    u32 bande, bande_active, bande_protegee;
    wchar_t nom_bande[CORE_TAPE_NAME_CHARS];

    void Garder() {
        for (int d = 0; d < CORE_FDC_NB_DRIVES; d++) {
            longueur[d] = G_CORE_FDC_Length_Buffer_file_DISK[d];
            pistes[d] = G_CORE_FDC_Total_Track[d];
            faces[d] = G_CORE_FDC_Total_Side[d];
            mfm[d] = G_CORE_Max_Data_Track_MFM[d];
            fm[d] = G_CORE_Max_Data_Track_FM[d];
            protege[d] = G_CORE_FDC_Write_Protected[d];
            ecrit[d] = G_CORE_FDC_Write_Ops[d];
            std::memcpy(nom[d], G_CORE_DSK_Name[d], sizeof nom[d]);
        }
        bande = G_CORE_TAPE_Length_Buffer_file_WAV;
        bande_active = G_CORE_TAPE_ACTIVE;
        bande_protegee = G_CORE_TAPE_Write_Protected;
        std::memcpy(nom_bande, G_CORE_TAPE_Name, sizeof nom_bande);
    }

    void Remettre() const {
        for (int d = 0; d < CORE_FDC_NB_DRIVES; d++) {
            G_CORE_FDC_Length_Buffer_file_DISK[d] = longueur[d];
            G_CORE_FDC_Total_Track[d] = pistes[d];
            G_CORE_FDC_Total_Side[d] = faces[d];
            G_CORE_Max_Data_Track_MFM[d] = mfm[d];
            G_CORE_Max_Data_Track_FM[d] = fm[d];
            G_CORE_FDC_Write_Protected[d] = protege[d];
            G_CORE_FDC_Write_Ops[d] = ecrit[d];
            std::memcpy(G_CORE_DSK_Name[d], nom[d], sizeof nom[d]);
        }
        G_CORE_TAPE_Length_Buffer_file_WAV = bande;
        G_CORE_TAPE_ACTIVE = bande_active;
        G_CORE_TAPE_Write_Protected = bande_protegee;
        std::memcpy(G_CORE_TAPE_Name, nom_bande, sizeof nom_bande);
    }
};
// One shared snapshot, overwritten by each restore, so two restores must not overlap.
Medias_Inseres g_medias;

}  // namespace

namespace Core {

// With a null destination it only returns the size needed, so a host can call once to allocate and
// again to fill. Otherwise it returns the bytes written, or 0 on failure.
u32 FORMAT_FILE_CORE::Lecture_Data_Interne(u8* destination, u32 capacite, bool media) {
    const u64 n = Longueur_Blob(media);
    // The result has 32 bits, so a longer layout is refused instead of being returned cut short.
    if (n > 0xFFFFFFFFu) return 0;
    if (destination == nullptr) return (u32)n;
    if (capacite < n) {
        // A buffer that is too small is zeroed up to its capacity and so never holds a partial
        // blob.
        std::memset(destination, 0, capacite);
        return 0;
    }
    u8* out = destination;
    const u32 banques = Core_Etat_Banques(G_CORE_EXTENDED_RAM);
    std::memcpy(out, G_CORE_CPC_MEM, CORE_BANQUE);
    out += CORE_BANQUE;
    for (u32 b = 0; b < banques; b++, out += CORE_BANQUE) std::memcpy(out, Core_Mem_Ext_RAM(b), CORE_BANQUE);
    std::memcpy(out, G_CORE_iBuffer_VIDEO, CORE_ETAT_TRAME);
    out += CORE_ETAT_TRAME;
    Core_Etat_Sauver_Records(out);
    out += CORE_ETAT_RECORDS;
    if (G_CORE_CRTC_TYPE == 3) {
        Core_Etat_Sauver_ASIC(out);
        out += CORE_ETAT_ASIC_RECORD;
        // The page follows the ASIC record directly, so CORE_ETAT_ASIC in the length computation
        // must equal the size of the two together.
        std::memcpy(out, G_PAGE_ASIC, sizeof G_PAGE_ASIC);
        out += sizeof G_PAGE_ASIC;
    }
    if (media) {
        for (int d = 0; d < CORE_FDC_NB_DRIVES; d++) {
            const u32 l = Core_Etat_Longueur_Disque_Inseree(d);
            if (l == 0) continue;
            std::memcpy(out, G_CORE_FDC_pBuffer_file_DISK[d], l);
            out += l;
            std::memcpy(out, G_CORE_FDC_DISK[d], CORE_ETAT_DISQUE);
            out += CORE_ETAT_DISQUE;
        }
        const u32 t = Core_Etat_Longueur_Bande_Inseree();
        if (t != 0) std::memcpy(out, G_CORE_TAPE_pBuffer_file_WAV, t);
        out += t;
        std::memcpy(out, G_CORE_iBackbuffer_VIDEO_Core, CORE_ETAT_TRAME);
        out += CORE_ETAT_TRAME;
    }
    return (u32)(out - destination);
}

u32 FORMAT_FILE_CORE::Ecriture_Data_Interne(const u8* source, u32 length, bool media) {
    const u64 n = Longueur_Blob(media);
    // The layout is the configuration's and the media's: a blob of another length is another
    // machine's (a Plus blob on a 6128, another RAM size) or of other media. One of the same
    // length is still another machine's when its records name another model or CRTC type.
    if (source == nullptr || length != n) return 0;
    const u32 banques = Core_Etat_Banques(G_CORE_EXTENDED_RAM);
    // Finds the records by skipping the base bank, the extension banks and the frame. This is
    // within the source because the length has already been checked, and it lets the tag be
    // examined while the machine is still untouched.
    const u8* records = source + (u64)(1 + banques) * CORE_BANQUE + CORE_ETAT_TRAME;
    if (!Core_Etat_Machine_Courante(records)) return 0;
    // Images go back only into media of the same lengths.
    if (media) {
        // The total length alone does not settle this: images of 100 and 200 bytes add up to the
        // same as 200 and 100, yet copying them would put bytes in the wrong buffers.
        for (int d = 0; d < CORE_FDC_NB_DRIVES; d++)
            if (Core_Etat_Longueur_Disque(records, d) != Core_Etat_Longueur_Disque_Inseree(d)) return 0;
        if (Core_Etat_Longueur_Bande(records) != Core_Etat_Longueur_Bande_Inseree()) return 0;
    }
    // Has to come before the records are loaded, since it must capture the media as they are now,
    // not as the blob describes them.
    g_medias.Garder();
    const u8* in = source;
    std::memcpy(G_CORE_CPC_MEM, in, CORE_BANQUE);
    in += CORE_BANQUE;
    for (u32 b = 0; b < banques; b++, in += CORE_BANQUE) std::memcpy(Core_Mem_Ext_RAM(b), in, CORE_BANQUE);
    std::memcpy(G_CORE_iBuffer_VIDEO, in, CORE_ETAT_TRAME);
    in += CORE_ETAT_TRAME;
    Core_Etat_Charger_Records(in);
    in += CORE_ETAT_RECORDS;
    if (G_CORE_CRTC_TYPE == 3) {
        Core_Etat_Charger_ASIC(in);
        in += CORE_ETAT_ASIC_RECORD;
        std::memcpy(G_PAGE_ASIC, in, sizeof G_PAGE_ASIC);
        in += sizeof G_PAGE_ASIC;
    }
    if (!media) {
        // The inserted media stay as they are, described as they are.
        g_medias.Remettre();
        // The loaded deck position belongs to the tape present when the blob was saved, and the
        // tape inserted now may be shorter.
        Core_Etat_Borner_Bande();
        return (u32)(in - source);
    }
    for (int d = 0; d < CORE_FDC_NB_DRIVES; d++) {
        const u32 l = Core_Etat_Longueur_Disque_Inseree(d);
        if (l == 0) continue;
        std::memcpy(G_CORE_FDC_pBuffer_file_DISK[d], in, l);
        in += l;
        std::memcpy(G_CORE_FDC_DISK[d], in, CORE_ETAT_DISQUE);
        in += CORE_ETAT_DISQUE;
    }
    const u32 t = Core_Etat_Longueur_Bande_Inseree();
    if (t != 0) {
        std::memcpy(G_CORE_TAPE_pBuffer_file_WAV, in, t);
        in += t;
        // Needs the image bytes copied just above, and runs after the general record load because
        // it loads the tape record again on top of the fresh analysis.
        Core_Etat_Installer_Bande(records);
    }
    std::memcpy(G_CORE_iBackbuffer_VIDEO_Core, in, CORE_ETAT_TRAME);
    in += CORE_ETAT_TRAME;
    // Comes after both forms of each disc and the tape have been copied, and ends by bounding the
    // deck position, which the other path does by a direct call.
    Core_Etat_Apres_Restauration(records);
    return (u32)(in - source);
}

}  // namespace Core
