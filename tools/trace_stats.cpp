// Reads a lackey trace of trace_run on standard input (the lines trace_run printed first, then
// the trace of valgrind --tool=lackey --trace-mem=yes) and the disassembly of trace_run
// (objdump -d -C --no-show-raw-insn) named on the command line, and prints for the stretch
// between the two marker stores, per master tick:
// - the instructions and the taken control transfers, by kind;
// - the stores; store-to-load forwarding: loads whose bytes were stored within the last 200
//   instructions (about two ticks, inside the processor's window), taken whole from one store or
//   not (a load that needs bytes of two stores, or of a store and the cache, waits for the stores
//   to drain);
// - branch predictability: conditional and indirect branches against an idealised predictor that
//   remembers every outcome under the path of the last 0, 4, 16, 64, 256 and 1024 branches,
//   jumps, calls and returns, and answers from the longest path it has seen; the first half of
//   the stretch only trains it.
// Sites are named by function. The figures bound what a real processor can do: its tables are
// finite, its forwarding has more rules.
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using u64 = std::uint64_t;

enum Genre : char { AUCUN = 0, CONDITIONNEL = 'C', DIRECT = 'U', INDIRECT = 'I', RETOUR = 'R' };

struct Desassemblage {
    std::unordered_map<u64, char> branches;  // offset -> Genre
    std::map<u64, std::string> fonctions;    // start offset -> name

    std::string Nom(u64 offset) const {
        auto it = fonctions.upper_bound(offset);
        if (it == fonctions.begin()) return "?";
        --it;
        return it->second.substr(0, 110);
    }
};

bool Lire_Desassemblage(const char* chemin, Desassemblage& d) {
    std::FILE* f = std::fopen(chemin, "r");
    if (f == nullptr) return false;
    char ligne[4096];
    while (std::fgets(ligne, sizeof ligne, f)) {
        char* fin = nullptr;
        if (ligne[0] != ' ') {
            // "0000000000012340 <name>:"
            const u64 a = std::strtoull(ligne, &fin, 16);
            if (fin != ligne && fin[0] == ' ' && fin[1] == '<') {
                std::string nom(fin + 2);
                const size_t p = nom.rfind(">:");
                if (p != std::string::npos) d.fonctions[a] = nom.substr(0, p);
            }
            continue;
        }
        // "   12340:\tmnemonic operands"
        const u64 a = std::strtoull(ligne, &fin, 16);
        if (fin == ligne || *fin != ':') continue;
        char* m = fin + 1;
        while (*m == '\t' || *m == ' ') m++;
        for (const char* prefixe : {"bnd ", "notrack ", "rep ", "repz "})
            if (std::strncmp(m, prefixe, std::strlen(prefixe)) == 0) m += std::strlen(prefixe);
        char* op = m;
        while (*op && *op != ' ' && *op != '\t' && *op != '\n') op++;
        const std::string mnemo(m, op);
        while (*op == ' ' || *op == '\t') op++;
        Genre g = AUCUN;
        if (mnemo.rfind("ret", 0) == 0)
            g = RETOUR;
        else if (mnemo.rfind("jmp", 0) == 0 || mnemo.rfind("call", 0) == 0)
            g = *op == '*' ? INDIRECT : DIRECT;
        else if (mnemo[0] == 'j' || mnemo.rfind("loop", 0) == 0)
            g = CONDITIONNEL;
        if (g != AUCUN) d.branches[a] = g;
    }
    std::fclose(f);
    return true;
}

// ---- Store-to-load forwarding ----
constexpr u64 FENETRE = 200;

struct Ecriture {
    u64 instruction;  // index of the storing instruction
    u64 site;         // its offset
    int taille;
};

struct Site_Paire {
    u64 n = 0, distance = 0;
    int taille_lecture = 0, taille_ecriture = 0;
};

struct Transmission {
    std::unordered_map<u64, std::vector<u64>> pages;  // byte -> store number
    std::vector<Ecriture> ecritures{1};               // number 0: none
    u64 lectures = 0, ecritures_faites = 0, entieres = 0, etroites = 0, echecs = 0;
    std::map<std::pair<u64, u64>, Site_Paire> sites_echecs;

    u64& Octet(u64 a) {
        std::vector<u64>& p = pages[a >> 12];
        if (p.empty()) p.assign(4096, 0);
        return p[a & 4095];
    }
    void Ecrire(u64 a, int taille, u64 instruction, u64 site) {
        ecritures_faites++;
        const u64 numero = ecritures.size();
        ecritures.push_back({instruction, site, taille});
        for (int i = 0; i < taille; i++) Octet(a + i) = numero;
    }
    void Lire(u64 a, int taille, u64 instruction, u64 site) {
        lectures++;
        u64 recente = 0;
        bool melange = false, hors = false;
        for (int i = 0; i < taille; i++) {
            const u64 numero = Octet(a + i);
            if (numero == 0 || instruction - ecritures[numero].instruction > FENETRE) {
                hors = true;
                continue;
            }
            if (recente != 0 && numero != recente) melange = true;
            recente = std::max(recente, numero);
        }
        if (recente == 0) return;
        if (!melange && !hors) {
            (taille <= 2 ? etroites : entieres)++;
            return;
        }
        echecs++;
        const Ecriture& e = ecritures[recente];
        Site_Paire& s = sites_echecs[{site, e.site}];
        s.n++;
        s.distance += instruction - e.instruction;
        s.taille_lecture = taille;
        s.taille_ecriture = e.taille;
    }
};

// ---- Branch predictability ----
struct Evenement {
    u64 site;
    u64 issue;  // taken or not (conditional), target (indirect, direct, return)
    char genre;
};

constexpr int HISTOIRES[] = {0, 4, 16, 64, 256, 1024};
constexpr int N_HISTOIRES = sizeof HISTOIRES / sizeof HISTOIRES[0];

struct Bilan_Predicteur {
    u64 echecs_conditionnels = 0, echecs_indirects = 0;
    std::unordered_map<u64, std::pair<u64, u64>> sites;  // site -> (runs, misses)
};

Bilan_Predicteur Predire(const std::vector<Evenement>& ev) {
    Bilan_Predicteur b;
    std::unordered_map<u64, u64> tables[N_HISTOIRES];
    u64 empreinte[N_HISTOIRES] = {};
    u64 puissance[N_HISTOIRES];
    constexpr u64 BASE = 0x100000001B3ull;
    for (int k = 0; k < N_HISTOIRES; k++) {
        puissance[k] = 1;
        for (int i = 0; i < HISTOIRES[k]; i++) puissance[k] *= BASE;
    }
    std::vector<u64> chemin;
    chemin.reserve(ev.size());
    const size_t moitie = ev.size() / 2;
    for (size_t i = 0; i < ev.size(); i++) {
        const u64 site = ev[i].site, issue = ev[i].issue;
        const char genre = ev[i].genre;
        // Only conditional and indirect branches are predicted; every event goes into the path.
        if (genre == CONDITIONNEL || genre == INDIRECT) {
            bool predit = false, trouve = false;
            for (int k = N_HISTOIRES - 1; k >= 0; k--) {
                const u64 cle = site * 0x9E3779B97F4A7C15ull ^ empreinte[k] * 0xC2B2AE3D27D4EB4Full;
                auto [it, nouveau] = tables[k].try_emplace(cle, issue);
                if (!nouveau) {
                    if (!trouve) predit = it->second == issue;
                    trouve = true;
                    it->second = issue;
                }
            }
            if (i >= moitie) {
                auto& s = b.sites[site];
                s.first++;
                if (!predit) {
                    s.second++;
                    (genre == CONDITIONNEL ? b.echecs_conditionnels : b.echecs_indirects)++;
                }
            }
        }
        // The path: each event's site and outcome or target, rolled over the window of each length.
        const u64 x = site * 31 + issue;
        chemin.push_back(x);
        for (int k = 1; k < N_HISTOIRES; k++) {
            const u64 ancien = chemin.size() > (size_t)HISTOIRES[k] ? chemin[chemin.size() - 1 - HISTOIRES[k]] : 0;
            empreinte[k] = empreinte[k] * BASE + x - ancien * puissance[k];
        }
    }
    return b;
}

// lackey prints addresses in hexadecimal, sizes in decimal.
bool Nombre(const char*& p, u64& v, int base) {
    char* fin = nullptr;
    v = std::strtoull(p, &fin, base);
    if (fin == p) return false;
    p = fin;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Desassemblage d;
    if (argc != 2 || !Lire_Desassemblage(argv[1], d)) {
        std::fprintf(stderr, "usage: %s DISASSEMBLY < lackey trace of trace_run run\n", argv[0]);
        return 2;
    }
    u64 base = 0, marque = ~0ull, ticks = 0;
    int etat = 0;  // 0 before the first marker store, 1 between, 2 after
    u64 instructions = 0, precedent = 0, fin_precedent = 0;
    std::map<char, u64> transferts;
    Transmission t;
    std::vector<Evenement> evenements;
    u64 conditionnels = 0, indirects = 0;
    char ligne[512];
    while (etat < 2 && std::fgets(ligne, sizeof ligne, stdin)) {
        if (std::strncmp(ligne, "TRACE BASE ", 11) == 0) {
            unsigned long b = 0, m = 0;
            unsigned long long n = 0;
            if (std::sscanf(ligne, "TRACE BASE %lx MARK %lx TICKS %llu", &b, &m, &n) == 3) {
                base = b;
                marque = m;
                ticks = n;
            }
            continue;
        }
        const char* p = ligne;
        if (p[0] == 'I') {
            p++;
            u64 a, taille;
            if (!Nombre(p, a, 16) || *p++ != ',' || !Nombre(p, taille, 10) || etat != 1) continue;
            instructions++;
            if (fin_precedent != 0) {
                const bool dans = precedent >= base && precedent - base < (1ull << 32);
                auto it = dans ? d.branches.find(precedent - base) : d.branches.end();
                const char g = it == d.branches.end() ? (char)AUCUN : it->second;
                if (a != fin_precedent) transferts[g ? g : '-']++;
                conditionnels += g == CONDITIONNEL;
                indirects += g == INDIRECT;
                if (g == CONDITIONNEL)
                    evenements.push_back({precedent - base, u64(a != fin_precedent), g});
                else if (a != fin_precedent)
                    evenements.push_back({precedent - base, a - base, g ? g : '-'});
            }
            precedent = a;
            fin_precedent = a + taille;
            continue;
        }
        if (p[0] != ' ' || (p[1] != 'L' && p[1] != 'S' && p[1] != 'M')) continue;
        const char acces = p[1];
        p += 2;
        u64 a, taille;
        if (!Nombre(p, a, 16) || *p++ != ',' || !Nombre(p, taille, 10)) continue;
        if (acces == 'S' && a == marque) {
            etat++;
            continue;
        }
        if (etat != 1 || taille == 0 || taille > 64) continue;
        const u64 site = precedent - base;
        if (acces != 'S') t.Lire(a, (int)taille, instructions, site);
        if (acces != 'L') t.Ecrire(a, (int)taille, instructions, site);
    }
    if (etat == 0 || ticks == 0) {
        std::fprintf(stderr, "trace_stats: no marked stretch in the trace\n");
        return 1;
    }
    const double n = (double)ticks;
    std::printf("per master tick, %llu ticks\n", (unsigned long long)ticks);
    std::printf("instructions %.2f\n", instructions / n);
    double total = 0;
    for (auto& [g, c] : transferts) total += c;
    std::printf("taken transfers %.2f:", total / n);
    for (auto& [g, c] : transferts) std::printf(" %c %.2f", g, c / n);
    std::printf("  (C conditional, U direct, I indirect, R return, - outside the program)\n");

    std::printf("\nstores %.2f\n", t.ecritures_faites / n);
    std::printf("loads %.2f; from a store of the last %llu instructions: whole from one store %.3f (1-2 bytes %.3f), "
                "not forwardable %.4f\n",
                t.lectures / n, (unsigned long long)FENETRE, (t.entieres + t.etroites) / n, t.etroites / n,
                t.echecs / n);
    std::vector<std::pair<std::pair<u64, u64>, Site_Paire>> echecs(t.sites_echecs.begin(), t.sites_echecs.end());
    std::sort(echecs.begin(), echecs.end(), [](auto& x, auto& y) { return x.second.n > y.second.n; });
    for (size_t i = 0; i < echecs.size() && i < 8; i++) {
        const Site_Paire& s = echecs[i].second;
        std::printf("  %.4f  load of %d after a store of %d, %.0f instructions before\n      load  %s\n      store %s\n",
                    s.n / n, s.taille_lecture, s.taille_ecriture, (double)s.distance / s.n,
                    d.Nom(echecs[i].first.first).c_str(), d.Nom(echecs[i].first.second).c_str());
    }

    const Bilan_Predicteur b = Predire(evenements);
    const double moitie = n - (double)(ticks / 2);
    std::printf("\nbranches %.2f (conditional %.2f, indirect %.2f); idealised predictor, second half: "
                "misses %.4f (conditional %.4f, indirect %.4f)\n",
                (conditionnels + indirects) / n, conditionnels / n, indirects / n,
                (b.echecs_conditionnels + b.echecs_indirects) / moitie, b.echecs_conditionnels / moitie,
                b.echecs_indirects / moitie);
    std::vector<std::pair<u64, std::pair<u64, u64>>> sites(b.sites.begin(), b.sites.end());
    std::sort(sites.begin(), sites.end(), [](auto& x, auto& y) { return x.second.second > y.second.second; });
    std::map<std::string, u64> par_fonction;
    for (auto& [site, compte] : sites) par_fonction[d.Nom(site)] += compte.second;
    std::vector<std::pair<std::string, u64>> fonctions(par_fonction.begin(), par_fonction.end());
    std::sort(fonctions.begin(), fonctions.end(), [](auto& x, auto& y) { return x.second > y.second; });
    std::printf("  by function:\n");
    for (size_t i = 0; i < fonctions.size() && i < 16 && fonctions[i].second > 0; i++)
        std::printf("  %.4f  %s\n", fonctions[i].second / moitie, fonctions[i].first.c_str());
    std::printf("  by site:\n");
    for (size_t i = 0; i < sites.size() && i < 24 && sites[i].second.second > 0; i++)
        std::printf("  %.4f  (%.0f %% of its %.3f) %c %" PRIx64 " %s\n", sites[i].second.second / moitie,
                    100.0 * sites[i].second.second / sites[i].second.first, sites[i].second.first / moitie,
                    d.branches[sites[i].first], sites[i].first, d.Nom(sites[i].first).c_str());
    return 0;
}
