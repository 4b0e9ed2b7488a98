// uPD765 floppy disc controller with drives A and B.
#pragma once

#include "Core_Quorvale_DLL.h"

namespace Core {

class FDC_PD765 {
public:
    FDC_PD765();
    void Initialiser();
    void Initialiser_FDC_765();
    void Executer_FDC_765(int bus);  // four calls per microsecond; bus = 1 also samples the Z80 bus
};

}  // namespace Core

extern Core::FDC_PD765 FDC;
