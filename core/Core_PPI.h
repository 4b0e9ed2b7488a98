// PPI 8255: keyboard lines, sound generator bus, cassette lines, configuration inputs.
#pragma once

#include "Core_Quorvale_DLL.h"

namespace Core {

class PPI_8255A {
public:
    PPI_8255A();
    void Initialiser();
    void Initialiser_PPI();
    void Executer_PPI_8255A();  // one look at the bus, before each CPU edge of an I/O cycle
};

}  // namespace Core

extern Core::PPI_8255A PPI;
