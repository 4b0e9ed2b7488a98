// uPD765: debugger view and debugger register write.
#include <cstdint>
#include <cstring>
#include <string>

#include "disc/Core_FDC.h"
#include "disc/Core_FDC_Internal.h"

namespace Core {

namespace {

// Info_Status_FDC indexes this table with read_step, so the order of the names must follow the
// values of the reader's step constants. A step added to the reader needs its name here and a
// larger bound in the test there.
const wchar_t* const NOMS_LECTURE[6] = {L"SEARCH_IAM", L"SEARCH_IDAM", L"SECTOR_ID", L"SEARCH_DATA_AM", L"READ_DATA", L"READ_GAP3"};
// Indexed by format_step. Formater_Octet moves on with format_step++, so this is also the order in
// which one sector is laid down. After WRITE_GAP_3 it goes back to WRITE_SYNC_2 while sectors
// remain, else on to WRITE_GAP_4B.
const wchar_t* const NOMS_FORMAT[13] = {L"WRITE_NO_COMMANDE", L"WRITE_GAP_4A", L"WRITE_SYNC_1", L"WRITE_IAM", L"WRITE_GAP_1",
                                        L"WRITE_SYNC_2",      L"WRITE_IDAM",   L"WRITE_GAP_2",  L"WRITE_SYNC_3", L"WRITE_DAM",
                                        L"WRITE_DATA",        L"WRITE_GAP_3",  L"WRITE_GAP_4B"};
const wchar_t* const TIRETS = L"------------------------------------------ \r\n";

// Bits that are clear add no line, except the direction bit 0x40, which gives one text or the
// other. For example 0x90 prints the master request, the INPUT direction and FDC Busy.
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

// The two low bits give the drive and bit 2 the head, and both go in the title. With 0x48 the
// title says drive 0, head 0, then come Abnormal Termination (0x48 >> 6 = 1) and Not Ready (0x08).
std::wstring Texte_ST0(u8 s) {
    std::wstring t = L">> Status Register 0 - Drive " + std::to_wstring(s & 3) + L" - Head " + std::to_wstring((s >> 2) & 1) + L" <<\r\n";
    t += TIRETS;
    static const wchar_t* const ic[4] = {L"Interrupt Code : Normal Termination \r\n", L"Interrupt Code : Abnormal Termination \r\n",
                                         L"Interrupt Code : Invalid Commande Issue \r\n",
                                         L"Interrupt Code : Abnormal Termination. Ready Change \r\n"};
    // Shifting a u8 right by 6 leaves 0 to 3, so the index stays inside the four texts whatever
    // the debugger wrote to ST0.
    t += ic[s >> 6];
    if (s & 0x20) t += L"Seek End complete \r\n";
    if (s & 0x10) t += L"Equiment Check Failure \r\n";
    if (s & 0x08) t += L"Not Ready  \r\n";
    return t;
}

// Bits 0x40 and 0x08 have no text here, although the saved record keeps their flags as st1_b6 and
// st1_b3. A value with just those bits set prints the title and the dashes alone.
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

// Bit 0x80 has no text. The CRC line here concerns the data field, and Lire_Octet sets st2_dd
// together with st1_de when a data CRC fails, so the two registers are best read together.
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

// ST3 describes the drive's present lines rather than a command's outcome, so four of its bits
// print a text for both values. For example 0x30 reads as drive 0, head 0, not protected, ready,
// on track 0, one side; the fault line appears just when 0x80 is set.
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

// The drive names are saved as 1,000 16-bit characters each.
void Sauver_Noms_Disques(FDC_INTERNAL_DATA& r) {
    // Storing 16-bit units keeps the record the same size where wchar_t is 2 bytes (Windows) and
    // where it is 4 (Linux).
    for (unsigned d = 0; d < 2; d++)
        for (unsigned i = 0; i < 1000; i++) r.dsk_name[d][i] = (u16)G_CORE_DSK_Name[d][i];
}

void Charger_Noms_Disques(const FDC_INTERNAL_DATA& r) {
    for (unsigned d = 0; d < 2; d++) {
        // The whole array is copied, including what follows the terminator. The last element is
        // then forced to zero, so a record without a terminator still gives a name of at most 999
        // characters.
        for (unsigned i = 0; i < 1000; i++) G_CORE_DSK_Name[d][i] = (wchar_t)r.dsk_name[d][i];
        G_CORE_DSK_Name[d][999] = 0;  // always terminated
    }
}

// A byte of the in-memory disc as the record keeps it: its position there plus 1, 0 for none
// (never a host address, so that two records of one machine are the same bytes).
u64 Position_Disque(const u8* address) {
    // The comparison is made on integers because C++ gives no dependable order between pointers
    // into different objects, and the address may lie outside the disc array.
    const uintptr_t a = (uintptr_t)address, disque = (uintptr_t)&G_CORE_FDC_DISK[0][0][0][0];
    // The test a < disque must come before the subtraction, which is unsigned and would wrap to a
    // huge value for a lower address. Null and outside addresses both give 0, which loads back as
    // nullptr.
    if (address == nullptr || a < disque || a - disque >= sizeof G_CORE_FDC_DISK) return 0;
    // The first disc byte is stored as 1 and the last as sizeof G_CORE_FDC_DISK, which is why the
    // loader accepts that size as a valid position.
    return (u64)(a - disque) + 1;
}

}  // namespace

// Takes a snapshot for the debugger and changes nothing in the controller. The texts are decoded
// from the assembled register bytes, not from the separate flags such as st0_ic, so a flag that
// has not yet reached its register does not show.
void FDC_PD765::Info_Status_FDC(Info_FDC_Interne& v) {
    v.motor = motor_on;
    v.drive = unit;
    // The mask keeps the index within 0 to 31 even when a loaded record, whose command_code is
    // copied unchecked, holds a larger value.
    const FDC_INFO_INSTRUCTION& info = Info_Instruction[command_code & 31];
    // Progress and phase are cleared first because not every case sets them: execution has no byte
    // count, and the idle case has neither.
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
    // Same test as in Octet_Piste: 1 means the formatter is running, anything else the reader. The
    // bounds are checked before the tables are indexed, since a loaded record can put an
    // unexpected value in either step.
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
    v.length = G_CORE_Max_Data_Track_MFM[unit & 1];
    v.text_st0 = Texte_ST0(st0);
    v.text_st1 = Texte_ST1(st1);
    v.text_st2 = Texte_ST2(st2);
    v.text_st3 = Texte_ST3(st3);
    v.text_msr = Texte_MSR(main_status);
}

// Selectors 0 to 3 are ST0 to ST3 and 4 is the main status. The assembled byte is replaced and the
// separate flags keep their values, so a register rebuilt from its flags would lose what was
// written here.
void FDC_PD765::Ecrire_Registre(u8 selector, u8 value) {
    switch (selector) {
    case 0: st0 = value; break;
    case 1: st1 = value; break;
    case 2: st2 = value; break;
    case 3: st3 = value; break;
    case 4: main_status = value; break;
    default: break;
    }
    // Runs for an unknown selector too, which otherwise changes nothing. Charge_Internal_Value
    // resets rapide in the same way after it replaces the state.
    rapide = FDC_RAPIDE_LENT;
}

// ---- saved state ----

void FDC_PD765::Sauve_Internal_Value(FDC_INTERNAL_DATA& r) {
    // Clearing the whole record also zeroes its padding and any field not assigned below, so equal
    // states give equal bytes. This requires FDC_INTERNAL_DATA to stay a plain structure, without
    // members such as std::string.
    std::memset(&r, 0, sizeof r);
    r.chip_unselected = chip_unselected;
    r.index_pulse = index_pulse;
    r.interrupt_pending = interrupt_pending;
    r.head_select = head_select;
    r.unit_select_1 = unit_select_1;
    r.unit_select_0 = unit_select_0;
    r.main_status = main_status;
    r.st0 = st0;
    r.st1 = st1;
    r.st2 = st2;
    r.st3 = st3;
    r.data_out = data_out;
    r.data_in = data_in;
    r.dma_mode = dma_mode;
    r.st0_ic = st0_ic & 0xFF;
    // The order inside these four lists is the record's format. Charge_Internal_Value lists the
    // same flags as pointers in the same order, so a change in one must be made in the other, and
    // it alters the meaning of existing records.
    const u32 f0[6] = {st0_se, st0_ec, st0_nr, st0_hd, st0_us1, st0_us0};
    const u32 f1[8] = {st1_en, st1_b6, st1_de, st1_or, st1_b3, st1_nd, st1_nw, st1_ma};
    const u32 f2[8] = {st2_b7, st2_cm, st2_dd, st2_wc, st2_sh, st2_sn, st2_bc, st2_md};
    const u32 f3[8] = {st3_ft, st3_wp, st3_ry, st3_t0, st3_ts, st3_hd, st3_us1, st3_us0};
    // ST0 has six flags here against eight for the others because its two-bit interrupt code is
    // kept apart, in st0_ic.
    for (int i = 0; i < 6; i++) r.st0_flags[i] = f0[i];
    for (int i = 0; i < 8; i++) {
        r.st1_flags[i] = f1[i];
        r.st2_flags[i] = f2[i];
        r.st3_flags[i] = f3[i];
    }
    r.command_code = command_code;
    // The position in this list is the parameter's place in r.cmd, and the loader reads it back by
    // the same positions.
    const u8 c[12] = {cmd_mt, cmd_mf, cmd_sk, cmd_sc, cmd_r, cmd_c, cmd_d, cmd_h, cmd_n, cmd_eot, cmd_gpl, cmd_dtl};
    std::memcpy(r.cmd, c, 12);
    r.spec[0] = spec_srt;
    r.spec[1] = spec_hut;
    r.spec[2] = spec_hlt;
    r.spec[3] = spec_nd;
    r.seek_ncn = seek_ncn;
    r.transfer_length = transfer_length;
    r.motor_on = motor_on;
    r.unit = unit;
    r.crc = crc;
    r.motor_spin = motor_spin;
    r.dump_count = dump_count;
    r.id_countdown = id_countdown;
    r.access_served = access_served;
    r.command_index = command_index;
    r.result_index = result_index;
    r.sequence = sequence;
    r.result_done = result_done;
    r.data_out_pending = data_out_pending;
    r.data_in_received = data_in_received;
    r.motor_port_selected = motor_port_selected;
    r.recalibrate_active = recalibrate_active;
    r.recalibrate_flag = recalibrate_flag;
    r.seek_active = seek_active;
    // The member loop_counter is itself the index, so saving leaves it at 4. The chip's arrays
    // cover four drives, while the disc globals further down cover two.
    for (loop_counter = 0; loop_counter < 4; loop_counter++) {
        const unsigned d = loop_counter;
        r.step_countdown[d] = step_countdown[d];
        r.recalibrate_busy[d] = recalibrate_busy[d];
        r.seek_busy[d] = seek_busy[d];
        r.seek_target[d] = seek_target[d];
        r.present_cylinder[d] = present_cylinder[d];
        r.stepping[d] = stepping[d];
        r.drive_ready[d] = drive_ready[d];
        r.side[d] = side[d];
        r.ready_before[d] = ready_before[d];
        // Two bytes share one 16-bit field: the ST0 value in the low half, the unit bits above it.
        // For example 0x20 with unit bits 1 is stored as 0x0120, which the loader splits back into
        // 0x20 and 1.
        if (d < 2) r.seek_end[d] = (u16)(seek_end_st0[d] | seek_unit_bits[d] << 8);
    }
    r.loop_counter = loop_counter;
    r.reader_restart = reader_restart;
    r.format_state = format_state;
    r.diag_started = diag_started;
    r.transfer_mode = transfer_mode;
    r.read_valid = read_result.valid;
    r.read_situation = read_result.situation;
    r.read_step_report = read_result.step;
    r.read_counter = read_result.counter;
    r.read_byte = read_result.byte;
    // The pointer is turned into a position because the disc array may sit at another address in
    // the next run.
    r.read_address = Position_Disque(read_result.address);
    r.write_valid = write_result.valid;
    r.write_situation = write_result.situation;
    r.write_step_report = write_result.step;
    r.write_counter = write_result.counter;
    r.write_progress = write_result.progress;
    r.read_step = read_step;
    r.format_step = format_step;
    r.track_position = track_position;
    r.byte_clock = byte_clock;
    r.index_count = index_count;
    r.id_c = id_c;
    r.id_h = id_h;
    r.id_r = id_r;
    r.id_n = id_n;
    r.sector_matched = sector_matched;
    r.id_pending = id_pending;
    r.keep_reading = keep_reading;
    r.iam_found = iam_found;
    r.idam_found = idam_found;
    r.deleted_mark = deleted_mark;
    r.skip_sector = skip_sector;
    r.zero_seen = zero_seen;
    r.mark_run = mark_run;
    r.step_counter = step_counter;
    r.track_byte = track_byte;
    r.crc_read = crc_read;
    r.weak_flag = weak_flag;
    r.weak_start = weak_start;
    r.weak_length = weak_length;
    r.sector_length = sector_length;
    r.format_sector = format_sector;
    r.scan_equal = scan_equal;
    r.scan_condition = scan_condition;
    // These are globals, not members of the chip. The track bytes of G_CORE_FDC_DISK are not
    // copied here, so the saved read position refers to whatever disc is in memory at loading
    // time.
    for (unsigned d = 0; d < 2; d++) {
        r.total_side[d] = G_CORE_FDC_Total_Side[d];
        r.read_side_b[d] = G_CORE_FDC_Read_Side_B[d];
        r.write_protected[d] = G_CORE_FDC_Write_Protected[d];
        r.write_ops[d] = G_CORE_FDC_Write_Ops[d];
        r.total_track[d] = G_CORE_FDC_Total_Track[d];
        r.length_buffer[d] = G_CORE_FDC_Length_Buffer_file_DISK[d];
        r.etat_icone[d] = G_CORE_FDC_ETAT_ICONE[d];
        r.backup[d] = G_CORE_FDC_Backup[d];
        r.max_track_mfm[d] = G_CORE_Max_Data_Track_MFM[d];
        r.max_track_fm[d] = G_CORE_Max_Data_Track_FM[d];
    }
    Sauver_Noms_Disques(r);
    r.mfm = mfm;
    r.creep_seek = creep_seek;
}

// Mirror of Sauve_Internal_Value: a field added to one needs its line in the other. The order
// matters at the end, where the read address may be rebuilt from unit, side, present cylinder and
// track position, so those must be restored first.
void FDC_PD765::Charge_Internal_Value(FDC_INTERNAL_DATA r) {
    chip_unselected = r.chip_unselected;
    index_pulse = r.index_pulse;
    interrupt_pending = r.interrupt_pending;
    head_select = r.head_select;
    unit_select_1 = r.unit_select_1;
    unit_select_0 = r.unit_select_0;
    main_status = r.main_status;
    st0 = r.st0;
    st1 = r.st1;
    st2 = r.st2;
    st3 = r.st3;
    data_out = r.data_out;
    data_in = r.data_in;
    dma_mode = r.dma_mode;
    st0_ic = r.st0_ic & 0xFF;
    // Pointers to the live flags, in the order in which the save routine lists their values.
    u32* f0[6] = {&st0_se, &st0_ec, &st0_nr, &st0_hd, &st0_us1, &st0_us0};
    u32* f1[8] = {&st1_en, &st1_b6, &st1_de, &st1_or, &st1_b3, &st1_nd, &st1_nw, &st1_ma};
    u32* f2[8] = {&st2_b7, &st2_cm, &st2_dd, &st2_wc, &st2_sh, &st2_sn, &st2_bc, &st2_md};
    u32* f3[8] = {&st3_ft, &st3_wp, &st3_ry, &st3_t0, &st3_ts, &st3_hd, &st3_us1, &st3_us0};
    for (int i = 0; i < 6; i++) *f0[i] = r.st0_flags[i];
    for (int i = 0; i < 8; i++) {
        *f1[i] = r.st1_flags[i];
        *f2[i] = r.st2_flags[i];
        *f3[i] = r.st3_flags[i];
    }
    command_code = r.command_code;
    u8* c[12] = {&cmd_mt, &cmd_mf, &cmd_sk, &cmd_sc, &cmd_r, &cmd_c, &cmd_d, &cmd_h, &cmd_n, &cmd_eot, &cmd_gpl, &cmd_dtl};
    for (int i = 0; i < 12; i++) *c[i] = r.cmd[i];
    spec_srt = r.spec[0];
    spec_hut = r.spec[1];
    spec_hlt = r.spec[2];
    spec_nd = r.spec[3];
    seek_ncn = r.seek_ncn;
    transfer_length = r.transfer_length;
    motor_on = r.motor_on;
    unit = r.unit & 1;  // the drive the CPC can select (US0), as a command sets it
    crc = r.crc;
    motor_spin = r.motor_spin;
    dump_count = r.dump_count;
    id_countdown = r.id_countdown;
    access_served = r.access_served;
    command_index = r.command_index;
    result_index = r.result_index;
    sequence = r.sequence;
    result_done = r.result_done;
    data_out_pending = r.data_out_pending;
    data_in_received = r.data_in_received;
    motor_port_selected = r.motor_port_selected;
    recalibrate_active = r.recalibrate_active;
    recalibrate_flag = r.recalibrate_flag;
    seek_active = r.seek_active;
    // Leaves loop_counter at 4, the same value that saving leaves and records, so the record's
    // copy need not be read back.
    for (loop_counter = 0; loop_counter < 4; loop_counter++) {
        const unsigned d = loop_counter;
        step_countdown[d] = r.step_countdown[d];
        recalibrate_busy[d] = r.recalibrate_busy[d];
        seek_busy[d] = r.seek_busy[d];
        seek_target[d] = r.seek_target[d];
        present_cylinder[d] = r.present_cylinder[d];
        stepping[d] = r.stepping[d];
        drive_ready[d] = r.drive_ready[d];
        side[d] = r.side[d];
        ready_before[d] = r.ready_before[d];
        if (d < 2) {
            seek_end_st0[d] = (u8)r.seek_end[d];
            // The mask keeps bits 8 to 10 of the packed field, so higher bits of a record are
            // dropped.
            seek_unit_bits[d] = (u8)((r.seek_end[d] >> 8) & 7);
        }
    }
    reader_restart = r.reader_restart;
    format_state = r.format_state;
    diag_started = r.diag_started;
    transfer_mode = r.transfer_mode;
    // The address member is left for the end of the method, where it is worked out from the stored
    // position.
    read_result.valid = r.read_valid;
    read_result.situation = r.read_situation;
    read_result.step = r.read_step_report;
    read_result.counter = r.read_counter;
    read_result.byte = r.read_byte;
    write_result.valid = r.write_valid;
    write_result.situation = r.write_situation;
    write_result.step = r.write_step_report;
    write_result.counter = r.write_counter;
    write_result.progress = r.write_progress;
    read_step = r.read_step;
    format_step = r.format_step;
    track_position = r.track_position;
    byte_clock = r.byte_clock;
    index_count = r.index_count;
    id_c = r.id_c;
    id_h = r.id_h;
    id_r = r.id_r;
    id_n = r.id_n;
    sector_matched = r.sector_matched;
    id_pending = r.id_pending;
    keep_reading = r.keep_reading;
    iam_found = r.iam_found;
    idam_found = r.idam_found;
    deleted_mark = r.deleted_mark;
    skip_sector = r.skip_sector;
    zero_seen = r.zero_seen;
    mark_run = r.mark_run;
    step_counter = r.step_counter;
    track_byte = r.track_byte;
    crc_read = r.crc_read;
    weak_flag = r.weak_flag;
    weak_start = r.weak_start;
    weak_length = r.weak_length;
    sector_length = r.sector_length;
    format_sector = r.format_sector;
    scan_equal = r.scan_equal;
    scan_condition = r.scan_condition;
    for (unsigned d = 0; d < 2; d++) {
        G_CORE_FDC_Total_Side[d] = r.total_side[d];
        G_CORE_FDC_Read_Side_B[d] = r.read_side_b[d];
        G_CORE_FDC_Write_Protected[d] = r.write_protected[d];
        G_CORE_FDC_Write_Ops[d] = r.write_ops[d];
        G_CORE_FDC_Total_Track[d] = r.total_track[d];
        G_CORE_FDC_Length_Buffer_file_DISK[d] = r.length_buffer[d];
        G_CORE_FDC_ETAT_ICONE[d] = r.etat_icone[d];
        G_CORE_FDC_Backup[d] = r.backup[d];
        G_CORE_Max_Data_Track_MFM[d] = r.max_track_mfm[d];
        G_CORE_Max_Data_Track_FM[d] = r.max_track_fm[d];
    }
    Charger_Noms_Disques(r);
    mfm = r.mfm;
    creep_seek = r.creep_seek;
    // The record has no field for rapide, so it gets a fixed value instead of keeping the one from
    // before the load.
    rapide = FDC_RAPIDE_LENT;
    // The byte's place in the in-memory disc; a record of an older run that kept a host address
    // instead gets it afresh from the head.
    if (r.read_address == 0) {
        read_result.address = nullptr;
    } else if (r.read_address <= sizeof G_CORE_FDC_DISK) {
        // Undoes the plus 1 of Position_Disque: a stored 1 points at the first byte, and a stored
        // value equal to the array's size points at the last.
        read_result.address = &G_CORE_FDC_DISK[0][0][0][0] + (r.read_address - 1);
    } else {
        const u32 d = unit & 1;
        const u16 len = Longueur_MFM(d);
        // Same sum as the reader's own address in Lire_Octet: the start of the track for this
        // drive, side and cylinder, plus the head position. A position at or past the track length
        // falls back to the first byte, keeping the pointer within the track.
        read_result.address = Piste(d, side[d], Cylindre(d)) + (track_position < len ? track_position : 0);
    }
}

}  // namespace Core
