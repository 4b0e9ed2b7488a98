// libFuzzer target: snapshots and the machine-state blob. The first byte picks the form:
//   0  the bytes as an SNA file (checked, loaded with or without a reset);
//   1  the machine's own snapshot (a disc inserted) with the bytes laid over its state chunk
//      (4-byte offset, then the bytes);
//   2, 3  the machine's own blob without / with images, the bytes laid over it the same way;
//   4  the machine's own blob, whole, into the model and CRTC type of the next two bytes: taken
//      only by the machine it was written on;
//   5  registers written by the host while an instruction runs (a tick count, then register
//      and value bytes), a blob taken and restored at once: every register reads as before.
// Whatever loads is then run for a few thousand master ticks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core_Quorvale_DLL.h"

namespace {

std::vector<u8> g_snapshot, g_blob[2];
u32 g_state_chunk = 0;  // offset of the state chunk's data in the snapshot

void Start(u8 model, u8 crtc) {
    CORE_PARAM_IN in;
    std::memset(&in, 0, sizeof in);
    in.MODELE_CPC = model;
    in.CRTC_TYPE = crtc;
    in.CONSTRUCTEUR = 7;
    in.FRQ_ECRAN = 1;
    in.ACTIVE_DRIVE = 1;
    in.DRIVE_B = 1;
    CORE_PARAM_OUT out;
    Core_Initialize_Emulator(&in, &out);
}

void Init() {
    Start(2, 0);
    Core_Disk_Init disc;
    std::memset(&disc, 0, sizeof disc);
    Core_Disk_Create_Blank(&disc, nullptr);
    g_snapshot.resize(Core_File_Write_SNA(nullptr, 0));
    Core_File_Write_SNA(g_snapshot.data(), (u32)g_snapshot.size());
    g_state_chunk = 256 + 131072 + 8;
    for (int media = 0; media < 2; media++) {
        g_blob[media].resize(Core_Get_Internal_Data(nullptr, 0, 0, (u8)media));
        Core_Get_Internal_Data(g_blob[media].data(), (u32)g_blob[media].size(), 0, (u8)media);
    }
}

void Run_Ticks() {
    bool done = false;
    u16 code = 0;
    u8 frame = 0;
    for (int i = 0; i < 4000; i++) Core_Execute_Emulation(&done, &frame, &code);
}

// The bytes over a copy of `base` from `from` on, at the offset the first four bytes give.
std::vector<u8> Overlay(const std::vector<u8>& base, u32 from, const uint8_t* data, size_t size) {
    std::vector<u8> b = base;
    if (size < 4 || from >= b.size()) return b;
    u32 at;
    std::memcpy(&at, data, 4);
    at = from + at % (u32)(b.size() - from);
    for (size_t i = 4; i < size && at < b.size(); i++) b[at++] = data[i];
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        Init();
        ready = true;
    }
    if (size < 1 || size > 0x1000000) return 0;
    const u8 form = data[0] & 7;
    data++;
    size--;
    bool loaded = false;
    switch (form) {
    case 0: {
        u8 model, crtc, banks;
        Core_File_Check_SNA(data, (u32)size);
        Core_File_Check_SNA_Machine(data, (u32)size, &model, &crtc, &banks);
        loaded = Core_File_Load_SNA(data, (u32)size, size & 1);
        break;
    }
    case 1: {
        const std::vector<u8> b = Overlay(g_snapshot, g_state_chunk, data, size);
        loaded = Core_File_Check_SNA(b.data(), (u32)b.size()) != 0 && Core_File_Load_SNA(b.data(), (u32)b.size(), 0);
        break;
    }
    case 4: {
        if (size < 2) return 0;
        Start(data[0], data[1]);
        CORE_PARAM_IN now;
        Core_Read_General_Data(&now);
        const bool same = now.MODELE_CPC == 2 && now.CRTC_TYPE == 0;
        const bool taken = Core_Set_Internal_Data(g_blob[0].data(), (u32)g_blob[0].size(), 0) != 0;
        if (taken != same) abort();
        Start(2, 0);
        loaded = taken;
        break;
    }
    case 5: {
        if (size < 1) return 0;
        bool done = false;
        u16 code = 0;
        u8 frame = 0;
        for (u32 t = 0; t < data[0] * 3u; t++) Core_Execute_Emulation(&done, &frame, &code);
        for (size_t i = 1; i + 2 < size && i < 40; i += 3) Core_z80_Write_Register(data[i] % 26, (u16)(data[i + 1] | data[i + 2] << 8));
        u32 before[26];
        for (u16 r = 0; r < 26; r++) before[r] = Core_z80_Read_Register(r);
        std::vector<u8> b(Core_Get_Internal_Data(nullptr, 0, 0, 0));
        if (Core_Get_Internal_Data(b.data(), (u32)b.size(), 0, 0) != b.size()) abort();
        Core_Hard_Reset();
        if (Core_Set_Internal_Data(b.data(), (u32)b.size(), 0) != b.size()) abort();
        for (u16 r = 0; r < 26; r++)
            if (Core_z80_Read_Register(r) != before[r]) abort();
        loaded = true;
        break;
    }
    default: {
        const int media = (form - 2) & 1;
        // The state after the memory banks and the frames: the records, the images.
        const std::vector<u8> b = Overlay(g_blob[media], 131072 + CORE_VIDEO_BYTES, data, size);
        loaded = Core_Set_Internal_Data(b.data(), (u32)b.size(), (u8)media) != 0;
        break;
    }
    }
    if (loaded) {
        Run_Ticks();
        // Back to the machine the overlays were made from (a refused file changed nothing).
        Core_File_Load_SNA(g_snapshot.data(), (u32)g_snapshot.size(), 0);
    }
    return 0;
}
