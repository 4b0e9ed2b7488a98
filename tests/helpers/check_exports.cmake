# Fails when libquorvale_core exports a defined symbol that is not Core_*.
execute_process(COMMAND nm -D --defined-only ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(count 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.+)$")
    set(sym "${CMAKE_MATCH_1}")
    if(NOT sym MATCHES "^Core_")
      message(FATAL_ERROR "unexpected export: ${sym}")
    endif()
    math(EXPR count "${count} + 1")
  endif()
endforeach()
foreach(required Core_Initialize_Emulator Core_Execute_Emulation Core_Load_ROM Core_Read_Console_Message)
  if(NOT out MATCHES "${required}")
    message(FATAL_ERROR "missing export: ${required}")
  endif()
endforeach()
# The debugger's interface: chip inspection, counters, test mode, debug step, instruction lister.
set(debugger_exports
    Core_z80_Read_Internal_Value Core_z80_Read_Register Core_z80_Write_Register Core_z80_Read_Address_Bus
    Core_z80_Read_Data_Bus Core_z80_Read_Data_Value Core_z80_Initialize
    Core_GA_Read_Register Core_GA_Write_Internal_Value Core_GA_Read_Internal_Value
    Core_GA_Get_Current_Memory_Address Core_GA_Memory_Address_In_ROM Core_GA_Page_RAM Core_GA_Active_UPPER_ROM
    Core_GA_Get_Current_Memory_Address_ROM Core_GA_Get_Current_Memory_Address_RAM
    Core_ASIC_Read_IO_Page Core_ASIC_Write_IO_Page
    Core_CRTC_Read_Register Core_CRTC_Write_Register Core_CRTC_Read_Internal_Value Core_CTM_Get_Video_Position
    Core_PPI_Read_Internal_Value Core_PPI_Write_Register
    Core_PSG_Initialize Core_PSG_Execute_Direct Core_PSG_Read_Register Core_PSG_Write_Register
    Core_PSG_Write_Register_Selection Core_PSG_Read_Internal_Value Core_PSG_Read_Voice_Period
    Core_PSG_Read_Voice_Volume Core_PSG_Read_Enveloppe_Period Core_PSG_Read_Voice_State
    Core_PSG_Read_Voice_Tone_State Core_PSG_Read_Voice_Noice_State Core_PSG_Volume_Voice_blocked
    Core_FDC_Read_Internal_Value Core_FDC_Write_Register
    Core_Get_Counter_1Mhz Core_Get_Counter_CPU Core_Get_Counter_Period_Interruption Core_Get_Counter_Period_VBL
    Core_Get_Counter_Period_HBL Core_Get_Counter_line_Per_Frame Core_Get_Counter_Frame_Per_Second
    Core_z80_Interrupt_State Core_z80_Instruction_Debug Core_z80_Instruction_Debug_Tstate
    Core_Execute_Emulation_Debug Core_z80_Display_Instruction Core_z80_Info_Opcode)
# Snapshots and the machine-state blob.
foreach(required Core_File_Check_SNA Core_File_Load_SNA Core_File_Write_SNA Core_Get_Internal_Data Core_Set_Internal_Data)
  if(NOT out MATCHES "${required}")
    message(FATAL_ERROR "missing export: ${required}")
  endif()
endforeach()
# Cartridges.
foreach(required Core_File_Check_CPR Core_File_Load_CPR_Cartridge Core_File_Get_Cartridge_Info Core_File_Unload_Cartridge)
  if(NOT out MATCHES " ${required}\n")
    message(FATAL_ERROR "missing export: ${required}")
  endif()
endforeach()
# The cassette deck's interface.
set(tape_exports
    Core_Tape_Load_WAV_File Core_Tape_Load_CDT_File Core_Tape_Create_Blank Core_Tape_Eject Core_Tape_Info
    Core_Tape_Info_Counter Core_Tape_State Core_Tape_Write_Changes Core_Tape_Init_PLAY Core_Tape_PLAY_ON Core_Tape_REC_ON Core_Tape_STOP
    Core_Tape_FF_ON Core_Tape_RW_ON)
foreach(required IN LISTS debugger_exports tape_exports)
  if(NOT out MATCHES " ${required}\n")
    message(FATAL_ERROR "missing export: ${required}")
  endif()
endforeach()
message(STATUS "${count} Core_* exports")
