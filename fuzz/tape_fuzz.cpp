// libFuzzer target: tape images through the core's CDT and WAV loaders (conversion, WAV forms,
// signal analysis and file assembly), the deck playing and recording over the image, the CDT
// block lister, and the analyser on the raw bytes taken as samples. A file a loader refuses must
// leave the tape in the deck as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

// A small 8-bit mono WAV tape, in the deck before each file.
u8 g_tape[44 + 64];

void Insert_Known_Tape() {
    if (g_tape[0] == 0) {
        const u8 header[44] = {'R', 'I', 'F', 'F', 100, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                               1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x44, 0xAC, 0, 0, 1, 0, 8, 0, 'd', 'a', 't', 'a', 64, 0, 0, 0};
        std::memcpy(g_tape, header, sizeof header);
        for (int i = 0; i < 64; i++) g_tape[44 + i] = (i / 8) & 1 ? 0x58 : 0xA8;
    }
    static Core_Tape_Info_Record known;
    std::memset(&known, 0, sizeof known);
    std::memcpy(known.Name, u"known", sizeof u"known");
    known.pBuffer = g_tape;
    known.Length = sizeof g_tape;
    if (Core_Tape_Load_WAV_File(&known, nullptr) != 1) abort();
}

// The deck still holds the known tape, whole.
void Check_Known_Tape() {
    Core_Tape_Info_Record info;
    Core_Tape_Info(&info);
    if (info.pBuffer == nullptr || info.Length != sizeof g_tape || std::memcmp(info.pBuffer, g_tape, sizeof g_tape) != 0 ||
        info.Name[0] != u'k' || info.Write_Protected != 1)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    static Core_Tape_Info_Record request;
    std::memset(&request, 0, sizeof request);
    std::memcpy(request.Name, u"fuzz", sizeof u"fuzz");
    request.pBuffer = const_cast<u8*>(data);
    request.Length = (u32)size;
    Insert_Known_Tape();
    if (Core_Tape_Load_CDT_File(&request, nullptr) == 1)
        Drive_Deck();
    else
        Check_Known_Tape();
    Insert_Known_Tape();
    if (Core_Tape_Load_WAV_File(&request, nullptr) == 1)
        Drive_Deck();
    else
        Check_Known_Tape();
    Core_Tape_Eject();
    if (size >= 10) {
        u16 count = 0;
        Tape.Analyse_Fichier_CDT(data + 10, (u32)size - 10, 1, count);
    }
    CDT_ID11 timings;
    Tape.Analyse_Data_Son(data, (u32)size, timings, -1);
    return 0;
}
