#include "tape/Core_Tape_Extract_Data.h"

u32 G_CORE_TAPE_ACTIVE;

namespace Core {

TAPE_FILE::TAPE_FILE() : Redemarrage(0) {}

int TAPE_FILE::Read_Write_File_TAPE(int& redemarrage) {
    (void)redemarrage;
    return 1;
}

}  // namespace Core
