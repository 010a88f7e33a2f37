// korvalen-sim: the launcher on the simulated handheld, in a window or
// headless, with buttons from the keyboard or a script, PNG shots of what
// the panel shows, and real execs of the emulator and the system menu.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher.h"
#include "platform/simulated/display.h"
#include "platform/simulated/sim.h"
#include "platform/simulated/sound.h"
#include "simulator/card.h"
#include "simulator/frontend.h"
#include "simulator/options.h"
#include "simulator/png_file.h"
#include "simulator/say.h"
#include "simulator/script.h"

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

Options options;
const Frontend *frontend;
std::unique_ptr<ScriptPlayer> player;
bool script_handed_over;
int shots_taken;

// Everything the simulator writes goes out before the process ends or is replaced.
[[noreturn]] void end(int status)
{
    fflush(nullptr);
    _exit(status);
}

void save_wav()
{
    if (options.wav.empty())
        return;
    if (sim::write_wav(options.wav))
        say("sound saved: %s", options.wav.c_str());
    else
        say("cannot save the sound to %s", options.wav.c_str());
}

// What has to happen however the run ends: exec, exit, a closed window.
void wrap_up()
{
    save_wav();
    fflush(nullptr);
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

[[noreturn]] void script_ran_out()
{
    say("the script ran out while the launcher still runs");
    if (!options.shots.empty())
        save_numbered_shot(sim::compose());
    wrap_up();
    end(status_script_ran_out);
}

uint32_t read_buttons()
{
    if (player && !script_handed_over) {
        std::optional<uint32_t> word = player->on_button_read();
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
    bool shot = flip && !options.shots.empty();
    if (!options.headless || shot) {
        // One composition of the frame, for the window and the shot alike.
        sim::Frame frame = sim::compose();
        if (!options.headless)
            frontend->show(frame);
        if (shot)
            save_numbered_shot(frame);
    }
    if (flip && player && !script_handed_over)
        player->on_flip();
}

void before_exec()
{
    wrap_up();
    frontend->close();
}

void at_exit() { wrap_up(); }

std::string absolute(const std::string &path) { return fs::absolute(path).lexically_normal().string(); }

bool load_script(std::vector<Step> &steps)
{
    std::ifstream in(options.script);
    if (!in) {
        say("cannot read the script %s: %s", options.script.c_str(), strerror(errno));
        return false;
    }
    std::string error;
    if (!parse_script(in, steps, error)) {
        say("%s:%s", options.script.c_str(), error.c_str());
        return false;
    }
    // Shot files are named from where the simulator was started, not from the card.
    for (Step &step : steps)
        if (step.kind == Step::shot)
            step.file = absolute(step.file);
    return true;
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
    if (!options.script.empty() && !load_script(steps))
        return status_usage;
    if (!options.card.empty()) {
        options.card = absolute(options.card);
        if (!is_directory(options.card, "the card"))
            return status_usage;
    }
    options.system = absolute(options.system.empty() ? bundled_system() : options.system);
    if (!is_directory(options.system, "the system"))
        return status_usage;
    if (!options.shots.empty()) {
        options.shots = absolute(options.shots);
        std::error_code code;
        fs::create_directories(options.shots, code);
        if (code) {
            say("cannot make the shots folder %s: %s", options.shots.c_str(), code.message().c_str());
            return 1;
        }
    }
    if (!options.wav.empty())
        options.wav = absolute(options.wav);
    return 0;
}

bool copy_demo_card()
{
    std::string error;
    options.card = fresh_card_copy(bundled_card(), error);
    if (options.card.empty()) {
        say("%s", error.c_str());
        return false;
    }
    say("card: %s (a fresh copy of the demo card)", options.card.c_str());
    return true;
}

void set_up_handheld()
{
    sim::reset();
    sim::set_access_logging(false);
    sim::use_virtual_clock(options.fast);
    if (options.fast)
        sim::set_clock_auto_step(fast_ticks_per_reading);
    sim::set_system_root(options.system);
    sim::set_button_source(read_buttons);
    sim::set_frame_observer(on_frame);
    sim::set_before_exec(before_exec);
}

void run_launcher() { launcher_main(); }

}  // namespace
}  // namespace ksim

int main(int argc, char **argv)
{
    using namespace ksim;
    std::string error;
    if (!parse_options(argc, argv, options, error)) {
        say("%s (see --help)", error.c_str());
        return status_usage;
    }
    if (options.help) {
        print_usage(stdout);
        return 0;
    }
    std::vector<Step> steps;
    if (int status = prepare(steps))
        return status;
    if (!options.script.empty())
        player = std::make_unique<ScriptPlayer>(std::move(steps), [](const Step &step) { save_frame(step.file, sim::compose()); });

    frontend = options.headless ? &headless_frontend : &window_frontend;
    if (!frontend->open(options))
        return status_no_window;
    if (options.card.empty() && !copy_demo_card())
        return 1;
    set_up_handheld();
    atexit(at_exit);
    if (chdir(options.card.c_str()) != 0) {
        say("cannot enter the card %s: %s", options.card.c_str(), strerror(errno));
        return 1;
    }
    int status = frontend->run(run_launcher);
    wrap_up();
    end(status);
}
