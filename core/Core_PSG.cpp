#include "Core_PSG.h"

namespace Core {

AY38912::AY38912() {}
void AY38912::Initialisation_PSG() {}

}  // namespace Core
