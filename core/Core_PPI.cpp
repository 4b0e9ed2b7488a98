/*
 * Construction runs Initialiser; the reset and bus calls change no state.
 */
#include "Core_PPI.h"

namespace Core {

PPI_8255A::PPI_8255A() { Initialiser(); }
void PPI_8255A::Initialiser() {}
void PPI_8255A::Initialiser_PPI() {}
void PPI_8255A::Executer_PPI_8255A() {}

}  // namespace Core
