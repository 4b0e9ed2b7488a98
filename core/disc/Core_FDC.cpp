// uPD765: reset, port protocol, command phase, result phase, status registers, steppers.
#include "disc/Core_FDC.h"

#include <cstring>

#include "disc/Core_FDC_Internal.h"
#include "machine/Core_Fonction.h"
#include "video/Core_GateArray.h"
#include "z80/Core_z80.h"

namespace Core {

// Indexed by the low five bits of the first command byte. Each row gives a name, the number of
// command bytes including the opcode, and the number of result bytes: Read Data is 9 and 7, Seek 3
// and 0. Phase_Resultat takes the name for its trace; the lengths that drive the phases are coded
// in Phase_Commande and Phase_Resultat, so a change here must be matched there.
const FDC_INFO_INSTRUCTION Info_Instruction[32] = {
    {L"ILLEGAL INSTRUCTION", 0, 0},    {L"ILLEGAL INSTRUCTION", 0, 0},  {L"Read Diagnostic", 9, 7},
    {L"Specify", 3, 0},                {L"Sens Drive Status", 2, 1},    {L"Write Data", 9, 7},
    {L"Read Data", 9, 7},              {L"Recalibrate", 2, 0},          {L"Sens Interrupt Status", 1, 2},
    {L"Write Deleted Data", 9, 7},     {L"Read ID", 2, 7},              {L"ILLEGAL INSTRUCTION", 0, 0},
    {L"Read Deleted Data", 9, 7},      {L"Write ID", 6, 7},             {L"ILLEGAL INSTRUCTION", 0, 0},
    {L"Seek", 3, 0},                   {L"Version", 1, 1},              {L"Scan Equal", 9, 7},
    {L"ILLEGAL INSTRUCTION", 0, 0},    {L"ILLEGAL INSTRUCTION", 0, 0},  {L"ILLEGAL INSTRUCTION", 0, 0},
    {L"ILLEGAL INSTRUCTION", 0, 0},    {L"ILLEGAL INSTRUCTION", 0, 0},  {L"ILLEGAL INSTRUCTION", 0, 0},
    {L"ILLEGAL INSTRUCTION", 0, 0},    {L"Scan Low or Equal", 9, 7},    {L"ILLEGAL INSTRUCTION", 0, 0},
    {L"ILLEGAL INSTRUCTION", 0, 0},    {L"ILLEGAL INSTRUCTION", 0, 0},  {L"Scan High ot Equal", 9, 7},
    {L"ILLEGAL INSTRUCTION", 0, 0},    {L"ILLEGAL INSTRUCTION", 0, 0},
};

// Data bytes for size code N, which is 128 << N: N = 2 gives 512. Phase_Commande clamps a larger N
// to 8 so that the index stays inside the table.
const u16 iSECTOR_LENGTH[9] = {128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768};

// Step time for each SRT nibble, 32 - 2 * SRT: a larger SRT steps faster. Temps_Pas scales it to
// ticks.
const u8 FDC_STEEPING_RATE[16] = {32, 30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2};

// ---- trace helpers ----

std::wstring Fdc_Hex2(u32 v) {
    static const wchar_t h[] = L"0123456789ABCDEF";
    std::wstring s(2, L'0');
    // Only the low eight bits of v are shown, high nibble first: 0x1AF gives "AF".
    s[0] = h[(v >> 4) & 15];
    s[1] = h[v & 15];
    return s;
}

std::wstring Fdc_Hex4(u32 v) { return Fdc_Hex2((v >> 8) & 0xFF) + Fdc_Hex2(v & 0xFF); }

// The text is built by the caller before this test, so a call costs its string work even with the
// console off.
void Fdc_Console(const std::wstring& text, u8 type) {
    if (G_CORE_MODE_CONSOLE == 1) Fct.Ecrire_Console(text, type);
}

// ---- object and reset ----

FDC_PD765::FDC_PD765() {
    // The chip keeps pointers to the live pins, so each tick reads the current levels without any
    // copy being passed in. IORQ, RD and WR are active low.
    a0_line = &z80.Bus_A[0];
    address_lines = z80.Bus_A;
    data_bus_line = &z80.Bus_D;
    iorq_line = &z80.IORQ;
    rd_line = &z80.RD;
    wr_line = &z80.WR;
    clock_line = &GA.CLK_Z80;
    Initialiser();
}

// Gives every register, latch and countdown its start value but leaves the bus pointers alone, so
// it depends on nothing except the constructor having set those.
void FDC_PD765::Initialiser() {
    bus_read_idle = bus_write_idle = 1;
    chip_unselected = 1;
    index_pulse = interrupt_pending = 0;
    head_select = unit_select_1 = unit_select_0 = 0;
    // RQM alone: ready, direction CPU to controller, no command in progress.
    main_status = 0x80;
    st0 = st1 = st2 = st3 = 0;
    data_out = data_in = 0;
    dma_mode = 0;
    st0_ic = st0_se = st0_ec = st0_nr = st0_hd = st0_us1 = st0_us0 = 0;
    st1_en = st1_b6 = st1_de = st1_or = st1_b3 = st1_nd = st1_nw = st1_ma = 0;
    st2_b7 = st2_cm = st2_dd = st2_wc = st2_sh = st2_sn = st2_bc = st2_md = 0;
    st3_ft = st3_wp = st3_ry = st3_t0 = st3_ts = st3_hd = st3_us1 = st3_us0 = 0;
    command_code = 0;
    cmd_mt = cmd_sk = cmd_sc = cmd_r = cmd_c = cmd_d = cmd_h = cmd_n = cmd_eot = cmd_gpl = cmd_dtl = 0;
    // Double density is the start value here and in mfm below; both must agree with the 127-tick
    // byte limit set at the end.
    cmd_mf = 1;
    spec_srt = spec_hut = spec_hlt = spec_nd = 0;
    seek_ncn = 0;
    transfer_length = 0;
    motor_on = 0;
    unit = 0;
    crc = 0xFFFF;
    motor_spin = 0;
    dump_count = id_countdown = start_delay = 0;
    access_served = 0;
    command_index = result_index = sequence = 0;
    result_done = 0;
    data_out_pending = data_in_received = 0;
    motor_port_selected = 0;
    recalibrate_active = seek_active = 0;
    recalibrate_flag = 0;
    // The per-unit arrays have four entries because a command can name units 0 to 3, but two
    // drives exist, hence the narrower group under d < 2.
    for (loop_counter = 0; loop_counter < 4; loop_counter++) {
        unsigned d = loop_counter;
        present_cylinder[d] = seek_target[d] = 0;
        seek_busy[d] = recalibrate_busy[d] = 0;
        recalibrate_steps[d] = 0;
        step_countdown[d] = 0;
        stepping[d] = drive_ready[d] = side[d] = ready_before[d] = 0;
        if (d < 2) {
            // Drive icon states as used in this code: 1 motor off, 2 motor on and idle, 3 reading
            // or scanning, 4 writing or formatting.
            G_CORE_FDC_ETAT_ICONE[d] = 1;
            seek_unit_bits[d] = seek_end_st0[d] = 0;
        }
    }
    loop_counter = 2;
    reader_restart = 0;
    format_state = 0;
    diag_started = 0;
    transfer_mode = 0;
    std::memset(&read_result, 0, sizeof read_result);
    std::memset(&write_result, 0, sizeof write_result);
    read_step = format_step = 0;
    track_position = 3205;
    byte_clock = 0;
    index_count = 0;
    id_c = id_h = id_r = id_n = 0;
    sector_matched = id_pending = keep_reading = 0;
    iam_found = idam_found = deleted_mark = skip_sector = 0;
    zero_seen = mark_run = 0;
    step_counter = 0;
    track_byte = 0;
    crc_read = weak_flag = weak_start = weak_length = 0;
    format_sector = 0;
    scan_equal = scan_condition = 0;
    mfm = 1;
    data_length = 0;
    overrun = 0;
    sector_length = 0;
    creep_seek = 0;
    command_ended = 0;
    first_data_byte = 0;
    // The first call must run the full tick; Choisir_Rapide then decides whether a quiet state
    // applies.
    rapide = FDC_RAPIDE_LENT;
    limite_octet = 127;
    G_CORE_FDC_TRACK_FORMAT_GAP3_Length = 0;
    G_CORE_FDC_TRACK_FORMAT_Filler_Byte = 0;
}

// ---- per-tick entry ----

__attribute__((noinline)) void FDC_PD765::Executer_Complet(int sample_bus) {
    // Cycle_Sans_Service stands last in the condition because it changes state when it succeeds.
    // When it returns false it has changed nothing, so the full tick below can process the same
    // sample from the start.
    if (sample_bus && rapide != FDC_RAPIDE_LENT && G_CORE_ACTIVE_DRIVE != 0 && Cycle_Sans_Service()) return;
    rapide = FDC_RAPIDE_LENT;
    Tick_Reference(sample_bus);
    Choisir_Rapide();
}

// A sample in a quiet state during an I/O cycle that the controller does not serve: addressed
// elsewhere, or already served (a CPU polling the status register). The sample only takes the
// bus words and decodes the address; the spindle and the byte clock go on as in the quiet
// state. Returns false, having changed nothing, when the full tick must run.
bool FDC_PD765::Cycle_Sans_Service() {
    // With active-low lines the OR is 0 only when both are low, so lecture is 0 during an I/O read
    // and ecriture is 0 during an I/O write.
    const u32 lecture = (u32)(*iorq_line | *rd_line);
    const u32 ecriture = (u32)(*iorq_line | *wr_line);
    // Both are 1: no I/O cycle is in progress. The full tick has to see this, since it is what
    // clears access_served.
    if ((lecture & ecriture) != 0) return false;
    // A10 and A7 both low means that the address picks the motor latch or the controller, whatever
    // A8 is. Such an access, if not yet served, belongs to Servir_Acces.
    if (access_served == 0 && address_lines[10] == 0 && address_lines[7] == 0) return false;
    const u32 r = rapide;
    // The spindle count is about to leave the range of its state: full speed is reached, or the
    // disc stops. The test comes before any write to keep the promise that false means nothing
    // changed.
    if ((r == FDC_RAPIDE_MONTEE && motor_spin >= FDC_SPIN_MONTEE_MAX) || (r == FDC_RAPIDE_DESCENTE && motor_spin <= 1))
        return false;
    // From here on the sample is accepted, and the same bus words are stored as the full tick
    // would store.
    bus_read_idle = lecture;
    bus_write_idle = ecriture;
    Decoder_Adresse();
    if (r == FDC_RAPIDE_REPOS || r == FDC_RAPIDE_REPOS_ES) {
        // Plain REPOS is granted by Choisir_Rapide only with both bus words idle and no served
        // access. This variant marks rest with the words of an I/O cycle stored.
        rapide = FDC_RAPIDE_REPOS_ES;  // motor off and stopped: nothing turns
        return true;
    }
    if (r == FDC_RAPIDE_MONTEE) {
        motor_spin++;  // drives stay not ready
    } else {
        if (r == FDC_RAPIDE_DESCENTE) motor_spin--;
        Lecteurs_Prets_En_Rotation();
    }
    // limite_octet is the byte length in ticks that Choisir_Rapide took from mfm when it granted
    // the state.
    if (++byte_clock >= limite_octet) Octet_Rapide();
    return true;
}

// A track byte passes in a fast state: the next call, a full one, clears the byte's report.
__attribute__((noinline)) void FDC_PD765::Octet_Rapide() {
    rapide = FDC_RAPIDE_LENT;
    // The clock restarts before the byte is handled, in the same order as in Tick_Reference, so
    // both paths give the same byte spacing.
    byte_clock = 0;
    Octet_Piste();
}

// The full tick: bus, drive ready, steppers, spindle, byte clock, execution phase.
void FDC_PD765::Tick_Reference(int sample_bus) {
    // Without an active drive the whole chip stands still: ports are not answered and neither
    // motor count nor steppers move.
    if (G_CORE_ACTIVE_DRIVE == 0) return;
    if (sample_bus) {
        bus_read_idle = (u32)(*iorq_line | *rd_line);
        bus_write_idle = (u32)(*iorq_line | *wr_line);
        // The I/O cycle is over, so the next one may be served. One cycle can span several
        // samples; access_served keeps a byte from being taken or delivered twice within it.
        if (bus_read_idle & bus_write_idle) {
            access_served = 0;
        } else if (Servir_Acces()) {
            return;  // a status read or a motor write takes the whole tick
        }
        Calculer_Lecteurs_Prets();
    }
    // Stepping does not depend on the motor: it runs on each tick that gets this far, before the
    // spindle is looked at.
    if (recalibrate_active == 1) Exec_RECALIBRATE();
    if (seek_active == 1) Exec_SEEK();
    bool clock_runs;
    if (motor_on == 1) {
        // The count stops at its full-speed value, so it cannot overflow however long the motor
        // runs.
        if (motor_spin < 1600000u) motor_spin++;
        clock_runs = true;
    } else if (motor_spin > 0) {
        // After the motor is switched off the disc coasts: bytes still pass until the count
        // reaches 0, and the tick that reaches 0 passes none.
        clock_runs = (--motor_spin != 0);
    } else {
        clock_runs = false;
    }
    if (clock_runs) {
        // The reports are dropped before the byte clock is advanced, so Phase_Execution below
        // meets a byte's report on the tick in which the byte passed and not again on the next
        // one.
        read_result.valid = 0;
        write_result.valid = 0;
        // A byte lasts 127 ticks in MFM and twice that in FM, which has half the data rate.
        if (++byte_clock >= (mfm == 1 ? 127u : 254u)) {
            byte_clock = 0;
            Octet_Piste();
        }
    }
    // This comes after the bus access and the byte clock, so a command whose last byte was served
    // in this tick starts executing in the same tick. The index passed is that of the last command
    // byte.
    if (sequence == 2) Phase_Execution(command_index);
}

// Finds the quiet state the controller is in, if any, for the fast paths of the next calls.
// Each state holds until a full call: an I/O cycle, a track byte, or the end of the state's
// spindle range sends the entry back here.
void FDC_PD765::Choisir_Rapide() {
    rapide = FDC_RAPIDE_LENT;
    // Steppers and the execution phase have work on each tick, so no quiet state is possible while
    // one of them is active.
    if (recalibrate_active == 1 || seek_active == 1 || sequence == 2) return;
    u32 etat;
    if (motor_on == 0) {
        if (motor_spin == 0) {
            // At rest nothing is recomputed, so everything must have settled first: both drives
            // seen as not ready and the last I/O cycle finished. Otherwise the full tick goes on
            // until that is true.
            if (drive_ready[0] == 0 && drive_ready[1] == 0 && bus_read_idle == 1 && bus_write_idle == 1 &&
                access_served == 0)
                rapide = FDC_RAPIDE_REPOS;
            return;
        }
        etat = FDC_RAPIDE_DESCENTE;
    } else if (motor_on == 1) {
        if (motor_spin >= 1600000u) {
            etat = FDC_RAPIDE_ROTATION;
        } else {
            // The fast spin-up path does not work out drive readiness, so it is allowed only while
            // both drives are still not ready.
            if (drive_ready[0] != 0 || drive_ready[1] != 0) return;
            etat = FDC_RAPIDE_MONTEE;
        }
    } else {
        return;
    }
    // A byte's report is still up and only a full tick clears it.
    if (read_result.valid != 0 || write_result.valid != 0) return;
    // Kept ready so that the fast path need not look at mfm. Phase_Commande changes mfm while a
    // command byte is being served, which is a full tick, and the limit is then taken again here.
    limite_octet = mfm == 1 ? 127 : 254;
    rapide = etat;
}

// ---- port protocol ----

// Which port the address pins select: the motor latch, the controller, or neither.
void FDC_PD765::Decoder_Adresse() {
    // Three pins decide, the rest are ignored. &FA7E has A10 = 0, A8 = 0, A7 = 0 and reaches the
    // motor latch; &FB7E has A10 = 0, A8 = 1, A7 = 0 and reaches the controller.
    const i32* a = address_lines;
    if (a[10] == 1) {
        motor_port_selected = 0;
        chip_unselected = 1;
    } else if (a[8] == 0 && a[7] == 0) {
        motor_port_selected = 1;
        chip_unselected = 1;
    } else {
        motor_port_selected = 0;
        // 0 means selected, which needs A7 low and A8 high. A7 high with A8 low gives 1, so
        // neither port answers.
        chip_unselected = (u32)(a[7] | (a[8] ^ 1));
    }
}

// Serves one sampled I/O access. Returns true when the access takes the whole tick.
bool FDC_PD765::Servir_Acces() {
    Decoder_Adresse();
    // The rest of this I/O cycle has nothing left to do; returning false lets the tick continue
    // with motor, steppers and bytes.
    if (access_served != 0) return false;

    if (motor_port_selected == 1) {
        // The motor latch can only be written. A read there leaves the bus untouched and the
        // access unserved.
        if (bus_write_idle != 0) return false;
        if (*data_bus_line & 1) {
            // Only a change from off to on restarts the track reader. Writing 1 again while the
            // motor runs must not throw the disc back to the start of the track. motor_spin is
            // left alone, so a disc that is still coasting goes on from its present speed.
            if (motor_on == 0) {
                reader_restart = 1;
                track_position = 0;
                byte_clock = 0;
                G_CORE_FDC_ETAT_ICONE[0] = G_CORE_FDC_ETAT_ICONE[1] = 2;
            }
            motor_on = 1;
            if (G_CORE_MODE_DEBUG) G_CORE_sInfo_DEBUG = L">> START MOTOR DRIVE \r\n";
        } else {
            if (motor_on == 1) G_CORE_FDC_ETAT_ICONE[0] = G_CORE_FDC_ETAT_ICONE[1] = 1;
            // The motor flag drops at once, but motor_spin is counted down in Tick_Reference, so
            // the disc slows instead of stopping dead.
            motor_on = 0;
            if (G_CORE_MODE_DEBUG) G_CORE_sInfo_DEBUG = L">> STOP MOTOR DRIVE \r\n";
        }
        access_served = 1;
        return true;
    }
    if (chip_unselected != 0) return false;

    const u32 a0 = (u32)*a0_line;
    // Direction as it stood before this access. Serving a byte can flip the bit, which is why the
    // turn-around case below reads main_status again.
    const bool dio = (main_status & 0x40) != 0;
    // The status register is on A0 = 0 and can be read in any phase. Reading it changes no
    // controller state apart from access_served.
    if (bus_read_idle == 0 && a0 == 0) {
        *data_bus_line = main_status;
        access_served = 1;
        if (G_CORE_MODE_DEBUG) {
            u8 m = main_status;
            G_CORE_sInfo_DEBUG = L"FDC_765 - READING STATE REGISTER \r\n";
            G_CORE_sInfo_DEBUG += L"-------------------------------- \r\n";
            G_CORE_sInfo_DEBUG += L">> Register value : #" + Fdc_Hex2(m) + L"\r\n";
            G_CORE_sInfo_DEBUG += (m & 0x80) ? L">> RQM 1 : Ready Send or Received\r\n" : L">> RQM 0 : Not Ready \r\n";
            G_CORE_sInfo_DEBUG += (m & 0x40) ? L">> DIO 1 : Transfert FDC => CPU\r\n" : L">> DIO 0 : Transfert CPU => FDC \r\n";
            G_CORE_sInfo_DEBUG += (m & 0x20) ? L">> EXM 1 : Execution Mode \r\n" : L">> EXM 0 : No Execution Mode \r\n";
            G_CORE_sInfo_DEBUG += (m & 0x10) ? L">> CB 1 : FDM Busy \r\n" : L">> CB 0 : No Busy \r\n";
        }
        return true;
    }
    // A write while the controller is in the output direction abandons the current command and its
    // remaining result bytes. The byte itself is not taken as a new command, because the access is
    // marked served. The low nibble is kept: it holds the drives' seek-busy bits.
    if (bus_write_idle == 0 && dio) {
        sequence = 0;
        result_done = 0;
        main_status = (u8)(0x80 | (main_status & 0x0F));
        access_served = 1;
        return false;
    }
    // Two cases hand over the bus value as an input byte: any write, whatever A0 is, and a read of
    // the data port while the controller expects input.
    if (bus_write_idle == 0 || (bus_read_idle == 0 && a0 == 1 && !dio)) {
        Ecrire_Octet_Controleur(*data_bus_line);
        // If that byte turned the direction round, the same read also gets the first result byte.
        // With &08 on the bus in the idle state, SENSE INTERRUPT STATUS is accepted and its ST0 is
        // put on the bus at once.
        if (bus_read_idle == 0 && (main_status & 0x40)) Lire_Octet_Controleur();
        return false;
    }
    if (bus_read_idle == 0 && a0 == 1 && dio) Lire_Octet_Controleur();
    return false;
}

// A byte from the CPU to the controller (command byte or data during execution).
void FDC_PD765::Ecrire_Octet_Controleur(u8 byte) {
    if (G_CORE_MODE_DEBUG) {
        G_CORE_sInfo_DEBUG = L"FDC_765 - WRITING DATA REGISTER \r\n";
        G_CORE_sInfo_DEBUG += L"-------------------------------- \r\n";
    }
    // sequence is the phase: 0 waiting for a command, 1 collecting parameters, 2 executing, 3
    // giving results. In a phase that takes no byte the access stays unserved, so later samples of
    // the same cycle offer it again.
    switch (sequence) {
    case 0:
        Init_Phase_Commande(byte);
        access_served = 1;
        break;
    case 1:
        // The opcode was index 0, handled by Init_Phase_Commande, so the count goes up before use
        // and the first parameter is index 1.
        command_index++;
        Phase_Commande(byte, command_index);
        access_served = 1;
        break;
    case 2:
        // Modes 1 (format) and 2 (write and scan) take bytes from the CPU; mode 0 sends bytes to
        // it.
        if (transfer_mode == 1 || transfer_mode == 2) {
            data_in_received = 1;
            // RQM drops until the controller wants another byte, so a CPU polling the status
            // register does not send too early.
            main_status &= 0x7F;
            data_in = byte;
            access_served = 1;
        }
        break;
    default:
        break;
    }
}

// A byte from the controller to the CPU (data during execution or a result byte).
void FDC_PD765::Lire_Octet_Controleur() {
    if (G_CORE_MODE_DEBUG) {
        G_CORE_sInfo_DEBUG = L"FDC_765 - READING DATA REGISTER\r\n";
        G_CORE_sInfo_DEBUG += L"-------------------------------- \r\n";
    }
    if (sequence == 2) {
        if (transfer_mode == 0) {
            *data_bus_line = data_out;
            // As for input, RQM drops once the byte is taken, and clearing data_out_pending
            // records that the CPU has collected it.
            main_status &= 0x7F;
            data_out_pending = 0;
            access_served = 1;
        }
    } else if (sequence == 3) {
        *data_bus_line = Phase_Resultat(result_index);
        result_index++;
        access_served = 1;
        // Phase_Resultat raises result_done with the last result byte. The controller then returns
        // to the command phase: RQM set, DIO, EXM and busy clear, the seek-busy bits kept.
        if (result_done == 1) {
            sequence = 0;
            result_done = 0;
            main_status = (u8)(0x80 | (main_status & 0x0F));
        }
    }
}

// ---- command phase ----

namespace {

struct Trace_Commande {
    const wchar_t* console;
    const wchar_t* debug;
    // Follows the byte number in the debug text, for example "/9  - COMMAND : #", and the byte in
    // hexadecimal comes after it.
    const wchar_t* count_text;
    u8 count;
    // When false, the console line appears only in debug mode.
    bool always;
};

// A null result doubles as the test for an invalid command in Phase_Commande, so a command added
// there needs an entry here too. Code 8 has none either, but Phase_Commande deals with it before
// that test.
const Trace_Commande* Trace_De(u8 code) {
    static const Trace_Commande t_read = {L" >> FDC - ACCES INSTRUCTION READ DATA ", L">> READ_DATA - Séquence ", L"/9  - COMMAND : #", 9, false};
    static const Trace_Commande t_readdel = {L" >> FDC - ACCES INSTRUCTION READ DELETED DATA ", L">> READ_DELETED_DATA - Séquence ", L"/9  - COMMAND : #", 9, false};
    static const Trace_Commande t_write = {L" >> FDC - ACCES INSTRUCTION WRITE DATA ", L">> WRITE_DATA - Séquence ", L"/9  - COMMAND : #", 9, false};
    static const Trace_Commande t_writedel = {L" >> FDC - ACCES INSTRUCTION WRITE DELETED DATA ", L">> WRITE_DELETED_DATA - Séquence ", L"/9  - COMMAND : #", 9, false};
    static const Trace_Commande t_diag = {L" >> FDC - ACCES INSTRUCTION READ DIAGNOSTIC ", L">> READ_DIAGNOSTIC - Séquence ", L"/9  - COMMAND : #", 9, true};
    static const Trace_Commande t_scaneq = {L" >> FDC - ACCES INSTRUCTION SCAN_EQUAL ", L">> SCAN_EQUAL - Séquence ", L"/9  - COMMAND : #", 9, true};
    static const Trace_Commande t_scanle = {L" >> FDC - ACCES INSTRUCTION SCAN_LOW_OR_EQUAL ", L">> SCAN_EQUAL - Séquence ", L"/9  - COMMAND : #", 9, true};
    static const Trace_Commande t_scanhe = {L" >> FDC - ACCES INSTRUCTION SCAN_HIGH_OR_EQUAL ", L">> SCAN_EQUAL - Séquence ", L"/9  - COMMAND : #", 9, true};
    static const Trace_Commande t_format = {L" >> FDC - ACCES INSTRUCTION WRITE ID ", L">> WRITE ID - Séquence ", L"/6  - COMMAND : #", 6, true};
    static const Trace_Commande t_readid = {L" >> FDC - ACCES INSTRUCTION READ ID ", L">> READ_ID - Sequence ", L"/2  - COMMAND : #", 2, true};
    static const Trace_Commande t_specify = {L" >> FDC - ACCES INSTRUCTION SPECIFY ", L">> SPECIFY - Sequence ", L"/3  - COMMAND : #", 3, true};
    static const Trace_Commande t_sds = {L" >> FDC - ACCES INSTRUCTION SENS_DRIVE_STATUS ", L">> SENS_DRIVE_STATUS - Sequence ", L"/2  - COMMAND : #", 2, true};
    static const Trace_Commande t_recal = {L" >> FDC - ACCES INSTRUCTION RECALIBRATE ", L">> RECALIBRATE - Sequence ", L"/2  - COMMAND : #", 2, true};
    static const Trace_Commande t_seek = {L" >> FDC - ACCES INSTRUCTION SEEK ", L">> SEEK - Sequence ", L"/3  - COMMAND : #", 3, true};
    switch (code) {
    case 2: return &t_diag;
    case 3: return &t_specify;
    case 4: return &t_sds;
    case 5: return &t_write;
    case 6: return &t_read;
    case 7: return &t_recal;
    case 9: return &t_writedel;
    case 10: return &t_readid;
    case 12: return &t_readdel;
    case 13: return &t_format;
    case 15: return &t_seek;
    case 17: return &t_scaneq;
    case 25: return &t_scanle;
    case 29: return &t_scanhe;
    default: return nullptr;
    }
}

// Commands that take the nine READ/WRITE parameter bytes.
inline bool Commande_Secteur(u8 code) {
    return code == 2 || code == 5 || code == 6 || code == 9 || code == 12 || code == 17 || code == 25 || code == 29;
}

}  // namespace

void FDC_PD765::Init_Phase_Commande(u8 byte) {
    command_index = 0;
    result_index = 0;
    keep_reading = 0;
    // The phase is set before the byte is interpreted, because Phase_Commande may move it straight
    // on to 3 for a command without parameters.
    sequence = 1;
    // The top three bits are the MT, MF and SK flags, not part of the code: &46 is code 6, Read
    // Data, with MF set. Phase_Commande gets the whole byte so that it can pick them out.
    command_code = byte & 0x1F;
    Phase_Commande(byte, 0);
}

// Called once per command byte, index 0 being the opcode. Parameters are stored until the last one
// arrives; that call starts the execution, or for SPECIFY, SEEK and RECALIBRATE returns to the
// command phase.
void FDC_PD765::Phase_Commande(u8 byte, u8 index) {
    const u8 code = command_code;
    const Trace_Commande* tr = Trace_De(code);

    if (index == 0) {
        if (code == 8) {
            if (G_CORE_MODE_DEBUG)
                G_CORE_sInfo_DEBUG += L">> SENS_INTERRPUT_STATUS - Sequence 1/  - COMMAND : #" + Fdc_Hex2(byte) + L"\r\n";
            if (G_CORE_MODE_DEBUG) Fdc_Console(L" >> FDC - ACCES INSTRUCTION SENS INTERRUPT STATUS \r\n", 0);
            // One byte is the whole command, so the result phase follows at once. From &80 the
            // status becomes &D0: ready, direction to the CPU, busy.
            sequence = 3;
            main_status = (u8)((main_status & 0xDF) | 0xD0);
            return;
        }
        // Code 16 also ends up here, although Info_Instruction names it. command_code is kept, and
        // Phase_Resultat answers such codes from its default case with the single byte &80.
        if (tr == nullptr) {
            Fdc_Console(L" >> -----------------------------------\r\n", 0);
            Fdc_Console(L" >> FDC - INSTRUCTION INCONNUE \r\n", 0);
            if (G_CORE_MODE_DEBUG) {
                G_CORE_sInfo_DEBUG += L" >> Invalid instruction - COMMAND : #" + Fdc_Hex2(code) + L"\r\n";
                Fdc_Console(L" >> FDC - UNKNOW INSTRUCTION #" + Fdc_Hex2(code) + L"\r\n", 0);
            }
            interrupt_pending = 1;
            sequence = 3;
            main_status = (u8)((main_status & 0xDF) | 0xD0);
            index_count = 0;
            data_out_pending = 0;
            keep_reading = 0;
            sector_matched = 0;
            read_result.situation = 0;
            Write_Register_Status(0);
            return;
        }
        // Ready and busy are set, direction and execution bits cleared: &80 becomes &90 while
        // parameters are awaited.
        main_status = (u8)((main_status & 0x9F) | 0x90);
        Fdc_Console(L" >> -----------------------------------\r\n", 0);
        switch (code) {
        case 2: case 6: case 12: case 17: case 25: case 29:
            cmd_mt = (byte >> 7) & 1;
            cmd_mf = (byte >> 6) & 1;
            cmd_sk = (byte >> 5) & 1;
            // mfm also sets the byte time in Tick_Reference, so the track's byte rate changes with
            // the opcode and stays so after the command ends.
            mfm = cmd_mf;
            break;
        case 5: case 9:
            cmd_mt = (byte >> 7) & 1;
            cmd_mf = (byte >> 6) & 1;
            mfm = cmd_mf;
            break;
        case 13:
            // FORMAT has no multi-track or skip option, so flags left by an earlier command are
            // cleared.
            cmd_mt = 0;
            cmd_sk = 0;
            cmd_mf = (byte >> 6) & 1;
            mfm = cmd_mf;
            break;
        case 10:
            cmd_mf = (byte >> 6) & 1;
            mfm = cmd_mf;
            break;
        default:
            break;
        }
    }

    if (tr != nullptr) {
        if (tr->always || G_CORE_MODE_DEBUG)
            Fdc_Console(std::wstring(tr->console) + std::to_wstring(index + 1) + L"/" + std::to_wstring(tr->count) + L"\r\n", 0);
        if (G_CORE_MODE_DEBUG) {
            G_CORE_sInfo_DEBUG += std::wstring(tr->debug) + std::to_wstring(index + 1) + tr->count_text + Fdc_Hex2(byte) + L"\r\n";
            Fdc_Console(std::wstring(tr->console) + std::to_wstring(index + 1) + L"/" + std::to_wstring(tr->count) + L"\r\n", 0);
        }
    }

    if (index == 0) return;
    // Byte 1 holds HD, US1 and US0, except in SPECIFY, where it holds timings and must not disturb
    // the selection. unit keeps US0 alone, so units 2 and 3 act on drives 0 and 1: byte &06 gives
    // head 1, US1 = 1, US0 = 0, drive 0.
    if (index == 1 && code != 3) {
        unit = byte & 1;
        unit_select_0 = byte & 1;
        unit_select_1 = (byte >> 1) & 1;
        head_select = (byte >> 2) & 1;
    }

    // Parameters come in the fixed order C, H, R, N, EOT, GPL, DTL. Each one before the last
    // returns, so the code after the switch runs once per command.
    if (Commande_Secteur(code)) {
        switch (index) {
        case 2: cmd_c = byte; return;
        case 3: cmd_h = byte; return;
        case 4: cmd_r = byte; return;
        case 5: cmd_n = byte; return;
        case 6: cmd_eot = byte; return;
        case 7: cmd_gpl = byte; return;
        case 8: cmd_dtl = byte; break;
        default: return;
        }
        sector_length = iSECTOR_LENGTH[cmd_n < 8 ? cmd_n : 8];
        // With N = 0, DTL bytes of the 128-byte sector are handed over (all of them from DTL &80
        // up); the SCAN commands' last byte is STP, and they compare the whole sector.
        const bool scan = code == 17 || code == 25 || code == 29;
        // DTL counts only when N = 0: &50 gives 80 bytes, &FF gives 128. With N = 2 the length is
        // 512 whatever DTL says.
        transfer_length = (cmd_n != 0 || scan) ? sector_length : (u16)(cmd_dtl < 128 ? cmd_dtl : 128);
        sequence = 2;
        index_count = 0;
        sector_matched = 0;
        id_pending = 0;
        command_ended = 0;
        switch (code) {
        case 6: case 12:
            G_CORE_FDC_ETAT_ICONE[unit] = 3;
            // RQM and EXM are cleared, &90 becoming &10: busy, with no byte to collect yet.
            main_status &= (u8)~0xA0;
            dump_count = 0;
            keep_reading = 0;
            data_out_pending = 0;
            transfer_mode = 0;
            start_delay = 1960;
            break;
        case 5: case 9:
            // Ready for input and executing: &90 becomes &B0, so the CPU can deliver its first
            // byte straight away.
            main_status = (u8)((main_status & ~0x40) | 0xA0);
            dump_count = 0;
            keep_reading = 0;
            transfer_mode = 2;
            data_in_received = 1;
            G_CORE_FDC_ETAT_ICONE[unit] = 4;
            break;
        case 2:
            G_CORE_FDC_ETAT_ICONE[unit] = 3;
            main_status &= 0x7F;
            diag_started = 0;
            transfer_mode = 0;
            break;
        default:  // scans
            // The first byte to compare is asked for at once, as WRITE does, so that it is
            // there when the first data byte passes.
            main_status = (u8)((main_status & ~0x40) | 0xA0);
            dump_count = 0;
            keep_reading = 0;
            scan_equal = 1;
            scan_condition = 1;
            transfer_mode = 2;
            data_in_received = 1;
            G_CORE_FDC_ETAT_ICONE[unit] = 3;
            break;
        }
        read_result.situation = 0;
        // Starts the command with clean ST0, ST1 and ST2. ST0 takes the unit and head just
        // received and the drive's present readiness.
        Write_Register_Status(0);
        return;
    }

    switch (code) {
    case 13:  // FORMAT
        // After the unit byte FORMAT sends N, SC, GPL and D, a different order and count from the
        // sector commands.
        switch (index) {
        case 2: cmd_n = byte; return;
        case 3: cmd_sc = byte; return;
        case 4: cmd_gpl = byte; return;
        case 5: cmd_d = byte; break;
        default: return;
        }
        sequence = 2;
        format_state = 1;
        transfer_mode = 1;
        // Executing, but RQM is held low, &90 becoming &30, until the controller asks for a byte.
        main_status = (u8)((main_status & 0x7F) | 0x20);
        G_CORE_FDC_ETAT_ICONE[unit] = 4;
        command_ended = 0;
        read_result.situation = 0;
        write_result.situation = 0;
        Write_Register_Status(0);
        return;
    case 10:  // READ ID
        // No index test is needed: index 0 has already returned, and READ ID has just one
        // parameter.
        main_status &= (u8)~0xE0;
        sequence = 2;
        G_CORE_FDC_ETAT_ICONE[unit] = 3;
        sector_matched = 0;
        index_count = 0;
        id_countdown = 20;
        command_ended = 0;
        read_result.situation = 0;
        Write_Register_Status(0);
        return;
    case 3:  // SPECIFY
        // The first byte packs two timings: &A1 gives SRT 10 and HUT 1. SRT 10 selects 12 in
        // FDC_STEEPING_RATE.
        if (index == 1) {
            spec_srt = byte >> 4;
            spec_hut = byte & 0x0F;
            return;
        }
        // The second byte is HLT in the upper seven bits and ND in bit 0: &03 gives HLT 1 and ND
        // 1, hence dma_mode 0.
        spec_hlt = byte >> 1;
        spec_nd = byte & 1;
        dma_mode = spec_nd ^ 1;
        // SPECIFY has neither execution nor result phase, so the controller is ready for the next
        // opcode at once.
        main_status = (u8)(0x80 | (main_status & 0x0F));
        read_result.situation = 0;
        Write_Register_Status(0);
        sequence = 0;
        return;
    case 4:  // SENSE DRIVE STATUS
        sequence = 2;
        start_delay = 40;
        read_result.situation = 0;
        Write_Register_Status(0);
        return;
    case 7:  // RECALIBRATE
        // The unit's busy bit is set and the command-busy bit cleared: unit 1 gives &82. Other
        // commands are thus accepted while the head moves. The bit stays until SENSE INTERRUPT
        // STATUS reports the end.
        main_status = (u8)(0x80 | (main_status & 0x0F) | (1u << (2 * unit_select_1 + unit_select_0)));
        sequence = 0;
        recalibrate_active = 1;
        recalibrate_busy[unit] = 1;
        // Kept per drive because the unit and head latches are overwritten by the next command,
        // which may come before the movement ends.
        seek_unit_bits[unit] = Bits_Unite();
        seek_end_st0[unit] = 0;
        // As for SEEK: what the last command left is no seek end; another drive's one still
        // holds the interrupt.
        interrupt_pending = (seek_end_st0[0] | seek_end_st0[1]) != 0 ? 1 : 0;
        read_result.situation = 0;
        Write_Register_Status(0);
        return;
    case 15:  // SEEK
        // The unit byte has been stored above; the target cylinder is the next byte.
        if (index == 1) return;
        seek_ncn = byte;
        if (unit_select_1 == 1) {
            creep_seek = 1;
            seek_target[2 + unit] = (byte >= present_cylinder[2 + unit]) ? 1 : 0xFF;
        }
        main_status = (u8)(0x80 | (main_status & 0x0F) | (1u << (2 * unit_select_1 + unit_select_0)));
        sequence = 0;
        seek_active = 1;
        seek_busy[unit] = 1;
        seek_target[unit] = byte;
        seek_unit_bits[unit] = Bits_Unite();
        // A seek end of this drive that was not yet sensed is dropped, as it would otherwise be
        // reported for the new movement.
        seek_end_st0[unit] = 0;
        // The other drive's seek end, if not yet sensed, still holds the interrupt.
        interrupt_pending = (seek_end_st0[0] | seek_end_st0[1]) != 0 ? 1 : 0;
        read_result.situation = 0;
        Write_Register_Status(0);
        Fdc_Console(L" >> FDC - INSTRUCTION SEEK - NEW TRACK : " + std::to_wstring(byte) + L" - ACTUAL : " +
                        std::to_wstring(present_cylinder[unit]) + L" \r\n", 0);
        return;
    default:
        return;
    }
}

// ---- status registers ----

void FDC_PD765::ECRIRE_INTERRUPT_ST0() {
    // Packs the separate flags: interrupt code in bits 7-6, then SE, EC, NR, HD, US1, US0. With IC
    // = 1, SE, EC and US0 set the byte is &71. Each flag is reduced to 0 or 1, so any non-zero
    // value sets just its own bit.
    st0 = (u8)(((st0_ic & 3) << 6) | ((st0_se != 0) << 5) | ((st0_ec != 0) << 4) | ((st0_nr != 0) << 3) |
               ((st0_hd != 0) << 2) | ((st0_us1 != 0) << 1) | (st0_us0 != 0));
}

void FDC_PD765::ECRIRE_INTERRUPT_ST1() {
    st1 = (u8)(((st1_en != 0) << 7) | ((st1_b6 != 0) << 6) | ((st1_de != 0) << 5) | ((st1_or != 0) << 4) |
               ((st1_b3 != 0) << 3) | ((st1_nd != 0) << 2) | ((st1_nw != 0) << 1) | (st1_ma != 0));
}

void FDC_PD765::ECRIRE_INTERRUPT_ST2() {
    st2 = (u8)(((st2_b7 != 0) << 7) | ((st2_cm != 0) << 6) | ((st2_dd != 0) << 5) | ((st2_wc != 0) << 4) |
               ((st2_sh != 0) << 3) | ((st2_sn != 0) << 2) | ((st2_bc != 0) << 1) | (st2_md != 0));
}

void FDC_PD765::ECRIRE_INTERRUPT_ST3() {
    st3 = (u8)(((st3_ft != 0) << 7) | ((st3_wp != 0) << 6) | ((st3_ry != 0) << 5) | ((st3_t0 != 0) << 4) |
               ((st3_ts != 0) << 3) | ((st3_hd != 0) << 2) | ((st3_us1 != 0) << 1) | (st3_us0 != 0));
}

// Situations 13, 14 and 15 give a normal seek end, a failed one and an invalid command, with upper
// bits &20, &70 and &80; any other value gives 0. ST1 and ST2 are wiped as well, so error bits
// have to be set after this call, not before.
void FDC_PD765::Write_Register_Status(u8 situation) {
    switch (situation) {
    case 13: st0_ic = 0; st0_se = 1; st0_ec = 0; break;
    case 14: st0_ic = 1; st0_se = 1; st0_ec = 1; break;
    case 15: st0_ic = 2; st0_se = 0; st0_ec = 0; break;
    default: st0_ic = 0; st0_se = 0; st0_ec = 0; break;
    }
    // An invalid command names no drive: its ST0 is &80 exactly.
    const bool named = situation != 15;
    st0_nr = named && drive_ready[unit & 1] == 0 ? 1 : 0;
    st0_hd = named ? head_select & 1 : 0;
    st0_us1 = named ? unit_select_1 & 1 : 0;
    st0_us0 = named ? unit_select_0 & 1 : 0;
    ECRIRE_INTERRUPT_ST0();
    st1_en = st1_de = st1_or = st1_nd = st1_nw = st1_ma = 0;
    ECRIRE_INTERRUPT_ST1();
    st2_b7 = st2_cm = st2_dd = st2_wc = st2_sh = st2_sn = st2_bc = st2_md = 0;
    st2 = 0;
}

// ---- result phase ----

namespace {

const wchar_t* Titre_Resultat(u8 code) {
    switch (code) {
    case 6: return L">> READ_DATA - Séquence ";
    case 12: return L">> READ_DELETED_DATA - Séquence ";
    case 5: return L">> WRITE_DATA - Séquence ";
    case 9: return L">> WRITE_DELETED_DATA - Séquence ";
    case 2: return L">> READ_DIAGNOSTIC - Séquence ";
    case 10: return L">> IREAD_ID - Séquence ";
    case 17: return L">> SCAN_EQUAL - Séquence ";
    case 25: return L">> SCAN_LOW_OR_EQUAL - Séquence ";
    case 29: return L">> SCAN_HIGH_OR_EQUAL - Séquence ";
    case 13: return L">> WRITE ID - Séquence ";
    case 4: return L">> SENS_DRIVE_STATUS - Séquence ";
    case 8: return L">> SENS_INTERRPUT_STATUS - Séquence ";
    default: return L">> INVALID INSTRUCTION - Séquence ";
    }
}

const wchar_t* Nom_Octet_Resultat(u8 index) {
    static const wchar_t* const names[7] = {L" >> Registre_ST0", L" >> Registre_ST1", L" >> Registre_ST2", L" >> Piste lue",
                                            L" >> Face lue", L" >> Sector ID", L" >> Taille Secteur (*256)"};
    // The result is not null even when out of range, as the caller appends it to a string.
    return index < 7 ? names[index] : L"";
}

}  // namespace

// Gives one result byte per call, with index counting from 0. The case that yields the last byte
// sets result_done, and Lire_Octet_Controleur then closes the phase; a case that did not would
// leave the controller stuck in the result phase.
u8 FDC_PD765::Phase_Resultat(u8 index) {
    u8 value = 0;
    u8 count = 7;
    const u8 code = command_code;
    switch (code) {
    case 2: case 5: case 6: case 9: case 12: case 13: case 17: case 25: case 29:
    case 10:
        switch (index) {
        case 0:
            value = st0;
            if (code == 10) main_status = (u8)((main_status & 0xDF) | 0xC0);
            break;
        case 1: value = st1; break;
        case 2: value = st2; break;
        // READ ID reports the cylinder and head found in the ID field. The other commands report
        // the drive's present cylinder and the H parameter they were given.
        case 3: value = code == 10 ? id_c : present_cylinder[unit & 1]; break;
        case 4: value = code == 10 ? id_h : cmd_h; break;
        case 5: value = id_r; break;
        case 6:
            value = id_n;
            result_done = 1;
            G_CORE_FDC_ETAT_ICONE[unit & 1] = 2;
            break;
        default: return 0;
        }
        break;
    case 4:
        count = 1;
        if (index != 0) return 0;
        st3_ft = 0;
        // ST3 is built when it is read, so it shows the drive as it is now. Write protection is
        // reported only for a ready drive.
        st3_wp = drive_ready[unit & 1] == 1 ? (G_CORE_FDC_Write_Protected[unit & 1] != 0) : 0;
        st3_ry = drive_ready[unit & 1];
        st3_t0 = present_cylinder[unit & 1] == 0 ? 1 : 0;
        st3_ts = 0;
        st3_hd = head_select & 1;
        st3_us1 = unit_select_1 & 1;
        st3_us0 = unit_select_0 & 1;
        ECRIRE_INTERRUPT_ST3();
        result_done = 1;
        value = st3;
        break;
    case 8: {
        count = 2;
        if (index == 0) {
            // A drive whose seek or recalibrate ended is reported first, drive 0 before drive 1,
            // one per command; the interrupt stays while another one waits.
            const u32 d = seek_end_st0[0] != 0 ? 0 : (seek_end_st0[1] != 0 ? 1 : 2);
            if (d < 2) {
                // The stored status is taken and cleared together, so each seek end is reported
                // once. A value of &21 means drive 1, seek end: SE and US0 are set, and bit 1 of
                // the main status, its seek-busy bit, is cleared.
                const u8 s = seek_end_st0[d];
                seek_end_st0[d] = 0;
                st0_ic = s >> 6;
                st0_se = (s >> 5) & 1;
                st0_ec = (s >> 4) & 1;
                st0_hd = (s >> 2) & 1;
                st0_us1 = (s >> 1) & 1;
                st0_us0 = s & 1;
                // Readiness is that of the moment of sensing, not of the moment when the seek
                // ended.
                st0_nr = drive_ready[d] == 0 ? 1 : 0;
                ECRIRE_INTERRUPT_ST0();
                main_status &= (u8)~(1u << (s & 3));
                interrupt_pending = (seek_end_st0[0] | seek_end_st0[1]) != 0 ? 1 : 0;
            } else {
                // Nothing pending, or only an invalid command's: the invalid-command status, &80.
                if (interrupt_pending == 1 && st0_ic != 2) {
                    main_status &= (u8)~(1u << ((st0_us0 & 1) + 2 * (st0_us1 & 1)));
                    if (drive_ready[unit & 1] == 0)
                        st0 |= 0x08;
                    else
                        st0 &= (u8)~0x08;
                } else {
                    Write_Register_Status(15);
                }
                interrupt_pending = 0;
            }
            value = st0;
        } else if (index == 1) {
            // A seek end gives the cylinder of the drive its unit moves (units 2 and 3 move 0 and 1).
            const u32 u = (st0_us0 & 1) + 2 * (st0_us1 & 1);
            // After &80 the second byte is 0. Without SE the cylinder entry of the full unit
            // number 0 to 3 is used.
            value = ((st0 & 0xC0) == 0x80) ? 0 : present_cylinder[st0_se != 0 ? (u & 1) : u];
            result_done = 1;
        } else {
            return 0;
        }
        break;
    }
    case 3: case 7: case 15:
        // No result phase for these; end it should one ever be entered.
        result_done = 1;
        return 0;
    default:
        count = 1;
        if (index != 0) return 0;
        result_done = 1;
        Write_Register_Status(15);
        value = (u8)(st0 & ~0x08);
        break;
    }
    if (G_CORE_MODE_DEBUG) {
        const wchar_t* count_text = count == 7 ? L"/7  - RESULT : #" : (count == 2 ? L"/2 - RESULT : #" : L"/1 - RESULT : #");
        G_CORE_sInfo_DEBUG += std::wstring(Titre_Resultat(code)) + std::to_wstring(index + 1) + count_text + Fdc_Hex2(value) + L"\r\n";
        Fdc_Console(std::wstring(L" >> FDC - RESULT INSTRUCTION ") + Info_Instruction[code & 31].name +
                        (code == 4 ? L" >> Registre ST3" : Nom_Octet_Resultat(index)) + L"\r\n", 0);
    }
    return value;
}

// ---- steppers ----

u16 FDC_PD765::Temps_Pas() {
    // The low six bits of the Z80's R register add 0 to 63, so step times vary slightly. With SRT
    // 10 the rate is 12 and a step takes between 870 * 48 = 41760 and 933 * 48 = 44784 ticks.
    u32 r = z80.R & 0x3F;
    return (u16)((r + 870u) * FDC_STEEPING_RATE[spec_srt & 15] * 4u);
}

// A drive's seek or recalibrate has ended: its status waits for SENSE INTERRUPT STATUS.
void FDC_PD765::Fin_Positionnement(u32 d, u8 status) {
    // There is one slot per drive, so ends on both drives are kept side by side until sensed.
    // seek_unit_bits must have been filled by the command. The drive's busy bit in the main status
    // is left set here.
    seek_end_st0[d] = (u8)(status | seek_unit_bits[d]);
    interrupt_pending = 1;
}

// Each drive steps on its own and ends its own seek.
void FDC_PD765::Exec_SEEK() {
    for (u32 d = 0; d < 2; d++) {
        if (seek_busy[d] != 1) continue;
        // The present cylinder counts up to any target; past the in-memory disc's last track
        // the head rests on that track (Cylindre).
        const u8 target = seek_target[d];
        // Tested before any stepping, so a seek to the current cylinder ends on its first tick and
        // still reports a seek end.
        if (present_cylinder[d] == target) {
            Fdc_Console(L" >> FDC - END EXEC INSTRUCTION SEEK - FLOPPY : " + std::to_wstring(d) + L" Track : " +
                            std::to_wstring(present_cylinder[d]) + L"\r\n", 0);
            stepping[d] = 0;
            seek_busy[d] = 0;
            Fin_Positionnement(d, 0x20);  // seek end
        } else if (stepping[d] == 0) {
            stepping[d] = 1;
            // One less, because the present tick counts as the first of the step; later steps load
            // the full time.
            step_countdown[d] = (u16)(Temps_Pas() - 1);
        } else {
            const u16 before = step_countdown[d]--;
            if (before == 1) {
                // Equality was dealt with above, so this picks the direction: from cylinder 10 to
                // 12 the count goes 11, 12, and the next tick ends the seek.
                if (target >= present_cylinder[d])
                    present_cylinder[d]++;
                else
                    present_cylinder[d]--;
                step_countdown[d] = Temps_Pas();
            }
        }
    }
    // Once both drives are done the flag drops, which lets Choisir_Rapide grant quiet states
    // again.
    if (seek_busy[0] != 1 && seek_busy[1] != 1) seek_active = 0;
}

void FDC_PD765::Exec_RECALIBRATE() {
    recalibrate_flag = 0;
    for (u32 d = 0; d < 2; d++) {
        if (recalibrate_busy[d] != 1) continue;
        // A head already on cylinder 0 ends at once, without a step, and reports a normal seek
        // end.
        if (present_cylinder[d] == 0) {
            stepping[d] = 0;
            recalibrate_busy[d] = 0;
            Fin_Positionnement(d, 0x20);  // seek end
            continue;
        }
        if (stepping[d] == 0) {
            // The full time is loaded because the decrement just below already counts this tick,
            // so the first step lasts as long as the following ones.
            step_countdown[d] = Temps_Pas();
            stepping[d] = 1;
            recalibrate_steps[d] = 0;
        }
        if (--step_countdown[d] == 0) {
            recalibrate_steps[d]++;
            // 76 steps are allowed. From cylinder 76 the head reaches 0 and ends normally. From 80
            // it gets to 4, and the 77th pulse ends the command with an equipment check and no
            // further movement, so a second RECALIBRATE is needed.
            if (recalibrate_steps[d] > 76) {
                stepping[d] = 0;
                recalibrate_busy[d] = 0;
                recalibrate_steps[d] = 0;
                Fin_Positionnement(d, 0x70);  // abnormal end, seek end, equipment check
            } else {
                present_cylinder[d]--;
                // On cylinder 0 no new time is loaded: the test at the top of the loop ends the
                // command on the next tick, before the countdown is touched.
                if (present_cylinder[d] != 0) step_countdown[d] = Temps_Pas();
            }
        }
    }
    if (recalibrate_busy[0] != 1 && recalibrate_busy[1] != 1) recalibrate_active = 0;
}

}  // namespace Core
