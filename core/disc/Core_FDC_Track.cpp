// uPD765: the track reader (address marks, IDs, data fields, CRC, weak sectors) and the
// track formatter, one track byte per call.
#include <cstring>
#include <string>

#include "disc/Core_FDC.h"
#include "disc/Core_FDC_Internal.h"
#include "machine/Core_Fonction.h"
#include "z80/Core_z80.h"

namespace Core {

namespace {

const u8 IDAM_SEQUENCE[4] = {0xA1, 0xA1, 0xA1, 0xFE};
const u8 DAM_SEQUENCE[4] = {0xA1, 0xA1, 0xA1, 0xFB};

inline bool Commande_Lecture(u8 c) { return c == 2 || c == 6 || c == 12; }
inline bool Commande_Ecriture(u8 c) { return c == 5 || c == 9; }
inline bool Commande_Scan(u8 c) { return c == 17 || c == 25 || c == 29; }
inline bool Commande_Transfert(u8 c) { return Commande_Lecture(c) || Commande_Ecriture(c) || Commande_Scan(c); }

// The data field that the command waits for: that of the sector it matched. READ DIAGNOSTIC
// matches each sector from the index on, up to its count of EOT sectors: like the other reads,
// the chip then ends on a sector whose ID has no data field after it (MA, and MD in ST2), and a
// missing data mark of a sector it does not read (before the index, beyond EOT) is never seen.
inline bool Donnees_Attendues(const FDC_PD765& f, u8 code) { return Commande_Transfert(code) && f.sector_matched == 1; }

// The matched sector has no data field: MA and MD.
void Marque_Absente(FDC_PD765& f, u32 d, FDC_EXEC_READ_RESULT& r) {
    if (Fdc_Console_Active()) Fdc_Console(L" >> FDC - READ DATA - FLOPPY : " + std::to_wstring(d) + L" - DAM ERROR \r\n", 1);
    r.situation = 5;
    f.st0_ic = 1;
    f.st1_nd = 1;
    f.st1_ma = 1;
    f.st2_md = 1;
}

inline void Crc(u16& crc, u8 b) { FONCTION_CORE::Calcul_CRC16(crc, b); }

}  // namespace

void FDC_PD765::Relancer_Recherche() {
    read_step = SEARCH_IDAM;
    step_counter = 0;
    zero_seen = mark_run = 0;
    idam_found = 0;
}

// Advances the head one byte; the index pulse comes when the position reaches or passes the
// revolution length (a change of mode or drive can leave it beyond a shorter revolution).
static inline void Avancer_Tete(u16& position, u32& index, u16 length) {
    position++;
    if (position >= length || position == 0) {
        position = 0;
        index = 1;
    } else {
        index = 0;
    }
}

template <bool FM>
static void Lire_Octet(FDC_PD765& f, int& restart, FDC_EXEC_READ_RESULT& r) {
    const u32 d = f.unit & 1;
    Avancer_Tete(f.track_position, f.index_pulse, FM ? FDC_PD765::Longueur_FM(d) : FDC_PD765::Longueur_MFM(d));

    if (f.drive_ready[d] == 1 && f.ready_before[d] == 0) restart = 1;
    f.ready_before[d] = f.drive_ready[d];

    const u8 restart_step = FM ? SEARCH_IAM : SEARCH_IDAM;
    if (restart == 1) {
        if (f.index_pulse == 0) return;
        restart = 0;
        f.read_step = restart_step;
        f.step_counter = 0;
        r.situation = 0;
        f.iam_found = f.idam_found = f.zero_seen = f.mark_run = 0;
    }
    r.valid = 1;
    r.situation = 0;

    const u8 code = f.command_code;
    if (f.track_position == 0 && f.keep_reading == 0) {
        // The index before the data mark of the matched sector: it has no data field.
        if (f.read_step == SEARCH_DATA_AM && Donnees_Attendues(f, code)) Marque_Absente(f, d, r);
        f.read_step = restart_step;
        f.step_counter = 0;
        f.iam_found = f.idam_found = f.zero_seen = f.mark_run = 0;
    }

    if ((f.head_select & 0xFF) < G_CORE_FDC_Total_Side[d]) f.side[d] = f.head_select & 1;
    if (G_CORE_FDC_Read_Side_B[d] == 1) f.side[d] = 1;

    u8* p = FDC_PD765::Piste(d, f.side[d], f.Cylindre(d)) + f.track_position;
    // A byte written as data is no mark, whatever its value.
    u8* map = FDC_PD765::Carte(d, f.side[d], f.Cylindre(d));
    const bool plain = Core_Disk_Plain(map, f.track_position);
    u8 b = *p;
    f.track_byte = b;
    r.step = f.read_step;
    r.counter = f.step_counter;
    r.byte = b;
    r.address = p;

    switch (f.read_step) {
    case SEARCH_IAM:
        if (FM) {
            if (b == 0) {
                f.zero_seen = 1;
            } else if (f.zero_seen) {
                if (b == 0xFC && !plain) {
                    f.iam_found = 1;
                    f.read_step = SEARCH_IDAM;
                    f.step_counter = 0;
                } else {
                    if (Fdc_Console_Active())
                        Fdc_Console(L" >> FDC - READ DATA - FLOPPY : " + std::to_wstring(d) + L" - IAM ERROR \r\n", 1);
                    r.situation = 1;
                }
                f.zero_seen = f.mark_run = 0;
            }
        } else {
            if (f.mark_run) {
                if (++f.step_counter >= 4) {
                    f.iam_found = 1;
                    f.read_step = SEARCH_IDAM;
                    f.step_counter = 0;
                    f.zero_seen = f.mark_run = 0;
                }
            } else if (b == 0) {
                f.zero_seen = 1;
            } else if (f.zero_seen) {
                f.mark_run = 1;
                f.step_counter = 1;
            }
        }
        break;

    case SEARCH_IDAM:
        if (FM) {
            if (b == 0) {
                f.zero_seen = 1;
                if (f.step_counter < 6) f.step_counter++;
            } else if (f.zero_seen) {
                if (f.step_counter >= 6 && b == 0xFE && !plain) {
                    f.crc = 0xFFFF;
                    Crc(f.crc, b);
                    f.idam_found = 1;
                    f.read_step = SECTOR_ID;
                    f.step_counter = 0;
                    f.zero_seen = f.mark_run = 0;
                } else {
                    f.zero_seen = f.mark_run = 0;
                    f.step_counter = 0;
                }
            }
        } else if (f.mark_run == 0) {
            if (b == 0) {
                f.zero_seen = 1;
                if (f.step_counter < 12) f.step_counter++;
            } else if (f.zero_seen) {
                if (f.step_counter == 12 && b == 0xA1 && !plain) {
                    f.mark_run = 1;
                    f.crc = 0xFFFF;
                    Crc(f.crc, b);
                    f.step_counter = 1;
                } else {
                    f.zero_seen = f.mark_run = 0;
                    f.step_counter = 0;
                }
            }
        } else {
            const u16 k = f.step_counter++;
            if (k < 4 && b == IDAM_SEQUENCE[k] && (k == 3 || !plain)) {
                Crc(f.crc, b);
                if (f.step_counter >= 4) {
                    f.idam_found = 1;
                    f.read_step = SECTOR_ID;
                    f.step_counter = 0;
                    f.zero_seen = f.mark_run = 0;
                }
            } else {
                f.zero_seen = f.mark_run = f.idam_found = 0;
                f.step_counter = 0;
            }
        }
        break;

    case SECTOR_ID:
        switch (f.step_counter) {
        case 0: f.id_c = b; Crc(f.crc, b); f.step_counter++; break;
        case 1: f.id_h = b; Crc(f.crc, b); f.step_counter++; break;
        case 2: f.id_r = b; Crc(f.crc, b); f.step_counter++; break;
        case 3: f.id_n = b; Crc(f.crc, b); f.step_counter++; break;
        case 4: f.crc_read = (u16)(b << 8); f.step_counter = 5; break;
        default:
            f.crc_read = (u16)(f.crc_read + b);
            f.step_counter = 6;
            if (f.crc == f.crc_read || (!FM && code == 2)) {
                f.read_step = SEARCH_DATA_AM;
                f.step_counter = 0;
                f.weak_flag = 0;
                f.deleted_mark = 0;
                f.mark_run = 0;
            } else if (FM) {
                if (Fdc_Console_Active())
                    Fdc_Console(L" >> FDC - READ DATA - FLOPPY : " + std::to_wstring(d) + L" - DATA_ID CRC ERROR \r\n", 1);
                r.situation = 9;
                f.st0_ic = 1;
                f.st1_de = 1;
                f.st2_dd = 1;
                f.Relancer_Recherche();
            } else if (code == 10) {
                if (Fdc_Console_Active())
                    Fdc_Console(L" >> FDC - READ DATA - FLOPPY : " + std::to_wstring(d) + L" - NO DATA \r\n", 1);
                r.situation = 8;
                f.st0_ic = 1;
                f.st1_nd = 1;
                f.Relancer_Recherche();
            } else {
                if (Fdc_Console_Active())
                    Fdc_Console(L" >> FDC - READ DATA - FLOPPY : " + std::to_wstring(d) + L" - DATA_ID CRC ERROR \r\n", 1);
                // Only the ID of the sector sought counts: another one's error is not reported.
                if (f.id_r == f.cmd_r) {
                    f.st0_ic = 1;
                    f.st1_de = 1;
                }
                f.weak_flag = 0;
                f.deleted_mark = 0;
                f.Relancer_Recherche();
            }
            break;
        }
        break;

    case SEARCH_DATA_AM:
        if (FM) {
            if (f.zero_seen == 0) {
                if (b == 0) {
                    f.zero_seen = 1;
                    f.step_counter = 1;
                }
            } else if (++f.step_counter == 7) {
                // As in MFM, a write replaces the mark of the sector it matched, whatever it was,
                // unless the next ID comes in its place.
                const bool data_mark = (b == 0xFB || b == 0xF8) && !plain;
                const bool replaced = Commande_Ecriture(code) && f.sector_matched == 1 && !(b == 0xFE && !plain);
                if (data_mark || replaced) {
                    f.crc = 0xFFFF;
                    Crc(f.crc, b);
                    if (b == 0xF8) f.deleted_mark = 1;
                    if (Commande_Transfert(code) && f.sector_matched == 1) {
                        f.read_step = READ_DATA;
                        f.crc_read = 0;
                        f.step_counter = 0;
                        f.zero_seen = f.mark_run = 0;
                    } else {
                        f.Relancer_Recherche();
                    }
                } else if (Donnees_Attendues(f, code)) {
                    Marque_Absente(f, d, r);
                    f.Relancer_Recherche();
                }
            }
        } else if (f.zero_seen == 0) {
            if (b == 0) {
                f.zero_seen = 1;
                f.step_counter = 1;
            }
        } else if (f.mark_run == 0) {
            f.step_counter++;
            switch (f.step_counter) {
            case 8: f.weak_flag = b; break;
            case 9: f.weak_start = (u16)(b << 8); break;
            case 10: f.weak_start = (u16)(f.weak_start | b); break;
            case 11: f.weak_length = (u16)(b << 8); break;
            case 12: f.weak_length = (u16)(f.weak_length | b); break;
            default:
                if (f.step_counter >= 13 && b == 0xA1 && !plain) {
                    f.mark_run = 1;
                    f.crc = 0xFFFF;
                    Crc(f.crc, b);
                    f.step_counter = 1;
                }
                break;
            }
        } else {
            const u32 k = f.step_counter;
            bool accepted;
            if (k == 3) {
                // A write does not read the data mark it replaces: the sync and mark of a sector
                // that has none (a mark byte that is no mark) are written in their place.
                accepted = (b == 0xFB || b == 0xF8 || b == 0xFE) ||
                           (Commande_Ecriture(code) && f.sector_matched == 1);
                if (b == 0xF8) f.deleted_mark = 1;
            } else {
                accepted = (k == 1 || k == 2 || b == DAM_SEQUENCE[k & 3]);
            }
            // The next sector's ID in place of the matched sector's data mark: no data field.
            if (!accepted || (k == 3 && b == 0xFE && Donnees_Attendues(f, code))) {
                if (Donnees_Attendues(f, code)) Marque_Absente(f, d, r);
                f.Relancer_Recherche();
                break;
            }
            Crc(f.crc, b);
            if (++f.step_counter >= 4) {
                if (b == 0xFE) {
                    f.idam_found = 1;
                    f.read_step = SECTOR_ID;
                    f.step_counter = 0;
                    f.zero_seen = f.mark_run = 0;
                } else if (Commande_Transfert(code) && f.sector_matched == 1) {
                    f.read_step = READ_DATA;
                    f.step_counter = 0;
                    f.zero_seen = f.mark_run = 0;
                    f.crc_read = 0;
                } else {
                    f.Relancer_Recherche();
                }
            }
        }
        break;

    case READ_DATA: {
        if (f.sector_matched == 0) {
            f.Relancer_Recherche();
            break;
        }
        // FM: the sector's length by the command's N (a sector of N = 0 is read whole, its CRC
        // checked, whatever part of it DTL hands over).
        const u16 length = FM ? f.sector_length : iSECTOR_LENGTH[f.id_n < 8 ? f.id_n : 8];
        f.data_length = length;
        const bool lecture = Commande_Lecture(code);
        const bool ecriture = Commande_Ecriture(code);
        if (f.step_counter < length) {
            if (!FM && f.weak_flag != 0) {
                if (f.weak_length > 10) f.weak_length = 10;
                if (f.step_counter >= f.weak_start && (u32)f.step_counter < (u32)f.weak_start + f.weak_length) {
                    b = (u8)(b ^ z80.R);
                    f.track_byte = b;
                    r.byte = b;
                }
            }
            if (lecture) {
                Crc(f.crc, b);
            } else if (ecriture && f.step_counter >= f.transfer_length) {
                // Bytes of the field that the CPU does not replace keep their place in the CRC,
                // and are written again as data.
                Crc(f.crc, *p);
                if (f.skip_sector == 0) Core_Disk_Set_Plain(map, f.track_position, true);
            }
        }
        f.step_counter++;
        if (f.step_counter == length + 1) {
            if (lecture) {
                f.crc_read = (u16)(b << 8);
            } else if (ecriture && f.skip_sector == 0) {
                *p = (u8)(f.crc >> 8);
                Core_Disk_Set_Plain(map, f.track_position, true);
            }
        } else if (f.step_counter == length + 2) {
            if (ecriture) {
                if (f.skip_sector == 0) {
                    *p = (u8)f.crc;
                    Core_Disk_Set_Plain(map, f.track_position, true);
                }
                f.read_step = READ_GAP3;
            } else if (!lecture) {
                f.read_step = READ_GAP3;
            } else {
                f.crc_read = (u16)(f.crc_read + b);
                if (f.crc_read == f.crc) {
                    f.read_step = READ_GAP3;
                } else {
                    if (Fdc_Console_Active())
                        Fdc_Console(L" >> FDC - READ DATA - FLOPPY : " + std::to_wstring(d) + L" - DATA CRC ERROR ( " +
                                        Fdc_Hex4(f.crc_read) + L":" + Fdc_Hex4(f.crc) + L" ) \r\n", 1);
                    r.situation = 9;
                    f.st0_ic = 1;
                    f.st1_de = 1;
                    f.st2_dd = 1;
                    if (FM) {
                        f.read_step = READ_GAP3;
                    } else {
                        f.st1_nd = f.id_n == 0 ? 1 : 0;
                        f.st1_or = (f.id_c == 0x24 && f.id_r == 0xCB) ? 1 : 0;
                    }
                }
            }
        }
        break;
    }

    case READ_GAP3:
        f.step_counter++;
        if (f.keep_reading == 0) f.Relancer_Recherche();
        break;

    default:
        break;
    }
}

void FDC_PD765::Exec_READ_TRACK(int& restart, FDC_EXEC_READ_RESULT& result) { Lire_Octet<false>(*this, restart, result); }

void FDC_PD765::Exec_READ_TRACK_FM(int& restart, FDC_EXEC_READ_RESULT& result) { Lire_Octet<true>(*this, restart, result); }

// ---- formatter ----

template <bool FM>
static void Formater_Octet(FDC_PD765& f, int& state, FDC_EXEC_WRITE_RESULT& w) {
    const u32 d = f.unit & 1;
    Avancer_Tete(f.track_position, f.index_pulse, FM ? FDC_PD765::Longueur_FM(d) : FDC_PD765::Longueur_MFM(d));

    if (f.index_pulse == 1 && w.progress == 1) {
        w.progress = 2;
        f.format_step = WRITE_NO_COMMANDE;
        state = 0;
    } else if (state == 1) {
        f.format_step = WRITE_NO_COMMANDE;
        w.progress = 0;
        if (f.index_pulse == 1) {
            state = 0;
            f.format_sector = 0;
            f.format_step = WRITE_GAP_4A;
            f.step_counter = 0;
            w.situation = 0;
            w.progress = 1;
        }
    }

    // The FM formatter reselects the side like the MFM one.
    if ((f.head_select & 0xFF) < G_CORE_FDC_Total_Side[d]) f.side[d] = f.head_select & 1;
    if (G_CORE_FDC_Read_Side_B[d] == 1) f.side[d] = 1;

    w.step = f.format_step;
    w.counter = f.step_counter;
    w.situation = 0;
    w.valid = 1;

    const u8 gap = FM ? 0xFF : 0x4E;
    const u32 k = f.step_counter;
    u8 b;
    u32 count;
    switch (f.format_step) {
    case WRITE_GAP_4A: b = gap; count = FM ? 40 : 80; break;
    case WRITE_SYNC_1: b = 0; count = FM ? 6 : 12; break;
    case WRITE_IAM:
        count = FM ? 1 : 4;
        b = (k + 1 >= count) ? 0xFC : 0xC2;
        break;
    case WRITE_GAP_1: b = gap; count = FM ? 26 : 50; break;
    case WRITE_SYNC_2:
    case WRITE_SYNC_3: b = 0; count = FM ? 6 : 12; break;
    case WRITE_IDAM: {
        const u32 m = FM ? 0 : 3;  // index of the FE mark
        count = m + 7;
        if (k < m) b = 0xA1;
        else if (k == m) b = 0xFE;
        else if (k == m + 1) b = f.id_c;
        else if (k == m + 2) b = f.id_h;
        else if (k == m + 3) b = f.id_r;
        else if (k == m + 4) b = f.id_n;
        else if (k == m + 5) b = (u8)(f.crc >> 8);
        else b = (u8)f.crc;
        if (k <= m + 4) Crc(f.crc, b);
        break;
    }
    case WRITE_GAP_2: b = gap; count = FM ? 11 : 22; break;
    case WRITE_DAM:
        count = FM ? 1 : 4;
        b = (k + 1 >= count) ? 0xFB : 0xA1;
        Crc(f.crc, b);
        break;
    case WRITE_DATA: {
        const u32 l = iSECTOR_LENGTH[f.cmd_n < 8 ? f.cmd_n : 8];
        count = l + 2;
        if (k < l) {
            b = f.cmd_d;
            Crc(f.crc, b);
        } else {
            b = (k == l) ? (u8)(f.crc >> 8) : (u8)f.crc;
        }
        break;
    }
    case WRITE_GAP_3:
        b = gap;
        count = 0;  // ends on GPL below
        break;
    case WRITE_GAP_4B:
        b = gap;
        count = 0;
        break;
    default:
        return;  // nothing written
    }

    u8* track = FDC_PD765::Piste(d, f.side[d], f.Cylindre(d));
    u8* map = FDC_PD765::Carte(d, f.side[d], f.Cylindre(d));
    if (FM && f.format_step == WRITE_GAP_4A && k == 0) {
        // An FM revolution holds half the bytes of an MFM one: the rest of the slot is left as an
        // unformatted track reads, so that nothing of an earlier MFM track stays on it.
        const u32 from = FDC_PD765::Longueur_FM(d);
        if (from < FDC_TRACK_BYTES) std::memset(track + from, 0x4E, FDC_TRACK_BYTES - from);
        for (u32 i = from; i < FDC_TRACK_BYTES; i++) Core_Disk_Set_Plain(map, i, true);
    }
    track[f.track_position] = b;
    // The marks are written with their own clocks; everything else is data.
    const bool mark = f.format_step == WRITE_IAM || f.format_step == WRITE_DAM ||
                      (f.format_step == WRITE_IDAM && k <= (FM ? 0u : 3u));
    Core_Disk_Set_Plain(map, f.track_position, !mark);

    if (f.format_step == WRITE_GAP_3) {
        if (++f.step_counter == f.cmd_gpl) {
            f.step_counter = 0;
            f.format_sector++;
            f.format_step = (f.format_sector < f.cmd_sc) ? WRITE_SYNC_2 : WRITE_GAP_4B;
        }
        return;
    }
    if (f.format_step == WRITE_GAP_4B) return;
    if (++f.step_counter >= count) {
        if (f.format_step == WRITE_SYNC_2 || f.format_step == WRITE_SYNC_3) f.crc = 0xFFFF;
        f.format_step++;
        f.step_counter = 0;
    }
}

void FDC_PD765::Exec_FMT_TRACK(int& state, FDC_EXEC_WRITE_RESULT& result) { Formater_Octet<false>(*this, state, result); }

void FDC_PD765::Exec_FMT_TRACK_FM(int& state, FDC_EXEC_WRITE_RESULT& result) { Formater_Octet<true>(*this, state, result); }

// One track byte passes the head: the formatter writes it or the reader reads it.
void FDC_PD765::Octet_Piste() {
    if (transfer_mode == 1) {
        if (mfm == 1)
            Exec_FMT_TRACK(format_state, write_result);
        else
            Exec_FMT_TRACK_FM(format_state, write_result);
    } else {
        if (mfm == 1)
            Exec_READ_TRACK(reader_restart, read_result);
        else
            Exec_READ_TRACK_FM(reader_restart, read_result);
    }
}

}  // namespace Core
