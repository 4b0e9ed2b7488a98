// CRTC type 2: clock engine and register writes (not modelled yet: registers are stored).
#include "video/Core_CRTC.h"

namespace Core {

i32 CRTC_6845::Executer_CRTC_6845_2() {
    if (*CLK == 0) Servir_Acces_CPU();
    return DISPEN;
}

void CRTC_6845::Ecriture_Registre_Interne_2() {
    if (Registre_Selectionne < 16) R[Registre_Selectionne] = *Bus_D;
}

}  // namespace Core
