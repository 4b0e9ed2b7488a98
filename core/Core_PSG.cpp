/*
 * Construction, reset and the per-microsecond step change no state.
 */
#include "Core_PSG.h"

namespace Core {

AY38912::AY38912() {}
void AY38912::Initialisation_PSG() {}
void AY38912::Executer_AY_3_8912() {}

}  // namespace Core
