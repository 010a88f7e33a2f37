// The window front end: an SDL2 window showing the panel at an integer
// scale, and the keyboard as the handheld's buttons. SDL lives on the main
// thread; the program runs on a thread of its own, so the window stays
// responsive while the program spins in its waits. Frames and the volume
// cross from the system's thread under a lock; before an exec and at the
// program's exit, that thread asks the main thread to close SDL and waits
// until it has.
#include <SDL.h>
#include <dlfcn.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "simulator/frontend.h"
#include "simulator/keymap.h"
#include "simulator/png_file.h"
#include "simulator/say.h"
#include "simulator/window_fit.h"

namespace ksim {
namespace {

const int panel_width = 320;
const int panel_height = 240;

// How long a button read waits for a key when the buttons have not changed
// since the read before. The launcher (as most programs) polls the buttons without a pause
// while it waits for a press (the handheld has nothing better to do); here
// that poll would keep a desktop core busy. A key that changes the buttons
// ends the wait at once, and the handheld's clock does not move during it,
// so the program sees the same presses at the same ticks.
const auto unchanged_read_wait = std::chrono::milliseconds(2);

// Shared with the system's thread. Never destroyed: the program may end the
// process (exit) while the main thread still waits on it.
struct Shared {
    std::mutex lock;
    std::condition_variable changed;
    sim::Frame frame;
    bool have_frame = false;
    bool dirty = false;
    int volume = -1;  // to show in the title; -1: nothing new
    bool close_requested = false;
    bool quit_requested = false;  // with the close, SDL_Quit too
    bool closed = false;
};
Shared &shared = *new Shared;

// The buttons the keys hold, written by the main thread and read by the
// system's thread, which may wait for them to change.
struct Input {
    std::mutex lock;
    std::condition_variable changed;
    uint32_t held = 0;
};
Input &input = *new Input;
uint32_t last_read;  // the system's thread's own

std::thread::id main_thread;
Uint32 wake_event = (Uint32)-1;
SDL_Window *window;
SDL_Renderer *renderer;
SDL_Texture *texture;
// Never destroyed, like shared: the main thread may still use them while
// the program's thread ends the process.
std::string &screenshot_folder = *new std::string;
int screenshot_number;
bool utf8_titles;
std::string &title = *new std::string;

// Set once the X server has gone: nothing may touch the window after that.
std::atomic<bool> display_gone{false};
void (*display_lost_handler)();
std::string &display_name = *new std::string;

// Xlib calls this when the connection to the X server breaks. Left to
// itself, Xlib prints a line and calls exit, whose handlers then touch the
// dead connection again, and the run spins with every signal lost to the
// window's event loop. Here the run ends at once instead, after saving what
// it records; this never returns to Xlib.
int on_x_connection_lost(void *)
{
    display_gone = true;
    say("the display %s went away; the run ends", display_name.c_str());
    if (display_lost_handler != nullptr)
        display_lost_handler();
    fflush(nullptr);
    _exit(status_display_gone);
}

// SDL loads Xlib itself; its handler is set in the library SDL loaded.
void watch_x_connection()
{
    void *xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (xlib == nullptr)
        return;
    using Handler = int (*)(void *);
    using SetHandler = Handler (*)(Handler);
    auto set_handler = reinterpret_cast<SetHandler>(dlsym(xlib, "XSetIOErrorHandler"));
    if (set_handler != nullptr)
        set_handler(on_x_connection_lost);
}

void wake_main_thread()
{
    SDL_Event event{};
    event.type = wake_event;
    SDL_PushEvent(&event);
}

// The renderer keeps the panel at an integer scale in the middle of the
// window (logical size and integer scaling); what lies around it is black.
void present(const sim::Frame *frame)
{
    if (frame != nullptr && frame->width == panel_width && frame->height == panel_height &&
        frame->rgb.size() == (size_t)panel_width * panel_height)
        SDL_UpdateTexture(texture, nullptr, frame->rgb.data(), panel_width * 4);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
}

void clear_texture()
{
    sim::Frame black;
    black.rgb.assign((size_t)panel_width * panel_height, 0);
    present(&black);
}

// The window and what draws in it; with quit, SDL as a whole too.
void destroy(bool quit = true)
{
    if (display_gone) {
        texture = nullptr;
        renderer = nullptr;
        window = nullptr;
        return;
    }
    if (texture != nullptr)
        SDL_DestroyTexture(texture);
    if (renderer != nullptr)
        SDL_DestroyRenderer(renderer);
    if (window != nullptr)
        SDL_DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    if (quit)
        SDL_Quit();
}

bool is_empty(const char *value) { return value == nullptr || *value == '\0'; }

// Chooses SDL's video driver from the environment, before SDL looks: with
// no display at all there is nothing to try (and SDL's probes would print
// complaints of their own, such as Wayland's about XDG_RUNTIME_DIR), and a
// desktop with only one of X11 and Wayland gets only that one tried. A
// driver named in SDL_VIDEODRIVER is left to SDL. False, after saying why,
// when there is no display.
bool choose_video_driver()
{
    if (!is_empty(getenv("SDL_VIDEODRIVER")))
        return true;
    bool x11 = !is_empty(getenv("DISPLAY"));
    bool wayland = !is_empty(getenv("WAYLAND_DISPLAY"));
    if (!x11 && !wayland) {
        say("cannot open a window: no display ($DISPLAY and $WAYLAND_DISPLAY are empty)");
        return false;
    }
    if (x11 != wayland)
        SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 ? "x11" : "wayland");
    return true;
}

int default_scale()
{
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0)
        return 2;
    return fitting_scale(usable.w, usable.h);
}

bool open(const Options &options, const std::string &name)
{
    main_thread = std::this_thread::get_id();
    title = name;
    if (!options.shots.empty()) {
        screenshot_folder = options.shots;
    } else {
        char cwd[4096];
        screenshot_folder = getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
    }
    if (!choose_video_driver())
        return false;
    // Xlib hands a UTF-8 title to the desktop only in a UTF-8 locale. Only
    // the character classes change, and single bytes keep the classes they
    // have in "C"; it happens before the program's thread exists.
    utf8_titles = setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    // SIGINT and SIGTERM are the run's to handle (they end it after saving
    // what it records), not SDL's to turn into a close of the window.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        const char *display = getenv("DISPLAY");
        if (!is_empty(display))
            say("cannot open a window on display %s: %s", display, SDL_GetError());
        else
            say("cannot open a window: %s", SDL_GetError());
        return false;
    }
    // SDL falls back on drivers that show nothing (offscreen, dummy) when
    // there is no display; those are no window, unless asked for by name.
    const char *driver = SDL_GetCurrentVideoDriver();
    const char *wanted = getenv("SDL_VIDEODRIVER");
    if (driver != nullptr && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0) &&
        (wanted == nullptr || strcmp(wanted, driver) != 0)) {
        say("cannot open a window: no display (SDL found only its \"%s\" video driver)", driver);
        SDL_Quit();
        return false;
    }
    if (driver != nullptr && strcmp(driver, "x11") == 0) {
        const char *display = getenv("DISPLAY");
        display_name = is_empty(display) ? "" : display;
        watch_x_connection();
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    int scale = options.scale > 0 ? options.scale : default_scale();
    window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, panel_width * scale,
                              panel_height * scale, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (window != nullptr) {
        SDL_SetWindowMinimumSize(window, panel_width, panel_height);
        renderer = SDL_CreateRenderer(window, -1, 0);
        if (renderer == nullptr)
            renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (renderer != nullptr && (SDL_RenderSetLogicalSize(renderer, panel_width, panel_height) != 0 ||
                                SDL_RenderSetIntegerScale(renderer, SDL_TRUE) != 0)) {
        say("cannot open a window: %s", SDL_GetError());
        destroy();
        return false;
    }
    if (renderer != nullptr)
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, panel_width,
                                    panel_height);
    if (texture == nullptr) {
        say("cannot open a window: %s", SDL_GetError());
        destroy();
        return false;
    }
    wake_event = SDL_RegisterEvents(1);
    clear_texture();
    return true;
}

void show(const sim::Frame &frame)
{
    bool was_dirty;
    {
        std::lock_guard<std::mutex> guard(shared.lock);
        shared.frame = frame;
        shared.have_frame = true;
        was_dirty = shared.dirty;
        shared.dirty = true;
    }
    if (!was_dirty)
        wake_main_thread();
}

uint32_t buttons()
{
    std::unique_lock<std::mutex> guard(input.lock);
    if (input.held == last_read)
        input.changed.wait_for(guard, unchanged_read_wait, [] { return input.held != last_read; });
    last_read = input.held;
    return last_read;
}

void volume(int percent)
{
    {
        std::lock_guard<std::mutex> guard(shared.lock);
        shared.volume = percent;
    }
    wake_main_thread();
}

void save_screenshot()
{
    sim::Frame frame;
    {
        std::lock_guard<std::mutex> guard(shared.lock);
        if (!shared.have_frame) {
            say("no frame shown yet; no screenshot saved");
            return;
        }
        frame = shared.frame;
    }
    std::string path;
    do {
        char name[64];
        snprintf(name, sizeof name, "/korvalen-sim-%04d.png", ++screenshot_number);
        path = screenshot_folder + name;
    } while (access(path.c_str(), F_OK) == 0);
    std::string error;
    if (save_png(path, frame, error))
        say("screenshot saved: %s", path.c_str());
    else
        say("cannot save screenshot %s: %s", path.c_str(), error.c_str());
}

void toggle_full_screen()
{
    bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    if (SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
        say("cannot turn full screen %s: %s", full ? "off" : "on", SDL_GetError());
}

// The keys held now decide the buttons, so two keys for one button (Q and
// Page Up) do not let go of it when only one of them is released.
std::set<SDL_Keycode> &keys_down = *new std::set<SDL_Keycode>;

void update_held()
{
    uint32_t word = 0;
    for (SDL_Keycode key : keys_down)
        word |= key_buttons(key);
    {
        std::lock_guard<std::mutex> guard(input.lock);
        input.held = word;
    }
    input.changed.notify_all();
}

// False when the window was closed.
bool handle(const SDL_Event &event)
{
    switch (event.type) {
    case SDL_QUIT:
        return false;
    case SDL_KEYDOWN: {
        if (event.key.repeat)
            break;
        SDL_Keycode key = event.key.keysym.sym;
        if (is_full_screen_key(key, (event.key.keysym.mod & KMOD_ALT) != 0)) {
            toggle_full_screen();
            break;
        }
        if (is_screenshot_key(key)) {
            save_screenshot();
            break;
        }
        if (key_buttons(key) != 0) {
            keys_down.insert(key);
            update_held();
        }
        break;
    }
    case SDL_KEYUP:
        keys_down.erase(event.key.keysym.sym);
        update_held();
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            keys_down.clear();
            update_held();
        }
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            present(nullptr);
        break;
    default:
        break;
    }
    return true;
}

void show_volume(int percent)
{
    std::string text = title + (utf8_titles ? " \u2014 " : " - ") + "volume " +
                       std::to_string(percent) + " %";
    SDL_SetWindowTitle(window, text.c_str());
}

// Closes the window when the program's thread asks (right before an exec,
// or at its exit) and then waits for the process to be replaced or to end.
[[noreturn]] void close_for_program()
{
    bool quit;
    {
        std::lock_guard<std::mutex> guard(shared.lock);
        quit = shared.quit_requested;
    }
    destroy(quit);
    std::unique_lock<std::mutex> guard(shared.lock);
    shared.closed = true;
    shared.changed.notify_all();
    for (;;)
        shared.changed.wait(guard);
}

int run(void (*program)())
{
    std::thread(program).detach();
    for (;;) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, 100)) {
            do {
                if (!handle(event)) {
                    destroy();
                    return 0;
                }
            } while (SDL_PollEvent(&event));
        }
        sim::Frame frame;
        bool dirty;
        int new_volume;
        {
            std::lock_guard<std::mutex> guard(shared.lock);
            if (shared.close_requested)
                break;
            dirty = shared.dirty;
            if (dirty)
                frame = shared.frame;
            shared.dirty = false;
            new_volume = shared.volume;
            shared.volume = -1;
        }
        if (new_volume >= 0)
            show_volume(new_volume);
        if (dirty)
            present(&frame);
    }
    close_for_program();
}

// Asks the main thread to close the window (and, with quit, SDL) and waits
// until it has; on the main thread, closes it at once. Once closed, does
// nothing.
void close_window(bool quit)
{
    if (std::this_thread::get_id() == main_thread) {
        destroy(quit);
        return;
    }
    std::unique_lock<std::mutex> guard(shared.lock);
    if (shared.closed)
        return;
    shared.close_requested = true;
    shared.quit_requested = quit;
    wake_main_thread();
    shared.changed.wait(guard, [] { return shared.closed; });
}

// A program started by exec must inherit nothing of SDL's.
void close() { close_window(true); }

// At exit SDL is left to the process's end: SDL_Quit would unload the
// libraries it loaded (X11's, libdbus), and what those never free could
// then not be told from a leak of the program's.
void close_at_exit() { close_window(false); }

}  // namespace

void set_display_lost_handler(void (*handler)()) { display_lost_handler = handler; }

const Frontend window_frontend = {"window", open, show, buttons, volume, run, close, close_at_exit};

}  // namespace ksim
