// CRTC type 3, inside the Plus ASIC: the engine of type 4 with the unlock detector, the 9-bit
// line number, split screen, vertical scroll, border extension and the horizontal reference.
#include "video/Core_CRTC_34.h"

namespace Core {

template void CRTC_6845::Front_Comptage_34_Complet<true>(int&);
template void CRTC_6845::Front_Sortie_34_Complet<true>(int&);

void CRTC_6845::Executer_CRTC_6845_3(int& asic_deverrouille, int& reference_horizontale) {
    if (*CLK)
        Front_Sortie_34<true>(asic_deverrouille);
    else
        Front_Comptage_34<true>(reference_horizontale);
}

void CRTC_6845::Ecriture_Registre_Interne_3() { Ecriture_Registre_Interne_34(true); }

}  // namespace Core
