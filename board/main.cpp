// korvalen-board: a program built for the handheld, its real ARM bytes under
// qemu-arm, on a board that plays the handheld's SoC. The board makes the
// program's sandbox (board/sandbox.h), maps the file that stands for its
// physical memory (the sandbox's /dev/mem), powers the registers on, leaves
// the register map for the bus tap (a qemu plugin, board/tap/), starts the
// program and then plays the SoC: it clears the update bits, raises the
// frame flag, presents the buttons of a script or the keyboard on the GPIO
// inputs, and shows every page the panel shows, in a window or as shots.
// It stops the program at an access that the register map refuses, and when
// the program stops making progress, saying where it was.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/futex.h>
#include <signal.h>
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
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/gdb_relay.h"
#include "board/blocks.h"
#include "board/mailbox.h"
#include "board/options.h"
#include "board/profile.h"
#include "board/program_file.h"
#include "board/sandbox.h"
#include "board/soc.h"
#include "board/sound.h"
#include "board/symbols.h"
#include "platform/regs.h"
#include "platform/simulated/bus_record.h"
#include "platform/simulated/sim.h"
#include "simulator/frontend.h"
#include "simulator/gif_file.h"
#include "simulator/output_check.h"
#include "simulator/png_file.h"
#include "simulator/say.h"
#include "simulator/script.h"
#include "simulator/version.h"

namespace fs = std::filesystem;
using ksim::say;

namespace board {
namespace {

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

// A signal that ends the board (SIGINT, SIGTERM, SIGHUP): the loop stops the
// program and saves what it records before it goes.
volatile sig_atomic_t ending_signal;

void on_ending_signal(int number) { ending_signal = number; }

void catch_ending_signals()
{
    struct sigaction action = {};
    action.sa_handler = on_ending_signal;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGINT, SIGTERM, SIGHUP})
        sigaction(number, &action, nullptr);
}

// The program's functions and lines, for every message that gives a pc.
Symbols program_symbols;

// Where the tap leaves its counts for the profile FILE: beside it.
std::string profile_counts(const std::string &profile) { return profile + ".counts"; }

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

// The register map for the tap: every register the model knows.
bool leave_register_map(board_mailbox &mailbox)
{
    std::vector<sim::RegisterValue> all = sim::registers();
    if (all.size() > BOARD_REGISTER_SLOTS)
        return false;
    mailbox.register_count = (uint32_t)all.size();
    for (size_t i = 0; i < all.size(); i++)
        mailbox.registers[i] = board_register{all[i].offset, (uint32_t)all[i].width};
    return true;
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

sim::Frame frame_of(const Picture &picture)
{
    sim::Frame frame;
    frame.width = Picture::width;
    frame.height = Picture::height;
    if (!picture.indexed) {
        frame.rgb = picture.rgb;
        return frame;
    }
    frame.rgb.resize(picture.indices.size());
    for (size_t i = 0; i < picture.indices.size(); i++)
        frame.rgb[i] = picture.palette[picture.indices[i]];
    return frame;
}

// What the board needs from the command line, checked and made absolute.
struct Run {
    Options options;
    std::string program;          // absolute
    std::string qemu, tap;        // absolute
    std::vector<ksim::Step> steps;
    std::vector<sim::RegisterValue> power_on;
    std::vector<std::string> gdb_stub;  // qemu's -g with the relay's socket
};

class Board {
public:
    Board(Run &run, Sandbox &sandbox, uint8_t *window, const uint8_t *region, board_mailbox *mailbox,
          const board_block *blocks, const ksim::Frontend &frontend)
        : run_(run), options_(run.options), sandbox_(sandbox), soc_(window, region), mailbox_(mailbox),
          blocks_(blocks), frontend_(frontend), start_ns_(now_ns())
    {
        if (!options_.script.empty())
            player_ = std::make_unique<ksim::ScriptPlayer>(
                run.steps, [this](const ksim::Step &step) { save(step.file); },
                // Headless, a wait only holds the buttons released: pages do not
                // depend on how long, so the script's clock jumps to its end (as
                // the simulator's fast clock does). In a window it is real time.
                [this](uint32_t remaining) {
                    if (options_.headless)
                        script_clock_ += remaining;
                });
    }

    // Powers the registers on and leaves the register map; false after saying why.
    bool power_on()
    {
        soc_.power_on(run_.power_on, player_ ? player_->next_word(clock()).value_or(0) : 0);
        memset(mailbox_, 0, sizeof *mailbox_);
        if (!leave_register_map(*mailbox_)) {
            say("the register map does not fit the mailbox");
            return false;
        }
        mailbox_->heap_limit = (uint64_t)options_.memory << 20;
        __atomic_store_n(&mailbox_->magic, BOARD_MAILBOX_MAGIC, __ATOMIC_RELEASE);
        return true;
    }

    // Starts the program and plays the SoC until it ends; the status to end with.
    int run()
    {
        start_sandbox(sandbox_);
        int status = serve();
        wrap_up();
        return status;
    }

    // The window went while the program ran (closed by the user, or its
    // display gone): the loop stops the program, saves what the run
    // records and ends with this status.
    void close(int status)
    {
        close_status_ = status;
        __atomic_store_n(&window_closed_, true, __ATOMIC_RELEASE);
    }
    bool window_closed() const { return __atomic_load_n(&window_closed_, __ATOMIC_ACQUIRE); }

private:
    uint32_t clock() const
    {
        return options_.headless ? script_clock_ : (uint32_t)((now_ns() - start_ns_) / 1000);
    }

    bool keyboard() const { return !player_ || handed_over_; }

    int serve()
    {
        bool watchdog = options_.gdb_port == 0;
        uint64_t deadline = options_.timeout > 0 ? now_ns() + (uint64_t)options_.timeout * 1000000000ull : 0;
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
                if (exit_status_ >= 0)
                    return finish_exit();
                // A program can stop making progress between posts too (a
                // button read that goes on waiting for a flip).
                if (watchdog && stalled(now_ns()))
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
            if (waitpid(sandbox_.pid, &status, WNOHANG) == sandbox_.pid) {
                sandbox_.pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (window_closed())
                return stop(close_status_);
            if (ending_signal != 0) {
                say("stopped by signal %d", (int)ending_signal);
                return stop(128 + ending_signal);
            }
            if (deadline != 0 && now > deadline) {
                say("the program still runs after %d s; stopping it", options_.timeout);
                return stop(status_timeout);
            }
            if (watchdog && stalled(now))
                return stop(status_stalled);
        }
    }

    // The board told the program to end (the tap exits with the status):
    // wait for it to go.
    int finish_exit()
    {
        int status;
        if (sandbox_.pid > 0 && waitpid(sandbox_.pid, &status, 0) == sandbox_.pid)
            sandbox_.pid = -1;
        return exit_status_;
    }

    int stop(int status)
    {
        int ignored;
        if (sandbox_.pid > 0) {
            killed_ = true;
            kill(sandbox_.pid, SIGKILL);
            waitpid(sandbox_.pid, &ignored, 0);
            sandbox_.pid = -1;
        }
        return status;
    }

    // What has to happen however the run ends.
    void wrap_up()
    {
        if (wrapped_up_)
            return;
        wrapped_up_ = true;
        report_heap();
        if (!options_.bus_log.empty())
            log_final_registers();
        finish_record();
        save_sound();
        write_the_profile();
        fflush(nullptr);
    }

    // Allocations that failed at the heap's limit are the program's to
    // handle, and the limit is the user's to change: both are said once.
    void report_heap()
    {
        uint32_t state = __atomic_load_n(&mailbox_->heap_state, __ATOMIC_ACQUIRE);
        uint32_t refused = __atomic_load_n(&mailbox_->heap_refused, __ATOMIC_RELAXED);
        if (state == BOARD_HEAP_CANNOT)
            say("the program's heap was not held to %d MiB (the tap said why)", options_.memory);
        else if (refused != 0)
            say("%u of the program's memory calls failed at its heap's limit, %d MiB (--memory)", refused,
                options_.memory);
    }

    // The bus log's end: every register's final value, as the model writes it.
    // A log that lost lines (a full disk, /dev/full) fails the run, with the
    // reason of the first write that failed, whether the tap's or this one.
    void log_final_registers()
    {
        int tap_error = __atomic_load_n(&mailbox_->log_error, __ATOMIC_ACQUIRE);
        if (tap_error != 0) {
            say("cannot write the bus log %s in full: %s", options_.bus_log.c_str(), strerror(tap_error));
            output_failed_ = true;
            return;
        }
        FILE *out = fopen(options_.bus_log.c_str(), "ae");
        int error = out == nullptr ? errno : 0;
        for (const sim::RegisterValue &r : held_registers()) {
            if (out == nullptr)
                break;
            std::string line = sim::bus::final_line(r.offset, r.width, value_of(soc_, r)) + "\n";
            if (fputs(line.c_str(), out) < 0 && error == 0)
                error = errno;
        }
        if (out != nullptr && fclose(out) != 0 && error == 0)
            error = errno;
        if (error != 0) {
            say("cannot add the final registers to the bus log %s: %s", options_.bus_log.c_str(), strerror(error));
            output_failed_ = true;
        }
    }

    // What the program wrote to /dev/dsp, at the settings the tap answered.
    void save_sound()
    {
        if (options_.wav.empty())
            return;
        std::string error;
        if (save_wav(sandbox_.dsp_fd, *mailbox_, options_.wav, error)) {
            say("sound saved: %s", options_.wav.c_str());
            return;
        }
        say("cannot save the sound to %s: %s", options_.wav.c_str(), error.c_str());
        output_failed_ = true;
    }

    // The tap's counts, with the program's functions and lines; the counts
    // stay beside the profile, every frame's. The tap writes them as the
    // program ends (or is replaced, or told to end by the board); a program
    // the board had to kill left none.
    void write_the_profile()
    {
        if (options_.profile.empty())
            return;
        std::string raw = profile_counts(options_.profile), error;
        if (killed_)
            say("no profile: the program was stopped before it could end");
        else if (write_profile(raw, run_.program, [](uint32_t pc) { return program_symbols.at(pc); },
                               options_.profile, error))
            say("profile saved: %s (summary: %s.txt)", options_.profile.c_str(), options_.profile.c_str());
        else {
            say("cannot write the profile %s: %s", options_.profile.c_str(), error.c_str());
            output_failed_ = true;
        }
    }

    void finish_record()
    {
        if (!recorder_.is_open())
            return;
        std::string error;
        if (recorder_.finish(error))
            say("recording saved: %s (%d frames)", options_.record.c_str(), recorder_.frames_written());
        else
            say("cannot save the recording %s: %s", options_.record.c_str(), error.c_str());
    }

    // The watchdog: what the program had done when it last made progress.
    void progressed(uint64_t now)
    {
        progress_ = __atomic_load_n(&mailbox_->progress, __ATOMIC_RELAXED);
        progress_ns_ = now;
        progress_cpu_ = cpu_seconds(sandbox_.pid);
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
        if (cpu_seconds(sandbox_.pid) - progress_cpu_ <= stall_cpu_seconds &&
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
                     sim::register_block(m.access_offset) + ") at " + where(m.access_pc);
        say("the program has made no progress (no register store, no system call but a clock reading) for %.1f s, "
            "%.1f s of processor time; stopping it. It runs at %s; since its last progress it made %u register "
            "accesses and %u system calls; its last register access: %s; its last system call: number %u "
            "(ARM EABI)",
            (double)(now - progress_ns_) / 1e9, cpu_seconds(sandbox_.pid) - progress_cpu_,
            where(running_pc(m, blocks_)).c_str(), accesses, calls, access.c_str(), m.last_call);
    }

    // A guest address for a message: "pc 0x0001443c", with the function and
    // line where the program tells them (" in show (hello.c:42)").
    std::string where(uint32_t pc) const
    {
        std::string known = program_symbols.describe(pc);
        return "pc " + sim::bus::hex(pc, 8) + (known.empty() ? "" : " in " + known);
    }

    void handle()
    {
        mailbox_->reply = BOARD_REPLY_GO_ON;
        soc_.poll(now_ns());
        uint32_t offset = mailbox_->offset;
        if (mailbox_->kind == BOARD_EVENT_REFUSED) {
            // The model's own reason, as a guest error would give it.
            std::string why = sim::register_refusal(offset, (int)mailbox_->bytes * 8);
            say("refused register access: %s%s, at %s; stopping the program",
                access_text(mailbox_->store != 0, mailbox_->bytes, offset).c_str(), why.c_str(),
                where(mailbox_->pc).c_str());
            end_program(status_refused);
            return;
        }
        if (mailbox_->kind == BOARD_EVENT_STORE) {
            if (soc_.on_store(offset))
                on_flip();
            return;
        }
        if (mailbox_->kind == BOARD_EVENT_LOAD && offset == GPIO_INPUT_LOW)
            on_button_read();
    }

    void end_program(int status)
    {
        mailbox_->status = (uint32_t)status;
        mailbox_->reply = BOARD_REPLY_EXIT;
        exit_status_ = status;
    }

    void on_flip()
    {
        // A flip ends a frame of the profile; the program waits meanwhile.
        __atomic_store_n(&mailbox_->frame, mailbox_->frame + 1, __ATOMIC_RELEASE);
        sim::Frame frame = frame_of(soc_.picture());
        if (!options_.headless)
            frontend_.show(frame);
        if (!options_.shots.empty())
            save_numbered(frame);
        if (!options_.record.empty())
            record(frame);
        if (player_ && !handed_over_) {
            player_->on_flip();
            soc_.set_buttons(player_->next_word(clock()).value_or(0));
        }
    }

    void on_button_read()
    {
        if (!keyboard()) {
            std::optional<uint32_t> word = player_->on_button_read(clock());
            if (word) {
                soc_.set_buttons(player_->next_word(clock()).value_or(0));
                return;
            }
            if (options_.headless) {
                say("the script ran out while the program still runs");
                if (!options_.shots.empty())
                    save_numbered(frame_of(soc_.picture()));
                end_program(status_script_ran_out);
                return;
            }
            handed_over_ = true;
            say("the script ran out; the keyboard takes over");
        }
        // The program waits for the user: that is progress enough.
        progressed(now_ns());
        soc_.set_buttons(frontend_.buttons());
    }

    void save_numbered(const sim::Frame &frame)
    {
        char name[32];
        snprintf(name, sizeof name, "/%04d.png", ++pictures_);
        save_frame(options_.shots + name, frame);
    }

    void save(const std::string &path) { save_frame(path, frame_of(soc_.picture())); }

    void save_frame(const std::string &path, const sim::Frame &frame)
    {
        std::string error;
        if (ksim::save_png(path, frame, error))
            return;
        say("cannot save %s: %s; stopping the program", path.c_str(), error.c_str());
        end_program(status_output);
    }

    void record(const sim::Frame &frame)
    {
        std::string error;
        uint32_t ticks = (uint32_t)((now_ns() - start_ns_) / 1000);
        if ((recorder_.is_open() || recorder_.open(options_.record, error)) && recorder_.add(frame, ticks, error))
            return;
        say("cannot record to %s: %s; stopping the program", options_.record.c_str(), error.c_str());
        end_program(status_output);
    }

    Run &run_;
    const Options &options_;
    Sandbox &sandbox_;
    Soc soc_;
    board_mailbox *mailbox_;
    const board_block *blocks_;              // the tap's block table: where the program runs
    const ksim::Frontend &frontend_;
    uint64_t start_ns_;
    std::unique_ptr<ksim::ScriptPlayer> player_;
    bool handed_over_ = false;
    uint32_t script_clock_ = 0;              // headless: ticks, moved only by the script's waits
    uint32_t progress_ = 0;                  // the watchdog's view at the last progress
    uint64_t progress_ns_ = 0;
    double progress_cpu_ = 0;
    uint32_t progress_accesses_ = 0;
    uint32_t progress_calls_ = 0;
    uint64_t next_look_ns_ = 0;
    int pictures_ = 0;
    int exit_status_ = -1;                   // set when the board ends the program
    bool output_failed_ = false;
    bool wrapped_up_ = false;
    bool window_closed_ = false;
    int close_status_ = 0;
    bool killed_ = false;                    // the board had to kill the program
    ksim::GifRecorder recorder_;

public:
    bool output_failed() const { return output_failed_; }
};

std::string absolute(const std::string &path) { return fs::absolute(path).lexically_normal().string(); }


// A program found on PATH, as a shell finds it; empty where there is none.
std::string on_path(const std::string &name)
{
    const char *path = getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t at = 0;
    while (at <= dirs.size()) {
        size_t end = std::min(dirs.find(':', at), dirs.size());
        std::string dir = dirs.substr(at, end - at);
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return absolute(candidate);
        at = end + 1;
    }
    return "";
}

// The tap beside the board: in the build, the same folder; installed,
// lib/korvalen/ of the prefix.
std::string find_tap()
{
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "";
    self[n] = '\0';
    fs::path bin = fs::path(self).parent_path();
    for (fs::path candidate : {bin / "libkorvalen-board-tap.so", bin.parent_path() / "lib" / "korvalen" / "libkorvalen-board-tap.so"})
        if (access(candidate.c_str(), R_OK) == 0)
            return candidate.string();
    return "";
}

bool is_directory(const std::string &path)
{
    std::error_code code;
    return fs::is_directory(path, code);
}

// Reads and checks everything the command line names before anything
// runs; the status to end with when something is wrong, or 0.
int prepare(Run &run)
{
    Options &o = run.options;
    std::string error;
    if (!check_program(o.program, error)) {
        say("cannot run %s: %s", o.program.c_str(), error.c_str());
        return status_usage;
    }
    run.program = absolute(o.program);
    // Read once, before the program starts: from the program, or from its
    // unstripped copy.
    const std::string &symbols = o.symbols.empty() ? run.program : o.symbols;
    if (!program_symbols.load(symbols, error)) {
        say("cannot read the program's symbols %s: %s", symbols.c_str(), error.c_str());
        return status_usage;
    }
    if (!o.script.empty()) {
        std::string why;
        std::ifstream in(o.script);
        if (!ksim::check_input_file(o.script, why) || !in) {
            say("cannot read the script %s: %s", o.script.c_str(), why.empty() ? strerror(errno) : why.c_str());
            return status_usage;
        }
        if (!ksim::parse_script(in, run.steps, error)) {
            say("%s:%s", o.script.c_str(), error.c_str());
            return status_usage;
        }
        for (ksim::Step &step : run.steps)
            if (step.kind == ksim::Step::shot)
                step.file = absolute(step.file);
    }
    if (!o.power_on.empty() &&
        (!sim::read_register_file(o.power_on, run.power_on, error) || !check_power_on(run.power_on, error))) {
        say("cannot use the power-on values %s: %s", o.power_on.c_str(), error.c_str());
        return status_usage;
    }
    o.card = absolute(o.card.empty() ? "." : o.card);
    if (!is_directory(o.card)) {
        say("the card %s is not a folder", o.card.c_str());
        return status_usage;
    }
    if (!o.system.empty()) {
        o.system = absolute(o.system);
        if (!is_directory(o.system)) {
            say("the system %s is not a folder", o.system.c_str());
            return status_usage;
        }
    }
    if (!o.shots.empty()) {
        o.shots = absolute(o.shots);
        if (!ksim::prepare_output_folder(o.shots, error)) {
            say("cannot use the shots folder %s: %s", o.shots.c_str(), error.c_str());
            return status_output;
        }
    }
    struct Output {
        std::string *path;
        const char *what;
    };
    for (Output output : {Output{&o.wav, "the sound file"}, Output{&o.record, "the recording"},
                          Output{&o.bus_log, "the bus log"}, Output{&o.profile, "the profile"},
                          Output{&o.strace, "the system-call log"}}) {
        if (output.path->empty())
            continue;
        *output.path = absolute(*output.path);
        if (!ksim::check_output_file(*output.path, error)) {
            say("cannot write %s %s: %s", output.what, output.path->c_str(), error.c_str());
            return status_output;
        }
    }
    // qemu-arm splits a plugin's arguments at commas.
    for (const std::string *path : {&o.bus_log, &o.profile})
        if (path->find(',') != std::string::npos) {
            say("the tap cannot take a file name with a comma: %s", path->c_str());
            return status_usage;
        }
    if (!o.profile.empty() && !ksim::check_output_file(profile_counts(o.profile), error)) {
        say("cannot write the profile's counts %s: %s", profile_counts(o.profile).c_str(), error.c_str());
        return status_output;
    }
    run.qemu = on_path("qemu-arm");
    if (run.qemu.empty()) {
        say("no qemu-arm on PATH: install Debian's qemu-user");
        return status_usage;
    }
    run.tap = find_tap();
    if (run.tap.empty()) {
        say("the bus tap libkorvalen-board-tap.so is not beside korvalen-board nor in ../lib/korvalen/");
        return status_usage;
    }
    return 0;
}

// qemu-arm as the handheld: its ARM926 and its kernel's release, with the tap.
std::vector<std::string> command(const Run &run)
{
    const Options &o = run.options;
    std::string plugin = run.tap + ",mem=/dev/mem";
    if (!o.bus_log.empty())
        plugin += ",log=" + o.bus_log;
    if (!o.profile.empty())
        plugin += ",profile=" + profile_counts(o.profile);
    // The guest's memory where the tap's listener knows it (board/mailbox.h).
    char base[32];
    snprintf(base, sizeof base, "%#llx", BOARD_GUEST_BASE);
    std::vector<std::string> words = {run.qemu, "-cpu", "arm926", "-r", "2.6.24", "-B", base, "-plugin", plugin};
    if (!o.strace.empty())
        words.insert(words.end(), {"-strace", "-D", o.strace});
    words.insert(words.end(), run.gdb_stub.begin(), run.gdb_stub.end());
    // The program's argv[0] as it was named.
    words.insert(words.end(), {"-0", o.program, run.program});
    words.insert(words.end(), o.arguments.begin(), o.arguments.end());
    return words;
}

uint8_t *map_physical(int fd, uint64_t address, size_t bytes)
{
    void *memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, (off_t)address);
    return memory == MAP_FAILED ? nullptr : (uint8_t *)memory;
}

Board *the_board;
const ksim::Frontend *the_frontend;
std::unique_ptr<GdbRelay> the_gdb;

// The board's loop on the front end's program thread; it ends the process.
void play()
{
    int status = the_board->run();
    if (the_board->output_failed() && status == 0)
        status = status_output;
    // A window closed by the user is gone already.
    if (!the_board->window_closed())
        the_frontend->close_at_exit();
    the_gdb.reset();
    fflush(nullptr);
    _exit(status);
}

}  // namespace
}  // namespace board

int main(int argc, char **argv)
{
    using namespace board;
    ksim::set_message_name("korvalen-board");
    Run run;
    std::string error;
    if (!parse_options(argc, argv, run.options, error)) {
        say("%s (see --help)", error.c_str());
        return status_usage;
    }
    if (run.options.help) {
        print_usage(stdout);
        return 0;
    }
    if (run.options.version) {
        printf("korvalen-board %s\n", ksim::version());
        return 0;
    }
    // qemu's gdb stub listens on a socket of the board's, which the relay
    // joins to localhost:PORT alone (board/gdb_relay.h). First, so that a
    // port in use leaves no output made.
    if (run.options.gdb_port != 0) {
        std::error_code code;
        std::string temporary = fs::temp_directory_path(code).string();
        if (code) {
            say("no folder for the gdb socket (TMPDIR): %s", code.message().c_str());
            return status_usage;
        }
        the_gdb = GdbRelay::open((uint16_t)run.options.gdb_port, temporary, error);
        if (!the_gdb) {
            say("%s", error.c_str());
            return status_usage;
        }
        run.gdb_stub = the_gdb->qemu_arguments();
    }
    if (int status = prepare(run))
        return status;

    catch_ending_signals();
    // The sandbox first, before the window: nothing of SDL's reaches it.
    SandboxPlan plan{run.options.card, run.options.system, command(run)};
    Sandbox sandbox;
    bool no_sandbox = false;
    if (!prepare_sandbox(plan, sandbox, error, no_sandbox)) {
        say("cannot make the program's sandbox: %s", error.c_str());
        return no_sandbox ? status_no_sandbox : status_usage;
    }
    uint8_t *window = map_physical(sandbox.mem_fd, PHYS_REGISTERS, REGISTER_WINDOW_SIZE);
    uint8_t *region = map_physical(sandbox.mem_fd, PHYS_REGION, REGION_SIZE);
    auto *mailbox = (board_mailbox *)map_physical(sandbox.mem_fd, BOARD_MAILBOX_PHYS, BOARD_MAILBOX_BYTES);
    auto *blocks = (const board_block *)map_physical(sandbox.mem_fd, BOARD_BLOCKS_PHYS, BOARD_BLOCKS_BYTES);
    if (window == nullptr || region == nullptr || mailbox == nullptr || blocks == nullptr) {
        say("cannot map the board's memory: %s", strerror(errno));
        kill(sandbox.pid, SIGKILL);
        return status_output;
    }

    const ksim::Frontend &frontend = run.options.headless ? ksim::headless_frontend : ksim::window_frontend;
    static Board board(run, sandbox, window, region, mailbox, blocks, frontend);
    if (!board.power_on()) {
        kill(sandbox.pid, SIGKILL);
        return status_usage;
    }
    ksim::Options shown;
    shown.headless = run.options.headless;
    shown.shots = run.options.shots;
    shown.scale = run.options.scale;
    if (!frontend.open(shown, fs::path(run.options.program).filename().string())) {
        kill(sandbox.pid, SIGKILL);
        return status_no_window;
    }
    the_board = &board;
    the_frontend = &frontend;
    if (the_gdb) {
        the_gdb->start();
        // gdb reads the symbols where the program has them.
        const std::string &symbols = run.options.symbols.empty() ? run.options.program : run.options.symbols;
        say("the program waits for gdb on localhost:%u (gdb-multiarch %s, then target remote :%u)",
            (unsigned)the_gdb->port(), symbols.c_str(), (unsigned)the_gdb->port());
    }
    // Should the window's display go away, the board's loop stops the
    // program and ends the process as when the window is closed.
    ksim::set_display_lost_handler([] {
        the_board->close(ksim::status_display_gone);
        for (;;)
            pause();
    });
    // Returns only when the window was closed while the program ran; the
    // board's loop then stops the program and ends the process.
    frontend.run(play);
    board.close(0);
    for (;;)
        pause();
}
