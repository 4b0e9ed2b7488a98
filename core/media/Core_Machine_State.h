// The machine's whole state as the snapshot's own chunk and the blob lay it out: the chips'
// records, the expansion banks, the frames, the inserted media and the Plus parts.
#pragma once

#include "Core_Quorvale_DLL.h"

// Records in their stored order: Z80, CRTC, Gate Array, monitor, PPI, sound generator, floppy
// controller, tape deck.
#define CORE_ETAT_RECORDS 10008u
#define CORE_ETAT_OFFSET_FDC 2920u
#define CORE_ETAT_OFFSET_TAPE 7840u
#define CORE_ETAT_TRAME ((u32)CORE_VIDEO_BYTES)
#define CORE_ETAT_DISQUE 1025600u  // one drive's in-memory disc
#define CORE_BANQUE 65536u
// Plus machines: the ASIC record and the ASIC page.
#define CORE_ETAT_ASIC_RECORD 1364u
#define CORE_ETAT_ASIC (CORE_ETAT_ASIC_RECORD + 16384u)
// ...and in the snapshot also the ROM flags and slots, the cartridge descriptor and banks.
#define CORE_ETAT_ROM_FLAGS 1024u
#define CORE_ETAT_CARTOUCHE 264u
#define CORE_CARTOUCHE_BANQUES 32u

// Expansion banks of a configuration (0 and 1 give one).
inline u32 Core_Etat_Banques(u8 extended_ram) { return extended_ram <= 1 ? 1u : 1u << (extended_ram - 1); }

// The records of every chip, the image lengths set to 0 for a drive or deck with no image; the
// controller record also carries the changed-track flags of the drives that hold an image.
// Saving changes nothing: the images are saved as the core holds them, their flags with them.
void Core_Etat_Sauver_Records(u8* out);
void Core_Etat_Charger_Records(const u8* in);
// The machine a records block was saved from, in the deck record's `Machine` field: "QVMS", the
// tag's version (1), the model, the CRTC type, the expansion RAM setting, three zero bytes, the
// core version (little-endian). True when it names the running machine.
bool Core_Etat_Machine_Courante(const u8* records);
// Image lengths a records block announces (drive 0 or 1; the tape).
u32 Core_Etat_Longueur_Disque(const u8* records, int drive);
u32 Core_Etat_Longueur_Bande(const u8* records);
// The inserted images' lengths, as the records would give them.
u32 Core_Etat_Longueur_Disque_Inseree(int drive);
u32 Core_Etat_Longueur_Bande_Inseree();
// A tape image just put in place: its samples located and read through for the counter and
// file list, then the deck record of `records` loaded again over what the reading changed.
void Core_Etat_Installer_Bande(const u8* records);
// The deck's end and head within the image's samples.
void Core_Etat_Borner_Bande();
// After a restore with images: the deck bounded, each drive's changed-track flags those of the
// records (none for an empty drive, or from a record that holds none).
void Core_Etat_Apres_Restauration(const u8* records);

// Plus ASIC record (the Gate Array's ASIC state, CORE_ETAT_ASIC_RECORD bytes); one DMA
// channel's running state as the snapshot's Plus chunk keeps it (7 bytes: loop counter, loop
// address, pause counter as 16 bits, prescaler counter); the state derived from the ASIC page
// rebuilt after the page was written.
void Core_Etat_Sauver_ASIC(u8* out);
void Core_Etat_Charger_ASIC(const u8* in);
void Core_Etat_Lire_DMA(int canal, u8* out7);
void Core_Etat_Ecrire_DMA(int canal, const u8* in7);
void Core_Etat_Reconstruire_ASIC();

// Little-endian fields.
inline u16 Core_LE16(const u8* p) { return (u16)(p[0] | p[1] << 8); }
inline u32 Core_LE32(const u8* p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }
inline void Core_Put_LE16(u8* p, u32 v) {
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
}
inline void Core_Put_LE32(u8* p, u32 v) {
    for (int i = 0; i < 4; i++) p[i] = (u8)(v >> (8 * i));
}
