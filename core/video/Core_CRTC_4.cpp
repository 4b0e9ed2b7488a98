// CRTC type 4 (Pre-ASIC): clock engine and register writes (not modelled yet: registers are stored).
#include "video/Core_CRTC.h"

namespace Core {

void CRTC_6845::Executer_CRTC_6845_4() {
    if (*CLK == 0) Servir_Acces_CPU();
}

void CRTC_6845::Ecriture_Registre_Interne_4() {
    if (Registre_Selectionne < 16) R[Registre_Selectionne] = *Bus_D;
}

}  // namespace Core
