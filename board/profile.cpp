// The board's profile writer; see profile.h.
#include "board/profile.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <unordered_map>
#include <vector>

#include "board/profile_raw.h"

namespace board {
namespace {

const size_t top_overall = 10, top_per_frame = 5;
const char *const no_file = "???";      // callgrind's own name for code without a line table

std::string hex(uint32_t value)
{
    char text[16];
    snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

struct InsnCost {
    std::string file;
    int line = 0;
    uint64_t ir = 0;
};

struct CallCost {
    std::string callee, callee_file;
    uint32_t callee_pc = 0;
    int site_line = 0, callee_line = 0;
    uint64_t count = 0, inclusive = 0;
};

struct Function {
    std::map<uint32_t, InsnCost> insns;                          // by address
    std::map<std::pair<uint32_t, std::string>, CallCost> calls;  // by (site, callee)
    uint64_t self = 0;
    std::string file() const
    {
        for (const auto &[address, cost] : insns)
            if (!cost.file.empty())
                return cost.file;
        return no_file;
    }
};

// Instructions and calls, attributed to functions through the program's
// places (each address asked once).
class Attribution {
public:
    Attribution(const std::vector<RawFrame> &frames, std::function<Place(uint32_t)> place_of)
        : place_of_(std::move(place_of))
    {
        for (const RawFrame &f : frames)
            for (const RawBlock &b : f.blocks)
                block_of_last_[b.pc + b.bytes - step(b)] = b.pc;
    }

    // ARM code: the block's instructions lie one after another.
    static uint32_t step(const RawBlock &b) { return b.bytes % b.insns == 0 ? b.bytes / b.insns : 4; }

    const Place &place(uint32_t address)
    {
        auto found = places_.find(address);
        if (found == places_.end())
            found = places_.emplace(address, place_of_(address)).first;
        return found->second;
    }

    // The function of a block (or of a callee's entry), or the block's
    // address where no symbol covers it. A block belongs to the function of
    // its first instruction: qemu translates from a branch target on, so a
    // block that runs on past a symbol is code that falls through, not a
    // call. Functions of one name at different places (static ones of
    // different files) stay apart: all but the first carry their address.
    std::string function(uint32_t pc)
    {
        const Place &p = place(pc);
        if (p.function.empty())
            return hex(pc);
        uint32_t first = starts_.emplace(p.function, p.function_start).first->second;
        return first == p.function_start ? p.function : p.function + " [" + hex(p.function_start) + "]";
    }

    // The function of the block that ends in the call.
    std::string caller(uint32_t site)
    {
        auto block = block_of_last_.find(site);
        return function(block == block_of_last_.end() ? site : block->second);
    }

    std::map<std::string, uint64_t> self_of(const RawFrame &frame)
    {
        std::map<std::string, uint64_t> self;
        for (const RawBlock &b : frame.blocks)
            self[function(b.pc)] += (uint64_t)b.insns * b.count;
        return self;
    }

    // Self instructions by function, and within it by instruction, each
    // with the line it was compiled from where the program says.
    void add_blocks(const RawFrame &frame, std::map<std::string, Function> &functions)
    {
        for (const RawBlock &b : frame.blocks) {
            Function &f = functions[function(b.pc)];
            for (uint32_t i = 0, address = b.pc; i < b.insns; i++, address += step(b)) {
                InsnCost &cost = f.insns[address];
                if (cost.ir == 0) {
                    cost.file = place(address).file;
                    cost.line = place(address).line;
                }
                cost.ir += b.count;
            }
            f.self += (uint64_t)b.insns * b.count;
        }
    }

    void add_calls(const RawFrame &frame, std::map<std::string, Function> &functions)
    {
        for (const RawCall &c : frame.calls) {
            std::string callee = function(c.callee);
            CallCost &cost = functions[caller(c.site)].calls[{c.site, callee}];
            if (cost.count == 0 && cost.inclusive == 0) {
                cost.callee = callee;
                cost.callee_pc = c.callee;
                cost.callee_file = place(c.callee).file.empty() ? no_file : place(c.callee).file;
                cost.callee_line = place(c.callee).line;
                cost.site_line = place(c.site).line;
            }
            cost.count += c.count;
            cost.inclusive += c.inclusive;
        }
    }

private:
    std::function<Place(uint32_t)> place_of_;
    std::unordered_map<uint32_t, Place> places_;
    std::unordered_map<std::string, uint32_t> starts_;        // a function name's first start seen
    std::unordered_map<uint32_t, uint32_t> block_of_last_;   // a block's last instruction -> its start
};

// A function's own instructions and those of the calls it makes, calls to
// itself aside (a recursion is counted once, at its outermost call).
uint64_t inclusive(const std::string &name, const Function &f)
{
    uint64_t sum = f.self;
    for (const auto &[key, call] : f.calls)
        if (call.callee != name)
            sum += call.inclusive;
    return sum;
}

// Callgrind's name compression: a name's number, given with the name once.
class Names {
public:
    std::string operator()(const std::string &name)
    {
        auto [it, fresh] = ids_.emplace(name, ids_.size() + 1);
        std::string id = "(" + std::to_string(it->second) + ")";
        return fresh ? id + " " + name : id;
    }

private:
    std::unordered_map<std::string, size_t> ids_;
};

void write_callgrind(std::ostream &out, const std::string &program, const std::map<std::string, Function> &functions,
                     uint64_t total)
{
    Names files, names;
    out << "# callgrind format\nversion: 1\ncreator: korvalen-board\ncmd: " << program << "\n"
        << "positions: instr line\nevents: Ir\n"
        << "summary: " << total << "\n\nob=" << program << "\n";
    for (const auto &[name, f] : functions) {
        std::string home = f.file(), current = home;
        out << "\nfl=" << files(home) << "\nfn=" << names(name) << "\n";
        for (const auto &[address, cost] : f.insns) {
            std::string file = cost.file.empty() ? no_file : cost.file;
            if (file != current) {
                out << "fi=" << files(file) << "\n";
                current = file;
            }
            out << hex(address) << " " << cost.line << " " << cost.ir << "\n";
        }
        for (const auto &[key, call] : f.calls) {
            if (call.callee_file != current)
                out << "cfi=" << files(call.callee_file) << "\n";
            out << "cfn=" << names(call.callee) << "\ncalls=" << call.count << " " << hex(call.callee_pc) << " "
                << call.callee_line << "\n"
                << hex(key.first) << " " << call.site_line << " " << call.inclusive << "\n";
        }
    }
    out << "\ntotals: " << total << "\n";
}

// ---- The summary ------------------------------------------------------------

std::string time_text(uint64_t instructions)
{
    double seconds = (double)instructions / handheld_hz;
    char text[32];
    if (seconds >= 1)
        snprintf(text, sizeof text, "%.3f s", seconds);
    else if (seconds >= 1e-3)
        snprintf(text, sizeof text, "%.3f ms", seconds * 1e3);
    else
        snprintf(text, sizeof text, "%.1f us", seconds * 1e6);
    return text;
}

std::string share_text(uint64_t part, uint64_t whole)
{
    char text[16];
    snprintf(text, sizeof text, "%.1f%%", whole == 0 ? 0.0 : 100.0 * (double)part / (double)whole);
    return text;
}

struct Ranked {
    std::string name, file;
    uint64_t instructions;
};

// The largest first; equal ones by name, so that every run lists them alike.
std::vector<Ranked> top(std::vector<Ranked> all, size_t n)
{
    std::sort(all.begin(), all.end(), [](const Ranked &a, const Ranked &b) {
        return a.instructions != b.instructions ? a.instructions > b.instructions : a.name < b.name;
    });
    if (all.size() > n)
        all.resize(n);
    return all;
}

void write_ranking(std::ostream &out, const std::vector<Ranked> &ranked, uint64_t whole)
{
    char line[64];
    for (const Ranked &r : ranked) {
        snprintf(line, sizeof line, "  %14llu %6s %11s  ", (unsigned long long)r.instructions,
                 share_text(r.instructions, whole).c_str(), time_text(r.instructions).c_str());
        out << line << r.name;
        if (r.file != no_file)
            out << " (" << r.file << ")";
        out << "\n";
    }
}

void write_summary(std::ostream &out, const std::string &program, const std::map<std::string, Function> &functions,
                   uint64_t total, const std::vector<std::pair<uint32_t, std::vector<Ranked>>> &frame_tops,
                   const std::vector<uint64_t> &frame_totals)
{
    out << "Profile of " << program << " on the board\n\n"
        << "Times are the handheld's at 533 MHz assuming one instruction a cycle; cache misses, memory waits\n"
        << "and the MMU are not modelled, so the handheld takes longer. A frame is the time between two\n"
        << "flips (two pages of layer 1 shown); frame 0 runs up to the first flip.\n\n"
        << "The whole run: " << total << " instructions, " << time_text(total) << ", " << frame_tops.size()
        << " frames\n\n";
    std::vector<Ranked> self, incl;
    for (const auto &[name, f] : functions) {
        self.push_back(Ranked{name, f.file(), f.self});
        incl.push_back(Ranked{name, f.file(), inclusive(name, f)});
    }
    out << "Top functions by self instructions (instructions, share of the run, time):\n";
    write_ranking(out, top(self, top_overall), total);
    out << "\nTop functions by inclusive instructions (with the calls they make):\n";
    write_ranking(out, top(incl, top_overall), total);
    for (size_t i = 0; i < frame_tops.size(); i++) {
        out << "\nFrame " << frame_tops[i].first << ": " << frame_totals[i] << " instructions, "
            << time_text(frame_totals[i]) << "; top functions by self instructions:\n";
        write_ranking(out, frame_tops[i].second, frame_totals[i]);
    }
}

// Writes through a file beside the target and renames it into place.
bool write_file(const std::string &path, const std::function<void(std::ostream &)> &write, std::string &error)
{
    std::string part = path + ".part";
    {
        std::ofstream out(part, std::ios::trunc);
        if (out)
            write(out);
        out.flush();
        if (!out) {
            error = "cannot write " + path + ": " + strerror(errno);
            remove(part.c_str());
            return false;
        }
    }
    if (rename(part.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + strerror(errno);
        remove(part.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool write_profile(const std::string &raw, const std::string &program, std::function<Place(uint32_t)> place_of,
                   const std::string &out, std::string &error)
{
    std::vector<RawFrame> frames;
    if (!read_raw_profile(raw, frames, error))
        return false;
    Attribution attribution(frames, std::move(place_of));

    std::map<std::string, Function> run;
    uint64_t total = 0;
    std::vector<std::pair<uint32_t, std::vector<Ranked>>> frame_tops;
    std::vector<uint64_t> frame_totals;
    for (const RawFrame &frame : frames) {
        attribution.add_blocks(frame, run);
        attribution.add_calls(frame, run);
        uint64_t frame_total = 0;
        std::vector<Ranked> self;
        for (const auto &[name, instructions] : attribution.self_of(frame)) {
            frame_total += instructions;
            self.push_back(Ranked{name, "", instructions});
        }
        total += frame_total;
        frame_tops.emplace_back(frame.number, top(std::move(self), top_per_frame));
        frame_totals.push_back(frame_total);
    }

    for (auto &[number, ranked] : frame_tops)
        for (Ranked &r : ranked)
            r.file = run.at(r.name).file();

    std::string summary = out + ".txt";
    if (!write_file(out, [&](std::ostream &o) { write_callgrind(o, program, run, total); }, error))
        return false;
    if (!write_file(summary, [&](std::ostream &o) { write_summary(o, program, run, total, frame_tops, frame_totals); },
                    error)) {
        remove(out.c_str());
        return false;
    }
    return true;
}

}  // namespace board
