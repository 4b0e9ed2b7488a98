// AY-3-8912 sound generator.
#pragma once

#include "Core_Quorvale_DLL.h"

namespace Core {

class AY38912 {
public:
    AY38912();
    void Initialisation_PSG();
};

}  // namespace Core

extern Core::AY38912 PSG;
