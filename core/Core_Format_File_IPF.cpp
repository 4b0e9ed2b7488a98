#include "Core_Format_File_IPF.h"

namespace Core {

IPF_CAPSFile::IPF_CAPSFile() {}

}  // namespace Core
