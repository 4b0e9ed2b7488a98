/* A path that snprintf may cut short, seen by GCC only when it optimises (the host's read_file
 * as it was): the optimised compile of the tests' C sources must refuse it. */
#include <stdio.h>

static int readable(const char* folder, const char* name) {
    char path[64];
    snprintf(path, sizeof path, "%s/%s", folder, name);
    FILE* f = fopen(path, "rb");
    if (f != NULL) fclose(f);
    return f != NULL;
}

int fixture(const char* base);
int fixture(const char* base) {
    char folder[64];
    snprintf(folder, sizeof folder, "%s/roms", base);
    return readable(folder, "ROMDump.dsk") + readable(folder, "OS.rom");
}
