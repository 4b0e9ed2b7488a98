/*
 * Construction goes through Initialiser; the reset and per-tick calls change no state.
 */
#include "Core_FDC.h"

namespace Core {

FDC_PD765::FDC_PD765() { Initialiser(); }
void FDC_PD765::Initialiser() {}
void FDC_PD765::Initialiser_FDC_765() {}
void FDC_PD765::Executer_FDC_765(int bus) { (void)bus; }

}  // namespace Core
