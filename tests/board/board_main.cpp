// korvalen-board: the handheld's SoC for the shipped korvalen.gpe under
// qemu-arm. It maps the file that stands for physical memory (the program's
// /dev/mem), powers the registers on, starts the command given (qemu-arm with
// the bus tap, running the program), and then plays the SoC: it clears the
// update bits, raises the frame flag, presents the buttons of a script in the
// simulator's script language, and saves every page the panel shows.
//
//   korvalen-board --mem FILE --script FILE --pages DIR [--timeout SECONDS] -- COMMAND...
//
// In DIR: NNNN.png for every flip (as korvalen-sim --shots numbers them; an
// 8-bit page keeps its indices in a palette PNG), frames.txt (one line per
// picture), power-on.txt and end.txt (the registers as powered on and as the
// program left them), syscalls.txt (every system call number the program
// made, as the tap saw it). Exit status: the command's, 3 when the script ran
// out while the program still runs (after a last picture), 124 when it took
// longer than the timeout, 2 for a bad command line or script.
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
#include "simulator/script.h"
#include "tests/board/board_soc.h"
#include "tests/board/mailbox.h"

namespace fs = std::filesystem;

namespace board {
namespace {

const uint64_t memory_bytes = 1ull << 32;   // the ARM's physical address space
const int status_script_ran_out = 3;
const int status_usage = 2;
const int status_timeout = 124;
const int spins_before_sleep = 4000;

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
    std::string mem, script, pages;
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

// Every register the board powers on, as it stands now.
void save_registers(const Soc &soc, const std::string &path)
{
    struct Register {
        uint32_t offset;
        int width;
    };
    static const Register registers[] = {
        {MLC_TOP_CONTROL, 32}, {MLC_SCREEN_SIZE, 32}, {MLC_SCREEN_SETTING, 32}, {MLC_L0_HEXTENT, 32},
        {MLC_L0_VEXTENT, 32},  {MLC_L0_CONTROL, 32},  {MLC_L0_HSTRIDE, 32},     {MLC_L0_VSTRIDE, 32},
        {MLC_L0_ADDRESS, 32},  {MLC_L1_HEXTENT, 32},  {MLC_L1_VEXTENT, 32},     {MLC_L1_CONTROL, 32},
        {MLC_L1_HSTRIDE, 32},  {MLC_L1_VSTRIDE, 32},  {MLC_L1_ADDRESS, 32},     {DPC_HTOTAL, 16},
        {DPC_HSWIDTH, 16},     {DPC_HASTART, 16},     {DPC_HAEND, 16},          {DPC_VTOTAL, 16},
        {DPC_VSWIDTH, 16},     {DPC_VASTART, 16},     {DPC_VAEND, 16},          {DPC_CONTROL, 16},
        {DPC_CLKDIV0, 16},     {CLK_CPU_PLL, 32},     {MEMC_TIMING0, 16},       {MEMC_TIMING1, 16},
    };
    std::ofstream out(path);
    for (const Register &r : registers)
        out << std::hex << "0x" << r.offset << " " << std::dec << r.width << " " << std::hex << "0x"
            << (r.width == 16 ? soc.read16(r.offset) : soc.read32(r.offset)) << "\n";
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
          std::vector<ksim::Step> steps)
        : options_(options), soc_(window, region), mailbox_(mailbox),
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
        soc_.power_on(player_.next_word(script_clock_).value_or(0));
        save_registers(soc_, options_.pages + "/power-on.txt");
        memset(mailbox_, 0, sizeof *mailbox_);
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
        return status;
    }

private:
    int serve()
    {
        uint64_t deadline = now_ns() + (uint64_t)options_.timeout * 1000000000ull;
        uint32_t handled = 0;
        int spins = 0;
        for (;;) {
            uint32_t posted = __atomic_load_n(&mailbox_->posted, __ATOMIC_ACQUIRE);
            if (posted != handled) {
                handle();
                handled = posted;
                __atomic_store_n(&mailbox_->handled, handled, __ATOMIC_RELEASE);
                futex(&mailbox_->handled, FUTEX_WAKE, 1, nullptr);
                spins = 0;
                continue;
            }
            uint64_t now = now_ns();
            soc_.poll(now);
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
                kill(child_, SIGKILL);
                waitpid(child_, &status, 0);
                return status_timeout;
            }
        }
    }

    void handle()
    {
        mailbox_->reply = BOARD_REPLY_GO_ON;
        uint32_t offset = mailbox_->offset;
        if (mailbox_->kind == BOARD_EVENT_STORE) {
            if (soc_.on_store(offset)) {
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
        fputs("usage: korvalen-board --mem FILE --script FILE --pages DIR [--timeout SECONDS] -- COMMAND...\n",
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
    auto *mailbox = (board_mailbox *)map_physical(fd, BOARD_MAILBOX_PHYS, 4096);
    close(fd);

    Board board(options, window, region, mailbox, std::move(steps));
    int status = board.run();
    fflush(nullptr);
    return status;
}
