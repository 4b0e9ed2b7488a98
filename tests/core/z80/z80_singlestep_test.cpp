// Runs the SingleStepTests Z80 files (one gtest per file) in the CPU-level harness:
// registers, MEMPTR, Q, memory, ports, the T-state count and the bus activity of
// every T-state.
//
// Bus activity is compared with the suite's one-sample-per-T-state view as follows:
// a memory read ("r-m-") is MREQ and RD active at the rising edge of the T-state;
// a memory write ("-wm-") is the write request raised at its falling edge; an input
// or output ("r--i", "-w-i") is the I/O strobe raised at its falling edge. The
// address is compared at the rising edge.
// Deliberate exception: the refresh address (I, R) is not placed on the address lines,
// which keep the fetch address through the refresh and the internal T-states that
// follow it, so the address is not compared there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>

#include "helpers/z80_harness.h"
#include "helpers/z80_json.h"

namespace {

const std::string kDir = std::string(QV_TESTDATA_DIR) + "/z80/singlestep-z80/v1";

std::vector<std::string> ListFiles() {
    std::vector<std::string> names;
    std::error_code ec;
    if (std::filesystem::is_directory(kDir, ec)) {
        for (const auto& e : std::filesystem::directory_iterator(kDir, ec)) {
            const std::string n = e.path().filename().string();
            if (n.size() > 8 && n.compare(n.size() - 8, 8, ".json.gz") == 0) names.push_back(n);
        }
    }
    std::sort(names.begin(), names.end());
    if (names.empty()) names.push_back("");  // one test that reports the missing folder
    return names;
}

void SetState(const Json& s, Z80Harness& h) {
    auto& z = z80;
    z.PC = (u16)s.Int("pc");
    z.SP = (u16)s.Int("sp");
    z.A = (u8)s.Int("a");
    z.B = (u8)s.Int("b");
    z.C = (u8)s.Int("c");
    z.D = (u8)s.Int("d");
    z.E = (u8)s.Int("e");
    z.F = (u8)s.Int("f");
    z.H = (u8)s.Int("h");
    z.L = (u8)s.Int("l");
    z.I = (u8)s.Int("i");
    z.R = (u8)s.Int("r");
    z.IX = (u16)s.Int("ix");
    z.IY = (u16)s.Int("iy");
    const int af = s.Int("af_"), bc = s.Int("bc_"), de = s.Int("de_"), hl = s.Int("hl_");
    z.A_ = (u8)(af >> 8);
    z.F_ = (u8)af;
    z.B_ = (u8)(bc >> 8);
    z.C_ = (u8)bc;
    z.D_ = (u8)(de >> 8);
    z.E_ = (u8)de;
    z.H_ = (u8)(hl >> 8);
    z.L_ = (u8)hl;
    z.MEMPTR = (u16)s.Int("wz");
    z.IM = (u8)s.Int("im");
    z.IFF1 = s.Int("iff1") != 0;
    z.IFF2 = s.Int("iff2") != 0;
    z.Q = z.Flag_Modif_F = s.Int("q") != 0;
    if (const Json* ram = s.Get("ram"))
        for (const Json& p : ram->items) h.mem[(u16)p.items[0].number] = (u8)p.items[1].number;
}

// Compares the final state; returns a description of the first difference.
std::string CheckState(const Json& s, const Z80Harness& h) {
    std::ostringstream out;
    auto& z = z80;
    auto cmp = [&out](const char* name, int expected, int got) {
        if (expected != got) out << name << " expected " << expected << " got " << got << "; ";
    };
    cmp("pc", s.Int("pc"), z.PC);
    cmp("sp", s.Int("sp"), z.SP);
    cmp("a", s.Int("a"), z.A);
    cmp("f", s.Int("f"), z.F);
    cmp("b", s.Int("b"), z.B);
    cmp("c", s.Int("c"), z.C);
    cmp("d", s.Int("d"), z.D);
    cmp("e", s.Int("e"), z.E);
    cmp("h", s.Int("h"), z.H);
    cmp("l", s.Int("l"), z.L);
    cmp("i", s.Int("i"), z.I);
    cmp("r", s.Int("r"), z.R);
    cmp("ix", s.Int("ix"), z.IX);
    cmp("iy", s.Int("iy"), z.IY);
    cmp("af_", s.Int("af_"), z.A_ << 8 | z.F_);
    cmp("bc_", s.Int("bc_"), z.B_ << 8 | z.C_);
    cmp("de_", s.Int("de_"), z.D_ << 8 | z.E_);
    cmp("hl_", s.Int("hl_"), z.H_ << 8 | z.L_);
    cmp("wz", s.Int("wz"), z.MEMPTR);
    cmp("im", s.Int("im"), z.IM);
    cmp("iff1", s.Int("iff1"), z.IFF1);
    cmp("iff2", s.Int("iff2"), z.IFF2);
    cmp("q", s.Int("q"), z.Flag_Modif_F ? z.F : 0);
    if (const Json* ram = s.Get("ram"))
        for (const Json& p : ram->items) {
            const int a = (int)p.items[0].number;
            if (h.mem[(u16)a] != (int)p.items[1].number) {
                out << "ram[" << a << "] expected " << (int)p.items[1].number << " got " << (int)h.mem[(u16)a]
                    << "; ";
            }
        }
    return out.str();
}

struct Sample {
    uint16_t address;
    bool mem_read, mem_write, io_read, io_write, after_refresh;
};

class SingleStep : public ::testing::TestWithParam<std::string> {};

TEST_P(SingleStep, File) {
    const std::string name = GetParam();
    if (name.empty()) GTEST_SKIP() << "SingleStepTests folder not found: " << kDir;
    std::string text;
    ASSERT_TRUE(ReadGzipFile(kDir + "/" + name, text)) << "cannot read " << name;
    Json all;
    ASSERT_TRUE(JsonParser(text).Parse(all)) << "bad JSON in " << name;
    ASSERT_EQ(all.kind, Json::Array);

    int failures = 0;
    for (const Json& test : all.items) {
        const Json* init = test.Get("initial");
        const Json* fin = test.Get("final");
        const Json* cycles = test.Get("cycles");
        ASSERT_TRUE(init && fin && cycles);
        Z80Harness h;
        SetState(*init, h);
        if (const Json* ports = test.Get("ports"))
            for (const Json& p : ports->items)
                if (p.items[2].text == "r") h.inputs.push_back((uint8_t)p.items[1].number);

        std::vector<Sample> samples;
        bool tail = false;  // refresh and the internal T-states after it
        uint16_t fetch_address = 0;
        bool done = false;
        for (int edge = 0; edge < 2000 && !done; edge++) {
            done = h.Edge();
            if (GA.CLK_Z80) {
                if (z80.M1 == 0) {
                    tail = false;
                    fetch_address = z80.Bus_Adresse;
                }
                if (z80.RFSH == 0)
                    tail = true;
                else if (tail && z80.Bus_Adresse != fetch_address)
                    tail = false;
                Sample s{};
                s.address = z80.Bus_Adresse;
                s.mem_read = z80.MREQ == 0 && z80.RD == 0;
                s.after_refresh = tail;
                samples.push_back(s);
            } else if (!samples.empty()) {
                Sample& s = samples.back();
                s.mem_write = z80.Requete_Ecriture_Memoire != 0;
                s.io_read = z80.Strobe_IO && z80.RD == 0;
                s.io_write = z80.Strobe_IO && z80.WR == 0;
            }
        }
        std::string diff;
        if (!done) diff += "did not complete; ";
        diff += CheckState(*fin, h);
        if ((size_t)samples.size() != cycles->items.size()) {
            diff += "T-states expected " + std::to_string(cycles->items.size()) + " got " +
                    std::to_string(samples.size()) + "; ";
        } else {
            for (size_t k = 0; k < samples.size(); k++) {
                const Json& c = cycles->items[k];
                const std::string& pins = c.items[2].text;
                const Sample& s = samples[k];
                std::ostringstream d;
                if (c.items[0].kind == Json::Number && !s.after_refresh && (int)c.items[0].number != s.address)
                    d << "address " << (int)c.items[0].number << " got " << s.address << "; ";
                const bool e_mr = pins == "r-m-", e_mw = pins == "-wm-", e_ir = pins == "r--i", e_iw = pins == "-w-i";
                if (e_mr != s.mem_read || e_mw != s.mem_write || e_ir != s.io_read || e_iw != s.io_write)
                    d << "pins " << pins << " got r" << s.mem_read << " w" << s.mem_write << " ir" << s.io_read
                      << " iw" << s.io_write << "; ";
                if (!d.str().empty()) {
                    diff += "T" + std::to_string(k) + ": " + d.str();
                    break;
                }
            }
        }
        // Outputs in order, with their values.
        if (const Json* ports = test.Get("ports")) {
            std::vector<std::pair<int, int>> exp, got;
            for (const Json& p : ports->items)
                if (p.items[2].text == "w") exp.emplace_back((int)p.items[0].number, (int)p.items[1].number);
            for (const auto& a : h.io_log)
                if (a.rw == 'w') got.emplace_back(a.port, a.value);
            if (exp != got) diff += "outputs differ; ";
        }
        if (!diff.empty()) {
            ADD_FAILURE() << name << " " << test.Get("name")->text << ": " << diff;
            if (++failures >= 5) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Z80, SingleStep, ::testing::ValuesIn(ListFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string n = info.param.empty() ? "missing" : info.param;
                             std::string out;
                             for (char c : n) {
                                 if (c == '.') break;
                                 out += std::isalnum((unsigned char)c) ? c : '_';
                             }
                             return out;
                         });

}  // namespace
