// CRTC 6845 family, types 0 to 4.
#pragma once

#include "Core_Quorvale_DLL.h"

namespace Core {

class CRTC_6845 {
public:
    CRTC_6845();
    void Initialiser();
    void Initialisation_CRTC();
};

}  // namespace Core

extern Core::CRTC_6845 CRTC;
