#include "Core_Tape_Extract_Data.h"

namespace Core {

TAPE_FILE::TAPE_FILE() {}

}  // namespace Core
