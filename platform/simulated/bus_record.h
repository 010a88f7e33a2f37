// The lines of a bus log: what a run did at the hardware's edges, one event a
// line, in the order it happened. The simulated handheld writes one
// (sim::start_bus_log), and the board writes one for the shipped program
// under qemu (its bus tap); two runs of the same scenario must give the same
// lines, so both take their words from here.
//
//   store 0x4070 32 0x00ff1234      a register store: offset, width, value
//   open "conf/a.cfg" O_RDONLY|O_NONBLOCK
//   open "conf/.korvalen-1234.tmp" O_WRONLY|O_CREAT|O_EXCL|O_NOFOLLOW 0666
//   opendir "isos"
//   close "/dev/fb0"                what the descriptor was opened as
//   mmap "/dev/mem" 0xc0000000 0x20000 PROT_READ|PROT_WRITE MAP_SHARED
//   munmap "/dev/mem" 0xc0000000 0x20000
//   ioctl "/dev/dsp" 0xc0045005 16  the request and its argument's words
//   write "conf/.korvalen-1234.tmp" 30   bytes
//   usleep 100000                   microseconds
//   chdir "/usr/gp2x"
//   execve "korvalen" "korvalen" "-clock" "750" ...
//   access "conf/a.cfg" W_OK
//   rename "conf/.korvalen-1234.tmp" "conf/a.cfg"
//   unlink "conf/.korvalen-1234.tmp"
//   stat "PATH", lstat "PATH", fstat "PATH"
//   fsync "PATH", fchmod "PATH" 0644, ftruncate "PATH" 30
//   sync
//   final 0x4038 32 0x03100000      every register's value at the end
//
// What each side leaves out, because it belongs to its C library rather than
// to the program: reads, directory listings, the flags a C library adds on
// its own (O_LARGEFILE; those of opendir, which is named as such), anonymous
// mappings, and calls on descriptors the program did not open (standard
// output and error). Open flags are named, because their values differ
// between the ARM and the desktop ABI; the access mode, the mapping bits and
// the access() modes are the same on every Linux ABI.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

#include "platform/regs.h"

namespace sim::bus {

// The open flags of one ABI, by name (0 where the ABI has none).
struct OpenFlags {
    uint32_t creat, excl, noctty, trunc, append, nonblock, sync, dsync, directory, nofollow, cloexec;
    uint32_t left_out;   // added by the C library itself (O_LARGEFILE)
};

// "0x" and the value in lower-case hex, with zeros ahead to at least digits.
inline std::string hex(uint64_t value, size_t digits = 0)
{
    char text[24];
    snprintf(text, sizeof text, "%llx", (unsigned long long)value);
    std::string number = text;
    return "0x" + std::string(number.size() < digits ? digits - number.size() : 0, '0') + number;
}

// A path or argument in double quotes; a quote, a backslash and every byte
// outside printable ASCII escaped, so that one event stays on one line.
inline std::string quoted(const char *text)
{
    std::string out = "\"";
    for (const unsigned char *c = (const unsigned char *)text; *c != 0; c++) {
        if (*c == '"' || *c == '\\') {
            out += '\\';
            out += (char)*c;
        } else if (*c < 0x20 || *c > 0x7E) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\x%02x", *c);
            out += escape;
        } else {
            out += (char)*c;
        }
    }
    return out + "\"";
}

struct Name {
    uint32_t bits;
    const char *name;
};

// The names of the bits set, in the table's order, joined by '|'; bits that
// no name covers as one hex number; "0" for none.
template <size_t n>
std::string bit_names(uint32_t value, const Name (&names)[n])
{
    std::string out;
    for (const Name &name : names)
        if (name.bits != 0 && (value & name.bits) == name.bits) {
            out += out.empty() ? "" : "|";
            out += name.name;
            value &= ~name.bits;
        }
    if (value != 0)
        out += (out.empty() ? "" : "|") + hex(value);
    return out.empty() ? "0" : out;
}

inline std::string open_flags(uint32_t flags, const OpenFlags &abi)
{
    static const char *const modes[] = {"O_RDONLY", "O_WRONLY", "O_RDWR", "O_ACCMODE"};
    // O_SYNC holds O_DSYNC's bit: it goes first.
    const Name names[] = {
        {abi.creat, "O_CREAT"},         {abi.excl, "O_EXCL"},         {abi.noctty, "O_NOCTTY"},
        {abi.trunc, "O_TRUNC"},         {abi.append, "O_APPEND"},     {abi.nonblock, "O_NONBLOCK"},
        {abi.sync, "O_SYNC"},           {abi.dsync, "O_DSYNC"},       {abi.directory, "O_DIRECTORY"},
        {abi.nofollow, "O_NOFOLLOW"},   {abi.cloexec, "O_CLOEXEC"},
    };
    std::string rest = bit_names(flags & ~3u & ~abi.left_out, names);
    return std::string(modes[flags & 3]) + (rest == "0" ? "" : "|" + rest);
}

inline std::string protection(uint32_t bits)
{
    static const Name names[] = {{0x1, "PROT_READ"}, {0x2, "PROT_WRITE"}, {0x4, "PROT_EXEC"}};
    return bits == 0 ? "PROT_NONE" : bit_names(bits, names);
}

inline std::string mapping_flags(uint32_t bits)
{
    static const Name names[] = {{0x1, "MAP_SHARED"}, {0x2, "MAP_PRIVATE"}, {0x10, "MAP_FIXED"},
                                 {0x20, "MAP_ANONYMOUS"}};
    return bit_names(bits, names);
}

inline std::string access_mode(uint32_t mode)
{
    static const Name names[] = {{4, "R_OK"}, {2, "W_OK"}, {1, "X_OK"}};
    return mode == 0 ? "F_OK" : bit_names(mode, names);
}

inline std::string octal(uint32_t mode)
{
    char text[16];
    snprintf(text, sizeof text, "0%o", mode);
    return text;
}

inline std::string register_line(const char *what, uint32_t offset, int width, uint32_t value)
{
    return std::string(what) + " " + hex(offset) + " " + std::to_string(width) + " " + hex(value, (size_t)width / 4);
}

inline std::string store_line(uint32_t offset, int width, uint32_t value)
{
    return register_line("store", offset, width, value);
}

// The part of a register's final value that the two runs must share: all of
// it, but the frame flag, which the panel raises on its own clock.
inline uint32_t compared_bits(uint32_t offset) { return offset == DPC_STATUS ? ~(uint32_t)DPC_STATUS_FRAME : ~0u; }

// Whether a register's final value is compared at all: the GPIO inputs
// follow the buttons, and the model keeps no value for them.
inline bool has_final_value(uint32_t offset) { return offset < GPIO_BASE || offset >= GPIO_BASE + GPIO_SIZE; }

inline std::string final_line(uint32_t offset, int width, uint32_t value)
{
    return register_line("final", offset, width, value & compared_bits(offset));
}

}  // namespace sim::bus
