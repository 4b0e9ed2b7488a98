// Exported access to the Z80 registers.
#include "Core_Quorvale_DLL.h"
#include "z80/Core_z80.h"

u32 Core_z80_Read_Register(u16 number) { return z80.Lire_Registre(number); }

void Core_z80_Write_Register(u16 number, u16 value) { z80.Ecrire_Registre(number, value); }
