// The window front end: an SDL2 window at an integer scale of the panel,
// and the keyboard as the handheld's buttons. SDL lives on the main thread;
// the launcher runs on a thread of its own, so the window stays responsive
// while the launcher spins in its waits. Frames cross from the system's
// thread under a lock; the exec hook asks the main thread to close SDL and
// waits until it has.
#include <SDL.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "simulator/frontend.h"
#include "simulator/keymap.h"
#include "simulator/png_file.h"
#include "simulator/say.h"

namespace ksim {
namespace {

const int panel_width = 320;
const int panel_height = 240;

// Shared with the system's thread. Never destroyed: the launcher may end the
// process (exit) while the main thread still waits on it.
struct Shared {
    std::mutex lock;
    std::condition_variable changed;
    sim::Frame frame;
    bool have_frame = false;
    bool dirty = false;
    bool close_requested = false;
    bool closed = false;
};
Shared &shared = *new Shared;

std::atomic<uint32_t> held{0};
std::thread::id main_thread;
Uint32 wake_event = (Uint32)-1;
SDL_Window *window;
SDL_Renderer *renderer;
SDL_Texture *texture;
// Never destroyed, like shared: the main thread may still use them while
// the launcher's thread ends the process.
std::string &start_directory = *new std::string;
int screenshot_number;

void wake_main_thread()
{
    SDL_Event event{};
    event.type = wake_event;
    SDL_PushEvent(&event);
}

void present(const sim::Frame *frame)
{
    if (frame != nullptr && frame->width == panel_width && frame->height == panel_height &&
        frame->rgb.size() == (size_t)panel_width * panel_height)
        SDL_UpdateTexture(texture, nullptr, frame->rgb.data(), panel_width * 4);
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

void destroy()
{
    if (texture != nullptr)
        SDL_DestroyTexture(texture);
    if (renderer != nullptr)
        SDL_DestroyRenderer(renderer);
    if (window != nullptr)
        SDL_DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    SDL_Quit();
}

bool open(const Options &options)
{
    main_thread = std::this_thread::get_id();
    char cwd[4096];
    start_directory = getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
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
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    window = SDL_CreateWindow("korvalen-sim", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                              panel_width * options.scale, panel_height * options.scale, SDL_WINDOW_SHOWN);
    if (window != nullptr) {
        renderer = SDL_CreateRenderer(window, -1, 0);
        if (renderer == nullptr)
            renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (renderer != nullptr)
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                    panel_width, panel_height);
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

uint32_t buttons() { return held.load(); }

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
        path = start_directory + name;
    } while (access(path.c_str(), F_OK) == 0);
    std::string error;
    if (save_png(path, frame, error))
        say("screenshot saved: %s", path.c_str());
    else
        say("cannot save screenshot %s: %s", path.c_str(), error.c_str());
}

// The keys held now decide the buttons, so two keys for one button (Q and
// Page Up) do not let go of it when only one of them is released.
std::set<SDL_Keycode> &keys_down = *new std::set<SDL_Keycode>;

void update_held()
{
    uint32_t word = 0;
    for (SDL_Keycode key : keys_down)
        word |= key_buttons(key);
    held.store(word);
}

// False when the window was closed.
bool handle(const SDL_Event &event)
{
    switch (event.type) {
    case SDL_QUIT:
        return false;
    case SDL_KEYDOWN:
        if (event.key.repeat)
            break;
        if (is_screenshot_key(event.key.keysym.sym)) {
            save_screenshot();
            break;
        }
        if (key_buttons(event.key.keysym.sym) != 0) {
            keys_down.insert(event.key.keysym.sym);
            update_held();
        }
        break;
    case SDL_KEYUP:
        keys_down.erase(event.key.keysym.sym);
        update_held();
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            keys_down.clear();
            update_held();
        }
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED)
            present(nullptr);
        break;
    default:
        break;
    }
    return true;
}

// Closes SDL for the exec hook and then waits for the exec to replace the process.
[[noreturn]] void close_for_exec()
{
    destroy();
    std::unique_lock<std::mutex> guard(shared.lock);
    shared.closed = true;
    shared.changed.notify_all();
    for (;;)
        shared.changed.wait(guard);
}

int run(void (*launcher)())
{
    std::thread([launcher] {
        launcher();
        say("the launcher returned");
        fflush(nullptr);
        _exit(1);
    }).detach();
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
        {
            std::lock_guard<std::mutex> guard(shared.lock);
            if (shared.close_requested)
                break;
            dirty = shared.dirty;
            if (dirty)
                frame = shared.frame;
            shared.dirty = false;
        }
        if (dirty)
            present(&frame);
    }
    close_for_exec();
}

void close()
{
    if (std::this_thread::get_id() == main_thread) {
        destroy();
        return;
    }
    std::unique_lock<std::mutex> guard(shared.lock);
    shared.close_requested = true;
    wake_main_thread();
    shared.changed.wait(guard, [] { return shared.closed; });
}

}  // namespace

const Frontend window_frontend = {"window", open, show, buttons, run, close};

}  // namespace ksim
