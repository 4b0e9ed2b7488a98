// What the deck makes of a tape file: the CDT/TZX blocks walked by the format's lengths.
#include "media/tape_check.h"

#include <cstdio>
#include <cstring>

namespace {

u64 le16(const u8* p) { return static_cast<u64>(p[0]) | static_cast<u64>(p[1]) << 8; }
u64 le24(const u8* p) { return le16(p) | static_cast<u64>(p[2]) << 16; }
u64 le32(const u8* p) { return le24(p) | static_cast<u64>(p[3]) << 24; }

// Per block type: the fixed part (type byte included) and where its length field is.
enum LengthField : u8 { FIXED, BYTE_AT, WORD_AT, TRIPLE_AT, DWORD_AT, COUNT_X2, COUNT_X3, WORDS_X2 };
struct BlockShape {
    u8 fixed;
    LengthField field;
    u8 at;  // offset of the length field
};

// The TZX format: every type defined up to version 1.20; a type it does not define has a
// 32-bit length after its type byte.
BlockShape shape_of(u8 type) {
    switch (type) {
        case 0x10: return {5, WORD_AT, 3};      // standard speed data
        case 0x11: return {19, TRIPLE_AT, 16};  // turbo speed data
        case 0x12: return {5, FIXED, 0};        // pure tone
        case 0x13: return {2, COUNT_X2, 1};     // pulse sequence
        case 0x14: return {11, TRIPLE_AT, 8};   // pure data
        case 0x15: return {9, TRIPLE_AT, 6};    // direct recording
        case 0x20: return {3, FIXED, 0};        // pause
        case 0x21: return {2, BYTE_AT, 1};      // group start
        case 0x22: return {1, FIXED, 0};        // group end
        case 0x23: return {3, FIXED, 0};        // jump
        case 0x24: return {3, FIXED, 0};        // loop start
        case 0x25: return {1, FIXED, 0};        // loop end
        case 0x26: return {3, WORDS_X2, 1};     // call sequence
        case 0x27: return {1, FIXED, 0};        // return from sequence
        case 0x28: return {3, WORD_AT, 1};      // select block
        case 0x30: return {2, BYTE_AT, 1};      // text description
        case 0x31: return {3, BYTE_AT, 2};      // message
        case 0x32: return {3, WORD_AT, 1};      // archive info
        case 0x33: return {2, COUNT_X3, 1};     // hardware type
        case 0x34: return {9, FIXED, 0};        // emulation info
        case 0x35: return {21, DWORD_AT, 17};   // custom info
        case 0x40: return {5, TRIPLE_AT, 2};    // snapshot
        case 0x5A: return {10, FIXED, 0};       // glue
        default: return {5, DWORD_AT, 1};       // 0x16-0x19, 0x2A, 0x2B and types to come
    }
}

std::string format(UiLang lang, int id, int a, int b, int c) {
    char buf[160];
    std::snprintf(buf, sizeof buf, I18n::tr_in(lang, id), a, b, c);
    return buf;
}

std::string stop_text(const TapeCheck& c, UiLang lang) {
    const int id = c.stop_unknown ? MSG_TAPE_BLOCK_UNKNOWN
                   : c.stop_cut   ? MSG_TAPE_BLOCK_CUT
                                  : MSG_TAPE_BLOCK_NOT_PLAYED;
    return format(lang, id, c.stop_block, c.blocks, c.stop_type);
}

}  // namespace

u64 tzx_block_size(const u8* b, u64 available) {
    if (!b || available == 0) return 0;
    const BlockShape s = shape_of(b[0]);
    if (available < s.fixed) return 0;
    u64 size = s.fixed;
    switch (s.field) {
        case FIXED: break;
        case BYTE_AT: size += b[s.at]; break;
        case WORD_AT: size += le16(b + s.at); break;
        case TRIPLE_AT: size += le24(b + s.at); break;
        case DWORD_AT: size += le32(b + s.at); break;
        case COUNT_X2: size += 2 * static_cast<u64>(b[s.at]); break;
        case COUNT_X3: size += 3 * static_cast<u64>(b[s.at]); break;
        case WORDS_X2: size += 2 * le16(b + s.at); break;
    }
    return size <= available ? size : 0;
}

bool tzx_block_played(u8 type) {
    switch (type) {
        case 0x10: case 0x11: case 0x12: case 0x13: case 0x14: case 0x15:
        case 0x20: case 0x21: case 0x22:
        case 0x30: case 0x31: case 0x32: case 0x33: case 0x35: case 0x5A: return true;
        default: return false;
    }
}

bool tzx_block_known(u8 type) {
    return (type >= 0x10 && type <= 0x19) || (type >= 0x20 && type <= 0x28) || type == 0x2A || type == 0x2B ||
           (type >= 0x30 && type <= 0x35) || type == 0x40 || type == 0x5A;
}

TapeCheck tape_check(const u8* data, u64 size) {
    TapeCheck c;
    if (!data || size < 10 || std::memcmp(data, "ZXTape!\x1A", 8) != 0) return c;
    c.cdt = true;
    for (u64 o = 10; o < size;) {
        const u8 type = data[o];
        const u64 n = tzx_block_size(data + o, size - o);
        c.blocks++;
        if (c.stop_block == 0) {
            if (n == 0 || !tzx_block_played(type)) {
                c.stop_block = c.blocks;
                c.stop_type = type;
                c.stop_unknown = !tzx_block_known(type);
                // The length of a type nobody defined is a guess: a guess past the end says
                // nothing of the file.
                c.stop_cut = n == 0 && !c.stop_unknown;
            } else if (type <= 0x15 || type == 0x20) {
                c.sound = true;
            }
        }
        if (n == 0) break;  // the rest of the file is the cut block
        o += n;
    }
    return c;
}

std::string tape_end_text(const TapeCheck& c, UiLang lang) {
    if (!c.cdt || c.stop_block == 0) return std::string();
    return I18n::tr_in(lang, MSG_TAPE_ENDS_AT) + stop_text(c, lang);
}

std::string tape_refusal_reason(const TapeCheck& c, bool wav, UiLang lang) {
    if (wav) return I18n::tr_in(lang, MSG_TAPE_WAV_UNPLAYABLE);
    if (!c.cdt) return I18n::tr_in(lang, MSG_TAPE_UNPLAYABLE);
    if (c.blocks == 0) return I18n::tr_in(lang, MSG_TAPE_NO_BLOCKS);
    if (!c.sound && c.stop_block != 0) return stop_text(c, lang);
    if (!c.sound) return I18n::tr_in(lang, MSG_TAPE_NO_SOUND);
    return I18n::tr_in(lang, MSG_TAPE_UNPLAYABLE);
}

bool tape_recording_unsaved() {
    Core_Tape_Info_Record info;
    Core_Tape_Info(&info);
    if (info.pBuffer == nullptr || info.Write_Protected != 0) return false;
    if (info.Record != 0) return true;
    // The WAV header, then the samples: a blank tape's are all 0 until something is recorded.
    const u64 header = 44;
    for (u64 i = header; i < info.Length; i++)
        if (info.pBuffer[i] != 0) return true;
    return false;
}
