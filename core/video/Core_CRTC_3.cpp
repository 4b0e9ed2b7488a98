// CRTC type 3 (Plus ASIC): clock engine and register writes (not modelled yet: registers are stored).
#include "video/Core_CRTC.h"

namespace Core {

void CRTC_6845::Executer_CRTC_6845_3(int& asic_deverrouille, int& reference_horizontale) {
    (void)asic_deverrouille;
    reference_horizontale = 0;
    if (*CLK == 0) Servir_Acces_CPU();
}

void CRTC_6845::Ecriture_Registre_Interne_3() {
    if (Registre_Selectionne < 16) R[Registre_Selectionne] = *Bus_D;
}

}  // namespace Core
