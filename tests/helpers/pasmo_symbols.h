// Symbol table of a Z80 source assembled by pasmo at build time ("NAME EQU 01234H" lines).
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace pasmo {

inline std::map<std::string, unsigned> Read_Symbols(const char* path) {
    std::map<std::string, unsigned> symbols;
    std::ifstream f(path);
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string name, equ, value;
        in >> name >> equ >> value;
        if (equ == "EQU" && value.size() > 1)
            symbols[name] = (unsigned)std::stoul(value.substr(0, value.size() - 1), nullptr, 16);
    }
    return symbols;
}

}  // namespace pasmo
