// Exported sound generator functions.
#include "Core_Quorvale_DLL.h"
#include "io/Core_PSG.h"

// Gives the host direct access to the sound generator: start, single run, registers and voice
// readings. No state is kept here, as each call goes straight to PSG. A non-zero argument picks
// Initialiser, zero only Initialiser_Variables_Internes.
void Core_PSG_Initialize(u8 full) {
    if (full)
        PSG.Initialiser();
    else
        PSG.Initialiser_Variables_Internes();
}

void Core_PSG_Execute_Direct(void) { PSG.Executer_AY_3_8912(); }
// Only the low byte is kept: a result of 0x1FF would read as 0xFF.
u8 Core_PSG_Read_Register(u8 number) { return (u8)(PSG.Lire_Registre(number) & 0xFF); }
void Core_PSG_Write_Register(u8 number, u8 value) { PSG.Ecrire_Registre(number, value); }
void Core_PSG_Write_Register_Selection(u8 number) { PSG.Ecrire_Registre_Selection(number); }

void Core_PSG_Read_Internal_Value(Core_Info_Reg_AY* info) {
    if (info) PSG.Lecture_Registre_AY(*info);
}

i32 Core_PSG_Read_Voice_Period(u16 channel) { return PSG.Periode_Voie(channel); }
i32 Core_PSG_Read_Voice_Volume(u16 channel) { return PSG.Volume_Voie(channel); }
i32 Core_PSG_Read_Enveloppe_Period(void) { return PSG.Periode_Enveloppe(); }
// Any non-zero answer counts as true, not just 1.
bool Core_PSG_Read_Voice_State(u16 channel) { return PSG.Etat_Voie(channel) != 0; }
bool Core_PSG_Read_Voice_Tone_State(u16 channel) { return PSG.Etat_Tone_Voie(channel) != 0; }
bool Core_PSG_Read_Voice_Noice_State(u16 channel) { return PSG.Etat_Noice_Voie(channel) != 0; }
bool Core_PSG_Volume_Voice_blocked(u16 channel) { return PSG.Volume_Voie_Fixe(channel) != 0; }
