// The board's symbolizer on a small ARM program built for it
// (symbols_fixture.c and symbols_fixture_cold.c), checked against binutils for ARM: nm says where each
// function lies, addr2line which line each address belongs to.
#include "board/symbols.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Loads ARM ELF programs into board::Symbols and compares its answers, address by address, with
// text from nm and addr2line run as child processes. The helpers parse that text into function
// spans and source lines, which serve as the expected values. The parameterized tests repeat the
// same checks on two programs whose line tables differ in format. The plain tests cover programs
// without debug information or symbols, and files that load must refuse while keeping what it held
// before.
const std::string fixture_dir = SYMBOLS_FIXTURE_DIR;
const std::string fixture_source = SYMBOLS_FIXTURE_SOURCE;

// The program the compiler's default -g makes (the assembler writes the
// line table, DWARF 3), the same with gcc's own DWARF 5 line table, and
// copies without debug information and without any symbols.
const std::string with_lines = fixture_dir + "/symbols_fixture.elf";
// These strings are built at start-up in the order they stand, so fixture_dir has to stay above
// them.
const std::string with_dwarf5_lines = fixture_dir + "/symbols_fixture_dwarf5.elf";
const std::string without_lines = fixture_dir + "/symbols_fixture_nodebug.elf";
const std::string stripped = fixture_dir + "/symbols_fixture_stripped.elf";

// Spelled as nm -C prints them, hence the parentheses on the one with a C++ symbol. The alias
// sum_to is left out on purpose: its address must come back as add_up.
const char *const fixture_functions[] = {"add_up", "in_thumb", "mark", "_start", "rarely", "sizeless()"};

// The command goes through a shell, which is why callers quote paths. A non-zero exit fails the
// test, but the output gathered so far is still returned.
std::string run(const std::string &command)
{
    FILE *pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr) << command;
    if (!pipe)
        return "";
    std::string out;
    char buffer[4096];
    size_t got;
    // Reads to the end of output before pclose; closing earlier could kill the child with a broken
    // pipe and spoil its exit status.
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, got);
    int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    return out;
}

struct Span {
    uint32_t start = 0;
    uint32_t end = 0;   // exclusive
};

// The fixture's functions as nm lists them, C++ names demangled (nm gives
// a Thumb function's address without bit 0); a function without a size
// ends where the next code symbol starts.
std::map<std::string, Span> functions_by_nm(const std::string &program)
{
    std::istringstream lines(run(std::string(ARM_NM) + " -S -C --defined-only '" + program + "'"));
    std::map<std::string, Span> code;
    std::vector<uint32_t> starts;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        // The type letter is next to last whether or not a size is printed, and T or t marks
        // global or local code. The weak alias sum_to has the letter W and so drops out here.
        if (w.size() < 3 || (w[w.size() - 2] != "T" && w[w.size() - 2] != "t"))
            continue;
        Span span;
        span.start = (uint32_t)std::stoul(w[0], nullptr, 16);
        // Four words are address, size, type and name; three mean that no size was printed. An end
        // of 0 marks such a function for the second pass.
        span.end = w.size() == 4 ? span.start + (uint32_t)std::stoul(w[1], nullptr, 16) : 0;
        code[w.back()] = span;
        starts.push_back(span.start);
    }
    // This pass has to wait until every start is known. Only starts strictly above the function's
    // own count, so neither itself nor another name at the same address can end it.
    for (auto &entry : code) {
        if (entry.second.end != 0)
            continue;
        uint32_t next = UINT32_MAX;
        for (uint32_t start : starts)
            if (start > entry.second.start && start < next)
                next = start;
        entry.second.end = next;
    }
    return code;
}

struct Line {
    std::string file;   // "" where addr2line knows no line
    int line = 0;
};

// addr2line's answer for each address, without its discriminators.
std::vector<Line> lines_by_addr2line(const std::string &program, const std::vector<uint32_t> &addresses)
{
    // All addresses go into one command, and addr2line answers them in order, one line each, so
    // result i belongs to address i. The size check at the end guards that pairing.
    std::string command = std::string(ARM_ADDR2LINE) + " -e '" + program + "'";
    // The longest word is a space, 0x, eight hex digits and the terminator: 12 bytes.
    char word[16];
    for (uint32_t address : addresses) {
        snprintf(word, sizeof word, " 0x%x", address);
        command += word;
    }
    std::istringstream out(run(command));
    std::vector<Line> lines;
    std::string text;
    while (std::getline(out, text)) {
        text = text.substr(0, text.find(" (discriminator"));
        size_t colon = text.rfind(':');
        Line line;
        std::string number = colon == std::string::npos ? "" : text.substr(colon + 1);
        if (colon != std::string::npos && !number.empty() && number != "?" && number != "0" &&
            text.compare(0, 2, "??") != 0) {
            line.file = text.substr(0, colon);
            line.line = std::stoi(number);
        }
        lines.push_back(line);
    }
    EXPECT_EQ(lines.size(), addresses.size());
    return lines;
}

// The number of the fixture's line that says "the marked line".
int marked_line()
{
    // Counts from 1, as line tables do. The first match wins, so the phrase must not appear
    // earlier in the fixture's source.
    std::ifstream in(fixture_source);
    std::string text;
    for (int number = 1; std::getline(in, text); number++)
        if (text.find("the marked line") != std::string::npos)
            return number;
    ADD_FAILURE() << "no marked line in " << fixture_source;
    return 0;
}

// Uses EXPECT because ASSERT needs a function returning void; after a failed load the test is
// marked failed but still gets the object.
board::Symbols loaded(const std::string &program)
{
    board::Symbols symbols;
    std::string error;
    EXPECT_TRUE(symbols.load(program, error)) << program << ": " << error;
    return symbols;
}

// Every address a function's instructions may start at (Thumb ones are 2
// bytes long).
std::vector<uint32_t> every_halfword(uint32_t start, uint32_t end)
{
    std::vector<uint32_t> addresses;
    for (uint32_t address = start; address < end; address += 2)
        addresses.push_back(address);
    return addresses;
}

// The parameter is the program's path; each TEST_P below runs once for each program in the
// instantiation.
class WithLines : public ::testing::TestWithParam<std::string> {};

TEST_P(WithLines, HasFunctionsAndLines)
{
    board::Symbols symbols = loaded(GetParam());
    EXPECT_TRUE(symbols.has_functions());
    EXPECT_TRUE(symbols.has_lines());
}

TEST_P(WithLines, NamesEachFunctionFromItsFirstToItsLastInstruction)
{
    board::Symbols symbols = loaded(GetParam());
    std::map<std::string, Span> code = functions_by_nm(GetParam());
    for (const char *name : fixture_functions) {
        // Checked before the lookup, since operator[] would quietly insert an empty span for a
        // missing name.
        ASSERT_EQ(code.count(name), 1u) << name;
        Span span = code[name];
        ASSERT_LT(span.start, span.end) << name;
        // Rounded down to an even address: a span from 0x8000 to 0x800e has its middle at 0x8007,
        // which becomes 0x8006. The end is exclusive, so end - 2 is the last halfword still inside
        // the function.
        uint32_t middle = (span.start + (span.end - span.start) / 2) & ~1u;
        for (uint32_t address : {span.start, middle, span.end - 2}) {
            board::Place place = symbols.at(address);
            EXPECT_EQ(place.function, name) << std::hex << address;
            EXPECT_EQ(place.function_start, span.start) << name << " at " << std::hex << address;
        }
    }
}

TEST_P(WithLines, NamesNoFunctionOutsideTheCode)
{
    board::Symbols symbols = loaded(GetParam());
    uint32_t lowest = UINT32_MAX;
    for (const auto &entry : functions_by_nm(GetParam()))
        lowest = std::min(lowest, entry.second.start);
    // Address 0 matters because the line rows of the function dropped by the link stay behind
    // there; they must not be taken for code. lowest - 4 is the word just before the first
    // function.
    for (uint32_t address : {0u, lowest - 4, 0x40000000u, 0xfffffffeu}) {
        board::Place place = symbols.at(address);
        EXPECT_EQ(place.function, "") << std::hex << address;
        EXPECT_EQ(place.file, "") << std::hex << address;
        EXPECT_EQ(place.line, 0) << std::hex << address;
        EXPECT_EQ(symbols.describe(address), "") << std::hex << address;
    }
}

TEST_P(WithLines, GivesAddr2linesLineForEveryAddressOfTheCode)
{
    board::Symbols symbols = loaded(GetParam());
    uint32_t lowest = UINT32_MAX, highest = 0;
    for (const auto &entry : functions_by_nm(GetParam())) {
        lowest = std::min(lowest, entry.second.start);
        highest = std::max(highest, entry.second.end);
    }
    // Runs through any gaps between functions and 8 bytes past the last one, so that the places
    // where a line range ends are compared too.
    std::vector<uint32_t> addresses = every_halfword(lowest, highest + 8);
    std::vector<Line> expected = lines_by_addr2line(GetParam(), addresses);
    ASSERT_EQ(expected.size(), addresses.size());
    int with_a_line = 0;
    for (size_t i = 0; i < addresses.size(); i++) {
        board::Place place = symbols.at(addresses[i]);
        EXPECT_EQ(place.file, expected[i].file) << std::hex << addresses[i];
        EXPECT_EQ(place.line, expected[i].line) << std::hex << addresses[i];
        with_a_line += expected[i].line != 0;
    }
    // Without this floor the test would also pass if both sides knew no line for any address.
    EXPECT_GT(with_a_line, 40);
}

TEST_P(WithLines, FindsTheMarkedLineInItsFunction)
{
    board::Symbols symbols = loaded(GetParam());
    int marked = marked_line();
    Span mark = functions_by_nm(GetParam())["mark"];
    std::vector<uint32_t> addresses = every_halfword(mark.start, mark.end);
    std::vector<Line> expected = lines_by_addr2line(GetParam(), addresses);
    int found = 0;
    // addr2line decides which addresses belong to the marked line; the symbolizer must then agree
    // on each of them. The count of hits keeps the loop from passing with nothing compared.
    for (size_t i = 0; i < expected.size(); i++) {
        if (expected[i].line != marked)
            continue;
        found++;
        board::Place place = symbols.at(addresses[i]);
        EXPECT_EQ(place.line, marked) << std::hex << addresses[i];
        EXPECT_EQ(place.file, fixture_source) << std::hex << addresses[i];
        // The place carries the full source path, while the description shows only the file's base
        // name.
        EXPECT_EQ(symbols.describe(addresses[i]), "mark (symbols_fixture.c:" + std::to_string(marked) + ")");
    }
    EXPECT_GT(found, 0) << "addr2line places no address on line " << marked;
}

INSTANTIATE_TEST_SUITE_P(Symbols, WithLines, ::testing::Values(with_lines, with_dwarf5_lines),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                             // googletest allows only letters, digits and underscores in these
                             // names, so the path itself cannot serve as one.
                             return info.param == with_lines ? std::string("AssemblersLineTable")
                                                             : std::string("Dwarf5LineTable");
                         });

TEST(Symbols, WithoutDebugInformationNamesFunctionsOnly)
{
    board::Symbols symbols = loaded(without_lines);
    EXPECT_TRUE(symbols.has_functions());
    EXPECT_FALSE(symbols.has_lines());
    std::map<std::string, Span> code = functions_by_nm(without_lines);
    for (const char *name : fixture_functions) {
        board::Place place = symbols.at(code[name].start);
        EXPECT_EQ(place.function, name);
        EXPECT_EQ(place.file, "") << name;
        EXPECT_EQ(place.line, 0) << name;
        // With no line known, the description is the bare function name, without the parenthesised
        // file and line.
        EXPECT_EQ(symbols.describe(code[name].start), name);
    }
}

TEST(Symbols, StrippedProgramLoadsAndGivesEmptyPlaces)
{
    // Loaded over a program with everything, so that the second load is
    // seen to replace the first.
    board::Symbols symbols = loaded(with_lines);
    std::string error;
    ASSERT_TRUE(symbols.load(stripped, error)) << error;
    EXPECT_FALSE(symbols.has_functions());
    EXPECT_FALSE(symbols.has_lines());
    // The addresses come from the full program, as they are the ones the first load could name;
    // anything left over from it would show here.
    for (const auto &entry : functions_by_nm(with_lines)) {
        board::Place place = symbols.at(entry.second.start);
        EXPECT_EQ(place.function, "") << entry.first;
        EXPECT_EQ(place.function_start, 0u) << entry.first;
        EXPECT_EQ(place.file, "") << entry.first;
        EXPECT_EQ(place.line, 0) << entry.first;
        EXPECT_EQ(symbols.describe(entry.second.start), "") << entry.first;
    }
}

// A file of these bytes, removed when the test ends.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string &bytes)
    {
        char name[] = "/tmp/symbols_test.XXXXXX";
        int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        path_ = name;
        // Written by size and not as a C string, because pieces of an ELF file contain zero bytes.
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
        close(fd);
    }
    ~TemporaryFile() { unlink(path_.c_str()); }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

std::string first_bytes(const std::string &path, size_t count)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes(count, '\0');
    // If the file is shorter than count, the rest of the string stays zero and the next check
    // fails the test.
    in.read(&bytes[0], (std::streamsize)count);
    EXPECT_EQ((size_t)in.gcount(), count);
    return bytes;
}

size_t file_size(const std::string &path)
{
    // Opening with ate puts the position at the end, so tellg gives the size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    EXPECT_TRUE(in) << path;
    return (size_t)in.tellg();
}

TEST(Symbols, RefusesWhatIsNoArmProgramAndKeepsWhatItHad)
{
    TemporaryFile empty("");
    TemporaryFile text("#!/bin/sh\necho not a program\n");
    // An ELF32 header is 52 bytes long; the section table comes last.
    TemporaryFile header_cut(first_bytes(with_lines, 40));
    // With 40 bytes the header itself is incomplete, so the file is not taken for ELF at all. With
    // all 52 it can be read, but the tables it points to are gone, hence the different reason
    // expected below.
    TemporaryFile header_only(first_bytes(with_lines, 52));
    TemporaryFile last_byte_cut(first_bytes(with_lines, file_size(with_lines) - 1));
    // The last entry, /proc/self/exe, is this running test: a real ELF file, but one built for the
    // host, so it gets past the format check and must fail on the machine type.
    struct Case {
        std::string path;
        std::string reason;
    } cases[] = {
        {fixture_dir + "/no-such-program.elf", "cannot open"},
        {fixture_dir, "is not a regular file"},
        {empty.path(), "is not an ELF file"},
        {text.path(), "is not an ELF file"},
        {fixture_source, "is not an ELF file"},
        {header_cut.path(), "is not an ELF file"},
        {header_only.path(), "is cut short"},
        {last_byte_cut.path(), "is cut short"},
        {"/proc/self/exe", "is not a 32-bit little-endian ARM program"},
    };
    for (const Case &c : cases) {
        // Loaded afresh for each case, so that the two checks at the end show what this one failed
        // load left in place.
        board::Symbols symbols = loaded(with_lines);
        std::string error;
        EXPECT_FALSE(symbols.load(c.path, error)) << c.path;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.path << ": " << error;
        EXPECT_NE(error.find(c.path), std::string::npos) << c.path << ": " << error;
        EXPECT_TRUE(symbols.has_functions()) << c.path;
        EXPECT_TRUE(symbols.has_lines()) << c.path;
    }
}

}  // namespace
