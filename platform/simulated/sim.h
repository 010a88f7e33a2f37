// Control surface of the simulated handheld, for tests, tools and the
// desktop simulator. The system never includes this: it only sees the seam
// (platform/mmio.h, platform/sys.h).
#pragma once

#include <stdint.h>
#include <time.h>

#include <functional>
#include <string>
#include <vector>

namespace sim {

// ---- The register window -------------------------------------------------

struct Access {
    bool write;
    int width;        // 16 or 32
    uint32_t offset;
    uint32_t value;   // the value read or written
};

// Something the handheld would punish: a register access it would not
// answer, or a misuse of a device file or a process call (width 0).
struct GuestError {
    bool write;          // register accesses: a write
    int width;           // register accesses: 16 or 32; 0 for the others
    uint32_t offset;     // register accesses: the offset
    std::string text;    // what happened, as it was seen (describe() gives it)
};

// The name a guest error's message on standard error starts with (the
// program's; "korvalen-sim" until set).
void set_message_name(const std::string &name);

// Power-on state of the whole handheld: registers, devices, clock, hooks,
// logs and counters; nothing is mapped and no device file is open.
void reset();

// The address at which the register window is mapped (what mapping
// 0x20000 bytes of /dev/mem at 0xC0000000 returns). Registers are reached
// only through a live mapping: an access through this address while nothing
// has it mapped is a guest error, like one through any other base.
uint8_t *window();

// Maps the register window as the system does (opens /dev/mem read/write,
// maps the window read/write and shared, closes the descriptor, which the
// mapping outlives) and returns the mapping, or null when /dev/mem is
// absent. For tests and tools that drive registers without wiz_init.
uint8_t *map_window();

// The width a defined register is accessed with (16 or 32), or 0 for an
// offset that no block defines.
int register_width(uint32_t offset);

// Store or read a register with its own width, bypassing the behaviour and
// the access log.
void preset(uint32_t offset, uint32_t value);
uint32_t peek(uint32_t offset);

// Every access the system made, in order, since reset() or clear_log().
// Read it on the system's thread.
const std::vector<Access> &access_log();
void clear_log();
// The log is on at reset; a long interactive run turns it off.
void set_access_logging(bool on);
// Called with every access as it happens (after the log has it, with the
// model lock released, before the accessor returns).
void set_access_observer(std::function<void(const Access &)> observer);

// Every guest error since reset: accesses through a base that is not a live
// mapping of the window, outside it, to undefined offsets or with the wrong
// width, and misuses of the device files and process calls (see
// devices.cpp). Each is also printed on standard error as it happens.
// Read it on the system's thread.
const std::vector<GuestError> &guest_errors();
std::string describe(const GuestError &error);

// Make an update bit never clear (a unit that does not take its setting).
void set_clock_update_sticks(bool sticks);
void set_memory_update_sticks(bool sticks);

// Why the handheld would refuse an access of this width at this offset of a
// live mapping of the window ("" when it is a known register of that
// width), in the words of the guest errors: ": no register there",
// ": display controller register is 16-bit", ...
std::string register_refusal(uint32_t offset, int width);
// The block a register offset belongs to ("display controller", ...), or
// "no block".
std::string register_block(uint32_t offset);

// ---- The program's memory -------------------------------------------------

// The heap a program gets on the handheld, in MiB. Of its 64 MiB, the
// reserved region takes 22 (the system never sees them), and of the 42 left
// the kernel, its buffers and the file cache of the card, and the system's
// processes that stay while a program runs keep about 10. The simulator and
// the board hold a program's heap to this figure unless --memory says other.
inline constexpr int handheld_heap_mib = 32;

// The program's allocations (malloc, calloc, realloc, posix_memalign,
// aligned_alloc, memalign, operator new in every form; heap_calls.cpp) are
// counted at what the handheld's C library takes for each (heap_cost), and
// one that would take the count past the limit fails as on the handheld:
// null with errno ENOMEM, ENOMEM from posix_memalign, the new handler or
// std::bad_alloc from operator new, null from its nothrow forms. The
// reserved region (region_alloc) is not the heap: its blocks limit it.
//
// The limit in bytes; reset() puts it back to handheld_heap_mib MiB.
void set_heap_limit(uint64_t bytes);
uint64_t heap_limit();
// What the program's live blocks cost now, and the most they cost at once
// since reset() (which starts the peak again from what is live).
uint64_t heap_used();
uint64_t heap_peak();
// The program's allocations that failed at the limit since reset().
uint64_t heap_refusals();

// What a request of this many bytes takes of the handheld's heap (musl's
// allocator, mallocng): below its mapping threshold of 131052 bytes, the
// request and a 4-byte header in the smallest of its slot sizes (16-byte
// units, about four sizes to a doubling); at and above it, the request and
// 20 bytes of headers in whole 4 KiB pages. An alignment above 16 costs as a
// request that much larger, less 16. A request that musl refuses on the
// 32-bit handheld whatever the heap holds (2 GiB less 4097 bytes or more)
// costs UINT64_MAX.
uint64_t heap_cost(uint64_t bytes);

// Only the program's threads count: the one the front end runs its entry
// on, which it marks so, and every thread a counted thread starts through
// pthread_create. A test marks its own thread to be held as the program.
void set_program_thread(bool is_program);
bool is_program_thread();

// While one lives, allocations on its thread are the simulator's own and do
// not count: the model's work inside every call of the seam (the access
// log, the bus log, the devices), and the front end's at a flip or the
// program's exit (shots, recordings). A free of a counted block still counts.
class OwnAllocations {
public:
    OwnAllocations();
    ~OwnAllocations();
    OwnAllocations(const OwnAllocations &) = delete;
    OwnAllocations &operator=(const OwnAllocations &) = delete;
};

// ---- Input files ------------------------------------------------------------

// The largest input file (a script, power-on values) that is read.
inline constexpr long long max_input_file_bytes = 16ll << 20;

// Reads a whole input file into text. Only a regular file of at most
// max_input_file_bytes is read; the open never waits. False with the reason
// ("it is a folder", "it is not a regular file", "it is larger than 16 MiB",
// or the system's) in error.
bool read_input_file(const std::string &path, std::string &text, std::string &error);

// What is wrong with a line of an input file that holds a NUL byte ("a NUL
// byte at column N (the file must be text)"), or "" for a line without one.
std::string nul_in_line(const std::string &line);

// ---- Power-on values ------------------------------------------------------

struct RegisterValue {
    uint32_t offset;
    int width;
    uint32_t value;
};

// Every register the model knows, in the order of their offsets, with the
// value each holds now.
std::vector<RegisterValue> registers();

// A register file: one register a line, "0xOFFSET WIDTH 0xVALUE", blank
// lines and # comments allowed; each a register the model knows, with its
// width, at most once. The GPIO inputs cannot be given: they follow the
// buttons. The file is read as read_input_file reads it. False with "LINE:
// what is wrong", or why the file cannot be read, in error, and no values.
bool read_register_file(const std::string &path, std::vector<RegisterValue> &values, std::string &error);

// Powers on with these values instead of the model's own (after reset(),
// before the system runs): the registers hold them, and the layer
// controller has taken them, as it takes what it powers on with.
void power_on(const std::vector<RegisterValue> &values);

// ---- The bus log ------------------------------------------------------------

// Writes every register store the system makes and every call of its that
// reaches a device, the card or the process to FILE, one event a line, in
// the order they happen (the lines are those of
// platform/simulated/bus_record.h, which the board writes too): device
// files through the seam, and the plain C library's file calls on the card
// (paths relative to the working directory or under it). reset() ends it
// without the final registers. False with the reason when FILE cannot be
// written.
bool start_bus_log(const std::string &path, std::string &error);
// Ends the log with every register's final value (bus::final_line) and
// closes it; nothing is logged after. An exec does this itself before the
// process is replaced; calling it again does nothing.
void finish_bus_log();
// Whether every line logged since start_bus_log reached the file (a full
// disk, /dev/full: a write, the flush or the close failed). Once the log is
// finished, false means the file holds less than the run logged; error says
// why.
bool bus_log_complete(std::string &error);

// ---- Buttons --------------------------------------------------------------

// The buttons held now, as a button word (1 = pressed).
void set_buttons(uint32_t word);
// When set, asked for the button word at every button read instead (on the
// system's thread, with the model lock released).
void set_button_source(std::function<uint32_t()> source);
// The two input registers read exactly these levels, idle lines included,
// until set_buttons or set_button_source is called.
void set_input_levels(uint16_t low, uint16_t high);

// ---- The tick source ------------------------------------------------------

// Virtual: every reading advances the clock by the auto step, and sleeps
// advance it by their length; no wall time passes. Real: microseconds of
// monotonic time since reset (the handheld's waits spin, so processor time
// and elapsed time agree there). Virtual is the power-on choice.
void use_virtual_clock(bool is_virtual);
bool clock_is_virtual();
void set_clock(uint32_t ticks);
void step_clock(uint32_t ticks);
uint32_t clock_now();
void set_clock_auto_step(uint32_t ticks_per_reading);
uint64_t clock_readings();

// ---- Device files ---------------------------------------------------------

// Make a device file absent ("/dev/mem", "/dev/fb0", "/dev/dsp", "/dev/mixer"),
// so that opening it fails.
void set_device_present(const std::string &path, bool present);
// Make the mapping of the reserved region fail.
void set_region_map_fails(bool fails);
// The reserved region's memory (what /dev/mem maps at 0x2A00000), or null
// before it is first mapped.
uint8_t *region();

struct Request {
    std::string device;          // "/dev/fb0", "/dev/dsp", "/dev/mixer"
    unsigned long request;
    std::vector<int32_t> words;  // the argument's words as passed in
};
// Every control request made on a simulated device, in order.
const std::vector<Request> &requests();

// Every open and close of a simulated device file, in order, since reset.
struct DeviceCall {
    bool open;           // false: a close
    std::string device;
    int flags;           // an open's flags
    bool ok;             // the call succeeded
};
std::vector<DeviceCall> device_calls();

// Currently open simulated descriptors, by device path (for leak checks).
std::vector<std::string> open_devices();
// Whether a mapping of the register window is live.
bool window_mapped();

// ---- Processes ------------------------------------------------------------

// Absolute paths the system uses ("/usr/gp2x") are taken under this folder;
// empty means as they stand.
void set_system_root(const std::string &root);

struct Exec {
    std::string path;
    std::vector<std::string> argv;
    std::string cwd;             // working directory at the exec
};
// Capture execs instead of performing them: the exec then fails with
// ENOEXEC, as if the program could not be started. Either way, bytes still
// buffered for standard output at an exec are a guest error.
void set_exec_capture(bool capture);
const std::vector<Exec> &execs();
// Called right before a real exec replaces the process.
void set_before_exec(std::function<void()> hook);

// ---- Misuse of the device layer ---------------------------------------------

// A break of a rule of the device layer (include/korvalen/wiz.h and
// pollux_set.h say them) that the simulated device library's validation
// layer saw: one per function, rule and call site, however often it came.
struct MisuseReport {
    std::string function;     // "wiz_text"
    std::string rule;         // the rule in plain words, the same for every break of it
    std::string text;         // the first break as it was seen: the call and what is wrong
    uintptr_t caller = 0;     // the call's address as the executable has it (addr2line -e PROGRAM)
    std::string caller_name;  // the function it lies in, "" without symbols
    uint64_t count = 0;       // times it happened there
};
// "TEXT, called at 0xADDRESS in NAME", as standard error shows it after
// "PROGRAM: misuse: ".
std::string describe(const MisuseReport &report);
// Every report since reset, in the order they first came.
std::vector<MisuseReport> misuse_reports();
// Called with each new report right after it is printed, on the calling
// thread (korvalen-sim --strict ends the run there). reset() clears it.
void set_misuse_observer(std::function<void(const MisuseReport &)> observer);
// "N misuses reported (M times); korvalen-sim --strict stops at the first"
// (the hint only on the front end, which names the program), or "" when
// there were none.
std::string misuse_summary();
// Prints the summary on standard error, once, if there is one: at exit, at
// an exec and at the front end's end of a run.
void print_misuse_summary();

// ---- Threads --------------------------------------------------------------

// Every thread the system starts goes through the model (pthread_create is
// wrapped), which keeps the virtual clock in step with it. When set, the
// hook is called once, on the starting thread, right before the next thread
// is created.
void set_before_thread_start(std::function<void()> hook);

// ---- File systems ---------------------------------------------------------

// sync() calls the system made since reset. They are counted, not passed on:
// flushing every file system of the desktop is not the handheld's business.
uint64_t file_system_syncs();

// When set, called after every write, ftruncate and fsync that the program
// makes through the C library on any descriptor, with the call's name and
// the descriptor; on the calling thread. reset() clears it.
void set_file_change_observer(std::function<void(const char *call, int fd)> observer);

}  // namespace sim
