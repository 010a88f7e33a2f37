// The simulator's front end: a program's entry on the simulated handheld,
// in a window or headless, with buttons from the keyboard or a script, PNG
// shots and an animated GIF of what the panel shows, and real execs (the
// launcher's of the emulator and the system menu).
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "simulator/run.h"

#include "device/wiz.h"
#include "platform/simulated/display.h"
#include "platform/simulated/sim.h"
#include "platform/simulated/sound.h"
#include "simulator/card.h"
#include "simulator/frontend.h"
#include "simulator/gif_file.h"
#include "simulator/options.h"
#include "simulator/output_check.h"
#include "simulator/png_file.h"
#include "simulator/program.h"
#include "simulator/say.h"
#include "simulator/script.h"
#include "simulator/version.h"
#include "simulator/volume_watch.h"

namespace fs = std::filesystem;

namespace ksim {
namespace {

// With --fast every clock reading moves the virtual clock this far: the
// two-second splash waits take 2,000 readings, a repeat wait 100, and the
// 60 Hz frame flag still rises every 17 readings.
const uint32_t fast_ticks_per_reading = 1000;

const int status_usage = 2;
const int status_script_ran_out = 3;
const int status_no_window = 4;
const int status_misuse = 7;

Options options;
std::string program_name;
ProgramEntry program_entry;
std::vector<char *> program_argv;  // the program's name, its arguments, a null
const Frontend *frontend;
std::unique_ptr<ScriptPlayer> player;
bool script_handed_over;
int shots_taken;
VolumeWatch volume_watch;

// The recording is written on the system's thread at every flip and
// finished on whichever thread ends the run. Never destroyed: the launcher
// may end the process while the main thread still runs.
std::mutex &record_lock = *new std::mutex;
GifRecorder &recorder = *new GifRecorder;
bool record_finished;

// Everything the simulator writes goes out before the process ends or is replaced.
[[noreturn]] void end(int status)
{
    fflush(nullptr);
    _exit(status);
}

// Called on the system's thread, which alone changes the volume.
void report_volume()
{
    if (std::optional<int> percent = volume_watch.changed(wiz_volume, sim::requests()))
        frontend->volume(*percent);
}

// False, after saying so, when the sound could not be saved in full.
bool save_wav()
{
    if (options.wav.empty())
        return true;
    std::string error;
    if (sim::write_wav(options.wav, error)) {
        say("sound saved: %s", options.wav.c_str());
        return true;
    }
    say("cannot save the sound to %s: %s", options.wav.c_str(), error.c_str());
    return false;
}

// False, after saying so, when the recording could not be finished.
bool finish_record()
{
    std::lock_guard<std::mutex> guard(record_lock);
    // A frame the launcher's thread still shows after this is not recorded.
    bool was_finished = record_finished;
    record_finished = true;
    if (was_finished || !recorder.is_open())
        return true;
    std::string error;
    if (recorder.finish(error)) {
        say("recording saved: %s (%d frames)", options.record.c_str(), recorder.frames_written());
        return true;
    }
    say("cannot save the recording %s: %s", options.record.c_str(), error.c_str());
    return false;
}

// False, after saying so, when the bus log holds less than the run logged.
bool finish_bus_log()
{
    sim::finish_bus_log();
    std::string why;
    if (options.bus_log.empty() || sim::bus_log_complete(why))
        return true;
    say("cannot write the bus log %s in full: %s", options.bus_log.c_str(), why.c_str());
    return false;
}

// Whichever thread ends the run first saves; another waits for it.
std::mutex &wrap_up_lock = *new std::mutex;
bool wrapped_up;
bool outputs_written = true;

// What has to happen however the run ends: exec, exit, a closed window, a
// signal, a display gone. Once; false when an output could not be written
// in full (each said), which makes the run's status 1.
bool wrap_up()
{
    std::lock_guard<std::mutex> guard(wrap_up_lock);
    if (!wrapped_up) {
        wrapped_up = true;
        bool ok = finish_bus_log();
        ok = save_wav() && ok;
        ok = finish_record() && ok;
        outputs_written = ok;
        // Under --strict the run ends at the first report, which says it all.
        if (!options.strict)
            sim::print_misuse_summary();
        // As the board says it: a program that checks its allocations may
        // go on quietly after one fails.
        if (uint64_t refused = sim::heap_refusals())
            say("%llu of the program's allocations failed at its heap's limit, %llu MiB (--memory)",
                (unsigned long long)refused, (unsigned long long)(sim::heap_limit() >> 20));
        fflush(nullptr);
    }
    return outputs_written;
}

// Ends the run with status, or 1 if an output could not be written.
[[noreturn]] void wrap_up_and_end(int status)
{
    bool ok = wrap_up();
    end(ok ? status : 1);
}

void save_frame(const std::string &path, const sim::Frame &frame)
{
    std::string error;
    if (!save_png(path, frame, error)) {
        say("cannot save %s: %s", path.c_str(), error.c_str());
        end(1);
    }
}

void save_numbered_shot(const sim::Frame &frame)
{
    char name[32];
    snprintf(name, sizeof name, "/%04d.png", ++shots_taken);
    save_frame(options.shots + name, frame);
}

// A frame the panel shows from now on. The file is made at the first
// frame, so a run that never showed one leaves none behind.
void record_frame(const sim::Frame &frame)
{
    std::lock_guard<std::mutex> guard(record_lock);
    if (record_finished)
        return;
    std::string error;
    if (!recorder.is_open() && !recorder.open(options.record, error)) {
        say("cannot record to %s: %s", options.record.c_str(), error.c_str());
        end(1);
    }
    if (!recorder.add(frame, sim::clock_now(), error)) {
        say("cannot record to %s: %s", options.record.c_str(), error.c_str());
        end(1);
    }
}

[[noreturn]] void script_ran_out()
{
    report_volume();
    say("the script ran out while the program still runs");
    if (!options.shots.empty())
        save_numbered_shot(sim::compose());
    wrap_up_and_end(status_script_ran_out);
}

// A script's wait: the user looks at the screen for a while. A virtual
// clock moves only when told to; with the real one, the read pauses a
// little instead of spinning.
void let_time_pass(uint32_t remaining)
{
    if (sim::clock_is_virtual())
        sim::step_clock(remaining);
    else
        usleep(std::min<uint32_t>(remaining, 1000));
}

uint32_t read_buttons()
{
    report_volume();
    if (player && !script_handed_over) {
        std::optional<uint32_t> word = player->on_button_read(sim::clock_now());
        if (word)
            return *word;
        if (options.headless)
            script_ran_out();
        script_handed_over = true;
        say("the script ran out; the keyboard takes over");
    }
    return frontend->buttons();
}

void on_frame(bool flip)
{
    report_volume();
    // What the panel shows is composed once, and only when someone looks.
    bool kept = flip && (!options.shots.empty() || !options.record.empty());
    if (!options.headless || kept) {
        sim::Frame frame = sim::compose();
        if (!options.headless)
            frontend->show(frame);
        if (kept && !options.shots.empty())
            save_numbered_shot(frame);
        if (kept && !options.record.empty())
            record_frame(frame);
    }
    if (flip && player && !script_handed_over)
        player->on_flip();
}

// An output that could not be written in full ends the run with status 1
// instead of the exec: the status then says that the run lost something.
void before_exec()
{
    report_volume();
    bool ok = wrap_up();
    frontend->close_at_exit();
    if (!ok)
        end(1);
}

// The program's exit, on its own thread: what it returned from its entry,
// or its call of exit. Its status stands unless an output was lost.
void at_exit()
{
    sim::OwnAllocations own;  // saving is the simulator's work, whatever the program holds
    report_volume();
    bool ok = wrap_up();
    frontend->close_at_exit();
    if (!ok)
        end(1);
}

// --strict: the first misuse of the device layer ends the run as the end of
// the program would, what it records saved, with status 7 (the report itself
// is on standard error already). On the program's thread, before the call
// that broke the rule.
void on_misuse(const sim::MisuseReport &)
{
    report_volume();
    say("--strict: the run ends at the first misuse of the device layer");
    bool ok = wrap_up();
    frontend->close_at_exit();
    end(ok ? status_misuse : 1);
}

// ---- Ending on a signal or when the display goes ----------------------------

// SIGINT and SIGTERM end the run at any moment as the end of the program
// would: what it records is saved, and the status is 128 + the signal. The
// handler only hands the signal to a thread of the simulator's own through a
// pipe (with the raw system call: the C library's write is the model's
// wrapper, which takes locks); that thread does the rest.
int signal_pipe[2] = {-1, -1};

void on_stop_signal(int number)
{
    int saved = errno;
    unsigned char byte = (unsigned char)number;
    syscall(SYS_write, signal_pipe[1], &byte, 1);
    errno = saved;
}

const char *signal_name(int number) { return number == SIGINT ? "SIGINT" : number == SIGTERM ? "SIGTERM" : "a signal"; }

// Set once the command line is read and the front end chosen: before, the
// run has nothing to save and the main thread may still be filling options.
std::atomic<bool> run_started{false};

[[noreturn]] void stop_on_signals()
{
    unsigned char number = 0;
    while (read(signal_pipe[0], &number, 1) != 1) {
    }
    say("stopped by %s; the run ends", signal_name(number));
    if (run_started) {
        wrap_up();
        frontend->close_at_exit();
    }
    end(128 + number);
}

bool catch_stop_signals()
{
    if (pipe2(signal_pipe, O_CLOEXEC) != 0)
        return false;
    std::thread(stop_on_signals).detach();
    struct sigaction action = {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

// The window's display went away (the window has said so): save, then end.
void on_display_lost()
{
    wrap_up();
    end(status_display_gone);
}

std::string absolute(const std::string &path) { return fs::absolute(path).lexically_normal().string(); }

std::vector<sim::RegisterValue> power_on_values;

bool load_power_on()
{
    std::string error;
    if (sim::read_register_file(options.power_on, power_on_values, error))
        return true;
    say("cannot use the power-on values %s: %s", shown(options.power_on).c_str(), error.c_str());
    return false;
}

// The script read and its shot files checked; the status to end with when
// that fails, or 0.
int load_script(std::vector<Step> &steps)
{
    std::string text, why;
    if (!sim::read_input_file(options.script, text, why)) {
        say("cannot read the script %s: %s", shown(options.script).c_str(), why.c_str());
        return status_usage;
    }
    std::istringstream in(text);
    std::string error;
    if (!parse_script(in, steps, error)) {
        say("%s:%s", shown(options.script).c_str(), error.c_str());
        return status_usage;
    }
    // Shot files are named from where the simulator was started, not from
    // the card, and checked as every output is before the run: a shot that
    // cannot be written fails now, not once the program has run up to it.
    for (Step &step : steps) {
        if (step.kind != Step::shot)
            continue;
        step.file = absolute(step.file);
        if (!check_output_file(step.file, why)) {
            say("%s:%d: cannot write the shot %s: %s", shown(options.script).c_str(), step.line,
                shown(step.file).c_str(), why.c_str());
            return 1;
        }
    }
    return 0;
}

bool is_directory(const std::string &path, const char *what)
{
    std::error_code code;
    if (fs::is_directory(path, code))
        return true;
    say("%s %s is not a folder", what, path.c_str());
    return false;
}

// Turns the command line into absolute paths and ready folders; the status
// to end with when that fails, or 0.
int prepare(std::vector<Step> &steps)
{
    if (!options.script.empty())
        if (int status = load_script(steps))
            return status;
    if (!options.power_on.empty() && !load_power_on())
        return status_usage;
    if (!options.card.empty()) {
        options.card = absolute(options.card);
        if (!is_directory(options.card, "the card"))
            return status_usage;
    }
    if (options.system.empty())
        options.system = program_defaults().system;
    if (!options.system.empty()) {
        options.system = absolute(options.system);
        if (!is_directory(options.system, "the system"))
            return status_usage;
    }
    std::string why;
    if (!options.shots.empty()) {
        options.shots = absolute(options.shots);
        if (!prepare_output_folder(options.shots, why)) {
            say("cannot use the shots folder %s: %s", shown(options.shots).c_str(), why.c_str());
            return 1;
        }
    }
    // Each output file is named absolutely (the program may change folder)
    // and checked before the run, so a bad name fails at once, not at the end.
    const auto check_output = [&why](std::string &path, const char *what) {
        if (path.empty())
            return true;
        path = absolute(path);
        if (check_output_file(path, why))
            return true;
        say("cannot write %s %s: %s", what, shown(path).c_str(), why.c_str());
        return false;
    };
    if (!check_output(options.wav, "the sound file") || !check_output(options.bus_log, "the bus log") ||
        !check_output(options.record, "the recording"))
        return 1;
    return 0;
}

bool copy_demo_card()
{
    std::string folder = card_cache_folder();
    if (folder.empty()) {
        say("no folder for the demo card's copy: $HOME is not set (give a card with --card DIR)");
        return false;
    }
    CardCopy copy;
    std::string error;
    if (!take_card_copy(program_defaults().demo_card, folder, copy, error)) {
        say("%s", error.c_str());
        return false;
    }
    options.card = copy.path;
    std::string busy;
    for (const std::string &card : copy.busy)
        busy += (busy.empty() ? "" : ", ") + card;
    if (busy.empty())
        say("card: %s (the demo card, afresh)", options.card.c_str());
    else
        say("card: %s (the demo card, afresh; %s %s in use by another run)", options.card.c_str(), busy.c_str(),
            copy.busy.size() == 1 ? "is" : "are");
    return true;
}

void set_up_handheld()
{
    sim::reset();
    if (!power_on_values.empty())
        sim::power_on(power_on_values);
    sim::set_access_logging(false);
    sim::set_heap_limit((uint64_t)options.memory << 20);
    sim::use_virtual_clock(options.fast);
    if (options.fast)
        sim::set_clock_auto_step(fast_ticks_per_reading);
    sim::set_system_root(options.system);
    sim::set_button_source(read_buttons);
    sim::set_frame_observer(on_frame);
    sim::set_before_exec(before_exec);
    if (options.strict)
        sim::set_misuse_observer(on_misuse);
}

// Ends the process as a return from main would. The thread is the
// program's: what it allocates from here on is held to the heap limit.
void run_program()
{
    sim::set_program_thread(true);
    exit(program_entry((int)program_argv.size() - 1, program_argv.data()));
}

std::string name_of(const char *argv0)
{
    if (!program_defaults().name.empty())
        return program_defaults().name;
    std::string name = argv0 != nullptr ? fs::path(argv0).filename().string() : "";
    return name.empty() ? "program" : name;
}

}  // namespace

int run_simulator(int argc, char **argv, ProgramEntry entry)
{
    program_name = name_of(argc > 0 ? argv[0] : nullptr);
    program_entry = entry;
    // The program's messages, and the model's about it, carry its own name.
    set_message_name(program_name.c_str());
    sim::set_message_name(program_name);
    if (!catch_stop_signals())
        say("cannot catch SIGINT and SIGTERM: %s", strerror(errno));
    set_display_lost_handler(on_display_lost);
    std::string error;
    if (!parse_options(argc, argv, options, error)) {
        say("%s (see --help)", error.c_str());
        return status_usage;
    }
    if (options.help) {
        print_usage(stdout, program_name, program_defaults(),
                    program_defaults().demo_card.empty() ? "" : card_cache_folder());
        return 0;
    }
    if (options.version) {
        if (program_name == "korvalen-sim")
            printf("korvalen-sim %s\n", version());
        else
            printf("%s, on the korvalen-sim front end %s\n", program_name.c_str(), version());
        return 0;
    }
    std::vector<Step> steps;
    if (int status = prepare(steps))
        return status;
    if (!options.script.empty())
        player = std::make_unique<ScriptPlayer>(
            std::move(steps), [](const Step &step) { save_frame(step.file, sim::compose()); }, let_time_pass);

    frontend = options.headless ? &headless_frontend : &window_frontend;
    run_started = true;
    if (!frontend->open(options, program_name))
        return status_no_window;
    if (options.card.empty() && !program_defaults().demo_card.empty() && !copy_demo_card())
        return 1;
    program_argv.push_back(argc > 0 ? argv[0] : const_cast<char *>(program_name.c_str()));
    for (std::string &argument : options.arguments)
        program_argv.push_back(argument.data());
    program_argv.push_back(nullptr);
    set_up_handheld();
    if (!options.bus_log.empty() && !sim::start_bus_log(options.bus_log, error)) {
        say("cannot write the bus log %s: %s", options.bus_log.c_str(), error.c_str());
        return 1;
    }
    atexit(at_exit);
    if (!options.card.empty() && chdir(options.card.c_str()) != 0) {
        say("cannot enter the card %s: %s", options.card.c_str(), strerror(errno));
        return 1;
    }
    int status = frontend->run(run_program);
    wrap_up_and_end(status);
}

}  // namespace ksim
