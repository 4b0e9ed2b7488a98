// libFuzzer target: tape images through the core's CDT and WAV loaders (conversion, WAV forms,
// signal analysis and file assembly), the deck playing and recording over the image, the CDT
// block lister, and the analyser on the raw bytes taken as samples.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core_Quorvale_DLL.h"
#include "io/Core_PPI.h"
#include "tape/Core_Tape_Extract_Data.h"

namespace {

// A few thousand deck ticks over the inserted tape, then a recording cleaned up by STOP.
void Drive_Deck() {
    *G_CORE_TAPE_MOTOR_CASSETTE_ACTIVE = 1;
    Core_Tape_PLAY_ON();
    for (int i = 0; i < 5000; i++) Tape.Read_Write_File_TAPE(Tape.iRedemarrage);
    Core_Tape_REC_ON();
    Core_Tape_PLAY_ON();
    for (int i = 0; i < 5000; i++) {
        *G_CORE_TAPE_BIT_WRITE = (i / 300) & 1;
        Tape.Read_Write_File_TAPE(Tape.iRedemarrage);
    }
    Core_Tape_FF_ON(1);
    Core_Tape_RW_ON(0);
    u16 position, length;
    wchar_t text[13];
    Core_Tape_Info_Counter(&position, &length, text);
    *G_CORE_TAPE_MOTOR_CASSETTE_ACTIVE = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    static Core_Tape_Info_Record request;
    std::memset(&request, 0, sizeof request);
    std::memcpy(request.Name, u"fuzz", sizeof u"fuzz");
    request.pBuffer = const_cast<u8*>(data);
    request.Length = (u32)size;
    if (Core_Tape_Load_CDT_File(&request, nullptr) == 1) Drive_Deck();
    if (Core_Tape_Load_WAV_File(&request, nullptr) == 1) Drive_Deck();
    Core_Tape_Eject();
    if (size >= 10) {
        u16 count = 0;
        Tape.Analyse_Fichier_CDT(data + 10, (u32)size - 10, 1, count);
    }
    CDT_ID11 timings;
    Tape.Analyse_Data_Son(data, (u32)size, timings, -1);
    return 0;
}
