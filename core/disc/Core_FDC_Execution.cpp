// uPD765: execution phase of the sector transfers (READ, WRITE, SCAN) and of the track
// commands (READ DIAGNOSTIC, READ ID, FORMAT, SENSE DRIVE STATUS).
#include <string>

#include "disc/Core_FDC.h"
#include "disc/Core_FDC_Internal.h"
#include "machine/Core_Fonction.h"

namespace Core {

namespace {

// Each code that Phase_Execution routes to Exec_Transfert has a case here, so the empty default is
// not reached from there; a new transfer command needs an entry in both switches.
const wchar_t* Nom_Commande(u8 code) {
    switch (code) {
    case 6: return L"READ DATA";
    case 12: return L"READ DELETED DATA";
    case 5: return L"WRITE DATA";
    case 9: return L"WRITE DELETED DATA";
    case 17: return L"SCAN_EQUAL";
    case 25: return L"SCAN_LOW_OR_EQUAL";
    case 29: return L"SCAN_HIGH_OR_EQUAL";
    default: return L"";
    }
}

// The default label stands for code 29: Exec_Transfert passes in just its seven codes, and the
// other six have a case of their own.
const wchar_t* Libelle_Secteur(u8 code) {
    switch (code) {
    case 6: return L" >> FDC - EXEC INSTRUCTION READ DATA - Track : ";
    case 12: return L" >> FDC - EXEC INSTRUCTION READ DELETED DATA - Track : ";
    case 5: return L" >> FDC - EXEC INSTRUCTION WRITE DATA - Track : ";
    case 9: return L" >> FDC - EXEC INSTRUCTION WRITE DELETED DATA - Piste : ";
    case 17: return L" >> FDC - EXEC INSTRUCTION SCAN_EQUAL - Track : ";
    case 25: return L" >> FDC - EXEC INSTRUCTION SCAN_LOW_OR_EQUAL - Piste : ";
    default: return L" >> FDC - EXEC INSTRUCTION SCAN_HIGH_OR_EQUAL - Piste : ";
    }
}

}  // namespace

// Runs one step of the command in command_code and returns 1, or returns 0 when the code has no
// execution step here. The argument is ignored. The handlers are re-entered call after call and
// keep their progress in members such as sector_matched, keep_reading and index_count, so a
// handler must not assume it runs from start to end in one call.
u8 FDC_PD765::Phase_Execution(u8) {
    switch (command_code) {
    case 5: case 6: case 9: case 12: case 17: case 25: case 29:
        Exec_Transfert();
        return 1;
    case 2: Exec_READ_DIAGNOSTIC(); return 1;
    case 4: Exec_SENSE_DRIVE_STATUS(); return 1;
    case 10: Exec_READ_ID(); return 1;
    case 13: Exec_FORMAT(); return 1;
    default: return 0;
    }
}

// The track under the head changed: flag it for the write-back, on the side really written.
void FDC_PD765::Marquer_Piste_Ecrite() {
    const u32 d = unit & 1;
    G_CORE_FDC_Write_Ops[d] = 1;
    G_CORE_FDC_TRACK_WRITTEN[d][side[d] & 1][Cylindre(d)] = 1;
}

// A sector's data field is written whole from its sync run on: the sync bytes before the data
// mark become 00 again (12 in MFM, which also clears a weak-sector marker; 6 in FM), then the
// mark the command writes (A1 A1 A1 and the mark in MFM), FB for WRITE DATA and F8 for WRITE
// DELETED DATA, whatever mark was there. The head is on the first data byte, just after the
// mark; the data CRC starts over the new mark.
void FDC_PD765::Ecrire_Synchro() {
    const u32 d = unit & 1;
    const bool fm = mfm != 1;
    const u32 length = fm ? Longueur_FM(d) : Longueur_MFM(d);
    const u32 sync = fm ? 6 : 12, field = fm ? 7 : 16;
    u8* track = Piste(d, side[d], Cylindre(d));
    u8* map = Carte(d, side[d], Cylindre(d));
    const u8 mark = command_code == 9 ? 0xF8 : 0xFB;
    // Steps back by the field length from the head. Adding length before subtracting keeps the
    // unsigned value from going below zero when the field straddles the index: with length 6250,
    // position 10 and a field of 16, p starts at 6244, so six bytes go at the end of the track and
    // ten at its start.
    u32 p = (track_position % length + length - field) % length;
    for (u32 i = 0; i < field; i++) {
        // In FM the field is just one byte longer than the sync, so the A1 case is never met and
        // the seventh byte is the mark itself.
        track[p] = i < sync ? 0x00 : i + 1 < field ? 0xA1 : mark;
        // Only the sync zeros are flagged as plain data; the A1 bytes and the mark stay unflagged
        // so that they still count as marks.
        Core_Disk_Set_Plain(map, p, i < sync);
        if (++p == length) p = 0;
    }
    crc = 0xFFFF;
    if (!fm)
        for (u32 i = 0; i < 3; i++) FONCTION_CORE::Calcul_CRC16(crc, 0xA1);
    FONCTION_CORE::Calcul_CRC16(crc, mark);
    // Brings the flag into line with the mark just written, replacing what was there for the old
    // one.
    deleted_mark = command_code == 9 ? 1 : 0;
}

// Common end of an execution phase: status bytes, interrupt, result phase.
void FDC_PD765::Fin_Commande(u8& situation) {
    // The callers set their st0_, st1_ and st2_ flags before coming here, since the status bytes
    // are written first; a flag raised after this call would miss them.
    ECRIRE_INTERRUPT_ST0();
    ECRIRE_INTERRUPT_ST1();
    ECRIRE_INTERRUPT_ST2();
    interrupt_pending = 1;
    sequence = 3;
    // Clears bit 5 (execution) and sets bits 7, 6 and 4 (request, controller to CPU, busy): B0
    // becomes D0, which tells the CPU to read result bytes.
    main_status = (u8)((main_status & 0xDF) | 0xD0);
    // The parameter is a reference, so this clears the caller's read_result or write_result too.
    // Code after the call can no longer tell from it why the command ended.
    situation = 0;
    index_count = 0;
    keep_reading = 0;
    sector_matched = 0;
    data_out_pending = 0;
    skip_sector = 0;
    command_ended = 0;
    G_CORE_FDC_ETAT_ICONE[unit & 1] = 2;
}

// Handles one tick of a READ, WRITE or SCAN. Each call repeats the drive checks, then looks for
// the sector whose R equals cmd_r, moves one byte between disc and CPU, and at the end of a sector
// either re-arms the search for the next or finishes through Fin_Transfert. It acts on
// read_result, so the track reader must have filled that in beforehand.
void FDC_PD765::Exec_Transfert() {
    const u8 code = command_code;
    const bool lecture = (code == 6 || code == 12);
    const bool ecriture = (code == 5 || code == 9);
    const u32 d = unit & 1;
    FDC_EXEC_READ_RESULT& r = read_result;

    // Reads wait out start_delay before anything else, checks included. The call that brings it to
    // zero raises the execution and direction bits and goes straight on; a delay of zero skips the
    // wait.
    if (lecture && start_delay != 0) {
        if (--start_delay != 0) return;
        main_status |= 0x60;
    }

    // Drive checks: a later failure overwrites an earlier one.
    if (seek_busy[d] == 1 && !(lecture && creep_seek == 1)) {
        // ST0's IC is 2 here and 3 for a drive not ready, against 1 for the other failures. A read
        // with creep_seek is let through while its drive steps, because Fin_Transfert itself
        // starts such a seek at the end of each read.
        r.situation = 2;
        st0_ic = 2;
        if (Fdc_Console_Active())
            Fdc_Console(std::wstring(L" >> FDC - END EXEC INSTRUCTION ") + Nom_Commande(code) + L" - DRIVE BUSY\r\n", 1);
    }
    if (drive_ready[d] != 1) {
        r.situation = 3;
        st0_ic = 3;
        if (Fdc_Console_Active())
            Fdc_Console(std::wstring(L" >> FDC - END EXEC INSTRUCTION ") + Nom_Commande(code) + L" - FLOPPY : " +
                            std::to_wstring(d) + L" - NOT READY ( MOTOR:" + std::to_wstring(motor_on) + L") \r\n", 0);
    }
    if (ecriture && G_CORE_FDC_Write_Protected[d] == 1) {
        r.situation = 17;
        st0_ic = 1;
        st1_nw = 1;
        if (Fdc_Console_Active())
            Fdc_Console(std::wstring(L" >> FDC - END EXEC INSTRUCTION ") + Nom_Commande(code) + L" - FLOPPY : " +
                            std::to_wstring(d) + L" - WRITE PROTECTED ( MOTOR:" + std::to_wstring(motor_on) + L") \r\n", 0);
    }
    // Both conditions are needed: with the motor switched off but motor_spin still above zero the
    // disc is turning and bytes still pass. This check comes last, so a stopped spindle replaces
    // the not-ready report with IC 1 and DE.
    if (motor_on == 0 && motor_spin == 0) {
        r.situation = 16;
        st0_ic = 1;
        st1_de = 1;
        if (Fdc_Console_Active())
            Fdc_Console(std::wstring(L" >> FDC - END EXEC INSTRUCTION ") + Nom_Commande(code) + L" - FLOPPY : " +
                            std::to_wstring(d) + L" - MOTOR OFF \r\n", 0);
    }
    if ((r.situation == 1 || r.situation == 5 || r.situation == 9) && sector_matched == 0) {
        // An error in another sector than the wanted one is forgotten.
        r.situation = 0;
        Write_Register_Status(0);
    }
    // Calls that fall between two track bytes leave here. The situation is tested even without a
    // valid byte, so that a failed drive check ends the command when nothing is passing the head.
    if (r.valid != 1 || r.situation != 0) {
        if (r.situation != 0) Fin_Transfert();
        return;
    }

    // ---- sector search (a good byte) ----
    if (r.step == SECTOR_ID && r.counter == 0) id_pending = 1;
    // The reader begins looking for the data mark once the ID field is behind it, so id_c to id_n
    // are those of one sector. Clearing id_pending makes each ID field be judged once.
    if (r.step == SEARCH_DATA_AM && r.counter == 0 && id_pending == 1 && sector_matched == 0) {
        id_pending = 0;
        // A read asking for cylinder FF fails on the first ID whose C is not FF, before R is even
        // compared.
        if (lecture && cmd_c == 0xFF && id_c != 0xFF) {
            r.situation = 4;
            st0_ic = 1;
            st2_wc = 1;
        }
        if (ecriture && Fdc_Console_Active())
            Fdc_Console(L" >> FDC - EXEC INSTRUCTION WRITE DATA - FLOPPY : " + std::to_wstring(d) + L" - READ SECTOR ID " +
                            std::to_wstring(id_r) + L"\r\n", 0);
        // R selects the sector, and C is checked only on the one that matches. With C = 2 and R =
        // C1 asked for, an ID of C = 1, R = C1 ends the command with WC, while C = 1, R = C2 is
        // passed over. An ID with C = FF raises BC as well.
        if (id_r == cmd_r) {
            sector_matched = 1;
            if (id_c != cmd_c) {
                r.situation = 4;
                st0_ic = 1;
                st2_wc = 1;
                if (id_c == 0xFF) st2_bc = 1;
            }
        }
        if (r.situation == 4) {
            if (Fdc_Console_Active())
                Fdc_Console(std::wstring(L" >> FDC - END EXEC INSTRUCTION ") + Nom_Commande(code) + L" - FLOPPY : " +
                                std::to_wstring(d) + L" - TRACK ERROR - SEARCH = " + std::to_wstring(cmd_c) + L" - READ = " +
                                std::to_wstring(id_c) + L"\r\n", 1);
            Fin_Transfert();
            return;
        }
    }
    if (sector_matched == 0) {
        // The count moves only on good bytes read while the index pulse is up, and the second one
        // gives up the search. It is zeroed after every sector, so the limit applies to the search
        // for one sector and not to the whole command.
        if (index_pulse == 1 && ++index_count >= 2) {
            if (cmd_mt == 1 && cmd_h == 0) {
                // A multi-track command that fails on side 0 repeats the search on side 1 with a
                // fresh count. As cmd_h is now 1, a second failure takes the other branch, so the
                // switch happens once.
                cmd_h = 1;
                head_select = 1;
                index_count = 0;
            } else {
                st0_ic = 1;
                st1_nd = 1;
                if (Fdc_Console_Active())
                    Fdc_Console(ecriture ? L" >> FDC - EXEC INSTRUCTION WRITE DATA - Sector not found. Interruption.\r\n"
                                         : L" >> FDC - EXEC INSTRUCTION READ DATA - Sector not found. Interruption.\r\n",
                                1);
                Fin_Transfert();
            }
        }
        return;
    }

    // ---- transfer (sector matched) ----
    main_status |= 0x20;
    if (r.step == SEARCH_DATA_AM) {
        skip_sector = 0;
        // SK skips on reads only: a write rewrites the data field with its own mark.
        if ((code == 6 && deleted_mark == 1 && cmd_sk == 1) || (code == 12 && deleted_mark == 0 && cmd_sk == 1))
            skip_sector = 1;
    }
    if (r.step != READ_DATA && r.step != READ_GAP3) return;
    const u16 counter = r.counter;
    // A transfer can start only on the first byte of a field. If the sector was matched or
    // re-armed in mid-field, keep_reading stays 0 and the remaining bytes are ignored.
    if (counter == 0) {
        keep_reading = 1;
    } else if (keep_reading != 1) {
        return;
    }
    // A normal sector end clears sector_matched or finishes the command, so a gap byte that gets
    // this far has the sector still matched; the command then ends with ND.
    if (r.step == READ_GAP3) {
        r.situation = 8;
        st0_ic = 1;
        st1_nd = 1;
        Fin_Transfert();
        return;
    }

    const bool dump = G_CORE_MODE_DEBUG && Fdc_Console_Active();
    if (lecture) {
        if (counter == 0) {
            // data_out_pending still at 1 means the CPU has not taken the previous byte. The first
            // byte of a sector sets overrun afresh, later bytes can only raise it, and it reaches
            // ST1 when the EOT sector ends.
            overrun = data_out_pending == 1 ? 1 : 0;
            first_data_byte = r.byte;
        } else if (data_out_pending == 1) {
            overrun = 1;
        }
        // Bytes from transfer_length on, including the CRC, still pass under the head and are
        // counted but are not offered to the CPU. A skipped sector runs through in the same way.
        if (counter < transfer_length && skip_sector == 0) {
            data_out = r.byte;
            main_status |= 0xF0;
            data_out_pending = 1;
            if (dump) {
                if (counter == 0) Fdc_Console(L"Reading sector : #" + Fdc_Hex2(cmd_r) + L"\r\n ", 0);
                Fdc_Console(Fdc_Hex2(r.byte) + L" " + ((++dump_count & 15) == 0 ? L"\r\n" : L""), 0);
            }
            // The subtraction is done in int, so a transfer_length of 0 gives -1, which no counter
            // equals, and nothing is logged.
            if (counter == transfer_length - 1 && Fdc_Console_Active()) {
                std::wstring t = std::wstring(Libelle_Secteur(code)) + std::to_wstring(cmd_c) + L" - Face : " +
                                 std::to_wstring(cmd_h) + L" - Sector_ID : #" + Fdc_Hex2(cmd_r) + L" - Read : " +
                                 std::to_wstring(transfer_length);
                if (code == 6)
                    t += L" bytes. (First byte : " + std::to_wstring(first_data_byte) + L") \r\n";
                else
                    t += L" bytes. \r\n";
                Fdc_Console(t, 0);
            }
        }
    } else if (ecriture) {
        // Must come before the first data byte is stored: Ecrire_Synchro restarts the CRC over the
        // new mark, and the bytes below are added to it in track order.
        if (counter == 0 && skip_sector == 0) {
            Marquer_Piste_Ecrite();
            Ecrire_Synchro();
        }
        if (counter < transfer_length && skip_sector == 0 && r.address != nullptr) {
            *r.address = data_in;
            u32 at = 0;
            // Flags the position as plain data, so that a value such as A1 written by the CPU is
            // not later taken for a mark.
            if (u8* map = Core_Disk_Plain_Row(r.address, at)) Core_Disk_Set_Plain(map, at, true);
            FONCTION_CORE::Calcul_CRC16(crc, data_in);
            data_in_received = 1;
            // Clears the direction bit and sets request, execution and busy, so the CPU sees that
            // the controller wants the next byte.
            main_status = (u8)((main_status & 0xBF) | 0xB0);
            if (dump) {
                if (counter == 0) Fdc_Console(L"Writing sector : #" + Fdc_Hex2(cmd_r) + L"\r\n ", 0);
                Fdc_Console(Fdc_Hex2(data_in) + L" " + ((++dump_count & 15) == 0 ? L"\r\n" : L""), 0);
            }
            if (counter == transfer_length - 1 && Fdc_Console_Active())
                Fdc_Console(std::wstring(Libelle_Secteur(code)) + std::to_wstring(cmd_c) + L" - Face : " + std::to_wstring(cmd_h) +
                                L" - Sector_ID : #" + Fdc_Hex2(cmd_r) + L" - Write : " + std::to_wstring(transfer_length) +
                                L" bytes. \r\n",
                            0);
        }
    } else {  // scans
        if (counter < transfer_length) {
            // Each sector is judged on its own: equal, and the command's condition held by
            // every byte (equal, disc <= CPU, disc >= CPU).
            if (counter == 0) scan_equal = scan_condition = 1;
            const u8 disc = r.byte, cpu = data_in;
            if (disc != cpu) {
                scan_equal = 0;
                // With disc 40 and CPU 3F, SCAN LOW OR EQUAL (25) fails and SCAN HIGH OR EQUAL
                // (29) still holds; SCAN EQUAL (17) fails on any difference. Once cleared, the
                // condition stays cleared to the end of the sector.
                if (code == 17 || (code == 25 && cpu < disc) || (code == 29 && disc < cpu)) scan_condition = 0;
            }
            data_in_received = 1;
            main_status = (u8)((main_status & 0xBF) | 0xB0);
            if (counter == transfer_length - 1 && Fdc_Console_Active())
                Fdc_Console(std::wstring(Libelle_Secteur(code)) + std::to_wstring(cmd_c) + L" - Face : " + std::to_wstring(cmd_h) +
                                L" - Sector_ID : #" + Fdc_Hex2(cmd_r) + L" - Read : " + std::to_wstring(transfer_length) +
                                L" bytes. \r\n",
                            0);
        }
    }

    // The counter runs on over the two CRC bytes, so the sector is over only after the second: for
    // 512 data bytes, 0 to 511 are data, 512 and 513 the CRC, and the code below runs at 513.
    if (r.step != READ_DATA || counter != (u32)sector_length + 1) return;

    // ---- end of the sector ----
    if (lecture) {
        if (id_r < cmd_eot) {
            if (code == 6 && deleted_mark == 1) {
                r.situation = 11;
                st0_ic = 1;
                st2_cm = 1;
                Fin_Transfert();
                return;
            }
            // Asks for the next R and clears the search state; the next ID field is then judged as
            // for the first sector. sector_matched must drop, or the following IDs would not be
            // compared.
            cmd_r++;
            index_count = 0;
            keep_reading = 0;
            sector_matched = 0;
            return;
        }
        // A read that gets through its EOT sector is reported with IC 1 and EN even if all bytes
        // were good. Overrun and a deleted mark then replace the situation number, but their flags
        // add up in ST1 and ST2.
        r.situation = 7;
        st0_ic = 1;
        st1_en = 1;
        if (overrun == 1) {
            r.situation = 6;
            st1_or = 1;
        }
        if (code == 6 && deleted_mark == 1) {
            r.situation = 12;
            st2_cm = 1;
        }
        Fin_Transfert();
        return;
    }
    if (ecriture) {
        if (id_r == cmd_eot) {
            if (Fdc_Console_Active())
                Fdc_Console(L" >> FDC - END EXEC INSTRUCTION READ DATA - FLOPPY : " + std::to_wstring(d) + L" - LAST SECTOR READ \r\n", 0);
            r.situation = 7;
            st0_ic = 1;
            st1_en = 1;
            transfer_mode = 0;
            Fin_Transfert();
            return;
        }
        cmd_r++;
        index_count = 0;
        keep_reading = 0;
        sector_matched = 0;
        return;
    }
    // scans: a sector that meets the condition ends the command (SH when it was equal); one
    // that does not moves the search on to sector R + STP, or, when it is sector EOT, ends the
    // scan not satisfied (SN).
    if (scan_condition == 1) {
        // IC is not raised here, unlike at EOT below, so a scan that is met ends without the
        // abnormal code.
        r.situation = 18;
        st1_en = 1;
        st2_sh = scan_equal;
        st2_sn = 0;
        Fin_Transfert();
        return;
    }
    if (id_r == cmd_eot) {
        r.situation = 7;
        st0_ic = 1;
        st1_en = 1;
        st2_sh = 0;
        st2_sn = 1;
        Fin_Transfert();
        return;
    }
    // cmd_dtl holds STP for scans. EOT is tested for equality, so with R = 1, STP = 2 and EOT = 4
    // the search goes 1, 3, 5; if the track has no sector 5, the command ends through the
    // sector-not-found path.
    cmd_r = (u8)(cmd_r + cmd_dtl);
    index_count = 0;
    keep_reading = 0;
    sector_matched = 0;
}

// End of a sector command, with the creeping seek of the READ commands.
void FDC_PD765::Fin_Transfert() {
    // Fin_Commande comes first, so the result phase is already set up when the creeping seek
    // starts. That seek moves the target one cylinder, down if seek_target[2 + d] is FF and up
    // otherwise: the last two entries hold the direction for drives 0 and 1. The unit bits are
    // saved because the seek ends after this command has.
    Fin_Commande(read_result.situation);
    if ((command_code == 6 || command_code == 12) && creep_seek == 1) {
        const u32 d = unit & 1;
        seek_active = 1;
        seek_busy[d] = 1;
        seek_unit_bits[d] = Bits_Unite();
        if (seek_target[2 + d] == 0xFF)
            seek_target[d]--;
        else
            seek_target[d]++;
    }
}

// Waits out start_delay, then goes directly to the result phase. It touches no track byte and
// raises no interrupt.
void FDC_PD765::Exec_SENSE_DRIVE_STATUS() {
    if (start_delay != 0 && --start_delay != 0) return;
    main_status |= 0x40;
    sequence = 3;
    read_result.situation = 0;
}

// Reads sectors in the order they pass the head, starting from the index pulse, until cmd_eot of
// them are done. Any ID is accepted, so R plays no part in the choice.
void FDC_PD765::Exec_READ_DIAGNOSTIC() {
    const u32 d = unit & 1;
    FDC_EXEC_READ_RESULT& r = read_result;
    if (seek_busy[d] == 1) {
        r.situation = 2;
        st0_ic = 2;
        Fdc_Console(L" >> FDC - END EXEC INSTRUCTION READ DIAGNOSTIC - DRIVE BUSY\r\n", 0);
    }
    if (drive_ready[d] != 1) {
        r.situation = 3;
        st0_ic = 3;
        if (Fdc_Console_Active())
            Fdc_Console(L" >> FDC - END EXEC INSTRUCTION READ DIAGNOSTIC - FLOPPY : " + std::to_wstring(d) + L" - NOT READY ( MOTOR:" +
                            std::to_wstring(motor_on) + L") \r\n", 0);
    }
    if (motor_on == 0 && motor_spin == 0) {
        r.situation = 16;
        st0_ic = 1;
        st1_de = 1;
        if (Fdc_Console_Active())
            Fdc_Console(L" >> FDC - END EXEC INSTRUCTION READ DIAGNOSTIC - FLOPPY : " + std::to_wstring(d) + L" - MOTOR OFF \r\n", 0);
    } else if (drive_ready[d] == 1 && (r.situation == 1 || r.situation == 9)) {
        r.situation = 0;  // errors never stop this command; their flags stay
    }

    // Nothing is taken until a good byte arrives with the index pulse up. That byte only arms the
    // command; reading starts with the next one.
    if (diag_started == 0) {
        if (r.valid == 1 && r.situation == 0 && index_pulse == 1) {
            diag_started = 1;
            overrun = 0;
        } else if (r.situation != 0) {
            Fin_Commande(r.situation);
        }
        return;
    }
    if (r.valid != 1 || r.situation != 0) {
        if (r.situation != 0) Fin_Commande(r.situation);
        return;
    }

    main_status |= 0x60;
    if (r.step == SECTOR_ID && r.counter == 0) id_pending = 1;
    if (r.step == SEARCH_DATA_AM && r.counter == 0 && id_pending == 1 && sector_matched == 0) {
        id_pending = 0;
        if (Fdc_Console_Active())
            Fdc_Console(L" >> FDC - EXEC INSTRUCTION READ_DIAGNOSTIC - FLOPPY : " + std::to_wstring(d) + L" - READING SECTOR ID #" +
                            Fdc_Hex2(id_r) + L"\r\n", 0);
        sector_matched = 1;
        if (cmd_c == 0xFF && id_c != 0xFF) {
            if (Fdc_Console_Active())
                Fdc_Console(L" >> FDC - END EXEC INSTRUCTION READ DIAGNOSTIC - FLOPPY : " + std::to_wstring(d) + L" - TRACK ERROR \r\n", 0);
            r.situation = 4;
            st0_ic = 1;
            st2_wc = 1;
            Fin_Commande(r.situation);
            return;
        }
    }
    if (sector_matched == 0) {
        if (index_pulse == 1 && ++index_count >= 2) {
            Fdc_Console(L" >> FDC - EXEC INSTRUCTION READ_DIAGNOSTIC - Sector not found. Interruption.\r\n", 1);
            st0_ic = 1;
            st1_nd = 1;
            // The situation is still 0 here; the ND and IC flags just set carry the outcome.
            Fin_Commande(r.situation);
        }
        return;
    }
    if (r.step != READ_DATA && r.step != READ_GAP3) return;
    const u16 counter = r.counter;
    if (counter == 0) {
        keep_reading = 1;
        overrun = data_out_pending == 1 ? 1 : 0;
    } else {
        if (keep_reading != 1) return;
        if (data_out_pending == 1) overrun = 1;
    }
    if (counter < transfer_length) {
        data_out = r.byte;
        main_status |= 0xF0;
        data_out_pending = 1;
        if (G_CORE_MODE_DEBUG && Fdc_Console_Active()) {
            if (counter == 0)
                Fdc_Console(L"Read sector : #" + Fdc_Hex2(id_r) + std::to_wstring(transfer_length) + L" bytes to read...\r\n ", 0);
            Fdc_Console(Fdc_Hex2(r.byte) + L" " + ((++dump_count & 15) == 0 ? L"\r\n" : L""), 0);
        }
        if (counter == transfer_length - 1 && Fdc_Console_Active())
            Fdc_Console(L" >> FDC - EXEC INSTRUCTION READ_DIAGNOSTIC - Track : " + std::to_wstring(present_cylinder[d]) + L" - Face : " +
                            std::to_wstring(cmd_h) + L" - Sector_ID : #" + Fdc_Hex2(id_r) + L" - Read : " +
                            std::to_wstring(transfer_length) + L" bytes. \r\n",
                        0);
    }
    if (counter != (u32)sector_length + 1) return;
    // cmd_eot serves as the count of sectors left, and only its low six bits matter: 9 stops after
    // nine sectors, while 0 wraps to FF and stops after 64, at C0.
    cmd_eot--;
    if ((cmd_eot & 0x3F) != 0) {
        index_count = 0;
        keep_reading = 0;
        sector_matched = 0;
        return;
    }
    if (Fdc_Console_Active())
        Fdc_Console(L" >> FDC - END EXEC INSTRUCTION READ_DIAGNOSTIC - FLOPPY : " + std::to_wstring(d) + L" - LAST SECTOR READ \r\n", 0);
    r.situation = 7;
    st0_ic = 1;
    // A data error kept from an earlier sector takes the place of EN in the final status.
    if (st1_de == 0) st1_en = 1;
    if (overrun == 1) {
        r.situation = 6;
        st1_or = 1;
    }
    Fin_Commande(r.situation);
}

// Works in three stages: a delay of id_countdown good bytes, the wait for the start of an ID
// field, and a short hold before the result. id_countdown counts down in the first stage and up in
// the last.
void FDC_PD765::Exec_READ_ID() {
    const u32 d = unit & 1;
    FDC_EXEC_READ_RESULT& r = read_result;
    if (seek_busy[d] == 1) {
        r.situation = 2;
        st0_ic = 2;
        Fdc_Console(L" >> FDC - END EXEC INSTRUCTION READ_ID - DRIVE BUSY\r\n", 0);
    }
    if (drive_ready[d] != 1) {
        r.situation = 3;
        st0_ic = 3;
        if (Fdc_Console_Active())
            Fdc_Console(L" >> FDC - END EXEC INSTRUCTION READ_ID - FLOPPY : " + std::to_wstring(d) + L" - NOT READY \r\n", 0);
    }
    if (r.situation == 1 || r.situation == 9) {
        r.situation = 0;
        Write_Register_Status(0);
    }
    const bool good = r.valid == 1 && r.situation == 0;
    if (good) {
        if (sector_matched == 0) {
            // The execution bit tells the first two stages apart: while it is clear the delay
            // runs, and once it is set the next ID field is taken. The index count runs during
            // both.
            if ((main_status & 0x20) == 0) {
                if (id_countdown != 0 && --id_countdown == 0) main_status |= 0x60;
            } else if (r.step == SECTOR_ID && r.counter == 0) {
                sector_matched = 1;
                id_countdown = 0;
            }
        }
        if (sector_matched == 0 && index_pulse == 1 && ++index_count >= 2) {
            Fdc_Console(L" >> FDC - EXEC INSTRUCTION READ_ID - Sector not found. Interruption.\r\n", 1);
            r.situation = 8;
            st0_ic = 1;
            st1_nd = 1;
        }
    }
    if (r.situation == 0 && sector_matched == 1 && r.step == SEARCH_DATA_AM) {
        // Counts up from the 0 set at the match, and the result phase opens at 80. r.valid is not
        // tested, so calls are counted, not track bytes. sector_matched keeps the cleared
        // execution bit from restarting the delay stage.
        id_countdown++;
        main_status &= (u8)~0x60;
        if (id_countdown > 79) {
            main_status = (u8)((main_status & 0xDF) | 0xC0);
            Write_Register_Status(0);
            sequence = 3;
            interrupt_pending = 1;
            return;
        }
    }
    if (r.situation != 0) Fin_Commande(r.situation);
}

// Supplies the track formatter with the ID bytes the CPU sends and closes the command when the
// track is complete. It works from write_result, whereas the other handlers use read_result.
void FDC_PD765::Exec_FORMAT() {
    const u32 d = unit & 1;
    FDC_EXEC_WRITE_RESULT& w = write_result;
    if (seek_busy[d] == 1) {
        w.situation = 2;
        st0_ic = 2;
        Fdc_Console(L" >> FDC - END EXEC INSTRUCTION WRITE ID - DRIVE BUSY\r\n", 1);
    }
    if (drive_ready[d] != 1) {
        w.situation = 3;
        st0_ic = 3;
        if (Fdc_Console_Active())
            Fdc_Console(L" >> FDC - END EXEC INSTRUCTION WRITE ID - FLOPPY : " + std::to_wstring(d) + L" - NOT READY ( MOTOR:" +
                            std::to_wstring(motor_on) + L") \r\n", 0);
    }
    if (G_CORE_FDC_Write_Protected[d] == 1) {
        w.situation = 17;
        st0_ic = 1;
        st1_nw = 1;
        if (Fdc_Console_Active())
            Fdc_Console(L" >> FDC - END EXEC INSTRUCTION WRITE ID - FLOPPY : " + std::to_wstring(d) + L" - NO WRITABLE \r\n", 1);
    }
    if (w.valid == 1 && w.situation == 0) {
        if (w.progress == 1) {
            // Each ID byte is taken on the byte time before the formatter writes it, and the
            // next one is asked for: C after the ID mark (A1 A1 A1 FE in MFM, FE in FM).
            const u32 mark = mfm == 1 ? 3 : 0;
            // In MFM the request goes out at counter 2, then C, H, R and N are taken at counters
            // 3, 4, 5 and 6. The first three each ask for the next byte; N asks for nothing. In FM
            // they fall at counters 0 to 3, and k + 1 never equals 0, so the request has to come
            // from the sync step.
            if (w.step == WRITE_IDAM) {
                const u32 k = w.counter;
                if (k + 1 == mark) {
                    main_status |= 0x80;
                } else if (k >= mark && k <= mark + 3 && data_in_received == 1) {
                    u8* const id[4] = {&id_c, &id_h, &id_r, &id_n};
                    *id[k - mark] = data_in;
                    if (k < mark + 3) main_status |= 0x80;
                }
            } else if (mark == 0 && w.step == WRITE_SYNC_2 && w.counter == 5) {
                main_status |= 0x80;  // FM: C is asked for on the last sync byte
            } else if (w.step == WRITE_GAP_4A && w.counter == 0) {
                // The track is flagged at its first byte, so a format that stops halfway is still
                // written back.
                Marquer_Piste_Ecrite();
            }
        } else if (w.progress == 2) {
            // Normal end, set up here without Fin_Commande: execution bit off, request and
            // direction on, then the result phase. The GAP 3 and filler are kept both for this
            // track and as those of the last FORMAT.
            main_status = (u8)((main_status & 0xDF) | 0xC0);
            Write_Register_Status(0);
            sequence = 3;
            interrupt_pending = 1;
            transfer_mode = 0;
            Marquer_Piste_Ecrite();
            G_CORE_FDC_TRACK_FORMAT[d][side[d] & 1][Cylindre(d)] = 1;
            G_CORE_FDC_TRACK_FORMAT_GAP3[d][side[d] & 1][Cylindre(d)] = cmd_gpl;
            G_CORE_FDC_TRACK_FORMAT_FILLER[d][side[d] & 1][Cylindre(d)] = cmd_d;
            G_CORE_FDC_TRACK_FORMAT_GAP3_Length = cmd_gpl;
            G_CORE_FDC_TRACK_FORMAT_Filler_Byte = cmd_d;
        }
        return;
    }
    if (w.situation != 0) {
        // Reached with or without a valid byte, so a drive that stops being ready in mid-format
        // ends the command on the same call.
        Fin_Commande(w.situation);
        transfer_mode = 0;
    }
}

}  // namespace Core
