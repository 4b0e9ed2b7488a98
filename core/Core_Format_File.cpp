#include "Core_Format_File.h"

namespace Core {

FORMAT_FILE_CORE::~FORMAT_FILE_CORE() {}

}  // namespace Core
