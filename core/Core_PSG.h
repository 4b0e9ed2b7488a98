// AY-3-8912 sound generator.
#pragma once

#include "Core_Quorvale_DLL.h"

namespace Core {

class AY38912 {
public:
    AY38912();
    void Initialisation_PSG();
    void Executer_AY_3_8912();  // one step per microsecond
};

}  // namespace Core

extern Core::AY38912 PSG;
