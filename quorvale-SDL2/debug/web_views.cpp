// JSON views of the machine for the debug server.
#include "debug/web_views.h"

#include <cstdio>
#include <cstring>

#include "Core_Quorvale_DLL.h"
#include "basic/basic_lister.h"
#include "config/core_params.h"
#include "debug/web_json.h"
#include "debug/web_server.h"
#include "input/firmware_keys.h"

namespace {

// Turns the state of the emulated machine into JSON text, taking it from core read calls, from the
// records in WebServerOpts and from the 64 KiB RAM image. Small views are formatted by snprintf
// into a fixed buffer, while lists and hex dumps grow a std::string behind a formatted prefix.
// build_state_json joins five of the views into one object. The two BASIC functions write through
// a pointer and return an HTTP status, and both ask basic_program_absence before they trust
// BASIC's pointers.
unsigned reg(u16 n) { return Core_z80_Read_Register(n) & 0xFFFFu; }

// Reads a little-endian word, wrapping each byte's address at 64 KiB: at 0xFFFF the high byte
// comes from 0x0000. Bytes 0x70, 0x01 give 0x0170, or 368.
u16 word_at(const u8* ram, unsigned addr) { return static_cast<u16>(ram[addr & 0xFFFF] | ram[(addr + 1) & 0xFFFF] << 8); }

// Puts a comma before each value except the first and adds no brackets, so callers write those
// around it.
void append_list(std::string& out, const unsigned* values, int count) {
    char buf[16];
    for (int i = 0; i < count; i++) {
        snprintf(buf, sizeof buf, i ? ",%u" : "%u", values[i]);
        out += buf;
    }
}

const char* tf(bool v) { return v ? "true" : "false"; }

}  // namespace

int ram_banks_fitted(const CORE_PARAM_IN& m) {
    const unsigned n = m.EXTENDED_RAM < CORE_EXTENDED_RAM_MAX ? m.EXTENDED_RAM : CORE_EXTENDED_RAM_MAX;
    // An n of 3 gives 1 << 2 = 4 banks. An expansion replaces the model's own second bank in the
    // count rather than adding to it.
    if (n >= 1) return 1 << (n - 1);
    return m.MODELE_CPC == 2 || m.MODELE_CPC == 4 ? 1 : 0;
}

std::string build_emu_json(const WebServerOpts& o) {
    char buf[192];
    const std::string fps = one_decimal(o.fps), ms = one_decimal(o.frame_ms);
    snprintf(buf, sizeof buf, "{\"fps\":%s,\"frame_ms\":%s,\"paused\":%s,\"cpc_model\":%u,\"crtc_type\":%u}",
             fps.c_str(), ms.c_str(), tf(o.paused && *o.paused), o.core_in ? o.core_in->MODELE_CPC : 0u,
             o.core_in ? o.core_in->CRTC_TYPE : 0u);
    return buf;
}

std::string build_z80_json() {
    // Has to stay ahead of the reg calls, which fetch the registers one at a time: the set is
    // meant to be that of a finished instruction.
    core_to_instruction_end();
    char buf[512];
    snprintf(buf, sizeof buf,
             "{\"PC\":%u,\"SP\":%u,\"A\":%u,\"F\":%u,\"B\":%u,\"C\":%u,\"D\":%u,\"E\":%u,\"H\":%u,\"L\":%u,"
             "\"A2\":%u,\"F2\":%u,\"B2\":%u,\"C2\":%u,\"D2\":%u,\"E2\":%u,\"H2\":%u,\"L2\":%u,\"IX\":%u,\"IY\":%u,"
             "\"I\":%u,\"R\":%u,\"IFF1\":%u,\"IFF2\":%u,\"IM\":%u}",
             reg(21), reg(20), reg(0), reg(1), reg(2), reg(3), reg(4), reg(5), reg(6), reg(7), reg(8), reg(9),
             reg(10), reg(11), reg(12), reg(13), reg(14), reg(15), reg(18), reg(19), reg(16), reg(17), reg(22),
             reg(23), reg(24));
    return buf;
}

std::string build_ga_json() {
    Core_Info_Reg_GA ga;
    // Any field the core leaves unwritten then reads as 0 instead of stack contents.
    std::memset(&ga, 0, sizeof ga);
    Core_GA_Read_Internal_Value(&ga);
    unsigned idx[16], rgb[16];
    for (int i = 0; i < 16; i++) {
        idx[i] = ga.Encres[i];
        rgb[i] = ga.Couleurs_RGB[i];
    }
    // The view is read between frames: the Gate Array's sync outputs are always those of the
    // tick that published the frame, and are named so.
    char buf[192];
    snprintf(buf, sizeof buf,
             "{\"mode\":%u,\"border_idx\":%u,\"border_rgb\":%u,\"hsync_at_frame_end\":%s,"
             "\"vsync_at_frame_end\":%s,\"ink_idx\":[",
             ga.Mode, ga.Encre_Bordure, ga.Couleur_Bordure_RGB, tf(ga.HSYNC_GA), tf(ga.VSYNC_GA));
    std::string out = buf;
    append_list(out, idx, 16);
    out += "],\"ink_rgb\":[";
    append_list(out, rgb, 16);
    out += "]}";
    return out;
}

std::string build_psg_json() {
    unsigned r[16];
    for (u8 i = 0; i < 16; i++) r[i] = Core_PSG_Read_Register(i);
    char buf[256];
    // A tone period is 12 bits over two registers: r[1] = 1 and r[0] = 222 give 1 * 256 + 222 =
    // 478. The volume mask keeps bit 4, which hands the level to the envelope, so vol values can
    // exceed 15.
    snprintf(buf, sizeof buf,
             "{\"period_a\":%u,\"vol_a\":%u,\"period_b\":%u,\"vol_b\":%u,\"period_c\":%u,\"vol_c\":%u,\"mixer\":%u,"
             "\"noise\":%u,\"env_period\":%u,\"env_shape\":%u}",
             (r[1] & 0x0F) * 256 + r[0], r[8] & 0x1F, (r[3] & 0x0F) * 256 + r[2], r[9] & 0x1F,
             (r[5] & 0x0F) * 256 + r[4], r[10] & 0x1F, r[7], r[6] & 0x1F, r[12] * 256 + r[11], r[13] & 0x0F);
    return buf;
}

std::string build_fdc_json() {
    Core_Info_Reg_FDC f;
    std::memset(&f, 0, sizeof f);
    Core_FDC_Read_Internal_Value(&f);
    char buf[160];
    snprintf(buf, sizeof buf, "{\"msr\":%u,\"sr0\":%u,\"sr1\":%u,\"sr2\":%u,\"motor\":%s,\"drive\":%u}", f.MSR, f.ST[0],
             f.ST[1], f.ST[2], tf(f.Motor), f.Drive);
    return buf;
}

std::string build_keymatrix_json() {
    u8 m[16];
    // A key that is up reads as a 1 bit, so a row the core does not fill shows no key down.
    std::memset(m, 0xFF, sizeof m);
    u64 counter = 0;
    Core_Key_Direct_Read(m, &counter);
    unsigned v[10];
    for (int i = 0; i < 10; i++) v[i] = m[i];
    std::string out = "[";
    append_list(out, v, 10);
    out += "]";
    return out;
}

std::string build_state_json(const WebServerOpts& o) {
    // The declarators are evaluated from left to right, so build_z80_json, with its call to
    // core_to_instruction_end, runs after the other four views have been read.
    const std::string emu = build_emu_json(o), fdc = build_fdc_json(), psg = build_psg_json(), ga = build_ga_json(),
                      z80 = build_z80_json();
    return "{\"z80\":" + z80 + ",\"ga\":" + ga + ",\"psg\":" + psg + ",\"fdc\":" + fdc + ",\"emu\":" + emu + "}";
}

std::string build_ram_json(const WebServerOpts& o, uint16_t addr, int len, const uint8_t* data) {
    // Whichever block is used must span the full 64 KiB, because a wrapping read takes bytes from
    // both its end and its start.
    if (!data) data = o.core_out ? o.core_out->pCPC_MEM : nullptr;
    if (!data) return "{\"error\":\"ram unavailable\"}";
    if (len < 1) len = 1;
    if (len > 65536) len = 65536;
    char buf[64];
    snprintf(buf, sizeof buf, "{\"addr\":%u,\"len\":%d,\"hex\":\"", addr, len);
    std::string out;
    // Two hex digits per byte; the 48 covers the longest prefix (33 characters) and the two
    // closing ones.
    out.reserve(static_cast<size_t>(len) * 2 + 48);
    out = buf;
    // A read that runs past &FFFF goes on at &0000, as the processor's addresses do.
    const size_t first = static_cast<size_t>(len) < 65536u - addr ? static_cast<size_t>(len) : 65536u - addr;
    // With addr 0xFFF0 and len 32, first is 16: sixteen bytes come from the top and sixteen from
    // address 0. Without a wrap the second call gets length 0.
    append_hex(out, data + addr, first);
    append_hex(out, data, static_cast<size_t>(len) - first);
    out += "\"}";
    return out;
}

// Callers paste the reason into a JSON string unescaped, so these texts must contain no double
// quote or backslash.
std::string basic_program_absence(const uint8_t* ram, uint8_t model) {
    switch (firmware_program(ram)) {
        case FIRMWARE_STARTING: return "no BASIC program: BASIC has not started (the firmware is starting)";
        case FIRMWARE_PLUS_MENU: return "no BASIC program: BASIC has not started (the Plus menu shows)";
        default: break;
    }
    // BASIC, another program or another firmware: BASIC's pointers must describe a program (a
    // program BASIC has just entered, or that overwrote BASIC's, leaves them describing none).
    if (basic_program_whole(ram, model)) return std::string();
    return "no BASIC program: BASIC's pointers describe none in RAM";
}

int build_basic_state_json(const WebServerOpts& o, std::string* json) {
    // The comma operator stores the text, then yields the status. Missing records answer 200 here,
    // so a client has to look for the error key.
    if (!o.core_out || !o.core_in) return *json = "{\"error\":\"no_emu\"}", 200;
    const u8* ram = o.core_out->pCPC_MEM;
    if (!ram) return *json = "{\"error\":\"no_ram\"}", 200;
    const u8 model = o.core_in->MODELE_CPC;
    const std::string absent = basic_program_absence(ram, model);
    if (!absent.empty()) return *json = "{\"error\":\"" + absent + "\"}", 409;
    const unsigned txttop = word_at(ram, basic_workspace_address(0xAE68, model));
    const unsigned vartop = word_at(ram, basic_workspace_address(0xAE6A, model));
    const unsigned arrend = word_at(ram, basic_workspace_address(0xAE6C, model));
    // The program starts at 368 (0x0170), so a txttop of 400 means 32 bytes. Both sizes are
    // guarded because an unsigned subtraction below zero would wrap to a huge number.
    const unsigned prog_size = txttop > 368 ? txttop - 368 : 0;
    const unsigned var_size = txttop < vartop ? vartop - txttop : 0;
    const unsigned cur = basic_current_line(ram, model);
    char buf[320];
    snprintf(buf, sizeof buf,
             "{\"basic_ver\":%u,\"prog_start\":%u,\"txttop\":%u,\"vartop\":%u,\"arrend\":%u,\"prog_size\":%u,"
             "\"var_size\":%u,\"chain_heads_addr\":%u,\"cur_linenum\":%u}",
             model == 0 ? 10u : 11u, 368u, txttop, vartop, arrend, prog_size, var_size, 0xADB7u, cur);
    *json = buf;
    return 200;
}

std::string build_audio_json(const WebServerOpts& o, int frames) {
    if (!o.core_out || !o.core_out->pBuffer_Data_Son[3] || !o.core_out->pPos_Voice[3]) return "{\"error\":\"no_buffer\"}";
    // An out-of-range request falls back to 512 frames rather than to the nearest limit: 4096
    // gives 512, not 2048.
    if (frames < 1 || frames > 2048) frames = 512;
    const unsigned per_frame = (o.core_in && o.core_in->SORTIE_SON == 1) ? 4 : 2;
    const unsigned count = static_cast<unsigned>(frames) * per_frame;
    const u8* ring = o.core_out->pBuffer_Data_Son[3];
    // The view ends at the current ring position and reaches back count bytes. At position 100
    // with 512 stereo frames, count is 2048 and start wraps to 63588; 1948 bytes are then read up
    // to the ring's end and 100 from its beginning.
    const unsigned start = (*o.core_out->pPos_Voice[3] - count) & 0xFFFF;
    char buf[64];
    snprintf(buf, sizeof buf, "{\"stereo\":%s,\"frames\":%d,\"hex\":\"", tf(per_frame == 4), frames);
    std::string out = buf;
    const unsigned first = count < 65536 - start ? count : 65536 - start;
    append_hex(out, ring + start, first);
    append_hex(out, ring, count - first);
    out += "\"}";
    return out;
}

std::string build_config_json(const WebServerOpts& o) {
    const CORE_PARAM_IN* in = o.core_in;
    // The only free text in this view, so it is escaped and given a length limit before going into
    // the fixed buf. A null or empty language reads as FR.
    const std::string lang = (o.cur_rom_lang && !o.cur_rom_lang->empty()) ? json_escape_str_max(*o.cur_rom_lang, 32) : "FR";
    char buf[256];
    snprintf(buf, sizeof buf,
             "{\"cpc_model\":%u,\"crtc_type\":%u,\"sound_output\":%u,\"freq_screen\":%u,\"extended_ram\":%u,"
             "\"rom_lang\":\"%s\",\"mapping_keyboard\":%s}",
             in ? in->MODELE_CPC : 0u, in ? in->CRTC_TYPE : 0u, in ? in->SORTIE_SON : 0u, in ? in->FRQ_ECRAN : 0u,
             in ? in->EXTENDED_RAM : 0u, lang.c_str(), tf(in && in->MAPPING_KEYBOARD));
    return buf;
}

// On 200 *text is the plain listing, otherwise a JSON error object, so the caller must go by the
// status to know which it holds.
int build_basic_listing(const WebServerOpts& o, bool verbose, std::string* text) {
    if (!o.core_out || !o.core_in || !o.core_out->pCPC_MEM)
        return *text = "{\"error\":\"the machine is not available\"}", 503;
    const u8* ram = o.core_out->pCPC_MEM;
    const std::string absent = basic_program_absence(ram, o.core_in->MODELE_CPC);
    if (!absent.empty()) return *text = "{\"error\":\"" + absent + "\"}", 409;
    // Read only after the absence check, since until then the pointer may not mark the end of a
    // program.
    const u16 end = word_at(ram, basic_workspace_address(BASIC_TXTTOP, o.core_in->MODELE_CPC));
    *text = basic_detokenize(ram, BASIC_PROGRAM_START, end, verbose);
    return 200;
}
