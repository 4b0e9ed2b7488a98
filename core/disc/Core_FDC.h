// uPD765 floppy disc controller with drives A and B.
//
// The master tick calls Executer_FDC_765 four times per microsecond: with sample_bus = 1 on
// its phases 0 and 8 (the controller then samples the Z80's IORQ/RD/WR, address and data
// pins and serves &FB7E (main status), &FB7F (data) and &FA7E (motor latch)), and with
// sample_bus = 0 on phases 4 and 12. Every call runs the steppers, the spindle, the byte clock
// (one track byte every 127 ticks in MFM, 254 in FM) and, while a command executes, its
// execution phase. Core_Hard_Reset calls Initialiser_FDC_765.
#pragma once

#include <cstddef>
#include <string>

#include "Core_Quorvale_DLL.h"
#include "disc/Core_Disk_Globals.h"
#include "machine/Core_Globals.h"
#include "z80/Core_z80.h"

namespace Core {

// Per-byte report of the track reader.
struct FDC_EXEC_READ_RESULT {
    i32 valid;      // a byte passed the head in this call
    u8 situation;   // status situation of an error found in this byte (0 = none)
    u8 step;        // reader state in which the byte was read
    u16 counter;    // step counter before the byte was processed
    u8 byte;        // byte read (weak bytes replaced)
    u8* address;    // where the byte lies in the in-memory disc
};

// Per-byte report of the track formatter.
struct FDC_EXEC_WRITE_RESULT {
    i32 valid;
    u8 situation;
    u8 step;
    u16 counter;
    u8 progress;    // 0 armed, 1 writing, 2 track complete
};

// Command table entry: display name, command bytes, result bytes.
struct FDC_INFO_INSTRUCTION {
    const wchar_t* name;
    u8 command_bytes;
    u8 result_bytes;
};
extern const FDC_INFO_INSTRUCTION Info_Instruction[32];
extern const u16 iSECTOR_LENGTH[9];
extern const u8 FDC_STEEPING_RATE[16];

// Debugger view of the controller.
struct Info_FDC_Interne {
    u32 motor;
    u8 drive;
    u8 command;
    std::wstring name;
    std::wstring phase;
    std::wstring progress;
    u8 unused;
    u8 msr, st0, st1, st2, st3;
    u16 position;
    u16 length;
    std::wstring text_st0, text_st1, text_st2, text_st3, text_msr;
    std::wstring step;
    u16 counter;
};

// Saved state of the controller with the per-drive disc globals: 4,920 bytes, little-endian,
// fixed offsets. Reserved fields are written as zero.
#pragma pack(push, 1)
struct FDC_INTERNAL_DATA {
    u32 reserved_000;
    u32 chip_unselected;
    u32 reserved_008[3];
    u32 index_pulse;
    u32 interrupt_pending;
    u32 zero_01C;
    u32 reserved_020[6];
    u32 head_select;
    u32 unit_select_1;
    u32 unit_select_0;
    u32 reserved_044[5];
    u8 reserved_058;
    u8 zero_059[3];
    u32 reserved_05C[4];
    u8 main_status;
    u8 st0, st1, st2, st3;
    u8 data_out;
    u8 data_in;
    u8 zero_073;
    u32 dma_mode;
    u32 st0_ic;
    u32 st0_flags[6];   // SE, EC, NR, HD, US1, US0
    u32 st1_flags[8];   // EN, bit 6, DE, OR, bit 3, ND, NW, MA
    u32 st2_flags[8];   // bit 7, CM, DD, WC, SH, SN, BC, MD
    u32 st3_flags[8];   // FT, WP, RY, T0, TS, HD, US1, US0
    u8 command_code;
    u8 reserved_0F5[3];
    u8 cmd[12];         // MT, MF, SK, SC, R, C, D, H, N, EOT, GPL, DTL
    u8 spec[4];         // SRT, HUT, HLT, ND
    u8 seek_ncn;
    u8 reserved_109;
    u16 transfer_length;
    u32 motor_on;
    u16 loop_counter;
    u8 unit;
    u8 zero_113;
    u16 crc;
    u16 zero_116;
    u32 motor_spin;
    u32 zero_11C;
    u16 reserved_120[8];
    u16 step_countdown[4];
    u16 seek_end[2];    // per drive: ST0 of a seek end not yet sensed (low byte), HD US1 US0 of its command (high)
    u16 dump_count;
    u16 id_countdown;
    u32 access_served;
    u8 command_index;
    u8 result_index;
    u8 sequence;
    u8 zero_147;
    u32 result_done;
    u16 reserved_14C;
    u8 data_out_pending;
    u8 data_in_received;
    u32 motor_port_selected;
    u32 recalibrate_active;
    u32 recalibrate_busy[4];
    u32 zero_168;
    u32 recalibrate_flag;
    u32 seek_active;
    u32 seek_busy[4];
    u8 seek_target[4];
    u8 present_cylinder[4];
    u32 stepping[4];
    u32 drive_ready[4];
    u32 side[4];
    i32 reader_restart;
    i32 format_state;
    u32 diag_started;
    u8 transfer_mode;
    u8 zero_1C9[7];
    i32 read_valid;
    u8 read_situation;
    u8 read_step_report;
    u16 read_counter;
    u8 read_byte;
    u8 reserved_1D9[7];
    u64 read_address;   // position of the reported byte in the in-memory disc + 1, 0 none
    i32 write_valid;
    u8 write_situation;
    u8 write_step_report;
    u16 write_counter;
    u8 write_progress;
    u8 reserved_1F1[3];
    u8 read_step;
    u8 format_step;
    u16 track_position;
    u16 byte_clock;
    u8 index_count;
    u8 id_c, id_h, id_r, id_n;
    u8 zero_1FF;
    u32 sector_matched, id_pending, keep_reading, iam_found, idam_found, deleted_mark, skip_sector, zero_seen, mark_run;
    u16 step_counter;
    u8 track_byte;
    u8 zero_227;
    u32 reserved_228;
    u32 ready_before[4];
    u16 crc_read, weak_flag, weak_start, weak_length;
    u16 reserved_244;
    u16 sector_length;
    u8 reserved_248;
    u8 format_sector;
    u16 zero_24A;
    u32 scan_equal;
    u32 scan_condition;
    u8 total_side[2];
    u16 zero_256;
    u32 read_side_b[2];
    u32 write_protected[2];
    u32 write_ops[2];
    u8 total_track[2];
    u16 zero_272;
    u32 length_buffer[2];
    u16 etat_icone[2];
    u32 backup[2];
    u16 dsk_name[2][1000];
    u32 mfm;
    u16 max_track_mfm[2];
    u16 max_track_fm[2];
    u32 creep_seek;
    // Filled by the machine state, which saves the discs with it: the changed-track flags of each
    // drive's tracks (bits 0 and 1 side 0 written and formatted, bits 2 and 3 side 1), and the
    // GAP 3 and filler of the last FORMAT.
    u8 track_flags[2][80];
    u8 format_gap3;
    u8 format_filler;
    u8 zero_12DA[94];
};
#pragma pack(pop)
static_assert(sizeof(FDC_INTERNAL_DATA) == 4920, "FDC_INTERNAL_DATA is 4,920 bytes");
static_assert(offsetof(FDC_INTERNAL_DATA, main_status) == 0x06C, "layout");
static_assert(offsetof(FDC_INTERNAL_DATA, st0_ic) == 0x078, "layout");
static_assert(offsetof(FDC_INTERNAL_DATA, command_code) == 0x0F4, "layout");
static_assert(offsetof(FDC_INTERNAL_DATA, cmd) == 0x0F8, "layout");
static_assert(offsetof(FDC_INTERNAL_DATA, motor_on) == 0x10C, "layout");
static_assert(offsetof(FDC_INTERNAL_DATA, step_countdown) == 0x130, "layout");
static_assert(offsetof(FDC_INTERNAL_DATA, access_served) == 0x140, "layout");
static_assert(offsetof(FDC_INTERNAL_DATA, recalibrate_flag) == 0x16C, "layout");
static_assert(offsetof(FDC_INTERNAL_DATA, seek_target) == 0x184, "layout");
static_assert(offsetof(FDC_INTERNAL_DATA, reader_restart) == 0x1BC, "layout");
static_assert(offsetof(FDC_INTERNAL_DATA, read_valid) == 0x1D0, "layout");
static_assert(offsetof(FDC_INTERNAL_DATA, read_address) == 0x1E0, "layout");
static_assert(offsetof(FDC_INTERNAL_DATA, write_valid) == 0x1E8, "layout");
static_assert(offsetof(FDC_INTERNAL_DATA, read_step) == 0x1F4, "layout");
static_assert(offsetof(FDC_INTERNAL_DATA, sector_matched) == 0x200, "layout");
static_assert(offsetof(FDC_INTERNAL_DATA, step_counter) == 0x224, "layout");
static_assert(offsetof(FDC_INTERNAL_DATA, ready_before) == 0x22C, "layout");
static_assert(offsetof(FDC_INTERNAL_DATA, sector_length) == 0x246, "layout");
static_assert(offsetof(FDC_INTERNAL_DATA, scan_equal) == 0x24C, "layout");
static_assert(offsetof(FDC_INTERNAL_DATA, total_side) == 0x254, "layout");
static_assert(offsetof(FDC_INTERNAL_DATA, read_side_b) == 0x258, "layout");
static_assert(offsetof(FDC_INTERNAL_DATA, total_track) == 0x270, "layout");
static_assert(offsetof(FDC_INTERNAL_DATA, etat_icone) == 0x27C, "layout");
static_assert(offsetof(FDC_INTERNAL_DATA, dsk_name) == 0x288, "layout");
static_assert(offsetof(FDC_INTERNAL_DATA, dsk_name[1]) == 0xA58, "layout");
static_assert(offsetof(FDC_INTERNAL_DATA, mfm) == 0x1228, "layout");
static_assert(offsetof(FDC_INTERNAL_DATA, creep_seek) == 0x1234, "layout");
static_assert(offsetof(FDC_INTERNAL_DATA, track_flags) == 0x1238, "layout");
static_assert(offsetof(FDC_INTERNAL_DATA, zero_12DA) == 0x12DA, "layout");

// Reader states.
enum : u8 { SEARCH_IAM = 0, SEARCH_IDAM = 1, SECTOR_ID = 2, SEARCH_DATA_AM = 3, READ_DATA = 4, READ_GAP3 = 5 };
// Formatter steps.
enum : u8 {
    WRITE_NO_COMMANDE = 0, WRITE_GAP_4A, WRITE_SYNC_1, WRITE_IAM, WRITE_GAP_1, WRITE_SYNC_2, WRITE_IDAM,
    WRITE_GAP_2, WRITE_SYNC_3, WRITE_DAM, WRITE_DATA, WRITE_GAP_3, WRITE_GAP_4B
};

// Geometry of the in-memory disc.
constexpr u32 FDC_DRIVES = 2;
constexpr u32 FDC_SIDES = 2;
constexpr u32 FDC_TRACKS = 80;
constexpr u32 FDC_TRACK_BYTES = 6410;

// Quiet states of the controller in which a tick has a known, short effect.
enum : u32 {
    FDC_RAPIDE_REPOS = 0,     // motor off and stopped, nothing running: a tick does nothing
    FDC_RAPIDE_REPOS_ES = 1,  // as REPOS, the bus words left by an I/O cycle addressed elsewhere
    FDC_RAPIDE_LENT = 2,      // take the full tick
    FDC_RAPIDE_ROTATION = 3,  // motor on at full speed, nothing running: the byte clock runs
    FDC_RAPIDE_MONTEE = 4,    // motor on and spinning up, drives not ready yet
    FDC_RAPIDE_DESCENTE = 5   // motor off and spinning down
};
// Spin-up fast path: below this the drives stay not ready for one more tick.
constexpr u32 FDC_SPIN_MONTEE_MAX = 1559999u;

class FDC_PD765 {
public:
    // ---- bus ----
    u32 bus_read_idle;
    u32 bus_write_idle;
    u32 chip_unselected;
    const i32* a0_line;
    u8* data_bus_line;
    u32 index_pulse;
    u32 interrupt_pending;
    const i32* clock_line;
    const i32* address_lines;   // the Z80's A0..A15 pins
    const i32* iorq_line;
    const i32* rd_line;
    const i32* wr_line;
    u32 head_select;
    u32 unit_select_1, unit_select_0;
    u8 main_status;
    u8 st0, st1, st2, st3;
    u8 data_out;
    u8 data_in;
    u32 dma_mode;
    // ---- status flags, one word per bit ----
    u32 st0_ic, st0_se, st0_ec, st0_nr, st0_hd, st0_us1, st0_us0;
    u32 st1_en, st1_b6, st1_de, st1_or, st1_b3, st1_nd, st1_nw, st1_ma;
    u32 st2_b7, st2_cm, st2_dd, st2_wc, st2_sh, st2_sn, st2_bc, st2_md;
    u32 st3_ft, st3_wp, st3_ry, st3_t0, st3_ts, st3_hd, st3_us1, st3_us0;
    // ---- command ----
    u8 command_code;
    u8 cmd_mt, cmd_mf, cmd_sk, cmd_sc, cmd_r, cmd_c, cmd_d, cmd_h, cmd_n, cmd_eot, cmd_gpl, cmd_dtl;
    u8 spec_srt, spec_hut, spec_hlt, spec_nd;
    u8 seek_ncn;
    u16 transfer_length;
    u32 motor_on;
    u16 loop_counter;
    u8 unit;
    u16 crc;
    u32 motor_spin;
    u16 step_countdown[4];
    u16 dump_count;
    u16 id_countdown;
    u16 start_delay;
    u32 access_served;
    u8 command_index;
    u8 result_index;
    u8 sequence;
    u32 result_done;
    u8 data_out_pending;
    u8 data_in_received;
    u32 motor_port_selected;
    // ---- stepper ----
    u32 recalibrate_active;
    u32 recalibrate_busy[4];
    u8 recalibrate_steps[4];
    u32 recalibrate_flag;   // cleared on every recalibrate tick; kept for the state record
    u32 seek_active;
    u32 seek_busy[4];
    u8 seek_target[4];
    u8 present_cylinder[4];
    u32 stepping[4];
    u8 seek_unit_bits[2];   // HD, US1, US0 of the SEEK or RECALIBRATE that moves drive 0 / 1
    u8 seek_end_st0[2];     // ST0 of a drive's seek or recalibrate end until SENSE INTERRUPT STATUS takes it; 0 none
    u32 drive_ready[4];
    u32 side[4];
    // ---- reader, formatter, execution ----
    int reader_restart;
    int format_state;
    u32 diag_started;
    u8 transfer_mode;
    FDC_EXEC_READ_RESULT read_result;
    FDC_EXEC_WRITE_RESULT write_result;
    u8 read_step, format_step;
    u16 track_position;
    u16 byte_clock;
    u8 index_count;
    u8 id_c, id_h, id_r, id_n;
    u32 sector_matched, id_pending, keep_reading;
    u32 iam_found, idam_found, deleted_mark;
    u32 skip_sector;
    u32 zero_seen, mark_run;
    u16 step_counter;
    u8 track_byte;
    u32 ready_before[4];
    u16 crc_read, weak_flag, weak_start, weak_length;
    u8 format_sector;
    u32 scan_equal, scan_condition;
    u32 mfm;
    u16 data_length;
    u32 overrun;
    u16 sector_length;
    u32 creep_seek;
    u32 command_ended;        // set by the execution phase when the running command must end
    u8 first_data_byte;       // first data byte of the last sector read (trace)
    // Fast path of the per-tick entry: which quiet state the last full call left (LENT: none),
    // and the byte time of the rotating states.
    u32 rapide;
    u16 limite_octet;

    FDC_PD765();
    ~FDC_PD765() {}
    void Initialiser();
    void Initialiser_FDC_765() { Initialiser(); }

    // One controller tick (a quarter of a microsecond).
    inline void Executer_FDC_765(int sample_bus);
    // The full tick; the fast paths fall back to it.
    void Executer_Complet(int sample_bus);
    u8 Sequence_FDC() const { return sequence; }

    // Command, execution and result phases.
    void Phase_Commande(u8 byte, u8 index);
    void Init_Phase_Commande(u8 byte);
    u8 Phase_Execution(u8 index);
    u8 Phase_Resultat(u8 index);

    // Status registers.
    void Write_Register_Status(u8 situation);
    void ECRIRE_INTERRUPT_ST0();
    void ECRIRE_INTERRUPT_ST1();
    void ECRIRE_INTERRUPT_ST2();
    void ECRIRE_INTERRUPT_ST3();

    // Steppers.
    void Exec_RECALIBRATE();
    void Exec_SEEK();

    // Track reader and formatter: one track byte each call.
    void Exec_READ_TRACK(int& restart, FDC_EXEC_READ_RESULT& result);
    void Exec_READ_TRACK_FM(int& restart, FDC_EXEC_READ_RESULT& result);
    void Exec_FMT_TRACK(int& state, FDC_EXEC_WRITE_RESULT& result);
    void Exec_FMT_TRACK_FM(int& state, FDC_EXEC_WRITE_RESULT& result);

    void Relancer_Recherche();

    // Debugger view and register write.
    // Saved state.
    void Sauve_Internal_Value(FDC_INTERNAL_DATA& record);
    void Charge_Internal_Value(FDC_INTERNAL_DATA record);

    void Info_Status_FDC(Info_FDC_Interne& view);
    void Ecrire_Registre(u8 selector, u8 value);

    // Cylinder under the head of a drive, kept inside the in-memory disc.
    u32 Cylindre(u32 d) const { return present_cylinder[d & 1] < FDC_TRACKS ? present_cylinder[d & 1] : FDC_TRACKS - 1; }
    // First byte of the track under the head of drive d on side s.
    static u8* Piste(u32 d, u32 s, u32 t) { return &G_CORE_FDC_DISK[d & 1][s & 1][t < FDC_TRACKS ? t : FDC_TRACKS - 1][0]; }
    // Its plain-byte map: which of its bytes were written as data, never as a mark.
    static u8* Carte(u32 d, u32 s, u32 t) { return &G_CORE_FDC_PLAIN[d & 1][s & 1][t < FDC_TRACKS ? t : FDC_TRACKS - 1][0]; }
    // Revolution lengths of a drive, kept inside the track.
    static u16 Longueur_MFM(u32 d) {
        u16 l = G_CORE_Max_Data_Track_MFM[d & 1];
        return (l == 0 || l > FDC_TRACK_BYTES) ? (u16)FDC_TRACK_BYTES : l;
    }
    static u16 Longueur_FM(u32 d) {
        u16 l = G_CORE_Max_Data_Track_FM[d & 1];
        return (l == 0 || l > FDC_TRACK_BYTES) ? (u16)FDC_TRACK_BYTES : l;
    }

private:
    bool Servir_Acces();
    bool Cycle_Sans_Service();
    void Decoder_Adresse();
    void Ecrire_Octet_Controleur(u8 byte);
    void Lire_Octet_Controleur();
    void Octet_Piste();
    void Exec_Transfert();
    void Exec_READ_DIAGNOSTIC();
    void Exec_READ_ID();
    void Exec_FORMAT();
    void Exec_SENSE_DRIVE_STATUS();
    void Fin_Commande(u8& situation);
    void Fin_Transfert();
    void Marquer_Piste_Ecrite();
    void Ecrire_Synchro();
    u16 Temps_Pas();
    void Fin_Positionnement(u32 d, u8 status);
    // HD, US1 and US0 of the command under way, as ST0 reports them.
    u8 Bits_Unite() const { return (u8)((head_select & 1) << 2 | (unit_select_1 & 1) << 1 | (unit_select_0 & 1)); }
    void Tick_Reference(int sample_bus);
    void Choisir_Rapide();
    void Octet_Rapide();
    // Drive ready while the spindle turns fast enough.
    void Lecteurs_Prets_En_Rotation() {
        drive_ready[0] = G_CORE_FDC_pBuffer_file_DISK[0] != nullptr ? 1 : 0;
        drive_ready[1] = (G_CORE_FDC_pBuffer_file_DISK[1] != nullptr && G_CORE_DRIVE_B == 1) ? 1 : 0;
    }
    void Calculer_Lecteurs_Prets() {
        u32 spin_ok = motor_on ? (motor_spin > 1560000u) : (motor_spin > 0);
        drive_ready[0] = (spin_ok && G_CORE_FDC_pBuffer_file_DISK[0] != nullptr) ? 1 : 0;
        drive_ready[1] = (spin_ok && G_CORE_FDC_pBuffer_file_DISK[1] != nullptr && G_CORE_DRIVE_B == 1) ? 1 : 0;
    }
};

inline void FDC_PD765::Executer_FDC_765(int sample_bus) {
    // Fast paths for the quiet states the last full call found. The I/O request pin is read
    // straight from the Z80 (iorq_line points at it).
    const u32 r = rapide;
    if (r == FDC_RAPIDE_REPOS || (!sample_bus && r == FDC_RAPIDE_REPOS_ES)) {
        // Drives not ready, nothing turns: only a sample in an I/O cycle does anything.
        if (!sample_bus || z80.IORQ) return;
    } else if (r == FDC_RAPIDE_REPOS_ES) {
        // A sample out of the cycle addressed elsewhere: the bus words go idle.
        if (z80.IORQ) {
            if (G_CORE_ACTIVE_DRIVE != 0) {
                bus_read_idle = bus_write_idle = 1;
                rapide = FDC_RAPIDE_REPOS;
            }
            return;
        }
    } else if (r == FDC_RAPIDE_ROTATION) {
        if (G_CORE_ACTIVE_DRIVE != 0 && (!sample_bus || z80.IORQ)) {
            if (sample_bus) {
                bus_read_idle = bus_write_idle = 1;
                access_served = 0;
                Lecteurs_Prets_En_Rotation();
            }
            if (++byte_clock >= limite_octet) Octet_Rapide();
            return;
        }
    } else if (r != FDC_RAPIDE_LENT && G_CORE_ACTIVE_DRIVE != 0 && (!sample_bus || z80.IORQ)) {
        // Spin-up: the spin stays below the ready level at every sample, drives not ready.
        // Spin-down: the spin stays above 0 after this tick, so the byte clock runs.
        const bool montee = r == FDC_RAPIDE_MONTEE;
        if (montee ? motor_spin < FDC_SPIN_MONTEE_MAX : motor_spin > 1) {
            if (montee)
                motor_spin++;
            else
                motor_spin--;
            if (sample_bus) {
                bus_read_idle = bus_write_idle = 1;
                access_served = 0;
                if (!montee) Lecteurs_Prets_En_Rotation();
            }
            if (++byte_clock >= limite_octet) Octet_Rapide();
            return;
        }
    }
    Executer_Complet(sample_bus);
}

}  // namespace Core

extern Core::FDC_PD765 FDC;
