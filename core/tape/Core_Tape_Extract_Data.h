// Cassette deck.
#pragma once

#include "Core_Quorvale_DLL.h"

extern u32 G_CORE_TAPE_ACTIVE;  // a tape is inserted

namespace Core {

class TAPE_FILE {
public:
    i32 Redemarrage;  // 1: the next step restarts the sample stream

    TAPE_FILE();
    int Read_Write_File_TAPE(int& redemarrage);  // one step of the deck per microsecond
};

}  // namespace Core

extern Core::TAPE_FILE Tape;
