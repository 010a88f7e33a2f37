// korvalen-board: the handheld's SoC for the shipped korvalen.gpe under
// qemu-arm. It maps the file that stands for physical memory (the program's
// /dev/mem), powers the registers on, leaves the register map for the bus
// tap, starts the command given (qemu-arm with the bus tap, running the
// program), and then plays the SoC: it clears the update bits, raises the
// frame flag, presents the buttons of a script in the simulator's script
// language, and saves every page the panel shows. It stops the program at
// an access that the register map refuses, and when the program stops
// making progress, saying what it did last.
//
//   korvalen-board --mem FILE --script FILE --pages DIR [--power-on FILE]
//                  [--bus-log FILE] [--timeout SECONDS] -- COMMAND...
//
// --power-on FILE: the registers' power-on values, as korvalen-sim
// --power-on takes them; it must give every register the model knows but
// the GPIO inputs. --bus-log FILE: the bus tap's log, to which the board
// adds every register's final value once the program has ended.
//
// In DIR: NNNN.png for every flip (as korvalen-sim --shots numbers them; an
// 8-bit page keeps its indices in a palette PNG), frames.txt (one line per
// picture), power-on.txt and end.txt (every register as powered on and as
// the program left them), syscalls.txt (every system call number the
// program made, as the tap saw it). Exit status: the command's, 3 when the
// script ran out while the program still runs (after a last picture), 123
// when the program stopped making progress, 124 when it took longer than
// the timeout, 125 after an access the register map refuses, 2 for a bad
// command line, script or power-on file.
#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/regs.h"
#include "platform/simulated/bus_record.h"
#include "platform/simulated/sim.h"
#include "simulator/script.h"
#include "board/soc.h"
#include "board/mailbox.h"

namespace fs = std::filesystem;

namespace board {
namespace {

const uint64_t memory_bytes = 1ull << 32;   // the ARM's physical address space
const int status_script_ran_out = 3;
const int status_usage = 2;
const int status_stalled = 123;
const int status_timeout = 124;
const int status_refused = 125;
const int spins_before_sleep = 4000;

// No progress (no register store, no system call but a clock reading) for
// this long is a program that has stopped: a wait spins on the processor's
// clock for at most 2 s of processor time, and everything else the program
// does between two stores or calls is short. The processor-time limit holds
// however loaded the machine; the wall-time one catches a program that
// sleeps or blocks.
const double stall_cpu_seconds = 8;
const double stall_wall_seconds = 25;

static_assert(sizeof(board_mailbox) <= BOARD_MAILBOX_BYTES, "the mailbox fits its pages");

void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
void say(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    fputs("korvalen-board: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
}

[[noreturn]] void fail(const char *format, const char *detail)
{
    say(format, detail);
    exit(1);
}

struct Options {
    std::string mem, script, pages, power_on, bus_log;
    int timeout = 240;
    std::vector<char *> command;
};

bool parse(int argc, char **argv, Options &options)
{
    int i = 1;
    for (; i < argc && strcmp(argv[i], "--") != 0; i++) {
        std::string arg = argv[i];
        if (i + 1 >= argc)
            return false;
        if (arg == "--mem")
            options.mem = argv[++i];
        else if (arg == "--script")
            options.script = argv[++i];
        else if (arg == "--pages")
            options.pages = argv[++i];
        else if (arg == "--power-on")
            options.power_on = argv[++i];
        else if (arg == "--bus-log")
            options.bus_log = argv[++i];
        else if (arg == "--timeout")
            options.timeout = atoi(argv[++i]);
        else
            return false;
    }
    for (i++; i < argc; i++)
        options.command.push_back(argv[i]);
    options.command.push_back(nullptr);
    return !options.mem.empty() && !options.script.empty() && !options.pages.empty() &&
           options.command.size() > 1 && options.timeout > 0;
}

uint8_t *map_physical(int fd, uint64_t address, size_t bytes)
{
    void *memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, (off_t)address);
    if (memory == MAP_FAILED)
        fail("cannot map the memory file: %s", strerror(errno));
    return (uint8_t *)memory;
}

uint64_t now_ns()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000000000ull + (uint64_t)now.tv_nsec;
}

long futex(uint32_t *word, int op, uint32_t value, const struct timespec *timeout)
{
    return syscall(SYS_futex, word, op, value, timeout, nullptr, 0);
}

// The registers that have a value of their own: all the model knows but the
// GPIO inputs, which follow the buttons.
std::vector<sim::RegisterValue> held_registers()
{
    std::vector<sim::RegisterValue> held;
    for (const sim::RegisterValue &r : sim::registers())
        if (sim::bus::has_final_value(r.offset))
            held.push_back(r);
    return held;
}

uint32_t value_of(const Soc &soc, const sim::RegisterValue &r)
{
    return r.width == 16 ? soc.read16(r.offset) : soc.read32(r.offset);
}

// Every register the board powers on, as it stands now, as a register file.
void save_registers(const Soc &soc, const std::string &path)
{
    std::ofstream out(path);
    for (const sim::RegisterValue &r : held_registers())
        out << sim::bus::hex(r.offset) << " " << r.width << " " << sim::bus::hex(value_of(soc, r), (size_t)r.width / 4)
            << "\n";
}

// The bus log's end: every register's final value, as the model writes it.
void log_final_registers(const Soc &soc, const std::string &path)
{
    std::ofstream out(path, std::ios::app);
    for (const sim::RegisterValue &r : held_registers())
        out << sim::bus::final_line(r.offset, r.width, value_of(soc, r)) << "\n";
    if (!out)
        fail("cannot add the final registers to the bus log %s", path.c_str());
}

// The register map for the tap: every register the model knows.
void leave_register_map(board_mailbox &mailbox)
{
    std::vector<sim::RegisterValue> all = sim::registers();
    if (all.size() > BOARD_REGISTER_SLOTS)
        fail("%s", "the register map does not fit the mailbox");
    mailbox.register_count = (uint32_t)all.size();
    for (size_t i = 0; i < all.size(); i++)
        mailbox.registers[i] = board_register{all[i].offset, (uint32_t)all[i].width};
}

// Power-on values for every register with a value of its own, or none.
bool check_power_on(const std::vector<sim::RegisterValue> &values, std::string &error)
{
    for (const sim::RegisterValue &r : held_registers()) {
        bool given = false;
        for (const sim::RegisterValue &v : values)
            given |= v.offset == r.offset;
        if (!given) {
            error = "no value for the register at " + sim::bus::hex(r.offset);
            return false;
        }
    }
    return true;
}

std::string access_text(bool store, uint32_t bytes, uint32_t offset)
{
    return std::string(store ? "write" : "read") + std::to_string(bytes * 8) + " at " + sim::bus::hex(offset);
}

double cpu_seconds(pid_t pid)
{
    clockid_t clock;
    struct timespec now;
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &now) != 0)
        return 0;
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

void save_syscalls(const board_mailbox &mailbox, const std::string &path)
{
    std::ofstream out(path);
    for (uint32_t n = 0; n < BOARD_SYSCALL_SLOTS; n++)
        if (mailbox.syscalls[n / 32] & (1u << (n % 32)))
            out << n << "\n";
    uint32_t others = std::min<uint32_t>(mailbox.other_count, BOARD_OTHER_SYSCALLS);
    for (uint32_t i = 0; i < others; i++)
        out << mailbox.others[i] << "\n";
}

class Board {
public:
    Board(const Options &options, uint8_t *window, const uint8_t *region, board_mailbox *mailbox,
          std::vector<ksim::Step> steps, std::vector<sim::RegisterValue> power_on)
        : options_(options), soc_(window, region), mailbox_(mailbox), power_on_(std::move(power_on)),
          player_(
              std::move(steps), [this](const ksim::Step &step) { save(step.file, "shot"); },
              // A wait holds the buttons released; pages do not depend on how
              // long, so the board's clock for the script jumps to its end
              // (as the simulator's fast clock does).
              [this](uint32_t remaining) { script_clock_ += remaining; }),
          frames_(options.pages + "/frames.txt")
    {
    }

    // Powers on, runs the command and plays the SoC until it ends.
    int run()
    {
        soc_.power_on(power_on_, player_.next_word(script_clock_).value_or(0));
        save_registers(soc_, options_.pages + "/power-on.txt");
        memset(mailbox_, 0, sizeof *mailbox_);
        leave_register_map(*mailbox_);
        __atomic_store_n(&mailbox_->magic, BOARD_MAILBOX_MAGIC, __ATOMIC_RELEASE);

        fflush(nullptr);
        child_ = fork();
        if (child_ < 0)
            fail("cannot start the program: %s", strerror(errno));
        if (child_ == 0) {
            execvp(options_.command[0], options_.command.data());
            say("cannot run %s: %s", options_.command[0], strerror(errno));
            _exit(127);
        }
        int status = serve();
        save_registers(soc_, options_.pages + "/end.txt");
        save_syscalls(*mailbox_, options_.pages + "/syscalls.txt");
        if (!options_.bus_log.empty())
            log_final_registers(soc_, options_.bus_log);
        return status;
    }

private:
    int serve()
    {
        uint64_t deadline = now_ns() + (uint64_t)options_.timeout * 1000000000ull;
        uint32_t handled = 0;
        int spins = 0;
        progressed(now_ns());
        for (;;) {
            uint32_t posted = __atomic_load_n(&mailbox_->posted, __ATOMIC_ACQUIRE);
            if (posted != handled) {
                handle();
                handled = posted;
                __atomic_store_n(&mailbox_->handled, handled, __ATOMIC_RELEASE);
                futex(&mailbox_->handled, FUTEX_WAKE, 1, nullptr);
                spins = 0;
                // A program can stop making progress between posts too (a
                // button read that goes on waiting for a flip).
                if (stalled(now_ns()))
                    return stop(status_stalled);
                continue;
            }
            uint64_t now = now_ns();
            if (spins++ < spins_before_sleep) {
#if defined(__x86_64__) || defined(__i386__)
                __asm__ volatile("pause");
#endif
                continue;
            }
            const struct timespec nap = {0, 1000000};
            futex(&mailbox_->posted, FUTEX_WAIT, handled, &nap);
            int status;
            if (waitpid(child_, &status, WNOHANG) == child_)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            if (now > deadline) {
                say("the program still runs after %d s; stopping it", options_.timeout);
                return stop(status_timeout);
            }
            if (stalled(now))
                return stop(status_stalled);
        }
    }

    int stop(int status)
    {
        int ignored;
        kill(child_, SIGKILL);
        waitpid(child_, &ignored, 0);
        return status;
    }

    // The watchdog: what the program had done when it last made progress.
    void progressed(uint64_t now)
    {
        progress_ = __atomic_load_n(&mailbox_->progress, __ATOMIC_RELAXED);
        progress_ns_ = now;
        progress_cpu_ = cpu_seconds(child_);
        progress_accesses_ = __atomic_load_n(&mailbox_->accesses, __ATOMIC_RELAXED);
        progress_calls_ = __atomic_load_n(&mailbox_->system_calls, __ATOMIC_RELAXED);
    }

    // Looked at every 10 ms at most; true (after saying so) for a program
    // that has stopped.
    bool stalled(uint64_t now)
    {
        if (now < next_look_ns_)
            return false;
        next_look_ns_ = now + 10000000;
        if (__atomic_load_n(&mailbox_->progress, __ATOMIC_RELAXED) != progress_) {
            progressed(now);
            return false;
        }
        if (cpu_seconds(child_) - progress_cpu_ <= stall_cpu_seconds &&
            (double)(now - progress_ns_) / 1e9 <= stall_wall_seconds)
            return false;
        report_stall(now);
        return true;
    }

    void report_stall(uint64_t now)
    {
        const board_mailbox &m = *mailbox_;
        uint32_t accesses = __atomic_load_n(&m.accesses, __ATOMIC_RELAXED) - progress_accesses_;
        uint32_t calls = __atomic_load_n(&m.system_calls, __ATOMIC_RELAXED) - progress_calls_;
        std::string access = "none";
        if (__atomic_load_n(&m.accesses, __ATOMIC_RELAXED) != 0)
            access = access_text(m.access_store != 0, m.access_bytes, m.access_offset) + " (" +
                     sim::register_block(m.access_offset) + ") at pc " + sim::bus::hex(m.access_pc, 8);
        say("the program has made no progress (no register store, no system call but a clock reading) for %.1f s, "
            "%.1f s of processor time; stopping it. It runs at pc %s; since its last progress it made %u register "
            "accesses and %u system calls; its last register access: %s; its last system call: number %u "
            "(ARM EABI)",
            (double)(now - progress_ns_) / 1e9, cpu_seconds(child_) - progress_cpu_,
            sim::bus::hex(m.block_pc, 8).c_str(), accesses, calls, access.c_str(), m.last_call);
    }

    void handle()
    {
        mailbox_->reply = BOARD_REPLY_GO_ON;
        soc_.poll(now_ns());
        uint32_t offset = mailbox_->offset;
        if (mailbox_->kind == BOARD_EVENT_REFUSED) {
            // The model's own reason, as a guest error would give it.
            std::string why = sim::register_refusal(offset, (int)mailbox_->bytes * 8);
            say("refused register access: %s%s, at pc %s; stopping the program",
                access_text(mailbox_->store != 0, mailbox_->bytes, offset).c_str(), why.c_str(),
                sim::bus::hex(mailbox_->pc, 8).c_str());
            mailbox_->status = status_refused;
            mailbox_->reply = BOARD_REPLY_EXIT;
            return;
        }
        if (mailbox_->kind == BOARD_EVENT_STORE) {
            if (soc_.on_store(offset)) {
                __atomic_store_n(&mailbox_->frame, mailbox_->frame + 1, __ATOMIC_RELEASE);   // profile: a flip ends a frame
                save_numbered("flip");
                player_.on_flip();
                soc_.set_buttons(player_.next_word(script_clock_).value_or(0));
            }
            return;
        }
        if (mailbox_->kind == BOARD_EVENT_LOAD && offset == GPIO_INPUT_LOW) {
            std::optional<uint32_t> word = player_.on_button_read(script_clock_);
            if (!word) {
                say("the script ran out while the program still runs");
                save_numbered("last");
                mailbox_->status = status_script_ran_out;
                mailbox_->reply = BOARD_REPLY_EXIT;
                return;
            }
            soc_.set_buttons(player_.next_word(script_clock_).value_or(0));
        }
    }

    void save_numbered(const char *why)
    {
        char name[32];
        snprintf(name, sizeof name, "/%04d.png", ++pictures_);
        save(options_.pages + name, why);
    }

    void save(const std::string &path, const char *why)
    {
        std::string error;
        if (!save_picture(path, soc_.picture(), error))
            fail("cannot save a picture: %s", error.c_str());
        char line[160];
        snprintf(line, sizeof line, "%s %s layer1=0x%08x control=0x%08x\n", fs::path(path).filename().c_str(), why,
                 soc_.read32(MLC_L1_ADDRESS), soc_.read32(MLC_L1_CONTROL));
        frames_ << line << std::flush;
    }

    const Options &options_;
    Soc soc_;
    board_mailbox *mailbox_;
    std::vector<sim::RegisterValue> power_on_;
    uint32_t progress_ = 0;                  // the watchdog's view at the last progress
    uint64_t progress_ns_ = 0;
    double progress_cpu_ = 0;
    uint32_t progress_accesses_ = 0;
    uint32_t progress_calls_ = 0;
    uint64_t next_look_ns_ = 0;
    ksim::ScriptPlayer player_;
    uint32_t script_clock_ = 0;              // ticks, moved only by the script's waits
    std::ofstream frames_;
    pid_t child_ = -1;
    int pictures_ = 0;
};

}  // namespace
}  // namespace board

int main(int argc, char **argv)
{
    using namespace board;
    Options options;
    if (!parse(argc, argv, options)) {
        fputs("usage: korvalen-board --mem FILE --script FILE --pages DIR [--power-on FILE] [--bus-log FILE]\n"
              "                      [--timeout SECONDS] -- COMMAND...\n",
              stderr);
        return status_usage;
    }
    std::vector<ksim::Step> steps;
    std::ifstream in(options.script);
    std::string error;
    if (!in || !ksim::parse_script(in, steps, error)) {
        say("cannot read the script %s: %s", options.script.c_str(), in ? error.c_str() : strerror(errno));
        return status_usage;
    }
    for (ksim::Step &step : steps)
        if (step.kind == ksim::Step::shot)
            step.file = fs::absolute(step.file).string();
    std::vector<sim::RegisterValue> power_on;
    if (!options.power_on.empty() &&
        (!sim::read_register_file(options.power_on, power_on, error) || !check_power_on(power_on, error))) {
        say("cannot use the power-on values %s: %s", options.power_on.c_str(), error.c_str());
        return status_usage;
    }
    std::error_code code;
    fs::create_directories(options.pages, code);

    int fd = open(options.mem.c_str(), O_RDWR);
    if (fd < 0)
        fail("cannot open the memory file: %s", strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0 || (!S_ISREG(st.st_mode)))
        fail("%s", "the memory file must be a regular file");
    if ((uint64_t)st.st_size < memory_bytes && ftruncate(fd, (off_t)memory_bytes) != 0)
        fail("cannot size the memory file: %s", strerror(errno));
    uint8_t *window = map_physical(fd, PHYS_REGISTERS, REGISTER_WINDOW_SIZE);
    uint8_t *region = map_physical(fd, PHYS_REGION, REGION_SIZE);
    auto *mailbox = (board_mailbox *)map_physical(fd, BOARD_MAILBOX_PHYS, BOARD_MAILBOX_BYTES);
    close(fd);

    Board board(options, window, region, mailbox, std::move(steps), std::move(power_on));
    int status = board.run();
    fflush(nullptr);
    return status;
}
