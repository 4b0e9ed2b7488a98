/* A host of the core library written in C11, as an embedding program sees it: the public header
 * first and alone (it must compile so, with -pedantic), then the library's promises on refused
 * loads, blobs of another machine, register writes waiting for an instruction boundary and the
 * values the initialise calls replace, a deferred export cancelled, and a 6128 set up from the
 * header's notes alone that lists a disc's catalogue and types RUN"DISC (its ROMs and disc from
 * the test material folder, the argument).
 * Exit status 0 when every check holds. */
#include "Core_Quorvale_DLL.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int g_failures;
static bool g_done;
static u16 g_opcode;
static CORE_PARAM_OUT g_out;
static const char* g_context = "";

static void check(int line, const char* what, long long got, long long want) {
    if (got == want) return;
    g_failures++;
    fprintf(stderr, "core_host_test.c:%d: %s%s: %lld, expected %lld\n", line, g_context, what, got, want);
}
#define CHECK_EQ(what, got, want) check(__LINE__, what, (long long)(got), (long long)(want))

static CORE_PARAM_IN machine(u8 model, u8 crtc) {
    CORE_PARAM_IN in;
    memset(&in, 0, sizeof in);
    in.MODELE_CPC = model;
    in.CRTC_TYPE = crtc;
    in.CONSTRUCTEUR = 7;
    in.FRQ_ECRAN = 1;
    return in;
}

static void start(u8 model, u8 crtc) {
    const CORE_PARAM_IN in = machine(model, crtc);
    Core_Initialize_Emulator(&in, &g_out);
}

static void ticks(u32 n) {
    u8 frame = 0;
    for (u32 i = 0; i < n; i++) Core_Execute_Emulation(&g_done, &frame, &g_opcode);
}

static void frames(u32 n) {
    u8 frame = 0;
    for (u64 t = 0; n > 0 && t < 400000ull * 50; t++) {
        Core_Execute_Emulation(&g_done, &frame, &g_opcode);
        if (frame) n--;
    }
}

/* Into the next instruction: a few ticks past the end of one, PC already on the bus. */
static void inside_an_instruction(void) {
    u8 frame = 0;
    g_done = false;
    for (u32 t = 0; t < 1000 && !g_done; t++) Core_Execute_Emulation(&g_done, &frame, &g_opcode);
    ticks(8);
}

static u32 frame_hash(void) {
    u32 h = 2166136261u;
    const u8* p = (const u8*)g_out.pBuffer_VIDEO;
    for (u32 i = 0; i < CORE_VIDEO_BYTES; i++) h = (h ^ p[i]) * 16777619u;
    return h;
}

static u8 running_model(void) {
    CORE_PARAM_IN now;
    Core_Read_General_Data(&now);
    return now.MODELE_CPC;
}

static u8 running_crtc(void) {
    CORE_PARAM_IN now;
    Core_Read_General_Data(&now);
    return now.CRTC_TYPE;
}

/* The program of the lower ROM or of cartridge bank 0: the CRTC set to a 50 Hz picture, the
 * border bright white, then JR $ at LOOP. */
#define LOOP 0x0064u
static u8 g_rom[CORE_ROM_SIZE];
static void build_rom(void) {
    static const u8 crtc[9][2] = {{0, 63}, {1, 40}, {2, 46}, {3, 0x8E}, {4, 38}, {6, 25}, {7, 30}, {9, 7}, {12, 0x30}};
    u32 k = 0;
    memset(g_rom, 0, sizeof g_rom);
    g_rom[k++] = 0xF3; /* DI */
    for (int r = 0; r < 9; r++) {
        const u8 code[10] = {0x01, crtc[r][0], 0xBC, 0xED, 0x49, 0x01, crtc[r][1], 0xBD, 0xED, 0x49};
        memcpy(g_rom + k, code, sizeof code);
        k += sizeof code;
    }
    {
        /* LD BC,&7F10: OUT (C),C selects the border; LD C,&4B: OUT (C),C bright white. */
        const u8 code[10] = {0x01, 0x10, 0x7F, 0xED, 0x49, 0x0E, 0x4B, 0xED, 0x49, 0x00};
        memcpy(g_rom + k, code, 9);
        k += 9;
    }
    g_rom[k++] = 0x18; /* JR $ */
    g_rom[k++] = 0xFE;
    if (k - 2 != LOOP) {
        fprintf(stderr, "core_host_test.c: the loop is at %u\n", (unsigned)(k - 2));
        exit(1);
    }
}

/* A CPR of the given chunks: each an identifier and `length` bytes of `data` (or of zeros). */
static u32 cpr(u8* out, const char* const* ids, const u8* const* data, const u32* lengths, int count) {
    u32 o = 12;
    memcpy(out, "RIFF\0\0\0\0AMS!", 12);
    for (int c = 0; c < count; c++) {
        memcpy(out + o, ids[c], 4);
        for (int i = 0; i < 4; i++) out[o + 4 + i] = (u8)(lengths[c] >> (8 * i));
        if (data[c] != NULL)
            memcpy(out + o + 8, data[c], lengths[c]);
        else
            memset(out + o + 8, 0, lengths[c]);
        o += 8 + lengths[c];
    }
    for (int i = 0; i < 4; i++) out[4 + i] = (u8)((o - 8) >> (8 * i));
    return o;
}

static u8 g_cart[12 + 8 + CORE_ROM_SIZE];
static u32 g_cart_length;
static u8 g_scratch[12 + 8 + CORE_ROM_SIZE];

/* A Plus started on the cartridge of g_rom, as a host starts a game cartridge. */
static void start_plus_cartridge(void) {
    start(4, 3);
    CHECK_EQ("cartridge taken", Core_File_Load_CPR_Cartridge(g_cart, g_cart_length, 0), 1);
    Core_Hard_Reset();
}

/* A cartridge without bank 0 is refused whole, and the Plus runs on its cartridge. */
static void cartridge_without_bank_0(void) {
    start_plus_cartridge();
    frames(10);
    const u32 reference = frame_hash();

    start_plus_cartridge();
    frames(5);
    {
        const char* junk[1] = {"JUNK"};
        const char* bank5[1] = {"cb05"};
        const u8* data[1] = {g_rom};
        const u32 length[1] = {CORE_ROM_SIZE};
        memcpy(g_scratch, g_cart, 12);
        CHECK_EQ("the first 12 bytes of a CPR", Core_File_Load_CPR_Cartridge(g_scratch, 12, 0), 0);
        CHECK_EQ("a form without a bank chunk", Core_File_Load_CPR_Cartridge(g_scratch, cpr(g_scratch, junk, data, length, 1), 0), 0);
        CHECK_EQ("bank 5 alone", Core_File_Load_CPR_Cartridge(g_scratch, cpr(g_scratch, bank5, data, length, 1), 1), 0);
    }
    {
        Core_Cartridge_Info info;
        Core_File_Get_Cartridge_Info(&info);
        CHECK_EQ("banks kept", info.Nb_Bank, 1);
        CHECK_EQ("bank 0 kept", info.pBank[0] != NULL ? info.pBank[0][0] : 0, 0xF3);
    }
    frames(5);
    CHECK_EQ("frame after the refused cartridges", frame_hash(), reference);
    CHECK_EQ("PC in the cartridge's loop", Core_z80_Read_Register(21) & 0xFFFE, LOOP);
    CHECK_EQ("model", running_model(), 4);
}

/* A cartridge given to a 6128 brings the Plus and starts it, as a snapshot brings its model. */
static void cartridge_on_a_classic_model(void) {
    start_plus_cartridge();
    frames(10);
    const u32 reference = frame_hash();

    start(2, 1);
    Core_Load_ROM(g_rom, g_rom);
    frames(3);
    CHECK_EQ("cartridge taken by a 6128", Core_File_Load_CPR_Cartridge(g_cart, g_cart_length, 0), 1);
    CHECK_EQ("model brought", running_model(), 4);
    CHECK_EQ("CRTC type brought", running_crtc(), 3);
    frames(10);
    CHECK_EQ("PC in the cartridge's loop", Core_z80_Read_Register(21) & 0xFFFE, LOOP);
    CHECK_EQ("frame of the cartridge", frame_hash(), reference);
}

/* A blob names its machine: one of another model or CRTC type is refused, the machine kept. */
static void blob_of_another_machine(void) {
    static const struct {
        const char* name;
        u8 from_model, from_crtc, into_model, into_crtc;
    } cases[] = {{"6128 type 0 on a 6128 type 2: ", 2, 0, 2, 2}, {"6128 type 2 on a 6128 type 0: ", 2, 2, 2, 0},
                 {"464 on a 6128: ", 0, 1, 2, 1},          {"6128 on a 664: ", 2, 1, 1, 1},
                 {"6128 Plus on a GX4000: ", 4, 3, 6, 3},   {"GX4000 on a 464 Plus: ", 6, 3, 5, 3}};
    for (size_t c = 0; c < sizeof cases / sizeof cases[0]; c++) {
        g_context = cases[c].name;
        start(cases[c].from_model, cases[c].from_crtc);
        frames(2);
        const u32 n = Core_Get_Internal_Data(NULL, 0, 0, 0);
        u8* blob = (u8*)malloc(n);
        if (blob == NULL) exit(1);
        CHECK_EQ("blob written", Core_Get_Internal_Data(blob, n, 0, 0), n);

        start(cases[c].into_model, cases[c].into_crtc);
        frames(2);
        g_out.pCPC_MEM[0x9000] = 0xA5;
        CHECK_EQ("same layout", Core_Get_Internal_Data(NULL, 0, 0, 0), n);
        CHECK_EQ("blob of another machine", Core_Set_Internal_Data(blob, n, 0), 0);
        CHECK_EQ("model kept", running_model(), cases[c].into_model);
        CHECK_EQ("CRTC type kept", running_crtc(), cases[c].into_crtc);
        CHECK_EQ("RAM kept", g_out.pCPC_MEM[0x9000], 0xA5);

        start(cases[c].from_model, cases[c].from_crtc);
        CHECK_EQ("blob of the same machine", Core_Set_Internal_Data(blob, n, 0), n);
        free(blob);
    }
    g_context = "";
}

/* A refused tape leaves the deck as it was: here a blank tape being recorded. */
static void refused_tape_keeps_the_recording(void) {
    static u8 cdt[100];
    static const u8 wav[44] = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                               3,   0,   1,   0,   0x44, 0xAC, 0, 0, 0x44, 0xAC, 0, 0, 1, 0, 8, 0,
                               'd', 'a', 't', 'a', 0, 0, 0, 0};
    static const struct {
        const char* name;
        const u8* data;
        u32 length;
        bool wav;
    } cases[] = {{"100 bytes of 0x11 as a CDT", cdt, sizeof cdt, false},
                 {"a WAV of float samples", wav, sizeof wav, true},
                 {"a WAV cut inside its header", wav, 20, true}};
    Core_Tape_Info_Record request, info;
    start(2, 1);
    memset(cdt, 0x11, sizeof cdt);
    memset(&request, 0, sizeof request);
    request.Name[0] = u'r';
    request.Name[1] = u'e';
    request.Name[2] = u'c';
    CHECK_EQ("blank tape", Core_Tape_Create_Blank(&request, NULL), 1);
    Core_Tape_PLAY_ON();
    Core_Tape_REC_ON();
    for (size_t c = 0; c < sizeof cases / sizeof cases[0]; c++) {
        request.pBuffer = (u8*)cases[c].data;
        request.Length = cases[c].length;
        memset(&info, 0x5A, sizeof info);
        const int loaded = cases[c].wav ? Core_Tape_Load_WAV_File(&request, &info) : Core_Tape_Load_CDT_File(&request, &info);
        CHECK_EQ(cases[c].name, loaded, 0);
        CHECK_EQ("answer cleared", info.Length, 0);
        Core_Tape_Info(&info);
        CHECK_EQ("tape kept", info.Length, 60000000);
        CHECK_EQ("its name kept", info.Name[0] == u'r' && info.Name[2] == u'c' && info.Name[3] == 0, 1);
        CHECK_EQ("still writable", info.Write_Protected, 0);
        CHECK_EQ("PLAY down", info.Play, 1);
        CHECK_EQ("RECORD down", info.Record, 1);
    }
    Core_Tape_Eject();
}

/* A register write waiting for the end of an instruction: dropped by a reset, kept by a blob and
 * a snapshot taken while it waits. */
static void register_write_waiting(void) {
    enum { B = 2, IX = 18, IFF1 = 22, IFF2 = 23, IM = 24 };
    static const char* const resets[3] = {"hard reset: ", "initialise: ", "soft reset: "};
    for (int r = 0; r < 3; r++) {
        start(2, 1);
        Core_Load_ROM(g_rom, g_rom);
        frames(1);
        inside_an_instruction();
        const u32 b = Core_z80_Read_Register(B);
        Core_z80_Write_Register(B, 0x5A);
        Core_z80_Write_Register(IX, 0x1357);
        Core_z80_Write_Register(IM, 2);
        Core_z80_Write_Register(IFF1, 1);
        Core_z80_Write_Register(IFF2, 1);
        CHECK_EQ("B read while waiting", Core_z80_Read_Register(B), 0x5A);
        if (r == 0) Core_Hard_Reset();
        if (r == 1) {
            const CORE_PARAM_IN in = machine(2, 1);
            Core_Initialize_Emulator(&in, &g_out);
        }
        if (r == 2) Core_Soft_Reset();
        g_context = resets[r];
        CHECK_EQ("B", Core_z80_Read_Register(B), b);
        CHECK_EQ("IM", Core_z80_Read_Register(IM), 0);
        CHECK_EQ("IFF1", Core_z80_Read_Register(IFF1), 0);
        CHECK_EQ("IFF2", Core_z80_Read_Register(IFF2), 0);
    }

    start(2, 1);
    Core_Load_ROM(g_rom, g_rom);
    frames(1);
    inside_an_instruction();
    Core_z80_Write_Register(B, 0x5A);
    Core_z80_Write_Register(IX, 0x1357);
    Core_z80_Write_Register(IM, 2);
    const u32 n = Core_Get_Internal_Data(NULL, 0, 0, 0);
    const u32 sna = Core_File_Write_SNA(NULL, 0);
    u8* blob = (u8*)malloc(n);
    u8* snapshot = (u8*)malloc(sna);
    if (blob == NULL || snapshot == NULL) exit(1);
    CHECK_EQ("blob", Core_Get_Internal_Data(blob, n, 0, 0), n);
    CHECK_EQ("snapshot", Core_File_Write_SNA(snapshot, sna), sna);
    for (int copy = 0; copy < 2; copy++) {
        start(2, 1);
        Core_Load_ROM(g_rom, g_rom);
        if (copy == 0)
            CHECK_EQ("blob restored", Core_Set_Internal_Data(blob, n, 0), n);
        else
            CHECK_EQ("snapshot loaded", Core_File_Load_SNA(snapshot, sna, 1), 1);
        ticks(64);
        g_context = copy == 0 ? "blob: " : "snapshot: ";
        CHECK_EQ("B", Core_z80_Read_Register(B), 0x5A);
        CHECK_EQ("IX", Core_z80_Read_Register(IX), 0x1357);
        CHECK_EQ("IM", Core_z80_Read_Register(IM), 2);
    }
    free(blob);
    free(snapshot);
    g_context = "";
}

/* Values a snapshot could not name are not run: CRTC types above 4, unknown models. */
static void values_a_snapshot_refuses(void) {
    static const u8 types[3] = {5, 6, 7};
    static const u8 models[4] = {3, 7, 9, 255};
    for (int t = 0; t < 3; t++) {
        start(2, 2);
        Core_Change_CRTC(types[t], 0);
        CHECK_EQ("Core_Change_CRTC above 4 refused", running_crtc(), 2);
        start(2, types[t]);
        CHECK_EQ("initialised with a type above 4: the classic type last given", running_crtc(), 2);
    }
    for (int m = 0; m < 4; m++) {
        start(models[m], 1);
        CHECK_EQ("an unknown model runs as a 6128", running_model(), 2);
        CHECK_EQ("its CRTC type", running_crtc(), 1);
        const u32 sna = Core_File_Write_SNA(NULL, 0);
        u8* snapshot = (u8*)malloc(sna);
        if (snapshot == NULL) exit(1);
        CHECK_EQ("snapshot written", Core_File_Write_SNA(snapshot, sna), sna);
        u8 model = 0xFF, crtc = 0xFF;
        CHECK_EQ("what the reader makes of it", Core_File_Check_SNA_Machine(snapshot, sna, &model, &crtc, NULL),
                 CORE_SNA_LOADS);
        CHECK_EQ("model", model, 2);
        CHECK_EQ("CRTC type", crtc, 1);
        CHECK_EQ("loaded", Core_File_Load_SNA(snapshot, sna, 1), 1);
        free(snapshot);
    }
}

/* ---- A 6128 set up from the header's notes, a disc in drive A, CAT typed ---- */

/* The whole file into a new buffer; NULL when it cannot be read. */
static u8* read_file(const char* folder, const char* name, u32* length) {
    char path[1024];
    const int n = snprintf(path, sizeof path, "%s/%s", folder, name);
    if (n < 0 || (size_t)n >= sizeof path) return NULL; /* a cut name would be another file */
    FILE* f = fopen(path, "rb");
    if (f == NULL) return NULL;
    u8* data = NULL;
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    if (size > 0 && fseek(f, 0, SEEK_SET) == 0) data = (u8*)malloc((size_t)size);
    if (data != NULL && fread(data, 1, (size_t)size, f) != (size_t)size) {
        free(data);
        data = NULL;
    }
    fclose(f);
    if (data != NULL) *length = (u32)size;
    return data;
}

/* A key of the CPC held for two frames, then let go for two: the firmware scans the keyboard
 * once a frame. */
static void key(u8 line, u8 bit, bool shift) {
    u8 matrix[16];
    memset(matrix, 0xFF, sizeof matrix);
    matrix[line] = (u8)~(1u << bit);
    if (shift) matrix[2] &= (u8) ~(1u << 5);
    Core_Key_Direct_Write(matrix);
    frames(2);
    memset(matrix, 0xFF, sizeof matrix);
    Core_Key_Direct_Write(matrix);
    frames(2);
}

/* The text of screen row `row` (mode 1, 40 columns): each character cell matched against the
 * firmware's font (lower ROM &3800, 8 bytes a character); '?' where none matches. */
static void screen_row(const u8* os, int row, char* text) {
    const u32 start = ((u32)Core_CRTC_Read_Register(12) << 8) | (u32)Core_CRTC_Read_Register(13);
    const u32 base = ((start >> 12) & 3u) * 0x4000u;
    const u32 offset = (start & 0x3FFu) * 2u;
    for (int col = 0; col < 40; col++) {
        u8 glyph[8];
        for (int line = 0; line < 8; line++) {
            const u32 at = (offset + (u32)row * 80u + (u32)col * 2u) & 0x7FFu;
            u8 pixels = 0;
            for (int half = 0; half < 2; half++) {
                const u8 b = g_out.pCPC_MEM[base + (u32)line * 0x800u + ((at + (u32)half) & 0x7FFu)];
                /* Mode 1: four pixels a byte, pixel p in bits 7-p and 3-p; any pen but 0 is ink. */
                for (int p = 0; p < 4; p++)
                    if ((b >> (7 - p) | b >> (3 - p)) & 1) pixels |= (u8)(0x80u >> (half * 4 + p));
            }
            glyph[line] = pixels;
        }
        char c = '?';
        for (int code = 32; code < 127 && c == '?'; code++)
            if (memcmp(glyph, os + 0x3800 + code * 8, 8) == 0) c = (char)code;
        text[col] = c;
    }
    int end = 40;
    while (end > 0 && text[end - 1] == ' ') end--;
    text[end] = 0;
}

/* The screen as text, one row a line, ending with the first row that holds `last`: true when a
 * row holds it. */
static bool screen_text(const u8* os, const char* last, char* text, size_t size) {
    text[0] = 0;
    for (int row = 0; row < 25; row++) {
        char line[41];
        screen_row(os, row, line);
        if (strlen(text) + strlen(line) + 2 < size) {
            strcat(text, line);
            strcat(text, "\n");
        }
        if (strstr(line, last) != NULL) return true;
    }
    return false;
}

/* Ten frames at a time, at most `tens` times, until the screen's text (its rows, each ended by a
 * line feed) holds `expected`: true when it does. */
static bool until_screen(const u8* os, const char* expected, char* text, size_t size, int tens) {
    for (int i = 0; i < tens; i++) {
        frames(10);
        screen_text(os, "\x01", text, size);
        if (strstr(text, expected) != NULL) return true;
    }
    return false;
}

/* The English 6128's ROMs of the test material: [0] the firmware, [1] BASIC, [2] AMSDOS; each
 * NULL when it is missing. */
static void read_6128_roms(const char* testdata, u8* roms[3]) {
    static const char* const names[3] = {"OS_6128_EN.rom", "BASIC_6128_EN.rom", "AMSDOS.rom"};
    char folder[1024];
    snprintf(folder, sizeof folder, "%s/roms", testdata);
    for (int r = 0; r < 3; r++) {
        u32 length = 0;
        roms[r] = read_file(folder, names[r], &length);
    }
}

/* A 6128 on those ROMs as the header asks: the pair 6128 / CRTC 1, the Amstrad link, 50 Hz, the
 * disc interface with its ROM in upper ROM 7, drive B connected; the other fields 0 (the keyboard
 * ones too: positional host keys of a French layout, an English CPC keyboard). */
static void start_6128(u8* const roms[3]) {
    CORE_PARAM_IN in;
    memset(&in, 0, sizeof in);
    in.MODELE_CPC = 2;
    in.CRTC_TYPE = 1;
    in.CONSTRUCTEUR = 7;
    in.FRQ_ECRAN = 1;
    in.MIX_SOUND = 1;
    in.ACTIVE_DRIVE = 1;
    in.DRIVE_B = 1;
    Core_Load_ROM(roms[0], roms[1]);
    Core_Load_EXT_ROM(roms[2], 7);
    Core_Initialize_Emulator(&in, &g_out);
}

/* The disc's catalogue, as a 6128's AMSDOS lists it on the screen. */
static void catalogue_of_a_disc(const char* testdata) {
    char folder[1024];
    u32 length = 0;
    u8* roms[3];
    read_6128_roms(testdata, roms);
    const u8* os = roms[0];
    snprintf(folder, sizeof folder, "%s/diagnostics/amstrad-diagnostics/ROMDump/DSK", testdata);
    u8* dsk = read_file(folder, "ROMDump.dsk", &length);
    if (roms[0] == NULL || roms[1] == NULL || roms[2] == NULL || dsk == NULL) {
        printf("core_host_test.c: the ROMs or ROMDump.dsk are not in %s: the catalogue check is skipped\n", testdata);
    } else {
        g_context = "6128 CAT: ";
        start_6128(roms);

        Core_Disk_Init disc;
        Core_Disk_Info_Record info;
        memset(&disc, 0, sizeof disc);
        disc.Drive = 0;
        disc.Name[0] = u'R';
        disc.pData = dsk;
        disc.Length = length;
        CHECK_EQ("disc loaded", Core_Disk_Load_DSK_File(&disc, &info), CORE_DISK_LOADED);
        CHECK_EQ("its image copied whole", info.Length, length);

        char text[2048];
        frames(150);
        CHECK_EQ("BASIC is ready", screen_text(os, "Ready", text, sizeof text), 1);
        /* C, A, T, RETURN */
        key(7, 6, false);
        key(8, 5, false);
        key(6, 3, false);
        key(2, 2, false);
        bool listed = false;
        for (int i = 0; i < 100 && !listed; i++) {
            frames(10);
            listed = screen_text(os, "K free", text, sizeof text);
        }
        CHECK_EQ("catalogue listed", listed, 1);
        CHECK_EQ("drive named", strstr(text, "Drive A: user  0") != NULL, 1);
        CHECK_EQ("the BASIC file", strstr(text, "ROMDUMP .BAS") != NULL, 1);
        CHECK_EQ("the binary file", strstr(text, "ROMDUMP .BIN") != NULL, 1);
        CHECK_EQ("no tape asked for", strstr(text, "PLAY") == NULL, 1);
        if (g_failures != 0) fprintf(stderr, "the screen:\n%s", text);

        /* A host's copy of the image for the write-back: the length the drive reports. */
        memset(&info, 0, sizeof info);
        Core_Disk_Get_Disk_Info(0, &info);
        u8* copy = (u8*)malloc(info.Length);
        if (copy == NULL) exit(1);
        memcpy(copy, dsk, info.Length);
        CHECK_EQ("write-back into a buffer of the reported length", Core_Disk_Write_DSK_File(copy, 0), 1);
        CHECK_EQ("the image unchanged (nothing written)", memcmp(copy, dsk, info.Length), 0);
        free(copy);
        Core_Disk_Eject(0);
        g_context = "";
    }
    for (int r = 0; r < 3; r++) free(roms[r]);
    free(dsk);
}

/* Text typed with Core_Key_Write_Display_Char alone, as the header says: each character held two
 * frames, then let go two; '\r' is RETURN. */
static void type_text(const char* text) {
    for (const char* p = text; *p; p++) {
        const u16 character = (u16)(*p == '\r' ? 0x0D : (u8)*p);
        Core_Key_Write_Display_Char(character, 1);
        frames(2);
        Core_Key_Write_Display_Char(character, 0);
        frames(2);
    }
}

/* A 6128 set up from the header's notes, nothing bound in the key table: a line typed, saved as
 * DISC on a blank disc, forgotten by NEW, and RUN"DISC runs it. */
static void typed_run_disc(const char* testdata) {
    u8* roms[3];
    read_6128_roms(testdata, roms);
    const u8* os = roms[0];
    if (roms[0] == NULL || roms[1] == NULL || roms[2] == NULL) {
        printf("core_host_test.c: the 6128 ROMs are not in %s: the typing check is skipped\n", testdata);
    } else {
        g_context = "6128 typed RUN\"DISC: ";
        start_6128(roms);
        Core_Disk_Init disc;
        memset(&disc, 0, sizeof disc);
        CHECK_EQ("blank disc", Core_Disk_Create_Blank(&disc, NULL), 1);

        char text[2048];
        CHECK_EQ("BASIC is ready", until_screen(os, "BASIC 1.1\n\nReady\n", text, sizeof text, 30), 1);
        frames(25); /* BASIC reads keys a few frames after its first prompt shows */
        type_text("10 PRINT \"Typed:\";6*7\r");
        type_text("SAVE\"DISC\"\r");
        CHECK_EQ("saved", until_screen(os, "\n10 PRINT \"Typed:\";6*7\nSAVE\"DISC\"\nReady\n", text, sizeof text, 60), 1);
        type_text("NEW\r");
        type_text("RUN\"DISC\r");
        CHECK_EQ("the program saved as DISC ran",
                 until_screen(os, "\nReady\nNEW\nReady\nRUN\"DISC\nTyped: 42\nReady\n", text, sizeof text, 60), 1);
        CHECK_EQ("no ESC typed", strstr(text, "Break") == NULL, 1);
        if (g_failures != 0) fprintf(stderr, "the screen:\n%s", text);
        Core_Disk_Eject(0);
        g_context = "";
    }
    for (int r = 0; r < 3; r++) free(roms[r]);
}

/* A deferred export waits for an instruction boundary: one asked for while the machine is paused
 * is cancelled by a deferred call with a null destination, and nothing is written once it runs. */
static void deferred_export_cancelled(void) {
    start(2, 1);
    Core_Load_ROM(g_rom, g_rom);
    frames(2);
    const u32 n = Core_Get_Internal_Data(NULL, 0, 0, 0);
    u8* blob = (u8*)malloc(n);
    if (blob == NULL) exit(1);
    memset(blob, 0x5A, n);
    Core_Pause_Emulation(1);
    frames(2);
    CHECK_EQ("paused", Core_Execute_Emulation(&g_done, NULL, &g_opcode), 1);
    CHECK_EQ("deferred export asked", Core_Get_Internal_Data(blob, n, 1, 0), 0);
    frames(1);
    CHECK_EQ("not written while paused", blob[0], 0x5A);
    CHECK_EQ("cancelled", Core_Get_Internal_Data(NULL, 0, 1, 0), 0);
    Core_Pause_Emulation(0);
    ticks(100000);
    u32 untouched = 0;
    for (u32 i = 0; i < n; i++) untouched += blob[i] == 0x5A;
    CHECK_EQ("nothing written after the cancel", untouched, n);
    CHECK_EQ("an export asked again is written", Core_Get_Internal_Data(blob, n, 1, 0), 0);
    ticks(100);
    CHECK_EQ("its first byte, RAM's", blob[0], g_out.pCPC_MEM[0]);
    free(blob);
}

int main(int argc, char** argv) {
    build_rom();
    {
        const char* ids[1] = {"cb00"};
        const u8* data[1] = {g_rom};
        const u32 lengths[1] = {CORE_ROM_SIZE};
        g_cart_length = cpr(g_cart, ids, data, lengths, 1);
    }
    cartridge_without_bank_0();
    cartridge_on_a_classic_model();
    blob_of_another_machine();
    refused_tape_keeps_the_recording();
    register_write_waiting();
    values_a_snapshot_refuses();
    deferred_export_cancelled();
    catalogue_of_a_disc(argc > 1 ? argv[1] : "../shared/testdata");
    typed_run_disc(argc > 1 ? argv[1] : "../shared/testdata");
    if (g_failures != 0) fprintf(stderr, "%d checks failed\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}
