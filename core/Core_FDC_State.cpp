// uPD765: debugger view and debugger register write.
#include <string>

#include "Core_FDC.h"
#include "Core_FDC_Internal.h"

namespace Core {

namespace {

// Indexed directly by read_step, so the order of the names must follow the numbering of the read
// steps; Info_Status_FDC checks the index against 6.
const wchar_t* const NOMS_LECTURE[6] = {L"SEARCH_IAM", L"SEARCH_IDAM", L"SECTOR_ID", L"SEARCH_DATA_AM", L"READ_DATA", L"READ_GAP3"};
// Indexed by format_step in the same way. A step added here also needs the bound of 13 in
// Info_Status_FDC raised.
const wchar_t* const NOMS_FORMAT[13] = {L"WRITE_NO_COMMANDE", L"WRITE_GAP_4A", L"WRITE_SYNC_1", L"WRITE_IAM", L"WRITE_GAP_1",
                                        L"WRITE_SYNC_2",      L"WRITE_IDAM",   L"WRITE_GAP_2",  L"WRITE_SYNC_3", L"WRITE_DAM",
                                        L"WRITE_DATA",        L"WRITE_GAP_3",  L"WRITE_GAP_4B"};
const wchar_t* const TIRETS = L"------------------------------------------ \r\n";

// Bit 6 yields one of two direction lines whatever its value, while the other bits add a line only
// when set. For example, 0x90 gives the request line, the INPUT line and the busy line.
std::wstring Texte_MSR(u8 m) {
    std::wstring t = L">>>> Information Main Status Register <<<< \r\n";
    t += TIRETS;
    if (m & 0x80) t += L"Request for Master (pending)\r\n";
    t += (m & 0x40) ? L"Data OUTPUT (FDC => Z80) \r\n" : L"=> Data INPUT (Z80 => FDC) \r\n";
    if (m & 0x20) t += L"IN Execution Mode \r\n";
    if (m & 0x10) t += L"FDC Busy (no other command accepted) \r\n";
    if (m & 0x08) t += L"FDD 3 BUSY \r\n";
    if (m & 0x04) t += L"FDD 2 BUSY \r\n";
    if (m & 0x02) t += L"FDD 1 BUSY \r\n";
    if (m & 0x01) t += L"FDD 0 BUSY \r\n";
    return t;
}

// Bits 0-1 give the drive and bit 2 the head. 0x45 reads as drive 1, head 1, abnormal termination.
std::wstring Texte_ST0(u8 s) {
    std::wstring t = L">> Status Register 0 - Drive " + std::to_wstring(s & 3) + L" - Head " + std::to_wstring((s >> 2) & 1) + L" <<\r\n";
    t += TIRETS;
    static const wchar_t* const ic[4] = {L"Interrupt Code : Normal Termination \r\n", L"Interrupt Code : Abnormal Termination \r\n",
                                         L"Interrupt Code : Invalid Commande Issue \r\n",
                                         L"Interrupt Code : Abnormal Termination. Ready Change \r\n"};
    // The u8 shifted right by 6 can only be 0 to 3, so it needs no bound check against the four
    // texts.
    t += ic[s >> 6];
    if (s & 0x20) t += L"Seek End complete \r\n";
    if (s & 0x10) t += L"Equiment Check Failure \r\n";
    if (s & 0x08) t += L"Not Ready  \r\n";
    return t;
}

// Bits 6 and 3 have no text and are skipped; a value of 0 yields just the title and the dashes.
std::wstring Texte_ST1(u8 s) {
    std::wstring t = L">>>>>>>>>>>> Status Register 1 <<<<<<<<<<< \r\n";
    t += TIRETS;
    if (s & 0x80) t += L"End of Cylinder \r\n";
    if (s & 0x20) t += L"Data Error (CRC error) \r\n";
    if (s & 0x10) t += L"Overrun Error (new byte after 28 µs) \r\n";
    if (s & 0x04) t += L"No DATA (sector not found) \r\n";
    if (s & 0x02) t += L"Disk Not Writable \r\n";
    if (s & 0x01) t += L"Missing Adress Mark \r\n";
    return t;
}

// Bit 7 has no text here. The remaining seven bits are independent, so several lines can appear
// together.
std::wstring Texte_ST2(u8 s) {
    std::wstring t = L">>>>>>>>>>>> Status Register 2 <<<<<<<<<<< \r\n";
    t += TIRETS;
    if (s & 0x40) t += L"Control Mark \r\n";
    if (s & 0x20) t += L"Data Error in Data Field (CRC error) \r\n";
    if (s & 0x10) t += L"Wrong Cylinder \r\n";
    if (s & 0x08) t += L"Scan EQUAL trouvé \r\n";
    if (s & 0x04) t += L"Scan Not Satisfied \r\n";
    if (s & 0x02) t += L"Bad Cylinder \r\n";
    if (s & 0x01) t += L"Missing Adress Mark in Data Field \r\n";
    return t;
}

// Bits 6 to 3 each print a line whether set or clear; only the fault line is conditional. 0x30
// gives drive 0, head 0, not protected, ready, on track 0, one side.
std::wstring Texte_ST3(u8 s) {
    std::wstring t = L">> Status Register 3 - Drive " + std::to_wstring(s & 3) + L" - Head " + std::to_wstring((s >> 2) & 1) + L" <<\r\n";
    t += TIRETS;
    if (s & 0x80) t += L"Fault Signal active \r\n";
    t += (s & 0x40) ? L"Disk Write Protected \r\n" : L"Disk Write Not Protected \r\n";
    t += (s & 0x20) ? L"Drive Ready \r\n" : L"Drive Not Ready \r\n";
    t += (s & 0x10) ? L"Head on Track 0 \r\n" : L"Head NOT on Track 0 \r\n";
    t += (s & 0x08) ? L"Drive Two Side \r\n" : L"Drive One Side \r\n";
    return t;
}

}  // namespace

// Fills the debugger's view from the live registers without changing the controller. The command
// name and byte counts come from Info_Instruction, and the phase from sequence: 1 command, 2
// execution, 3 result, anything else idle.
void FDC_PD765::Info_Status_FDC(Info_FDC_Interne& v) {
    v.motor = motor_on;
    v.drive = unit;
    // The low five bits hold the uPD765 operation; the upper three are option flags, so 0x46 and
    // 0x06 share entry 6.
    const FDC_INFO_INSTRUCTION& info = Info_Instruction[command_code & 31];
    // The caller may reuse the same block, and the execution and idle cases set no progress, so
    // old text has to go first.
    v.progress.clear();
    v.phase.clear();
    switch (sequence) {
    case 1:
        v.command = command_code;
        v.name = info.name;
        v.phase = L"COMMAND";
        v.progress = std::to_wstring(command_index) + L" / " + std::to_wstring(info.command_bytes);
        break;
    case 2:
        v.command = command_code;
        v.name = info.name;
        v.phase = L"EXECUTION";
        break;
    case 3:
        v.command = command_code;
        v.name = info.name;
        v.phase = L"RESULT";
        v.progress = std::to_wstring(result_index) + L" / " + std::to_wstring(info.result_bytes);
        break;
    default:
        v.command = 0;
        v.name = L"--INACTIF--";
        break;
    }
    // A transfer_mode of 1 selects the format step names, any other value the read ones. An
    // out-of-range step gets the fallback text instead of indexing past the table.
    if (transfer_mode == 1)
        v.step = format_step < 13 ? NOMS_FORMAT[format_step] : L"** UNKOWN INSTRUCTION **";
    else
        v.step = read_step < 6 ? NOMS_LECTURE[read_step] : L"** UNKOWN INSTRUCTION **";
    v.counter = step_counter;
    v.msr = main_status;
    v.st0 = st0;
    v.st1 = st1;
    v.st2 = st2;
    v.st3 = st3;
    v.position = track_position;
    // The mask keeps the index at 0 or 1, so units 2 and 3 show the track lengths of drives 0 and
    // 1.
    v.length = G_CORE_Max_Data_Track_MFM[unit & 1];
    v.text_st0 = Texte_ST0(st0);
    v.text_st1 = Texte_ST1(st1);
    v.text_st2 = Texte_ST2(st2);
    v.text_st3 = Texte_ST3(st3);
    v.text_msr = Texte_MSR(main_status);
}

// Stores the byte straight into the chosen register, with no mask and no command started.
// Selectors 0-3 are ST0-ST3, 4 is the main status, and others are ignored.
void FDC_PD765::Ecrire_Registre(u8 selector, u8 value) {
    switch (selector) {
    case 0: st0 = value; break;
    case 1: st1 = value; break;
    case 2: st2 = value; break;
    case 3: st3 = value; break;
    case 4: main_status = value; break;
    default: break;
    }
}

}  // namespace Core
