// The launcher: the game catalogue, the per-game option record and its
// configuration file, the game list and options screens, and the start of the
// emulator. One single-threaded process; all state is static.
#pragma once

#include <stdint.h>

// ---- Sizes -------------------------------------------------------------------

enum {
    GAME_PATH_BYTES = 256,               // a catalogue entry and its terminator
    GAME_PREFIX_LENGTH = 5,              // "isos/" or "exec/"
    CONFIG_PATH_BYTES = 256,
    SAVE_PATH_BYTES = 1024,
    EMULATOR_NAME_BYTES = 16,
    EMULATOR_ARG_SLOTS = 255,
    LIST_ROWS = 21,
    OPTION_ROWS = 12,
    OPTION_FIELDS = 14,                  // values of the option record and its file
};

// ---- Catalogue, selection and the names shared by the screens ---------------

// The emulator's executable in the working directory.
#define EMULATOR_NAME "korvalen"

// The catalogue has no fixed size: it holds every game the scan finds, in
// memory that grows with the names (see catalogue.cpp).
extern int32_t game_count;               // entries; only appending raises it
extern int32_t selection;                // the highlighted entry
extern char selected_path[GAME_PATH_BYTES];
extern char emulator_name[EMULATOR_NAME_BYTES];   // EMULATOR_NAME, NUL-padded

// The launcher's own file name, which the emulator is told and which leads
// the launcher's messages on standard error.
extern const char launcher_file_name[];

// The program entry: start-up, splash pictures, scan, then the screens.
[[noreturn]] void launcher_main(void);

// Entry 0..game_count-1: a path relative to the working directory,
// "isos/NAME" or "exec/NAME". It stays where it is while the launcher runs
// on, unless entries are appended (the catalogue may then move).
const char *game_entry(int32_t index);

// Appends "DIRECTORY/NAME" to the catalogue, DIRECTORY being "isos" or
// "exec". Returns 1 when it is listed, 0 when the name is skipped because it
// does not fit (game_name_fits), -1 when the catalogue cannot grow; the
// entries listed before stay as they are either way.
int game_catalogue_add(const char *directory, const char *name);

// Appends every matching name of isos/, then of exec/, to the catalogue, in
// directory order. Should the catalogue fail to grow, the games listed so far
// are kept, the scan stops there and says so on standard error.
void scan_games(void);

// Whether a directory entry of "isos" or "exec" is a game of that directory.
int game_name_matches(const char *directory, const char *name);

// A catalogue entry without its "isos/" or "exec/".
const char *game_file_name(const char *entry);

// Whether a name's catalogue entry (in the selected path), configuration
// path and save-state path all fit their buffers. Names that do not are
// never listed.
int game_name_fits(const char *name);

// Shuts the device layer down and replaces the process with the system menu.
// If its folder cannot be entered, nothing is executed; then, as when the
// exec fails, says so on standard error and exits with status 1.
[[noreturn]] void exit_to_menu(void);

// Prints "korvalen.gpe: cannot start WHAT: REASON" on standard error and
// exits with status 1. REASON is strerror(error), or a fixed text for 0.
[[noreturn]] void launcher_fail(const char *what, int error);

// ---- Option record -----------------------------------------------------------

// The 14 per-game values, in the order of the configuration file.
struct option_values {
    int32_t clock_mhz;
    int32_t ram_tweaks;
    int32_t frame_limit;
    int32_t frame_skip;
    int32_t interlace;
    int32_t sound;
    int32_t cpu_percent;
    int32_t cpu_bias;
    int32_t interpreter;
    int32_t cpu_type;
    int32_t cpu_core;
    int32_t game_fix;
    int32_t alt_fps;
    int32_t auto_save;
};

// One record for the whole process; it starts as the defaults and is never
// reset to them.
extern struct option_values option_record;
extern const struct option_values option_defaults;

// Changes the value that option row 0..11 controls; key is WIZ_BUTTON_R or
// WIZ_BUTTON_L (any other key changes nothing).
void step_option(int row, uint32_t key);

// How a row's text is made, so that the options screen can draw formatted
// texts through wiz_text_fmt and fixed ones through wiz_text.
enum option_text_kind {
    OPTION_TEXT_NONE,                    // the row stays empty
    OPTION_TEXT_FIXED,                   // format is the text itself
    OPTION_TEXT_NUMBER,                  // format takes number
    OPTION_TEXT_NUMBER_WORD,             // format takes number, then word
    OPTION_TEXT_WORD,                    // format takes word
};

struct option_row_text {
    enum option_text_kind kind;
    const char *format;
    int number;
    const char *word;
};

struct option_row_text option_row(int row);

// The text that option row 0..11 shows now, or null for no text. The text is
// in a static buffer that the next call overwrites.
const char *option_text(int row);

// ---- Configuration file -----------------------------------------------------

// "conf/NAME.cfg" for the catalogue entry "isos/NAME" or "exec/NAME", in a
// static buffer; null if it does not fit its 256 bytes.
const char *config_path(const char *entry);

// Reads the entry's configuration file into the record; fields the file
// does not give keep their values. A missing file changes nothing, and so
// does anything at that name that is not a regular file (a FIFO, a
// directory); the open never waits.
void load_options(const char *entry);

// Writes the record to the entry's configuration file through a temporary
// file in conf/ of this process's own, renamed over the old one with the old
// one's mode, so that a failed or cut-off write leaves the old file as it
// was, and two processes saving at once each publish a complete file. Where no temporary
// can be made or written (no room, a read-only conf/, something in the way)
// the file is rewritten in place, so the values are saved wherever a plain
// rewrite would save them, in steps that each leave the old record or the
// new one whole wherever the power is cut; a file that did not exist and of which not one
// byte could be written (a full card) is removed again, never left empty.
// Then flushes the file systems. Failures are silent; an existing file that
// may not be written is left alone, and an existing file is never removed.
void save_options(const char *entry);

// The temporary file save_options writes before it renames it into place:
// "conf/.korvalen-PID.tmp", one of each process's own.
const char *config_temporary_path(void);

// ---- Game list screen -------------------------------------------------------

// The screen loop; leaves only for the system menu or the emulator.
[[noreturn]] void game_list_screen(void);

// The catalogue index on the top row for an in-range selection.
int32_t list_first_visible(int32_t selected, int32_t count);

// Brings the selection into range: below 0 becomes the last entry, then past
// the last entry becomes the first.
void list_wrap_selection(void);

// One pass of the screen's drawing, without the flip: the background, the
// visible entries and the arrow. Brings the selection into range first.
void list_screen_draw(void);

// Acts on one button word: moves the selection, leaves for the system menu
// on L+R, and on a confirm chooses the game and runs the options screen.
void list_screen_act(uint32_t word);

// ---- Options screen -------------------------------------------------------

// Runs until a back button (returns) or a confirm (saves and starts the
// emulator; exits with status 1 if it cannot be started).
void options_screen(void);

// One pass of the screen's drawing, without the flip.
void options_screen_draw(int32_t cursor);

enum options_action { OPTIONS_STAY, OPTIONS_CONFIRM, OPTIONS_BACK };

// Acts on one button word: moves the cursor or steps a value, then tells
// whether the word also confirms or goes back.
enum options_action options_screen_act(int32_t *cursor, uint32_t word);

// ---- Emulator launch ----------------------------------------------------------

// The emulator's argument vector and the texts it points to, which stay
// valid until the exec; emulator_arguments builds them anew at every call.
struct emulator_command {
    char *arguments[EMULATOR_ARG_SLOTS];
    int count;
    char clock_text[256];
    char skip_text[256];
    char adjust_text[256];
    char bias_text[256];
    char save_path[SAVE_PATH_BYTES];
};
extern struct emulator_command emulator_command;

// The emulator's argument vector for the option record and a catalogue
// entry, closed by a null pointer, in emulator_command; null if a derived path
// does not fit its buffer.
char *const *emulator_arguments(const char *emulator, const char *game_path);

// Prints the command line, shuts the device layer down and execs the
// emulator. Comes back only if it could not be started, with errno set.
void launch_emulator(const char *emulator, const char *game_path);
