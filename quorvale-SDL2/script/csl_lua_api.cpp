// The functions a script calls: one global per CSL command, the cpc table (machine access)
// and the quorvale table (emulator information). Each is a C closure whose first upvalue is
// the engine's state. Lua errors and yields leave these functions by longjmp: C++ objects live
// only in blocks that end before anything can raise or yield.
#include <lua.hpp>

#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>

#include "basic/basic_lister.h"
#include "basic/basic_tokenizer.h"
#include "config/core_params.h"
#include "config/cpc_machine.h"
#include "config/cpc_models.h"
#include "config/logging.h"
#include "config/text_locale.h"
#include "debug/web_views.h"
#include "input/ams_char_layer.h"
#include "input/cpc_key_names.h"
#include "input/cpc_keymap.h"
#include "input/firmware_keys.h"
#include "input/typein.h"
#include "media/quorvale_files.h"
#include "script/csl_script_state.h"
#include "script/csl_translate.h"

namespace {

// Also what getAudio falls back to when the count asked for is out of range.
constexpr int kDefaultAudioFrames = 512;
// At 4 bytes a frame this is 8192 bytes, an eighth of the 64 KB ring that getAudio reads.
constexpr int kMaxAudioFrames = 2048;

// Upvalue 1 of the closure Lua is running. The functions of the binding tables are called by
// machine_call as plain C functions, so the closure seen here is machine_call's own: the state is
// its upvalue 1, and its upvalue 2 is already taken by the function to run.
CslScriptState* S(lua_State* L) { return static_cast<CslScriptState*>(lua_touserdata(L, lua_upvalueindex(1))); }

// Null as long as the state has no core output block; each caller tests for it before touching
// memory.
u8* ram_of(const CslScriptState* s) { return s->param_out ? s->param_out->pCPC_MEM : nullptr; }

// Reads a little-endian word, low byte first: the bytes 70 01 (hex) give 0x0170. Both addresses
// are masked, so a word at 0xFFFF takes its high byte from address 0 and never reads past the
// first 64 KB.
u16 ram_word(const u8* ram, u32 address) {
    return static_cast<u16>(ram[address & 0xFFFF] | (ram[(address + 1) & 0xFFFF] << 8));
}

// The argument check may raise, and it comes before the std::string is built, so a wrong argument
// leaves no C++ object behind. The length is kept, so zero bytes inside the text survive.
std::string check_string(lua_State* L, int arg) {
    size_t len = 0;
    const char* text = luaL_checklstring(L, arg, &len);
    return std::string(text, len);
}

// Suspends the script with no continuation: on resume, control goes straight back to the script
// after its call, and no C code of the waiting function runs again. The kind of wait and its data
// must therefore be stored in the state before this call.
int yield_wait(lua_State* L) { return lua_yieldk(L, 0, 0, nullptr); }

// A script sent to the debug server reads no file and writes only its screenshots, in the
// program's own folder.
int refuse_in_sandbox(lua_State* L, const char* command) {
    // luaL_error does not return; the return only lets callers write the refusal as one statement.
    // They call this before looking at their arguments, so the refusal is the same whatever was
    // passed.
    return luaL_error(L, "%s: not allowed in a script sent to the debug server", command);
}

// ---- Waits ----

int l_wait(lua_State* L) {
    // The time is given in microseconds but waited in whole frames.
    CslScriptState* s = S(L);
    const lua_Integer us = luaL_checkinteger(L, 1);
    s->wait_kind = WAIT_FRAMES;
    // Rounds up, so a wait is not cut short: 0 gives no frame, 1 microsecond gives one, exactly
    // one frame's length gives one, and one microsecond more gives two.
    s->wait_counter = static_cast<int32_t>((us + CslScript::kFrameMicroseconds - 1) / CslScript::kFrameMicroseconds);
    return yield_wait(L);
}

// Here the argument is already a number of frames and is stored without rounding.
int l_wait_frames(lua_State* L) {
    CslScriptState* s = S(L);
    s->wait_counter = static_cast<int32_t>(luaL_checkinteger(L, 1));
    s->wait_kind = WAIT_FRAMES;
    return yield_wait(L);
}

int l_wait_vsyncoffon(lua_State* L) {
    CslScriptState* s = S(L);
    s->wait_kind = WAIT_VSYNC;
    // The count of VSYNC starts at the moment of the call, kept so that a start that comes later
    // can be told from those already counted.
    s->vsync_mark = Core_GA_VSYNC_Starts();
    return yield_wait(L);
}

int l_wait_driveonoff(lua_State* L) {
    CslScriptState* s = S(L);
    const lua_Integer n = luaL_optinteger(L, 1, 1);
    // The motor's present state is latched with the number asked for (1 by default), so that
    // changes are judged from the state at the call and not from an assumed one.
    Core_Info_Reg_FDC fdc;
    std::memset(&fdc, 0, sizeof fdc);
    Core_FDC_Read_Internal_Value(&fdc);
    s->drive_count = static_cast<int32_t>(n);
    s->drive_latch = fdc.Motor != 0;
    s->wait_kind = WAIT_DRIVE;
    return yield_wait(L);
}

int l_wait_ssm0000(lua_State* L) {
    CslScriptState* s = S(L);
    // Cleared before the wait starts, so that a signal left from earlier does not end this wait at
    // once.
    s->ssm_signalled = false;
    s->wants_ssm = true;
    s->wait_kind = WAIT_SSM;
    return yield_wait(L);
}

// ---- Machine ----

int l_reset(lua_State* L) {
    size_t len = 0;
    const char* how = luaL_optlstring(L, 1, "hard", &len);
    // Only the exact lower-case word "soft" passes false; no argument, "hard" or any other text,
    // "Soft" included, passes true.
    cpc_reset(!(len == 4 && std::memcmp(how, "soft", 4) == 0));
    return 0;
}

// Starts the core again from the values in param_in, so callers write the model and the CRTC type
// there first. Without both parameter blocks nothing happens. The joystick state is put back after
// the initialization, which takes the whole parameter block, and before the reset.
void restart_core(CslScriptState* s) {
    if (!s->param_in || !s->param_out) return;
    core_initialize_machine(*s->param_in, s->param_out, s->params ? s->params->crtc_classic : 1);
    restore_joystick_state(s->param_in);
    cpc_reset(false);
    // The machine starts afresh: text typed for the one before goes with it.
    if (s->params) typein_clear(*s->params);
    machine_follow_core();
}

// The machine asked for by a script: another model through the program, on that model's ROMs;
// within the running model, the core started again on its ROMs as they are. The refusal's text
// is pushed (nothing with a destructor may be alive when the error unwinds); 0 when done.
int change_machine(lua_State* L, CslScriptState* s, const char* command, int model, int crtc) {
    // A model of -1 means "keep the running one" and never reaches the callback.
    if (s->machine_cb && model >= 0) {
        // Declared outside the inner block because the reason's std::string must be destroyed
        // before the caller raises. The message itself has by then been copied to the top of the
        // Lua stack, where the caller's lua_error takes it.
        bool ok;
        {
            std::string why;
            ok = s->machine_cb(model, crtc, &why);
            if (!ok) lua_pushfstring(L, "%s: %s", command, why.c_str());
        }
        return ok ? 0 : 1;
    }
    // Reached for a change within the running model, or for any change when there is no callback.
    // param_in is used without a test: both callers return earlier when it is null.
    if (model >= 0) s->param_in->MODELE_CPC = static_cast<u8>(model);
    s->param_in->CRTC_TYPE = static_cast<u8>(crtc);
    restart_core(s);
    return 0;
}

int l_crtc_select(lua_State* L) {
    CslScriptState* s = S(L);
    // The argument's type is tested before lua_tostring, which would otherwise turn a number into
    // a string in place. "1A" and "1B" are accepted in either case and both mean type 1; any other
    // text must read as an integer, so "3" works and "2A" raises an error.
    lua_Integer type;
    // The two type-1 chips, as test suites name them.
    const char* text = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
    if (text && (!strcasecmp(text, "1A") || !strcasecmp(text, "1B")))
        type = 1;
    else
        type = luaL_checkinteger(L, 1);
    if (type < 0 || type > 4) return luaL_error(L, "crtc_select: invalid CRTC %d (valid: 0-4)", static_cast<int>(type));
    // Without a machine the call does nothing, though a type out of range has already raised its
    // error.
    if (!s->param_in || !s->param_out) return 0;
    const u8 running = s->param_in->MODELE_CPC;
    // -1 keeps the running model; it changes below only when that model cannot have the CRTC asked
    // for.
    int model = -1;
    if (!crtc_fits_model(static_cast<int>(type), running)) {
        // A CSL script names the machine by its CRTC: type 3 is a Plus's, the others a classic
        // CPC's. A model the script chose itself keeps to its own types.
        if (s->model_named || !s->machine_cb) {
            {
                // The text lives in its own block: it is copied to the Lua stack and destroyed
                // before lua_error jumps away.
                const std::string why = crtc_model_refusal(static_cast<int>(type), running);
                lua_pushfstring(L, "crtc_select: %s", why.c_str());
            }
            return lua_error(L);
        }
        // Type 3 asked for on model 0 gives model 5, and on the other models without it gives
        // model 4. Types 0, 1, 2 and 4 on a model that lacks them give model 2.
        model = type == 3 ? (running == 0 ? 5 : 4) : 2;
        Logger::log(LOG_INFO, "crtc_select %d: the CPC %s has no such CRTC; the CPC %s runs it",
                    static_cast<int>(type), cpc_model_to_type_string(running),
                    cpc_model_to_type_string(static_cast<u8>(model)));
    }
    if (change_machine(L, s, "crtc_select", model, static_cast<int>(type)) != 0) return lua_error(L);
    return 0;
}

int l_cpc_model(lua_State* L) {
    CslScriptState* s = S(L);
    const lua_Integer model = luaL_checkinteger(L, 1);
    // 3 lies within the range but is not an accepted model, so it is excluded by itself.
    if (model < 0 || model > 6 || model == 3)
        return luaL_error(L, "cpc_model: invalid model %d (valid: 0, 1, 2, 4, 5, 6)", static_cast<int>(model));
    if (!s->param_in || !s->param_out) return 0;
    // From now on crtc_select raises an error for a type this model lacks instead of changing the
    // model. The mark is set before the change is tried, so it stays even when the change is
    // refused.
    s->model_named = true;
    const u8 m = static_cast<u8>(model);
    // The model's own CRTC: 3 on a Plus; on the others the type running when it fits, else the
    // classic type kept.
    const int running = s->param_in->CRTC_TYPE;
    // For example, a running type 1 is kept if the new model can have it; otherwise crtc_of_model
    // chooses, given the classic type of the parameters, or 1 when there are none.
    const int crtc = crtc_fits_model(running, m) ? running : crtc_of_model(m, s->params ? s->params->crtc_classic : 1);
    // Naming the model already running passes -1: the core is started again in place, on its ROMs
    // as they are, without going through the callback.
    if (change_machine(L, s, "cpc_model", m == s->param_in->MODELE_CPC ? -1 : model, crtc) != 0) return lua_error(L);
    return 0;
}

int l_poke(lua_State* L) {
    CslScriptState* s = S(L);
    const lua_Integer address = luaL_checkinteger(L, 1);
    const lua_Integer value = luaL_checkinteger(L, 2);
    u8* ram = ram_of(s);
    // An address outside 0 to 0xFFFF is ignored without an error, and only the low byte of the
    // value is stored: 256 writes 0. The byte goes directly into the memory array, whatever the
    // machine has paged in.
    if (ram && address >= 0 && address <= 0xFFFF) ram[address] = static_cast<u8>(value);
    return 0;
}

int l_keyboard_write(lua_State* L) {
    u8 matrix[16];
    // A row that is not given stays at 0xFF, no key down, since a pressed key is a 0 bit on the
    // CPC. A call without arguments thus lets go of all keys.
    std::memset(matrix, 0xFF, sizeof matrix);
    const int n = lua_gettop(L);
    // All the rows are checked before the core is written: a bad argument raises an error and
    // leaves the keyboard as it was. Arguments after the sixteenth are ignored.
    for (int i = 0; i < n && i < 16; i++) matrix[i] = static_cast<u8>(luaL_checkinteger(L, i + 1));
    Core_Key_Direct_Write(matrix);
    return 0;
}

// ---- Media ----

enum MediaKind { MEDIA_DISK, MEDIA_TAPE, MEDIA_SNAPSHOT };

// The medium loaded: true. Refused: false for a Lua caller; a CSL script ends with an error that
// names the file (a test suite run unattended must not go on typing into a prompt about it).
int insert_media(lua_State* L, MediaKind kind, const std::string& folder, const char* name) {
    // Indexed by MediaKind, so the names must stay in the order of the enum.
    static const char* const kCommand[] = {"disk_insert", "tape_insert", "snapshot_load"};
    CslScriptState* s = S(L);
    // Outlives the block below, which holds every C++ object of this function, so that the error
    // further down is raised with none of them alive.
    bool ok = false;
    {
        // Joined with nothing between: the folder set by the script must end with its own
        // separator. "disks" and "a.dsk" would give "disksa.dsk".
        const std::string path = folder + name;
        // A file that cannot be read is said (log and title) with why, as on every road.
        UserFile file;
        if (!read_media_file(path.c_str(), &file)) {
            const std::string why = file.reason(UI_EN);
            Logger::log(LOG_ERROR, "CSL %s: cannot open '%s': %s", kCommand[kind], path.c_str(), why.c_str());
            // Each failure leaves its message on top of the Lua stack before the path and the
            // reason are destroyed; lua_error below uses it as the error value.
            lua_pushfstring(L, "%s: cannot open '%s': %s", kCommand[kind], path.c_str(), why.c_str());
        } else {
            const u8* data = file.bytes.data();
            const u64 size = file.bytes.size();
            switch (kind) {
                case MEDIA_DISK: ok = load_disk(path.c_str(), data, size, autodetect_format(data, size), 0); break;
                case MEDIA_TAPE: ok = load_tape(path.c_str(), data, size, autodetect_format(data, size)); break;
                case MEDIA_SNAPSHOT: ok = load_snapshot(path.c_str(), data, size); break;
            }
            // The loader said why in the log and the title.
            if (!ok) lua_pushfstring(L, "%s: '%s' refused", kCommand[kind], path.c_str());
        }
    }
    // Command lines of CSL files, the top script's or those csl_load runs.
    const bool csl = s->is_csl || s->dir_stack.size() > 1;
    // On failure the message pushed above is on top of the stack, which is where lua_error looks
    // for its value.
    if (!ok && csl) return lua_error(L);
    // For a Lua caller the refusal's message still lies under this boolean, but only the one value
    // on top is returned, so the script sees just false.
    lua_pushboolean(L, ok);
    return 1;
}

int l_disk_insert(lua_State* L) {
    if (S(L)->sandboxed) return refuse_in_sandbox(L, "disk_insert");
    const char* name = luaL_checkstring(L, 1);
    // With two arguments the second one is the file name; the first is then only checked to be
    // text or a number.
    if (!lua_isnoneornil(L, 2)) name = luaL_checkstring(L, 2);
    return insert_media(L, MEDIA_DISK, S(L)->disk_dir, name);
}
int l_tape_insert(lua_State* L) {
    if (S(L)->sandboxed) return refuse_in_sandbox(L, "tape_insert");
    return insert_media(L, MEDIA_TAPE, S(L)->tape_dir, luaL_checkstring(L, 1));
}
int l_snapshot_load(lua_State* L) {
    if (S(L)->sandboxed) return refuse_in_sandbox(L, "snapshot_load");
    return insert_media(L, MEDIA_SNAPSHOT, S(L)->snapshot_dir, luaL_checkstring(L, 1));
}

int l_tape_play(lua_State*) {
    Core_Tape_PLAY_ON();
    return 0;
}
int l_tape_stop(lua_State*) {
    Core_Tape_STOP();
    return 0;
}
int l_tape_rewind(lua_State*) {
    Core_Tape_Init_PLAY(1);
    return 0;
}

// Setters of the engine's folders and names: upvalue 2 is the member to set.
int l_set_text(lua_State* L) {
    // The pointer goes straight to a std::string member of the engine's state, bound in
    // csl_register_interface, so the state must stay in place for as long as the script can call
    // this. A wrong argument raises an error before the member is touched.
    std::string* field = static_cast<std::string*>(lua_touserdata(L, lua_upvalueindex(2)));
    *field = check_string(L, 1);
    return 0;
}

// A name that stays inside its folder: no separator, no leading dot, no control character.
bool plain_file_name(const char* name, size_t len) {
    // An empty name passes; l_screenshot treats it as a request for the automatic name. Refusing a
    // leading dot also rules out "." and "..".
    if (len > 128 || (len > 0 && name[0] == '.')) return false;
    for (size_t i = 0; i < len; i++) {
        // Read as unsigned, so that bytes from 0x80 up, as in accented UTF-8 names, are not taken
        // for negative values and refused as control characters.
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

int l_screenshot_name(lua_State* L) {
    CslScriptState* s = S(L);
    size_t len = 0;
    const char* name = luaL_checklstring(L, 1, &len);
    // Refused here so that the error points at the script's own line; l_screenshot tests the
    // stored name once more before it uses it.
    if (s->sandboxed && !plain_file_name(name, len))
        return luaL_error(L, "screenshot_name: a script sent to the debug server takes a plain file name");
    s->screenshot_name.assign(name, len);
    return 0;
}

int l_screenshot_dir(lua_State* L) {
    CslScriptState* s = S(L);
    size_t len = 0;
    const char* dir = luaL_checklstring(L, 1, &len);
    // A sandboxed script may still pass an empty folder or ".", so a script that names only the
    // current folder runs unchanged. Even then l_screenshot does not use the stored value in the
    // sandbox.
    if (s->sandboxed && !(len == 0 || (len == 1 && dir[0] == '.')))
        return luaL_error(L, "screenshot_dir: a script sent to the debug server writes only in the program's folder");
    s->screenshot_dir.assign(dir, len);
    return 0;
}

int l_screenshot(lua_State* L) {
    CslScriptState* s = S(L);
    // Outside the sandbox the folder and name go to the callback as set. In the sandbox the folder
    // is fixed, and a script's own name goes to the separate callback for new files. Where the
    // callback is not set, no picture is taken and no error is raised.
    if (!s->sandboxed) {
        if (s->screenshot_cb) s->screenshot_cb(s->screenshot_dir, s->screenshot_name);
    } else if (s->screenshot_name.empty()) {
        if (s->screenshot_cb) s->screenshot_cb(".", s->screenshot_name);  // the automatic name
    } else if (plain_file_name(s->screenshot_name.data(), s->screenshot_name.size())) {
        // Never over a file of the user's.
        if (s->screenshot_new_cb) s->screenshot_new_cb(s->screenshot_name);
    }
    return 0;
}

// ---- Keys ----

// Key escapes of key_output: a character, or a CPC key typed alone (the character layer's
// code points for keys, U+E000 + key code). KOF types nothing: every key is let go after each
// character anyway.
struct KeyEscape {
    // The text between "\(" and ")", compared exactly: \(RET) is an escape, \(ret) is not.
    const char* name;
    uint32_t codepoint;  // 0: nothing is typed
};
constexpr uint32_t key_of(uint16_t code) { return AMS_KEY_CODEPOINT + code; }
const KeyEscape kKeyEscapes[] = {
    {"RET", 10},
    {"ENT", AMS_KEY_CODEPOINT + 0x100 + CPC_VK_RETURN},
    {"TAB", 9},
    {"ESC", key_of(CPC_VK_ESCAPE)},
    {"DEL", key_of(CPC_VK_BACK)},
    {"{", 123},
    {"}", 125},
    {"\\", 92},
    {"'", 39},
    {"SHI", key_of(CPC_VK_SHIFT)},
    {"CTR", key_of(CPC_VK_CONTROL)},
    {"CAP", key_of(CPC_VK_CAPITAL)},
    {"COP", key_of(CPC_VK_MENU)},
    {"CLR", key_of(CPC_VK_DELETE)},
    {"KOF", 0},
    {"ARL", key_of(CPC_VK_LEFT)},
    {"ARR", key_of(CPC_VK_RIGHT)},
    {"ARU", key_of(CPC_VK_UP)},
    {"ARD", key_of(CPC_VK_DOWN)},
    {"FN0", key_of(CPC_VK_NUMPAD0)},
    {"FN1", key_of(CPC_VK_NUMPAD0 + 1)},
    {"FN2", key_of(CPC_VK_NUMPAD0 + 2)},
    {"FN3", key_of(CPC_VK_NUMPAD0 + 3)},
    {"FN4", key_of(CPC_VK_NUMPAD0 + 4)},
    {"FN5", key_of(CPC_VK_NUMPAD0 + 5)},
    {"FN6", key_of(CPC_VK_NUMPAD0 + 6)},
    {"FN7", key_of(CPC_VK_NUMPAD0 + 7)},
    {"FN8", key_of(CPC_VK_NUMPAD0 + 8)},
    {"FN9", key_of(CPC_VK_NUMPAD0 + 9)},
};
// Adding or removing an escape means changing this count too. A name longer than three letters
// would also make kLongestEscape too small, and key_output would then refuse texts that fit.
static_assert(sizeof kKeyEscapes / sizeof kKeyEscapes[0] == 29, "29 key escapes");

// The text to type; an escape of no key is typed as written, and said in the log.
std::string expand_key_escapes(const std::string& text) {
    // Copies the text and replaces each known escape by its code point: "A\(RET)B" becomes A,
    // character 10, B. A backslash without "(" after it, or without any closing ")", is copied
    // like any other character.
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '(') {
            // The name ends at the first ")" after the opening, so the escape \(}) works, as its
            // name holds no ")".
            const size_t close = text.find(')', i + 2);
            if (close != std::string::npos) {
                const std::string name = text.substr(i + 2, close - i - 2);
                const KeyEscape* found = nullptr;
                for (const KeyEscape& k : kKeyEscapes)
                    if (name == k.name) found = &k;
                if (found) {
                    // KOF has code point 0: the escape is consumed and adds nothing.
                    if (found->codepoint) utf8_append(out, found->codepoint);
                    i = close + 1;
                    continue;
                }
                Logger::log(LOG_WARNING, "CSL key_output: no key is named '%s': \\(%s) is typed as written",
                            name.c_str(), name.c_str());
            }
        }
        // After an unknown escape only its backslash is copied and reading goes on at the "(", so
        // an escape further in is still found: "\(X\(RET)" first looks up the name "X\(RET",
        // fails, and ends as "\(X" followed by character 10.
        out += text[i++];
    }
    return out;
}

// The longest key escape, "\(RET)", types one character.
constexpr size_t kLongestEscape = 6;

int l_key_output(lua_State* L) {
    CslScriptState* s = S(L);
    size_t raw_len = 0;
    const char* raw = luaL_checklstring(L, 1, &raw_len);
    // A text that types more than the limit whatever its escapes is refused without being read.
    if (raw_len > kLongestEscape * kTypeInMaxText)
        return luaL_error(L, "key_output: more than %d characters to type: at most %d wait",
                          static_cast<int>(kTypeInMaxText), static_cast<int>(kTypeInMaxText));
    // The time per key comes from the second delay of key_delay, in microseconds. Above 69887 it
    // is rounded to the nearest whole frame; at or below that it is 4 frames.
    const int32_t per_key =
        s->key_delay_2 > 69887 ? (s->key_delay_2 + CslScript::kFrameMicroseconds / 2) / CslScript::kFrameMicroseconds : 4;
    // Both outlive the block below, so that the error or the yield after it happens when no
    // std::string is alive.
    size_t length = 0, waiting = 0;
    {
        const std::string text = expand_key_escapes(std::string(raw, raw_len));
        // Counted in bytes of the expanded text: a key of the character layer, from U+E000 up,
        // takes three bytes in UTF-8, so \(ESC) counts as 3 in the limit and in the wait.
        length = text.size();
        // An empty text, or one of KOF escapes only, returns at once without a wait.
        if (length == 0) return 0;
        EmuAppParams* p = s->params;
        // Typed text of every road waits under one limit.
        waiting = p ? typein_queued(*p) : 0;
        if (p && waiting + length <= kTypeInMaxText) {
            p->frames_per_key = per_key;
            // The list of texts starts afresh when the ones before it have been typed to the end;
            // a negative autotype_pos means nothing is being typed.
            if (!s->typing || p->autotype_pos < 0) s->typed.clear();
            // Keeps where this text begins in autotype_text, so it must come before the text is
            // appended. With "RUN" still being typed, a following "CAT" is noted at position 3;
            // when nothing is being typed it is noted at 0.
            s->typed.push_back({p->autotype_pos >= 0 ? p->autotype_text.size() : 0, text});
            if (p->autotype_pos >= 0) {
                // The text before is still being typed (the machine read its keyboard slower
                // than the wait allowed for): this one follows it.
                p->autotype_text += text;
            } else {
                p->autotype_text = text;
                p->autotype_counter = 0;
                p->autotype_delay = 5;
                p->autotype_pos = 0;
            }
            s->typing = true;
            // Marks the text as accepted. If this block was skipped, waiting keeps the number of
            // characters queued, and the test below turns it into the refusal.
            waiting = 0;
        }
    }
    // The second condition catches a text too long by itself when nothing waits before it. Without
    // parameters nothing is typed, but the wait below still takes place.
    if (waiting || length > kTypeInMaxText)
        return luaL_error(L, "key_output: %d characters to type with %d waiting: at most %d wait", static_cast<int>(length),
                          static_cast<int>(waiting), static_cast<int>(kTypeInMaxText));
    s->wait_kind = WAIT_KEY_OUTPUT;
    // 20 frames are added to the time of the keys: 10 bytes at 4 frames each wait 60 frames. The
    // product is formed in 64 bits and then capped at what the counter can hold.
    const int64_t frames = static_cast<int64_t>(per_key) * static_cast<int64_t>(length) + 20;
    s->wait_counter = frames > INT32_MAX ? INT32_MAX : static_cast<int32_t>(frames);
    return yield_wait(L);
}

int l_key_delay(lua_State* L) {
    CslScriptState* s = S(L);
    const lua_Integer d1 = luaL_checkinteger(L, 1);
    const lua_Integer d2 = luaL_checkinteger(L, 2);
    // Left out, the third delay equals the second. key_output takes its time per key from the
    // second alone.
    const lua_Integer d3 = luaL_optinteger(L, 3, d2);
    s->key_delay_1 = static_cast<int32_t>(d1);
    s->key_delay_2 = static_cast<int32_t>(d2);
    s->key_delay_3 = static_cast<int32_t>(d3);
    return 0;
}

// ---- Script files and stubs ----

int l_csl_version(lua_State* L) {
    if (lua_gettop(L) >= 1) {
        // Accepts a value of any type, as Lua's tostring does. The text it pushes stays on the
        // stack, which keeps the pointer valid for the log, and is dropped by returning no
        // results.
        const char* text = luaL_tolstring(L, 1, nullptr);
        Logger::log(LOG_INFO, "CSL script version: %s", text);
    }
    return 0;
}

// Stack while the nested file runs: 1 the name, 2 the path opened.
int csl_load_done(lua_State* L, int status, lua_KContext) {
    // Reached in two ways: called by l_csl_load when the nested file ran without yielding, or by
    // Lua as the continuation when it did yield. In the second case success arrives as LUA_YIELD
    // and not LUA_OK, hence the two values tested below.
    CslScriptState* s = S(L);
    // Takes off the folder l_csl_load pushed, after success and failure alike, so that later
    // relative names are again looked up beside the calling script. The last entry is never
    // removed.
    if (s->dir_stack.size() > 1) s->dir_stack.pop_back();
    if (status != LUA_OK && status != LUA_YIELD) {
        csl_push_error_text(L, -1);
        return luaL_error(L, "csl_load runtime error in '%s': %s", lua_tostring(L, 2), lua_tostring(L, -1));
    }
    return 0;
}

int l_csl_load(lua_State* L) {
    CslScriptState* s = S(L);
    if (s->sandboxed) return refuse_in_sandbox(L, "csl_load");
    const char* name = luaL_checkstring(L, 1);
    // Extra arguments are dropped so that the stack positions are fixed: the name at 1, then the
    // path at 2 and the loaded chunk or its error at 3.
    lua_settop(L, 1);
    bool found = false;
    int loaded = LUA_OK;
    {
        // As given, then beside the calling script, also with the extension the suites leave out.
        const std::string folder = s->dir_stack.empty() ? std::string() : s->dir_stack.back();
        // With the caller in "tests/", the name "sub/a" is tried as "sub/a", "tests/sub/a",
        // "tests/sub/a.csl" and "tests/sub/a.CSL".
        const std::string candidates[] = {name, folder + name, folder + name + ".csl", folder + name + ".CSL"};
        std::string text;
        for (const std::string& path : candidates) {
            // The first file that can be read ends the search; a syntax error in it does not lead
            // on to the next candidate.
            if (!csl_read_file(path, &text)) continue;
            found = true;
            // The path is copied to the Lua stack because the C++ strings are gone when the nested
            // file runs, while error messages still need it then.
            lua_pushlstring(L, path.data(), path.size());
            // The file is translated from CSL to Lua before loading. The "@" tells Lua that the
            // chunk name is a file name, which is how it then appears in error messages.
            loaded = csl_load_text(L, csl_to_lua(text), "@" + path);
            const size_t slash = path.find_last_of('/');
            // Pushed only when the chunk loaded, so each push is matched by the pop in
            // csl_load_done. The slash is kept: "tests/a.csl" gives "tests/", ready to be put
            // before a name.
            if (loaded == LUA_OK) s->dir_stack.push_back(slash == std::string::npos ? std::string() : path.substr(0, slash + 1));
            break;
        }
    }
    if (!found) return luaL_error(L, "csl_load: cannot open '%s'", name);
    if (loaded != LUA_OK) {
        // The log has the whole message; the error names the place only, never the file's text.
        char place[1024];
        {
            const std::string full = csl_error_text(L, 3);
            Logger::log(LOG_ERROR, "CSL: csl_load parse error: %s", full.c_str());
            const std::string where = csl_syntax_error_place(full, std::string("@") + lua_tostring(L, 2));
            std::snprintf(place, sizeof place, "%s", where.c_str());
        }
        return luaL_error(L, "csl_load parse error in '%s': %s", lua_tostring(L, 2), place);
    }
    // The nested file may wait: its yields go through this call.
    const int status = lua_pcallk(L, 0, 0, 0, 0, csl_load_done);
    // Reached only when the nested file ended or failed without yielding; after a yield Lua calls
    // csl_load_done by itself and this line never runs.
    return csl_load_done(L, status, 0);
}

int l_stub(lua_State* L) {
    CslScriptState* s = S(L);
    const char* name = lua_tostring(L, lua_upvalueindex(2));
    // insert reports true only for a name not yet in the set, so a command used in a loop is
    // logged once. The call then returns nothing and the script goes on.
    if (s->unsupported_logged.insert(name).second) Logger::log(LOG_WARNING, "CSL: '%s' is not supported", name);
    return 0;
}

// ---- cpc table ----

struct Z80Key {
    const char* name;
    // The number by which the core's register functions know the register.
    u16 reg;
};
// Used for reading and for writing, so a table obtained from getZ80 can be changed and handed back
// to setZ80 whole.
const Z80Key kZ80Keys[] = {
    {"PC", 21}, {"SP", 20}, {"A", 0},   {"F", 1},   {"B", 2},   {"C", 3},   {"D", 4},   {"E", 5},   {"H", 6},
    {"L", 7},   {"A2", 8},  {"F2", 9},  {"B2", 10}, {"C2", 11}, {"D2", 12}, {"E2", 13}, {"H2", 14}, {"L2", 15},
    {"IX", 18}, {"IY", 19}, {"I", 16},  {"R", 17},  {"IFF1", 22}, {"IFF2", 23}, {"IM", 24},
};
static_assert(sizeof kZ80Keys / sizeof kZ80Keys[0] == 25, "25 register keys");

int l_cpc_get_z80(lua_State* L) {
    core_to_instruction_end();
    lua_createtable(L, 0, 25);
    for (const Z80Key& k : kZ80Keys) {
        lua_pushinteger(L, Core_z80_Read_Register(k.reg) & 0xFFFF);
        lua_setfield(L, -2, k.name);
    }
    return 1;
}

int l_cpc_set_z80(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    for (const Z80Key& k : kZ80Keys) {
        // Only the keys present are written; a register the script leaves out keeps its value. A
        // value that is present but not an integer writes 0, and larger numbers are cut to 16
        // bits.
        if (lua_getfield(L, 1, k.name) != LUA_TNIL) {
            int is_num = 0;
            const lua_Integer v = lua_tointegerx(L, -1, &is_num);
            Core_z80_Write_Register(k.reg, static_cast<u16>(is_num ? v : 0));
        }
        // lua_getfield pushes a value even for a missing key (nil), so the pop stands outside the
        // test.
        lua_pop(L, 1);
    }
    return 0;
}

int l_cpc_get_ram(lua_State* L) {
    CslScriptState* s = S(L);
    const lua_Integer address = luaL_checkinteger(L, 1);
    lua_Integer length = luaL_checkinteger(L, 2);
    if (address < 0 || address > 0xFFFF || length < 0) return luaL_error(L, "cpc.getRam: address out of range");
    // Cut at the end of the 64 KB, without wrapping: 32 bytes asked for at 0xFFF0 give 16. The
    // length returned can thus be smaller than the one asked for, and without a machine it is 0.
    if (length > 0x10000 - address) length = 0x10000 - address;
    const u8* ram = ram_of(s);
    if (!ram) length = 0;
    lua_pushlstring(L, ram ? reinterpret_cast<const char*>(ram + address) : "", static_cast<size_t>(length));
    return 1;
}

int l_cpc_set_ram(lua_State* L) {
    CslScriptState* s = S(L);
    const lua_Integer address = luaL_checkinteger(L, 1);
    size_t len = 0;
    const char* bytes = luaL_checklstring(L, 2, &len);
    u8* ram = ram_of(s);
    // Unlike getRam, an address out of range is ignored here and raises no error.
    if (!ram || address < 0 || address > 0xFFFF || len == 0) return 0;
    // What does not fit before the end of the 64 KB is dropped: 32 bytes written at 0xFFF0 store
    // the first 16.
    const size_t room = static_cast<size_t>(0x10000 - address);
    std::memcpy(ram + address, bytes, len < room ? len : room);
    return 0;
}

int l_cpc_pause(lua_State* L) {
    CslScriptState* s = S(L);
    // Follows Lua's idea of truth: no argument, nil or false resumes, while any other value, 0
    // included, pauses.
    const bool on = lua_toboolean(L, 1);
    Core_Pause_Emulation(on ? 1 : 0);
    if (s->pause_cb) s->pause_cb(on);
    return 0;
}

// Expects the table on top of the stack; after the push it lies at -2, and setfield pops the
// value, so the table is on top again for the next call.
void set_int(lua_State* L, const char* key, lua_Integer v) {
    lua_pushinteger(L, v);
    lua_setfield(L, -2, key);
}

int l_cpc_get_ga(lua_State* L) {
    Core_Info_Reg_GA ga;
    std::memset(&ga, 0, sizeof ga);
    Core_GA_Read_Internal_Value(&ga);
    lua_createtable(L, 0, 5);
    set_int(L, "mode", ga.Mode);
    set_int(L, "border", ga.Encre_Bordure);
    set_int(L, "border_rgb", ga.Couleur_Bordure_RGB);
    lua_createtable(L, 16, 0);
    for (int i = 0; i < 16; i++) {
        lua_pushinteger(L, ga.Encres[i]);
        // Lua tables count from 1: ink 0 is at index 1, and ink 15 at index 16. The colours below
        // follow the same order.
        lua_rawseti(L, -2, i + 1);
    }
    lua_setfield(L, -2, "inks");
    lua_createtable(L, 16, 0);
    for (int i = 0; i < 16; i++) {
        lua_pushinteger(L, ga.Couleurs_RGB[i]);
        lua_rawseti(L, -2, i + 1);
    }
    lua_setfield(L, -2, "inks_rgb");
    return 1;
}

int l_cpc_get_psg(lua_State* L) {
    u8 r[16];
    for (u8 i = 0; i < 16; i++) r[i] = Core_PSG_Read_Register(i);
    lua_createtable(L, 0, 10);
    // A tone period has 12 bits, the low four of the second register above the first: registers of
    // 0x1C and 0x01 give 284.
    set_int(L, "period_a", (r[1] & 0x0F) * 256 + r[0]);
    // Five bits are kept and not four: bit 4 selects the envelope in place of the fixed volume, so
    // values from 16 up mean that the envelope sets the level.
    set_int(L, "vol_a", r[8] & 0x1F);
    set_int(L, "period_b", (r[3] & 0x0F) * 256 + r[2]);
    set_int(L, "vol_b", r[9] & 0x1F);
    set_int(L, "period_c", (r[5] & 0x0F) * 256 + r[4]);
    set_int(L, "vol_c", r[10] & 0x1F);
    set_int(L, "mixer", r[7]);
    set_int(L, "noise", r[6] & 0x1F);
    set_int(L, "env_period", r[12] * 256 + r[11]);
    set_int(L, "env_shape", r[13] & 0x0F);
    return 1;
}

int l_cpc_get_fdc(lua_State* L) {
    Core_Info_Reg_FDC fdc;
    std::memset(&fdc, 0, sizeof fdc);
    Core_FDC_Read_Internal_Value(&fdc);
    lua_createtable(L, 0, 6);
    set_int(L, "msr", fdc.MSR);
    set_int(L, "sr0", fdc.ST[0]);
    set_int(L, "sr1", fdc.ST[1]);
    set_int(L, "sr2", fdc.ST[2]);
    lua_pushboolean(L, fdc.Motor != 0);
    lua_setfield(L, -2, "motor");
    set_int(L, "drive", fdc.Drive);
    return 1;
}

int l_cpc_get_audio(lua_State* L) {
    CslScriptState* s = S(L);
    lua_Integer frames = luaL_optinteger(L, 1, kDefaultAudioFrames);
    // A count out of range is replaced by the default, not brought to the nearest limit: asking
    // for 5000 frames gives 512.
    if (frames < 1 || frames > kMaxAudioFrames) frames = kDefaultAudioFrames;
    const CORE_PARAM_OUT* out = s->param_out;
    const u8* ring = out ? out->pBuffer_Data_Son[3] : nullptr;
    const u32* pos = out ? out->pPos_Voice[3] : nullptr;
    // A missing buffer is told through the field "error" of an otherwise empty table, so a script
    // must look for it before using "data".
    if (!ring || !pos) {
        lua_createtable(L, 0, 1);
        lua_pushliteral(L, "no_buffer");
        lua_setfield(L, -2, "error");
        return 1;
    }
    const int per_frame = s->param_in && s->param_in->SORTIE_SON == 1 ? 4 : 2;
    const u32 count = static_cast<u32>(frames) * static_cast<u32>(per_frame);
    // The last count bytes before the write position, wrapped within the 64 KB ring: with the
    // position at 100 and 2048 bytes wanted, reading starts at 63588 and passes through the end of
    // the ring to 99.
    const u32 start = (*pos - count) & 0xFFFF;
    lua_createtable(L, 0, 3);
    lua_pushboolean(L, per_frame == 4);
    lua_setfield(L, -2, "stereo");
    set_int(L, "frames", frames);
    luaL_Buffer b;
    // Until luaL_pushresultsize the buffer may keep a value of its own on the Lua stack, so
    // nothing is pushed in between. The finished string then lies just above the table.
    char* data = luaL_buffinitsize(L, &b, count);
    for (u32 i = 0; i < count; i++) data[i] = static_cast<char>(ring[(start + i) & 0xFFFF]);
    luaL_pushresultsize(&b, count);
    lua_setfield(L, -2, "data");
    return 1;
}

int l_cpc_get_keymatrix(lua_State* L) {
    u8 matrix[16];
    u64 counter = 0;
    // The core is given room for 16 rows, but only the ten a CPC keyboard has are returned, row 0
    // at index 1.
    std::memset(matrix, 0xFF, sizeof matrix);
    Core_Key_Direct_Read(matrix, &counter);
    lua_createtable(L, 10, 0);
    for (int i = 0; i < 10; i++) {
        lua_pushinteger(L, matrix[i]);
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

int l_cpc_get_basic_state(lua_State* L) {
    CslScriptState* s = S(L);
    const u8* ram = ram_of(s);
    // Without a machine the script gets nil alone; the reason as a second value comes only when
    // memory was looked at and holds no program.
    if (!ram || !s->param_in) {
        lua_pushnil(L);
        return 1;
    }
    const u8 model = s->param_in->MODELE_CPC;
    // No program there: nil and why.
    const std::string absent = basic_program_absence(ram, model);
    if (!absent.empty()) {
        lua_pushnil(L);
        lua_pushlstring(L, absent.data(), absent.size());
        return 2;
    }
    // Three words that follow one another in BASIC's workspace, 2 bytes apart; the address of the
    // first depends on the model.
    const u16 txttop = ram_word(ram, basic_workspace_address(BASIC_TXTTOP, model));
    const u16 vartop = ram_word(ram, basic_workspace_address(BASIC_TXTTOP + 2, model));
    const u16 arrend = ram_word(ram, basic_workspace_address(BASIC_TXTTOP + 4, model));
    lua_createtable(L, 0, 8);
    // The BASIC version times ten: 10 for 1.0, 11 for 1.1.
    set_int(L, "basic_ver", model == BASIC_MODEL_464 ? 10 : 11);
    set_int(L, "prog_start", BASIC_PROGRAM_START);
    set_int(L, "txttop", txttop);
    set_int(L, "vartop", vartop);
    set_int(L, "arrend", arrend);
    // This size and the next are 0 when the pointers are not in ascending order, so a script never
    // sees a negative one.
    set_int(L, "prog_size", txttop > BASIC_PROGRAM_START ? txttop - BASIC_PROGRAM_START : 0);
    set_int(L, "var_size", txttop < vartop ? vartop - txttop : 0);
    set_int(L, "cur_linenum", basic_current_line(ram, model));
    return 1;
}

int l_cpc_export_basic(lua_State* L) {
    CslScriptState* s = S(L);
    const bool annotate = lua_toboolean(L, 1);
    const u8* ram = ram_of(s);
    // Without a machine the empty text comes alone, with no reason after it.
    if (!ram || !s->param_in) {
        lua_pushliteral(L, "");
        return 1;
    }
    // No program there: an empty listing and why.
    const std::string absent = basic_program_absence(ram, s->param_in->MODELE_CPC);
    if (!absent.empty()) {
        lua_pushliteral(L, "");
        lua_pushlstring(L, absent.data(), absent.size());
        return 2;
    }
    const u16 txttop = ram_word(ram, basic_workspace_address(BASIC_TXTTOP, s->param_in->MODELE_CPC));
    const std::string listing = basic_detokenize(ram, BASIC_PROGRAM_START, txttop, annotate);
    lua_pushlstring(L, listing.data(), listing.size());
    return 1;
}

// The BASIC text a script sent to the debug server may inject: tokenized in well under half a
// second, and far more than BASIC's memory holds.
constexpr size_t kPostedBasicText = 1 << 20;

int inject_basic_now(lua_State* L);
int inject_basic_done(lua_State* L, int status, lua_KContext ctx);

int l_cpc_inject_basic(lua_State* L) {
    CslScriptState* s = S(L);
    size_t length = 0;
    luaL_checklstring(L, 1, &length);
    // Only the length is needed for this test, so an oversized text is refused before any copy of
    // it is made.
    if (s->sandboxed && length > kPostedBasicText) {
        Logger::log(LOG_ERROR, "CSL injectBasic: program too large (%zu bytes of text; a script sent to the debug server "
                               "injects at most 1 MiB)",
                    length);
        lua_pushboolean(L, 0);
        return 1;
    }
    // In turn with typed text: after what any road typed or posted before it, and once a
    // command it started has ended (a minute at most). The program then takes its turn there.
    const bool at_prompt = !g_typein_hooks.basic_at_prompt || g_typein_hooks.basic_at_prompt();
    // The turn is waited for only if there are parameters and a hook that can inject later;
    // otherwise the program goes in at once.
    if (s->params && g_typein_hooks.inject_basic && (typein_busy(*s->params) || !at_prompt)) {
        std::string clean;
        for (char c : check_string(L, 1))
            if (c != '\r') clean += c;
        // Shared with the posted program, which outlives this call. It starts at -1, no result
        // yet, and inject_basic_done takes 1 alone as success.
        s->inject_outcome = std::make_shared<int>(-1);
        typein_post_program(*s->params, clean, false, false, s->inject_outcome);
        s->wait_kind = WAIT_TYPEIN;
        return lua_yieldk(L, 0, 0, inject_basic_done);
    }
    return inject_basic_now(L);
}

int inject_basic_done(lua_State* L, int, lua_KContext) {
    // Lua runs a continuation as part of the same closure, so the state is still upvalue 1 here.
    CslScriptState* s = S(L);
    // A value left at -1 counts as a failure too, so the script gets false if the wait ended
    // without the program going in.
    const bool in = s->inject_outcome && *s->inject_outcome == 1;
    s->inject_outcome.reset();
    lua_pushboolean(L, in);
    return 1;
}

// cpc.injectBasic when nothing waits before it.
int inject_basic_now(lua_State* L) {
    CslScriptState* s = S(L);
    std::string text = check_string(L, 1);
    u8* ram = ram_of(s);
    if (!ram) {
        lua_pushboolean(L, 0);
        return 1;
    }
    std::string clean;
    clean.reserve(text.size());
    for (char c : text)
        if (c != '\r') clean += c;
    // BASIC clears its program area when it starts: a program put there before is lost.
    const FirmwareProgram program = firmware_program(ram);
    // The script gets false and the log says why; an injection that cannot be made is not an error
    // that stops the script.
    if (program == FIRMWARE_STARTING || program == FIRMWARE_PLUS_MENU) {
        Logger::log(LOG_ERROR, "CSL injectBasic: BASIC does not run yet (%s): nothing injected",
                    program == FIRMWARE_STARTING ? "the firmware starts" : "the Plus menu shows, f1 starts BASIC");
        lua_pushboolean(L, 0);
        return 1;
    }
    std::string refused;
    // SIZE_MAX sets no limit on the image here; whether it fits is found out when it is put into
    // memory.
    const std::vector<uint8_t> image = basic_tokenize(clean, SIZE_MAX, &refused);
    const u8 model = s->param_in ? s->param_in->MODELE_CPC : 2;
    BasicInjectOutcome outcome;
    // A refusal by the tokenizer has its reason in refused, while the other failures are worded
    // from the result and outcome. Clearing the variables still counts as success: it is logged as
    // a warning and the script gets true.
    const BasicInjectResult r = basic_inject_into_ram(image, ram, model, &outcome);
    if (r == BASIC_INJECT_REFUSED)
        Logger::log(LOG_ERROR, "CSL injectBasic: %s: nothing injected", refused.c_str());
    else if (r != BASIC_INJECT_OK)
        Logger::log(LOG_ERROR, "CSL injectBasic: %s", basic_inject_refusal(r, outcome, image.size()).c_str());
    else if (outcome.variables_cleared)
        Logger::log(LOG_WARNING, "CSL injectBasic: no room for the variables beside the program: they were cleared");
    lua_pushboolean(L, r == BASIC_INJECT_OK);
    return 1;
}

int l_cpc_get_keymap(lua_State* L) {
    const std::string json = cpc_keymap_to_json();
    lua_pushlstring(L, json.data(), json.size());
    return 1;
}

// ---- quorvale table ----

int l_quorvale_get_version(lua_State* L) {
    CslScriptState* s = S(L);
    if (!s->param_out) {
        lua_pushliteral(L, "0");
        return 1;
    }
    char buf[16];
    // The version is given as hexadecimal digits without a prefix: 0x123 reads "123".
    std::snprintf(buf, sizeof buf, "%X", s->param_out->Version);
    lua_pushstring(L, buf);
    return 1;
}

int l_quorvale_get_config(lua_State* L) {
    CslScriptState* s = S(L);
    if (!s->param_in) {
        lua_newtable(L);
        return 1;
    }
    lua_createtable(L, 0, 5);
    set_int(L, "model", s->param_in->MODELE_CPC);
    set_int(L, "crtc", s->param_in->CRTC_TYPE);
    set_int(L, "sound_output", s->param_in->SORTIE_SON);
    set_int(L, "freq_screen", s->param_in->FRQ_ECRAN);
    set_int(L, "extended_ram", s->param_in->EXTENDED_RAM);
    return 1;
}

// ---- Registration ----

struct Binding {
    const char* name;
    // Called through machine_call, so it may read the state through S(L) but cannot have an
    // upvalue 2 of its own.
    lua_CFunction fn;
};

const Binding kGlobals[] = {
    {"wait", l_wait},
    {"wait_frames", l_wait_frames},
    {"wait_vsyncoffon", l_wait_vsyncoffon},
    {"wait_driveonoff", l_wait_driveonoff},
    {"wait_ssm0000", l_wait_ssm0000},
    {"reset", l_reset},
    {"crtc_select", l_crtc_select},
    {"cpc_model", l_cpc_model},
    {"disk_insert", l_disk_insert},
    {"tape_insert", l_tape_insert},
    {"tape_play", l_tape_play},
    {"tape_stop", l_tape_stop},
    {"tape_rewind", l_tape_rewind},
    {"snapshot_load", l_snapshot_load},
    {"screenshot", l_screenshot},
    {"screenshot_name", l_screenshot_name},
    {"screenshot_dir", l_screenshot_dir},
    {"key_delay", l_key_delay},
    {"key_output", l_key_output},
    {"keyboard_write", l_keyboard_write},
    {"csl_version", l_csl_version},
    {"poke", l_poke},
    {"csl_load", l_csl_load},
};

const Binding kCpc[] = {
    {"getZ80", l_cpc_get_z80},
    {"setZ80", l_cpc_set_z80},
    {"getRam", l_cpc_get_ram},
    {"setRam", l_cpc_set_ram},
    {"reset", l_reset},
    {"pause", l_cpc_pause},
    {"getGateArray", l_cpc_get_ga},
    {"getPSG", l_cpc_get_psg},
    {"wait", l_wait},
    {"waitFrames", l_wait_frames},
    {"waitVSync", l_wait_vsyncoffon},
    {"waitDrive", l_wait_driveonoff},
    {"getFDC", l_cpc_get_fdc},
    {"getAudio", l_cpc_get_audio},
    {"getKeyMatrix", l_cpc_get_keymatrix},
    {"getBasicState", l_cpc_get_basic_state},
    {"exportBasic", l_cpc_export_basic},
    {"injectBasic", l_cpc_inject_basic},
    {"getKeymap", l_cpc_get_keymap},
};

const Binding kQuorvale[] = {
    {"getVersion", l_quorvale_get_version},
    {"getConfig", l_quorvale_get_config},
    {"screenshot", l_screenshot},
};

// Defined so that a script using these commands runs on, with a warning in the log, and does not
// stop at a call of a nil value.
const char* const kStubs[] = {"gate_array", "memory_exp",      "rom_dir",       "rom_config",
                              "snapshot_name", "snapshot", "snapshot_version", "key_from_file"};

// Every machine function runs through here: a main thread seized by the program's end (from the
// stop watchdog's thread) stops at the entry, and the seizing thread waits for one inside.
int machine_call(lua_State* L) {
    CslScriptState* s = S(L);
    // Put there by push_closure as a bare C function. Calling it directly, and not through Lua,
    // keeps the script's arguments on the same stack and lets its results be returned as they are.
    const lua_CFunction fn = lua_tocfunction(L, lua_upvalueindex(2));
    csl_machine_enter(s);
    const int results = fn(L);
    // Reached when fn returns normally; an error or a yield inside fn leaves by longjmp and does
    // not come back to this line.
    csl_machine_leave(s);
    return results;
}

// The order of the pushes is the order of the upvalues: the state must be first, where S looks for
// it, and the function second, where machine_call looks for it. lua_pushcclosure pops both and
// leaves the closure.
void push_closure(lua_State* L, CslScriptState* s, lua_CFunction fn) {
    lua_pushlightuserdata(L, s);
    lua_pushcfunction(L, fn);
    lua_pushcclosure(L, machine_call, 2);
}

void register_table(lua_State* L, CslScriptState* s, const char* name, const Binding* b, size_t n) {
    lua_createtable(L, 0, static_cast<int>(n));
    for (size_t i = 0; i < n; i++) {
        push_closure(L, s, b[i].fn);
        lua_setfield(L, -2, b[i].name);
    }
    lua_setglobal(L, name);
}

}  // namespace

// Makes the escape rules of key_output available outside this unit's unnamed namespace.
std::string csl_expand_key_escapes(const std::string& text) { return expand_key_escapes(text); }

// The closures keep bare pointers to the state and to three of its members, so it must neither
// move nor be destroyed while scripts can still run in L.
void csl_register_interface(lua_State* L, CslScriptState* s) {
    for (const Binding& b : kGlobals) {
        push_closure(L, s, b.fn);
        lua_setglobal(L, b.name);
    }
    const struct {
        const char* name;
        std::string* field;
    } setters[] = {
        {"disk_dir", &s->disk_dir},
        {"tape_dir", &s->tape_dir},
        {"snapshot_dir", &s->snapshot_dir},
    };
    // These closures do without machine_call: l_set_text needs upvalue 2 for the member it sets,
    // and it touches the engine's state only, not the machine. The stubs below likewise keep their
    // name in upvalue 2.
    for (const auto& st : setters) {
        lua_pushlightuserdata(L, s);
        lua_pushlightuserdata(L, st.field);
        lua_pushcclosure(L, l_set_text, 2);
        lua_setglobal(L, st.name);
    }
    for (const char* name : kStubs) {
        lua_pushlightuserdata(L, s);
        lua_pushstring(L, name);
        lua_pushcclosure(L, l_stub, 2);
        lua_setglobal(L, name);
    }
    register_table(L, s, "cpc", kCpc, sizeof kCpc / sizeof kCpc[0]);
    register_table(L, s, "quorvale", kQuorvale, sizeof kQuorvale / sizeof kQuorvale[0]);
}
