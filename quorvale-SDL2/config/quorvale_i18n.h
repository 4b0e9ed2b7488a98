// Message languages of the texts shown to the user.
#pragma once

enum UiLang : int { UI_EN = 0, UI_FR = 1, UI_ES = 2, UI_DE = 3 };

enum S : int {
    MSG_PAUSED = 0,
    MSG_SOFT_RESET,
    MSG_HARD_RESET,
    MSG_HARD_RESET_BASIC_PENDING,
    MSG_BASIC_RUNNING,
    MSG_BASIC_TYPE_LIST_RUN,
    MSG_BASIC_TOO_LARGE,
    MSG_SCREENSHOT,
    MSG_SCREENSHOT_FAILED,
    MSG_VOLUME,
    MSG_TURBO_ON,
    MSG_NORMAL_SPEED,
    MSG_OVERLAY_ON,
    MSG_OVERLAY_OFF,
    MSG_SCREEN,
    MSG_VIEW_SCREEN_ONLY,
    MSG_VIEW_FULL_FRAME,
    MSG_FULLSCREEN,
    MSG_WINDOWED,
    MSG_CRTC,
    MSG_SNAPSHOT,
    MSG_SLOT_SAVED,
    MSG_SNAPSHOT_SAVE_FAILED,
    MSG_NO_SNAPSHOT,
    MSG_SLOT_EMPTY,
    MSG_SLOT_OF,
    MSG_SLOT_LOADED,
    MSG_DISC_SAVED,
    MSG_SNAPSHOT_LOAD_FAILED,
    MSG_TAPE_REFUSED,
    MSG_TAPE_ENDS_AT,
    MSG_TAPE_BLOCK_NOT_PLAYED,
    MSG_TAPE_BLOCK_CUT,
    MSG_TAPE_NO_BLOCKS,
    MSG_TAPE_NO_SOUND,
    MSG_TAPE_WAV_UNPLAYABLE,
    MSG_TAPE_UNPLAYABLE,
    MSG_CARTRIDGE_REFUSED,
    MSG_ALL_FILES,
    MSG_TAPE_NOT_RECORDED,
    MSG_CONSOLE_NEEDS_CARTRIDGE,
    MSG_SNAPSHOT_REFUSED,
    MSG_SNA_NOT_SNAPSHOT,
    MSG_SNA_DAMAGED,
    MSG_SNA_ASIC_CRTC_ON,    // %s: the model
    MSG_SNA_CLASSIC_CRTC_ON, // %d: the type, %s: the model
    MSG_SNA_NO_CARTRIDGE,    // %s: the model, %s: the file missing
    MSG_SNA_NO_ROMS,         // %s: the model, %s: the file missing
    MSG_COUNT,
};

namespace I18n {
void set_language(UiLang lang);
UiLang language();
UiLang detect_from_env();
UiLang from_string(const char* name);
const char* to_string(UiLang lang);
const char* tr(int id);
// The text in a given language.
const char* tr_in(UiLang lang, int id);
}  // namespace I18n
