// The bus log and the power-on values: what lets a run of the simulated
// handheld be compared with the board's run of the shipped program. The log
// takes the lines of bus_record.h from the register window (every store),
// the device files and process calls (devices.cpp, clock.cpp) and the C
// library's file calls on the card (card_calls.cpp), and ends with every
// register's final value. Its lock is the innermost of the model's.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/regs.h"
#include "platform/simulated/bus_record.h"
#include "platform/simulated/sim.h"
#include "platform/simulated/soc.h"

namespace sim {
namespace {

// Keeps one log file for the process and a table from open descriptors to the card paths they were
// opened as, both under one mutex. start_bus_log opens the file, bus_log appends lines as events
// happen, and finish_bus_log adds the final register values and closes it. The table lets a later
// call on a bare descriptor be logged by path. Apart from the log, a register file is parsed line
// by line into values, which power_on then stores into the model.
struct BusLog {
    FILE *file = nullptr;
    std::map<int, std::string> card_files;   // descriptor: the path it was opened as
};

std::mutex log_mutex;
std::atomic<bool> log_on{false};
BusLog state;
// Why the log since its start is not all in the file ("" while it is): the
// first failed write, flush or close. It outlives the close, for the report.
std::string log_failure;

// With log_mutex held.
void note_failure(int code)
{
    if (log_failure.empty())
        log_failure = strerror(code != 0 ? code : EIO);
}

// With log_mutex held.
void close_log()
{
    log_on = false;
    if (state.file != nullptr) {
        if (fflush(state.file) != 0 || ferror(state.file))
            note_failure(errno);
        if (fclose(state.file) != 0)
            note_failure(errno);
    }
    state = BusLog{};
}

// With log_mutex held.
void write_line(const std::string &line)
{
    if (state.file != nullptr && fprintf(state.file, "%s\n", line.c_str()) < 0)
        note_failure(errno);
}

bool is_gpio_input(uint32_t offset) { return !bus::has_final_value(offset); }

// One line of a register file: false with what is wrong.
bool parse_register(const std::string &line, RegisterValue &value, std::string &why)
{
    std::istringstream in(line);
    std::string offset_text, width_text, value_text, rest;
    // The extra read succeeds only if a fourth word follows, which refuses the line.
    if (!(in >> offset_text >> width_text >> value_text) || (in >> rest)) {
        why = "expected \"0xOFFSET WIDTH 0xVALUE\"";
        return false;
    }
    char *end = nullptr;
    unsigned long long offset = strtoull(offset_text.c_str(), &end, 16);
    // strtoull would take digits without 0x, hence the prefix test. A bare "0x" stops at the x and
    // fails on *end, and an overflow gives the largest value, which fails the range test before
    // the cast to 32 bits.
    if (offset_text.rfind("0x", 0) != 0 || *end != '\0' || offset >= REGISTER_WINDOW_SIZE) {
        why = "the offset " + offset_text + " is not a hex offset into the register window";
        return false;
    }
    int width = register_width((uint32_t)offset);
    if (width == 0 || width_text != std::to_string(width)) {
        why = width == 0 ? "no register at " + offset_text
                         : "the register at " + offset_text + " is " + std::to_string(width) + "-bit";
        return false;
    }
    if (is_gpio_input((uint32_t)offset)) {
        why = "the GPIO input at " + offset_text + " follows the buttons";
        return false;
    }
    unsigned long long number = strtoull(value_text.c_str(), &end, 16);
    if (value_text.rfind("0x", 0) != 0 || *end != '\0' || number > (width == 16 ? 0xFFFFull : 0xFFFFFFFFull)) {
        why = "the value " + value_text + " is not a hex number of " + std::to_string(width) + " bits";
        return false;
    }
    value = RegisterValue{(uint32_t)offset, width, (uint32_t)number};
    return true;
}

}  // namespace

bool read_register_file(const std::string &path, std::vector<RegisterValue> &values, std::string &error)
{
    values.clear();
    std::string text;
    if (!read_input_file(path, text, error))
        return false;
    std::istringstream in(text);
    std::set<uint32_t> seen;
    std::string line;
    for (int number = 1; std::getline(in, line); number++) {
        std::string nul = nul_in_line(line);
        if (!nul.empty()) {
            error = std::to_string(number) + ": " + nul;
            values.clear();
            return false;
        }
        size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        RegisterValue value;
        std::string why;
        if (!parse_register(line, value, why) ||
            (!seen.insert(value.offset).second && (why = "the register is given twice", true))) {
            error = std::to_string(number) + ": " + why;
            values.clear();
            return false;
        }
        values.push_back(value);
    }
    return true;
}

void power_on(const std::vector<RegisterValue> &values)
{
    ModelLock lock;
    for (const RegisterValue &value : values)
        store(value.offset, value.value, value.width);
    // Comes after the loop, so it sees the whole set of values whatever their order in the file.
    layer_controller_take_all();
}

bool start_bus_log(const std::string &path, std::string &error)
{
    std::lock_guard<std::mutex> guard(log_mutex);
    close_log();
    log_failure.clear();
    state.file = fopen(path.c_str(), "we");
    if (state.file == nullptr) {
        error = strerror(errno);
        return false;
    }
    log_on = true;
    return true;
}

void finish_bus_log()
{
    if (!log_on)
        return;
    std::vector<RegisterValue> all = registers();
    std::lock_guard<std::mutex> guard(log_mutex);
    if (state.file == nullptr)
        return;
    for (const RegisterValue &r : all)
        if (bus::has_final_value(r.offset))
            write_line(bus::final_line(r.offset, r.width, r.value));
    close_log();
}

bool bus_log_complete(std::string &error)
{
    std::lock_guard<std::mutex> guard(log_mutex);
    error = log_failure;
    return log_failure.empty();
}

void bus_log_reset()
{
    std::lock_guard<std::mutex> guard(log_mutex);
    close_log();
    log_failure.clear();
}

bool bus_log_on() { return log_on.load(std::memory_order_relaxed); }

void bus_log(const std::string &line)
{
    std::lock_guard<std::mutex> guard(log_mutex);
    write_line(line);
}

bool bus_log_on_card(const char *path)
{
    if (path[0] != '/')
        return true;
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr)
        return false;
    size_t length = strlen(cwd);
    // The character after the prefix must end a path component: with /mnt/card as working
    // directory, /mnt/card/a matches but /mnt/cards does not.
    return strncmp(path, cwd, length) == 0 && (path[length] == '/' || path[length] == '\0');
}

void bus_log_opened(int fd, const std::string &path)
{
    std::lock_guard<std::mutex> guard(log_mutex);
    // Assignment replaces any stale entry when the system reuses a descriptor number.
    state.card_files[fd] = path;
}

std::string bus_log_path_of(int fd)
{
    std::lock_guard<std::mutex> guard(log_mutex);
    auto it = state.card_files.find(fd);
    return it == state.card_files.end() ? "" : it->second;
}

void bus_log_closed(int fd)
{
    std::lock_guard<std::mutex> guard(log_mutex);
    state.card_files.erase(fd);
}

std::string bus_open_line(const char *path, int flags, unsigned mode)
{
    // Filled by position, so the order must follow the fields of bus::OpenFlags; the last one,
    // O_LARGEFILE, is left out of the line.
    static const bus::OpenFlags host = {O_CREAT, O_EXCL,      O_NOCTTY,   O_TRUNC,   O_APPEND,   O_NONBLOCK,
                                        O_SYNC,  O_DSYNC,     O_DIRECTORY, O_NOFOLLOW, O_CLOEXEC, O_LARGEFILE};
    std::string line = "open " + bus::quoted(path) + " " + bus::open_flags((uint32_t)flags, host);
    if (flags & O_CREAT)
        line += " " + bus::octal(mode);
    return line;
}

}  // namespace sim
