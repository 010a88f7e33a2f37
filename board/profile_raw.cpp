// Reads the bus tap's raw profile; every line is checked, none is guessed at.
#include "board/profile_raw.h"

#include <errno.h>
#include <string.h>

#include <fstream>
#include <sstream>

namespace board {
namespace {

// One whole number of the line: decimal, or hex after 0x; nothing else.
bool number(std::istringstream &words, uint64_t limit, uint64_t &value)
{
    std::string word;
    // Twenty characters hold the largest 64-bit value in decimal, 18446744073709551615; a longer
    // word is refused even when it only has leading zeros.
    if (!(words >> word) || word.empty() || word.size() > 20)
        return false;
    // A bare "0x" is too short to count as hex, so it is read as decimal and fails at the x.
    int base = word.size() > 2 && word[0] == '0' && word[1] == 'x' ? 16 : 10;
    size_t from = base == 16 ? 2 : 0;
    value = 0;
    for (size_t i = from; i < word.size(); i++) {
        char c = word[i];
        int digit = c >= '0' && c <= '9' ? c - '0' : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        // Tests value * base + digit against the limit without computing it, so nothing wraps: at
        // limit 4294967295 with value 429496729, a digit 5 passes (4294967290 / 10 = 429496729)
        // and a 6 fails (4294967289 / 10 = 429496728).
        if (digit < 0 || value > (limit - (uint64_t)digit) / (uint64_t)base)
            return false;
        value = value * (uint64_t)base + (uint64_t)digit;
    }
    return true;
}

// Fills the fields in order, each up to its own limit, and fails when a word is missing, malformed
// or left over. Fields before the failing one are already written.
bool numbers(std::istringstream &words, std::initializer_list<std::pair<uint64_t *, uint64_t>> fields)
{
    for (const auto &[value, limit] : fields)
        if (!number(words, limit, *value))
            return false;
    std::string rest;
    return !(words >> rest);
}

}  // namespace

// When the file cannot be opened, frames keeps its old content; after a later failure it holds the
// records read so far, so use it only on true.
bool read_raw_profile(const std::string &path, std::vector<RawFrame> &frames, std::string &error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path + ": " + strerror(errno);
        return false;
    }
    frames.clear();
    std::string line;
    const uint64_t word = UINT32_MAX, count = UINT64_MAX;
    bool header = false;
    for (int n = 1; std::getline(in, line); n++) {
        auto bad = [&](const char *what) {
            error = path + ":" + std::to_string(n) + ": " + what;
            return false;
        };
        if (n == 1) {
            if (line != "korvalen-profile 1")
                return bad("not a profile from the bus tap");
            header = true;
            continue;
        }
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        uint64_t a = 0, b = 0, c = 0, d = 0;
        if (kind == "frame") {
            if (!numbers(words, {{&a, word}}))
                return bad("a frame line is \"frame NUMBER\"");
            // Numbers must rise but may skip: 3 after 1 is taken, 3 after 3 is not.
            if (!frames.empty() && a <= frames.back().number)
                return bad("frames out of order");
            frames.push_back(RawFrame{(uint32_t)a, {}, {}});
        } else if (kind == "b" || kind == "c") {
            if (frames.empty())
                return bad("a record before the first frame");
            if (kind == "b") {
                // A block of zero instructions is refused because the profile writer divides a
                // block's bytes by its instructions.
                if (!numbers(words, {{&a, word}, {&b, word}, {&c, word}, {&d, count}}) || b == 0)
                    return bad("a block line is \"b PC INSTRUCTIONS BYTES COUNT\"");
                frames.back().blocks.push_back(RawBlock{(uint32_t)a, (uint32_t)b, (uint32_t)c, d});
            } else {
                if (!numbers(words, {{&a, word}, {&b, word}, {&c, count}, {&d, count}}))
                    return bad("a call line is \"c SITE CALLEE COUNT INCLUSIVE\"");
                frames.back().calls.push_back(RawCall{(uint32_t)a, (uint32_t)b, c, d});
            }
        } else {
            return bad("an unknown record");
        }
    }
    // The loop ends alike at the end of the file and on a read error; only bad() tells a cut-off
    // read from a complete one.
    if (in.bad()) {
        error = "cannot read " + path + ": " + strerror(errno);
        return false;
    }
    if (!header) {
        error = path + ": empty, not a profile from the bus tap";
        return false;
    }
    return true;
}

}  // namespace board
