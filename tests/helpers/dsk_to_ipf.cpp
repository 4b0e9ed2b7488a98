// Makes an IPF image from a DSK image, through the core's DSK loader and the tests' IPF writer:
//   dsk_to_ipf [--sps] [--trck REVOLUTIONS] [--tracks N] IN.dsk OUT.ipf
// --sps writes the gaps as SPS gap streams, --trck writes raw dumps of that many identical
// revolutions (1 to 5), --tracks keeps the first N tracks only.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "helpers/ipf_writer.h"

int main(int argc, char** argv) {
    u32 encoder = ipftest::ENC_CAPS, revolutions = 0, tracks = 80;
    const char* in = nullptr;
    const char* out = nullptr;
    bool bad = false;
    for (int i = 1; i < argc && !bad; i++) {
        const std::string a = argv[i];
        if (a == "--sps") {
            encoder = ipftest::ENC_SPS;
        } else if (a == "--trck" || a == "--tracks") {
            const long v = i + 1 < argc ? std::strtol(argv[++i], nullptr, 10) : 0;
            const long most = a == "--trck" ? 5 : 80;
            bad = v < 1 || v > most;
            (a == "--trck" ? revolutions : tracks) = (u32)v;
        } else if (in == nullptr) {
            in = argv[i];
        } else if (out == nullptr) {
            out = argv[i];
        } else {
            bad = true;
        }
    }
    if (bad || in == nullptr || out == nullptr) {
        std::fprintf(stderr, "usage: dsk_to_ipf [--sps] [--trck 1-5] [--tracks 1-80] IN.dsk OUT.ipf\n");
        return 2;
    }
    std::ifstream f(in, std::ios::binary);
    const std::vector<u8> dsk((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    Core_Disk_Init request;
    std::memset(&request, 0, sizeof request);
    request.pData = dsk.data();
    request.Length = (u32)dsk.size();
    if (dsk.empty() || Core_Disk_Load_DSK_File(&request, nullptr) != 1) {
        std::fprintf(stderr, "dsk_to_ipf: %s is not a DSK image\n", in);
        return 1;
    }
    const std::vector<u8> ipf = ipftest::Write(ipftest::From_Disc_Image(0, encoder, revolutions, tracks));
    Core_Disk_Eject(0);
    std::ofstream o(out, std::ios::binary);
    o.write(reinterpret_cast<const char*>(ipf.data()), (std::streamsize)ipf.size());
    if (!o) {
        std::fprintf(stderr, "dsk_to_ipf: cannot write %s\n", out);
        return 1;
    }
    std::printf("%s: %zu bytes\n", out, ipf.size());
    return 0;
}
