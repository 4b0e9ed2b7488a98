// Cassette deck.
#pragma once

#include "Core_Quorvale_DLL.h"

namespace Core {

class TAPE_FILE {
public:
    TAPE_FILE();
};

}  // namespace Core

extern Core::TAPE_FILE Tape;
