// The board's symbolizer: for an address the ARM program ran, the function
// that holds it and, where the program carries debug information, the
// source file and line. The board names a refused register access, a stall
// and every block of a profile this way.
//
// The program (a static 32-bit little-endian ARM ELF) is read once, by
// elfutils: its FUNC symbols and its DWARF line table are copied into two
// sorted tables, so that a look-up is two binary searches and the file is
// not kept open.
#ifndef BOARD_SYMBOLS_H
#define BOARD_SYMBOLS_H

#include <stdint.h>

#include <string>
#include <vector>

namespace board {

struct Place {
    std::string function;        // "" where the program has no symbol there; C++ names demangled
    uint32_t function_start = 0;
    std::string file;            // "" where it has no line information; the path the line table gives
    int line = 0;
};

class Symbols {
public:
    // Reads the program's symbol table and line table once. A program
    // without them (stripped) loads fine and gives empty places; false with
    // the reason only where the file cannot be read as a 32-bit ARM ELF.
    // A failed load leaves what an earlier one read.
    bool load(const std::string &path, std::string &error);
    bool has_functions() const { return !functions_.empty(); }
    bool has_lines() const { return !rows_.empty(); }
    Place at(uint32_t address) const;
    // "show (hello.c:42)", "show", or "" (nothing known); "hello.c:42" for a
    // line that no symbol covers. For messages: the caller adds the pc
    // itself. The file is named without its folders.
    std::string describe(uint32_t address) const;

    // One function: [start, end), where end is start + size, or for a
    // symbol without a size its section's end (the next function, found
    // first, ends it in effect).
    struct Function {
        uint32_t start;
        uint32_t end;
        uint32_t name;           // into names_
    };
    // One line-table row; an end row closes its sequence and names no line.
    struct Row {
        uint32_t address;
        uint32_t file;           // into files_
        int line;
        bool end;
    };

private:
    std::vector<Function> functions_;   // by start
    std::vector<std::string> names_;
    std::vector<Row> rows_;             // by address, an end row before the rows at its address
    std::vector<std::string> files_;
};

}  // namespace board

#endif
