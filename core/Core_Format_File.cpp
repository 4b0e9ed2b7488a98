/*
 * Writes nothing to the destination and reports a length of 0 for any request.
 */
#include "Core_Format_File.h"

namespace Core {

FORMAT_FILE_CORE::~FORMAT_FILE_CORE() {}

u32 FORMAT_FILE_CORE::Lecture_Data_Interne(u8* destination, u32 capacite, bool media) {
    (void)destination;
    (void)capacite;
    (void)media;
    return 0;
}

}  // namespace Core
