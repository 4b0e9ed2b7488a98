// Tokenized BASIC programs in the machine's base 64 KiB of RAM (address n is byte n, no ROM, no
// banking): listing them back as text and placing an image where BASIC 1.1 keeps its program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// BASIC 1.1 (664, 6128 and the Plus machines) addresses.
constexpr uint16_t BASIC_PROGRAM_START = 0x0170;  // first line record
// Highest end of a program: HIMEM of a BASIC 1.1 with no disc ROM, just below its workspace at
// &AC00 (the disc ROM takes HIMEM down to &A67B; the string space, MEMORY and file buffers lower).
constexpr uint16_t BASIC_PROGRAM_LIMIT = 0xABFF;
constexpr uint16_t BASIC_TXTTOP = 0xAE68;         // word: end of the program text
// Word: address of the number of the line running (a line record's third byte), 0 in direct
// mode. BASIC sets it as it enters each line and reads it for ERL, errors and TRON.
constexpr uint16_t BASIC_CURRENT_LINE = 0xAE1D;
constexpr uint8_t BASIC_MODEL_464 = 0;            // machine model whose ROM holds BASIC 1.0

// Where the model's BASIC keeps a BASIC 1.1 workspace address: BASIC 1.0 (CPC 464) holds
// everything from 0xAE68 up 29 bytes higher. The program itself starts at 0x0170 on both.
uint16_t basic_workspace_address(uint16_t address, uint8_t model);

// The number of the line the model's BASIC runs; 65535 in direct mode, or when its pointer is
// not inside the program. BASIC 1.0 (CPC 464): the word 29 bytes above 0xAE70, the address of
// the line record.
uint16_t basic_current_line(const uint8_t* ram, uint8_t model);

// True when the model's BASIC pointers describe a program in RAM: line records chained by their
// lengths from 0x0170 (each at least 5 bytes, its last byte 0) up to the 0 word that ends them,
// txttop just past that word; an empty program is the 0 word alone. RAM as the power-on fill or
// another program left it describes none.
bool basic_program_whole(const uint8_t* ram, uint8_t model);

enum BasicInjectResult : int {
    BASIC_INJECT_OK = 0,
    BASIC_INJECT_TOO_LARGE,  // the image would end beyond BASIC_PROGRAM_LIMIT
    BASIC_INJECT_BASIC10,    // the CPC 464's BASIC 1.0 keeps its pointers elsewhere
    BASIC_INJECT_NO_RAM,
    BASIC_INJECT_REFUSED,    // no image: basic_tokenize refused a line of the text
    BASIC_INJECT_NO_BASIC,   // RAM holds no BASIC workspace (HIMEM, the string space)
};

// What an injection did beyond the program: the variables BASIC held were kept (moved behind
// the new program, their strings that lay in the old program copied into the string space),
// or cleared because they had no room beside it.
struct BasicInjectOutcome {
    bool variables_cleared = false;
    size_t room = 0;  // bytes the program may take: up to the string space or HIMEM
};

// Puts an image (basic_tokenize) at 0x0170 in place of the program in RAM and leaves BASIC's
// bookkeeping as its line editor does when lines are typed: the variables and arrays move
// behind the program (strings that pointed into the old program are copied into the string
// space first), and everything that points into a program goes (DEF FN, the FOR/GOSUB/WHILE
// stack, ON ERROR, CONT, line pointers, the DATA pointer back to the start); AUTO and the
// protection are off. HIMEM, the string space, file buffers and what lies above HIMEM stay.
// When the variables do not fit beside the new program they are cleared as NEW clears them.
// RAM is not touched unless the result is BASIC_INJECT_OK; an empty image (a refused text) is
// BASIC_INJECT_REFUSED; an image beyond the room BASIC has (HIMEM, the strings) TOO_LARGE.
BasicInjectResult basic_inject_into_ram(const std::vector<uint8_t>& image, uint8_t* ram, uint8_t model,
                                        BasicInjectOutcome* outcome = nullptr);
// Why an injection of image_size bytes was refused, for the log ("program too large: 43000
// bytes, BASIC has room for 42251 below its strings and HIMEM"); empty for BASIC_INJECT_OK.
std::string basic_inject_refusal(BasicInjectResult result, const BasicInjectOutcome& outcome, size_t image_size);

// Lists the line records from start up to end as text, one "number statement\n" per line, as
// BASIC's LIST writes them (a blank between a word and a following name, number or keyword;
// strings, REM text and DATA items as stored); with annotate each line is followed by
// "' AAAA: BB BB ..." (the record's address and bytes).
// Reads nothing outside ram[0..0xFFFF] and ends for any content.
std::string basic_detokenize(const uint8_t* ram, uint16_t start, uint16_t end, bool annotate);
