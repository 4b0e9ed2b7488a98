// Snapshot and machine-state interface of the core: thin entries over the snapshot format and
// the blob (media/).
#include "Core_Quorvale_DLL.h"
#include "disc/Core_Format_File.h"
#include "machine/Core_Globals.h"
#include "video/Core_GateArray.h"

// Hands the host's buffers to File, which checks, loads and writes snapshots and the state blob.
// The check answers 0 for a refused header, 2 for kind 1 and 1 for any other kind. Only a deferred
// export does its work here, through shared globals.
u8 Core_File_Check_SNA(const u8* data, u32 length) {
    u8 kind = 0;
    if (!File.Verifie_Entete_Fichier_SNA(data, length, kind)) return 0;
    return kind == 1 ? 2 : 1;
}

bool Core_File_Load_SNA(const u8* data, u32 length, u8 hard_reset_first) {
    return File.Traitement_Fichier_SNA(data, length, hard_reset_first != 0) == 1;
}

u8 Core_File_Check_SNA_Machine(const u8* data, u32 length, u8* model, u8* crtc_type, u8* cartridge_banks) {
    u8 m = 0, t = 0, c = 0;
    const u8 refus = File.Machine_Fichier_SNA(data, length, m, t, c);
    const bool pair = refus == CORE_SNA_ASIC_CRTC_ON_CLASSIC || refus == CORE_SNA_CLASSIC_CRTC_ON_PLUS;
    // The two refusals over a mismatched model and CRTC still report that pair, so the host can
    // name it; the bank count is given only when the snapshot loads.
    if (refus == CORE_SNA_LOADS || pair) {
        if (model) *model = m;
        if (crtc_type) *crtc_type = t;
    }
    if (refus == CORE_SNA_LOADS && cartridge_banks) *cartridge_banks = c;
    return refus;
}

u32 Core_File_Write_SNA(u8* destination, u32 capacity) { return File.Ecriture_Fichier_SNA(destination, capacity); }

u32 Core_Get_Internal_Data(u8* destination, u32 capacity, u8 deferred, u8 with_media) {
    if (deferred == 0) return File.Lecture_Data_Interne(destination, capacity, with_media != 0);
    // The pointer is kept, not the data: the buffer must outlive this call. The 0 returned means
    // no length is known yet.
    G_CORE_DATA_EXPORT = destination;
    G_CORE_LENGTH_DATA_EXPORT = capacity;
    G_CORE_EXPORT_DATA_REQUEST = 1;
    Core::Invalider_Tick();
    return 0;
}

u32 Core_Set_Internal_Data(const u8* blob, u32 length, u8 with_media) {
    return File.Ecriture_Data_Interne(blob, length, with_media != 0);
}
