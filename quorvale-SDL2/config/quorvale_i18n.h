// Message languages of the texts shown to the user.
#pragma once

#include <initializer_list>
#include <string>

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
    MSG_TAPE_UNSAVED,
    MSG_TAPE_BLOCK_UNKNOWN,
    MSG_WHILE_PAUSED,
    MSG_CANNOT_START,
    MSG_ROM_FOLDER_SEARCHED,
    MSG_ROM_FOLDER_HOW,
    MSG_ROM_NOT_FOUND,
    MSG_ROM_SIZE_INVALID,
    MSG_OS_CARTRIDGE_NOT_FOUND,
    MSG_OS_CARTRIDGE_UNREADABLE,
    MSG_FALLBACK_MODEL,
    MSG_FALLBACK_LANG,
    MSG_FALLBACK_MISSING,
    MSG_FALLBACK_NO_CARTRIDGE,
    MSG_DISC_REFUSED,
    MSG_SNAPSHOT_REFUSED,
    MSG_CRO_REFUSED,
    MSG_NOT_OPENED,
    MSG_DAMAGED,
    MSG_NOT_DISC_IMAGE,
    MSG_NOT_SNAPSHOT,
    MSG_CRO_NO_ROM,
    MSG_DISC_UNSAVED,
    MSG_DISC_READ_ONLY_SAVED,
    MSG_DISC_NOT_WRITTEN_SAVED,
    MSG_DISC_IPF_SAVED,
    MSG_DISC_NOT_STORED_SAVED,   // %s: the image file, %s: the file saved
    MSG_DISC_OTHER_DRIVE_SAVED,  // %s: the image file, %s: the other drive, %s: the file saved
    MSG_DISC_TRACKS_BEYOND,      // %s: the image file, %s, %s: first and last track beyond, %s: tracks read
    MSG_DISC_UNSUPPORTED,
    MSG_HFE_V3_NOT_READ,
    MSG_NO_MEMORY,
    MSG_CONSOLE_NEEDS_CARTRIDGE,
    MSG_SNA_ASIC_CRTC_ON,    // %s: the model
    MSG_SNA_CLASSIC_CRTC_ON, // %d: the type, %s: the model
    MSG_SNA_NO_CARTRIDGE,    // %s: the model, %s: the file missing
    MSG_SNA_NO_ROMS,         // %s: the model, %s: the file missing
    MSG_CANNOT_OPEN,
    MSG_FILE_EMPTY,
    MSG_FILE_FOLDER,
    MSG_FILE_SPECIAL,
    MSG_FILE_TOO_LARGE,      // %s: the largest size
    MSG_GX4000_NO_DRIVE,
    MSG_GX4000_NO_DECK,
    MSG_LAST_DISC_NOT_OPENED,  // %s: the drive, %s: the path, %s: why
    MSG_6128_PLUS_NO_DECK,
    MSG_TYPING_AHEAD,
    MSG_DISC_FILE_WAITS,  // %s: the image file, %s: the drive
    MSG_DISC_FILE_OPEN,   // %s: the drive
    MSG_DISC_WRITING,     // %s: the drive
    MSG_DISC_CUT_AT_END,  // %s: the drive, %s: the CPC's file
    MSG_BASIC_LINE_REFUSED,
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
// The text with each "%s" in it replaced by the next of args, in order (a missing one by
// nothing); no other character of the text or of args is taken as a format.
std::string fill(const char* text, std::initializer_list<std::string> args);
}  // namespace I18n
