// libFuzzer target: IPF images through the core's media check and IPF loader. Each input is
// loaded as it stands, then once more with its record and extra-data CRCs made right, so that
// mutations reach the records' contents and not only the CRC check.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "disc/Core_Format_File_IPF.h"
#include "disc_fuzz_util.h"

namespace {

u32 Be32(const u8* p) { return ((u32)p[0] << 24) | ((u32)p[1] << 16) | ((u32)p[2] << 8) | p[3]; }

void Put_Be32(u8* p, u32 v) {
    p[0] = (u8)(v >> 24);
    p[1] = (u8)(v >> 16);
    p[2] = (u8)(v >> 8);
    p[3] = (u8)v;
}

// Rewrites the CRC of every record that lies inside the data, and of each DATA record's extra data.
void Fix_Crcs(std::vector<u8>& v) {
    size_t pos = 0;
    while (v.size() - pos >= 12) {
        u8* r = v.data() + pos;
        const u32 length = Be32(r + 4);
        if (length < 12 || length > v.size() - pos) return;
        size_t next = pos + length;
        if (std::memcmp(r, "DATA", 4) == 0 && length >= 28) {
            const u32 extra = Be32(r + 12);
            if (extra <= v.size() - next) {
                Put_Be32(r + 20, Core::IPF_CRC::Calcul_Crc32(v.data() + next, extra));
                next += extra;
            }
        }
        Put_Be32(r + 8, 0);
        Put_Be32(r + 8, Core::IPF_CRC::Calcul_Crc32(r, length));
        pos = next;
    }
}

// Loads the input into the drive its last byte chooses, reads the disc record, and ejects it.
void Load(const u8* data, size_t size) {
    const int drive = Load_Input(data, size, Core_Disk_Load_IPF_File, CORE_MEDIA_IPF);
    if (drive < 0) return;
    Core_Disk_Info_Record info;
    Core_Disk_Get_Disk_Info((u16)drive, &info);
    Core_Disk_Eject((u8)drive);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    Core_Disk_Check_File(data, (u32)size);
    Load(data, size);
    std::vector<u8> fixed(data, data + size);
    Fix_Crcs(fixed);
    Core_Disk_Check_File(fixed.data(), (u32)fixed.size());
    Load(fixed.data(), fixed.size());
    return 0;
}
