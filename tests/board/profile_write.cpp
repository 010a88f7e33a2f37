// profile_write: the board's profile writer (board/profile.h) on a raw
// profile, with the program's places from a table instead of its symbols,
// so that the profile tests give the writer the places the ARM binutils
// read (nm, addr2line) for the program.
//
//   profile_write RAW PROGRAM PLACES OUT
//
// PLACES: one address a line, "ADDRESS<TAB>FUNCTION_START<TAB>LINE<TAB>FILE<TAB>FUNCTION"
// (addresses in hex with 0x); an address it lacks has no place. Exit status
// 0, 1 when the profile cannot be written, 2 for a bad command line or table.
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "board/profile.h"

namespace {

bool read_places(const char *path, std::unordered_map<uint32_t, board::Place> &places, std::string &error)
{
    std::ifstream in(path);
    if (!in) {
        error = std::string("cannot read ") + path;
        return false;
    }
    std::string line;
    for (int n = 1; std::getline(in, line); n++) {
        std::vector<std::string> fields;
        for (size_t from = 0;;) {
            size_t tab = line.find('\t', from);
            fields.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
            if (tab == std::string::npos)
                break;
            from = tab + 1;
        }
        if (fields.size() != 5) {
            error = std::string(path) + ":" + std::to_string(n) + ": five fields separated by tabs";
            return false;
        }
        const std::string &address = fields[0], &start = fields[1], &number = fields[2], &file = fields[3],
                          &function = fields[4];
        char *end_a, *end_s, *end_n;
        unsigned long a = strtoul(address.c_str(), &end_a, 16), s = strtoul(start.c_str(), &end_s, 16);
        long l = strtol(number.c_str(), &end_n, 10);
        if (*end_a != '\0' || *end_s != '\0' || *end_n != '\0' || a > UINT32_MAX || s > UINT32_MAX || l < 0 ||
            l > INT32_MAX) {
            error = std::string(path) + ":" + std::to_string(n) + ": bad numbers";
            return false;
        }
        places[(uint32_t)a] = board::Place{function, (uint32_t)s, file, (int)l};
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        fputs("usage: profile_write RAW PROGRAM PLACES OUT\n", stderr);
        return 2;
    }
    std::unordered_map<uint32_t, board::Place> places;
    std::string error;
    if (!read_places(argv[3], places, error)) {
        fprintf(stderr, "profile_write: %s\n", error.c_str());
        return 2;
    }
    auto place_of = [&places](uint32_t address) {
        auto found = places.find(address);
        return found == places.end() ? board::Place{"", 0, "", 0} : found->second;
    };
    if (!board::write_profile(argv[1], argv[2], place_of, argv[4], error)) {
        fprintf(stderr, "profile_write: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
