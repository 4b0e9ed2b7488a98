// The core's machine record (CORE_PARAM_IN): filled, handed to the core, changed by the
// hotkeys (screen type, sound output), and logged.
#pragma once

#include "Core_Quorvale_DLL.h"

// The core's code of a host keyboard layout name ("uk", "fr"...); 0 for an unknown one.
u16 kbd_layout_to_core_keyboard(const char* name);

void init_Data_Core_Params(CORE_PARAM_IN* p, bool debug, u8 crtc, u8 model, u16 host_layout);
// Core_Initialize_Emulator with a copy of the machine record. A Plus model's copy carries the
// classic type kept (the core runs 3 and keeps the other for a classic snapshot).
void core_initialize_machine(const CORE_PARAM_IN& record, CORE_PARAM_OUT* out, int classic);
const char* cycle_screen_type(CORE_PARAM_IN* p);
const char* toggle_sound_output(CORE_PARAM_IN* p);
void restore_joystick_state(const CORE_PARAM_IN* p);
void Log_Core_Params(const CORE_PARAM_IN* p);

// Runs the core to the end of the instruction in progress (frames end between two edges of an
// instruction), so that the registers a view reads between frames are those of an instruction
// boundary. The instruction it ended is kept for the next frame's marker check.
void core_to_instruction_end();
// The report of the instruction core_to_instruction_end ended since the last call: true, with
// the core's opcode report in *opcode (0 but for an undefined ED opcode); false when none.
bool core_take_instruction_ended(u16* opcode);
// The core's own pause, which a script asks for as well as the program's: the program's pause
// is the machine's one pause state, so the core's is owed a lift from the moment it is asked
// for (core_pause_asked) until a frame the program runs has lifted it (core_pause_lifted), the
// request too when the core takes it only during that frame. A hard reset lifts both.
void core_pause_asked();
bool core_pause_owed();
void core_pause_lifted();

// Another machine state took the core's place (a snapshot loaded, a state restored, a cartridge
// put in, a reset, a new machine): the instruction end reached before belongs to the old one.
// Every such load, restore and reset of the program calls it.
void core_forget_instruction_end();
