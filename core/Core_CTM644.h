// Colour monitor model: turns sync and colour into the 1024 x 350 frame.
#pragma once

#include "Core_Quorvale_DLL.h"

namespace Core {

class CTM_644 {
public:
    i32 Ligne_Courante;  // beam line, 0 = first line of the frame

    CTM_644();
    void Initialisation_CTM644();
    void Envoyer_Signal_video_CTM(int sync, unsigned couleur);  // one pixel per master tick
};

}  // namespace Core

extern Core::CTM_644 CTM;
