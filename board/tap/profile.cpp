// The bus tap's profile; see profile.h for what it counts and writes.
#include "board/tap/profile.h"

#include <errno.h>
#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace tap_profile {
namespace {

// A translated block, as its exec callback's user data. Blocks of the same
// code translated again share one record.
struct Block {
    uint32_t id;                         // index into the current frame's counts
    uint32_t pc, insns, bytes;
    bool ends_in_call;
    uint32_t site;                       // the call's address, when it ends in one
};

struct EdgeCost {
    uint64_t count = 0, inclusive = 0;
};

uint64_t edge_key(uint32_t site, uint32_t callee) { return (uint64_t)site << 32 | callee; }

struct Frame {
    std::vector<std::pair<uint32_t, uint64_t>> blocks;   // (block id, executions), once the frame has ended
    std::unordered_map<uint64_t, EdgeCost> edges;        // by edge_key
};

// A call not yet returned from.
struct OpenCall {
    uint32_t return_to, site, callee;
    uint64_t start;                      // the vCPU's total when the callee began
};

enum { RETURN_SLOTS = 4096, MAX_DEPTH = 1 << 16 };

struct Vcpu {
    uint64_t total = 0;                  // instructions this vCPU executed
    uint32_t frame = 0;                  // the frame its last block ran in
    uint64_t frame_start = 0;            // its total when that frame began for it
    std::vector<OpenCall> stack;
    bool call_pending = false;           // the last block ended in a call
    OpenCall pending{};
    // How many open calls return to addresses of each slot: most blocks
    // start at no return address, and this says so without a search.
    uint32_t returns[RETURN_SLOTS] = {};
};

unsigned return_slot(uint32_t address) { return (address >> 2) % RETURN_SLOTS; }

std::mutex lock;
std::string path;
const uint32_t *frame_word;
bool profiling;

std::deque<Block> blocks;
std::map<std::tuple<uint32_t, uint32_t, uint32_t>, Block *> block_index;   // (pc, insns, bytes)
std::vector<std::unique_ptr<Vcpu>> vcpus;

std::map<uint32_t, Frame> frames;        // every frame with anything counted
uint32_t current = 0;                    // the frame whose blocks count now
std::vector<uint64_t> counts;            // its block executions, by block id
std::vector<uint32_t> touched;           // the ids counted in it

bool is_call(uint32_t insn)
{
    bool bl = (insn & 0x0F000000u) == 0x0B000000u && (insn >> 28) != 0xFu;
    bool blx_immediate = (insn & 0xFE000000u) == 0xFA000000u;
    bool blx_register = (insn & 0x0FFFFFF0u) == 0x012FFF30u;
    return bl || blx_immediate || blx_register;
}

// The counts of the frame that has ended, kept sparse.
void close_current()
{
    Frame &f = frames[current];
    for (uint32_t id : touched) {
        f.blocks.emplace_back(id, counts[id]);
        counts[id] = 0;
    }
    touched.clear();
}

Vcpu &vcpu_state(unsigned index)
{
    if (index >= vcpus.size())
        vcpus.resize(index + 1);
    if (!vcpus[index])
        vcpus[index] = std::make_unique<Vcpu>();
    return *vcpus[index];
}

// The instructions of an open call run in the vCPU's frame so far.
uint64_t run_in_frame(const Vcpu &v, const OpenCall &call) { return v.total - std::max(call.start, v.frame_start); }

void close_call(Vcpu &v, size_t at)
{
    const OpenCall &call = v.stack[at];
    frames[v.frame].edges[edge_key(call.site, call.callee)].inclusive += run_in_frame(v, call);
    v.returns[return_slot(call.return_to)]--;
}

void pop_to(Vcpu &v, size_t depth)
{
    for (size_t i = v.stack.size(); i-- > depth;)
        close_call(v, i);
    v.stack.resize(depth);
}

void push(Vcpu &v, const OpenCall &call)
{
    if (v.stack.size() >= MAX_DEPTH) {
        // A program that never returns (a scheduler of its own): the oldest call ends here.
        close_call(v, 0);
        v.stack.erase(v.stack.begin());
    }
    v.stack.push_back(call);
    v.returns[return_slot(call.return_to)]++;
    frames[v.frame].edges[edge_key(call.site, call.callee)].count++;
}

// A frame began since this vCPU's last block: the part of its open calls
// that ran before goes to the frame it ran in.
void enter_frame(Vcpu &v, uint32_t frame)
{
    if (v.frame == frame)
        return;
    for (const OpenCall &call : v.stack)
        frames[v.frame].edges[edge_key(call.site, call.callee)].inclusive += run_in_frame(v, call);
    v.frame = frame;
    v.frame_start = v.total;
}

void on_block(unsigned int vcpu, void *userdata)
{
    const Block &b = *(const Block *)userdata;
    std::lock_guard<std::mutex> hold(lock);
    uint32_t frame = __atomic_load_n(frame_word, __ATOMIC_ACQUIRE);
    if (frame != current) {
        close_current();
        current = frame;
    }
    Vcpu &v = vcpu_state(vcpu);
    enter_frame(v, frame);

    bool entered = false;
    if (v.call_pending) {
        v.call_pending = false;
        // A conditional call not taken runs on at its return address.
        if (b.pc != v.pending.return_to) {
            v.pending.callee = b.pc;
            v.pending.start = v.total;
            push(v, v.pending);
            entered = true;
        }
    }
    if (!entered && v.returns[return_slot(b.pc)] != 0)
        for (size_t i = v.stack.size(); i-- > 0;)
            if (v.stack[i].return_to == b.pc) {
                pop_to(v, i);
                break;
            }

    if (b.id >= counts.size())
        counts.resize(blocks.size());
    if (counts[b.id]++ == 0)
        touched.push_back(b.id);
    v.total += b.insns;
    if (b.ends_in_call) {
        v.call_pending = true;
        v.pending = OpenCall{b.site + 4, b.site, 0, 0};
    }
}

void on_vcpu_exit(qemu_plugin_id_t id, unsigned int vcpu)
{
    (void)id;
    std::lock_guard<std::mutex> hold(lock);
    if (vcpu < vcpus.size() && vcpus[vcpu]) {
        // A thread that ends leaves its calls; its index may be given to the next.
        Vcpu &v = *vcpus[vcpu];
        enter_frame(v, __atomic_load_n(frame_word, __ATOMIC_ACQUIRE));
        pop_to(v, 0);
        vcpus[vcpu].reset();
    }
}

}  // namespace

bool start(qemu_plugin_id_t id, const char *to, const uint32_t *frame)
{
    FILE *out = fopen(to, "we");
    if (out == NULL) {
        fprintf(stderr, "bus tap: cannot write the profile %s: %s\n", to, strerror(errno));
        return false;
    }
    fclose(out);
    // The program may change its folder before the profile is written.
    char here[4096];
    path = to[0] == '/' || getcwd(here, sizeof here) == NULL ? std::string(to) : std::string(here) + "/" + to;
    frame_word = frame;
    current = __atomic_load_n(frame_word, __ATOMIC_ACQUIRE);
    profiling = true;
    qemu_plugin_register_vcpu_exit_cb(id, on_vcpu_exit);
    return true;
}

bool enabled() { return profiling; }

void on_translate(struct qemu_plugin_tb *tb)
{
    size_t n = qemu_plugin_tb_n_insns(tb);
    if (n == 0)
        return;
    uint32_t pc = (uint32_t)qemu_plugin_tb_vaddr(tb);
    struct qemu_plugin_insn *last = qemu_plugin_tb_get_insn(tb, n - 1);
    uint32_t last_pc = (uint32_t)qemu_plugin_insn_vaddr(last);
    uint32_t bytes = last_pc + (uint32_t)qemu_plugin_insn_size(last) - pc;
    uint32_t word = 0;
    bool call = false;
    if (qemu_plugin_insn_size(last) == 4) {
        memcpy(&word, qemu_plugin_insn_data(last), 4);
        call = is_call(word);
    }

    std::lock_guard<std::mutex> hold(lock);
    auto key = std::make_tuple(pc, (uint32_t)n, bytes);
    auto found = block_index.find(key);
    Block *b;
    if (found != block_index.end()) {
        b = found->second;
    } else {
        blocks.push_back(Block{(uint32_t)blocks.size(), pc, (uint32_t)n, bytes, call, last_pc});
        b = &blocks.back();
        block_index[key] = b;
    }
    qemu_plugin_register_vcpu_tb_exec_cb(tb, on_block, QEMU_PLUGIN_CB_NO_REGS, b);
}

void dump()
{
    if (!profiling)
        return;
    std::lock_guard<std::mutex> hold(lock);
    // What stands now, without changing it: the current frame's counts and
    // the part of every open call run so far.
    std::map<uint32_t, Frame> all = frames;
    Frame &now = all[current];
    for (uint32_t id : touched)
        now.blocks.emplace_back(id, counts[id]);
    for (const std::unique_ptr<Vcpu> &v : vcpus)
        if (v)
            for (const OpenCall &call : v->stack)
                all[v->frame].edges[edge_key(call.site, call.callee)].inclusive += run_in_frame(*v, call);

    std::string part = path + ".part";
    FILE *out = fopen(part.c_str(), "we");
    if (out == NULL) {
        fprintf(stderr, "bus tap: cannot write the profile %s: %s\n", part.c_str(), strerror(errno));
        return;
    }
    static char buffer[1 << 16];
    setvbuf(out, buffer, _IOFBF, sizeof buffer);
    fprintf(out, "korvalen-profile 1\n");
    for (auto &[number, frame] : all) {
        fprintf(out, "frame %" PRIu32 "\n", number);
        std::sort(frame.blocks.begin(), frame.blocks.end());
        for (const auto &[id, count] : frame.blocks) {
            const Block &b = blocks[id];
            fprintf(out, "b 0x%08" PRIx32 " %" PRIu32 " %" PRIu32 " %" PRIu64 "\n", b.pc, b.insns, b.bytes, count);
        }
        std::vector<std::pair<uint64_t, EdgeCost>> edges(frame.edges.begin(), frame.edges.end());
        std::sort(edges.begin(), edges.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &[key, cost] : edges)
            fprintf(out, "c 0x%08" PRIx32 " 0x%08" PRIx32 " %" PRIu64 " %" PRIu64 "\n", (uint32_t)(key >> 32),
                    (uint32_t)key, cost.count, cost.inclusive);
    }
    bool written = fflush(out) == 0 && !ferror(out);
    written = fclose(out) == 0 && written;
    if (!written || rename(part.c_str(), path.c_str()) != 0)
        fprintf(stderr, "bus tap: cannot write the profile %s: %s\n", path.c_str(), strerror(errno));
}

}  // namespace tap_profile
