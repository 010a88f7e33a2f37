#include "board/tap/block_counts.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>

#include <unordered_map>

#include "board/block_table.h"

namespace tap {
namespace {

struct board_mailbox *mailbox;
struct board_block *table;
uint32_t used = 1;                               // entry 0 stands for the blocks without one
std::unordered_map<uint32_t, uint32_t> entries;  // by the block's pc; translation is serialised

const uint32_t ARM_SVC_MASK = 0x0F000000, ARM_SVC = 0x0F000000, ARM_UNCONDITIONAL = 0xF0000000;
const uint16_t THUMB_SVC_MASK = 0xFF00, THUMB_SVC = 0xDF00;

// The block's own address, for the board's watchdog: of the blocks outside
// the table, and of those that make a system call (where a program that
// sleeps or blocks waits; no count moves while it does).
void note_block(unsigned int vcpu, void *userdata)
{
    (void)vcpu;
    __atomic_store_n(&mailbox->block_pc, (uint32_t)(uintptr_t)userdata, __ATOMIC_RELAXED);
}

bool ends_in_system_call(struct qemu_plugin_tb *tb, size_t insns)
{
    if (insns == 0)
        return false;
    const struct qemu_plugin_insn *last = qemu_plugin_tb_get_insn(tb, insns - 1);
    size_t size = qemu_plugin_insn_size(last);
    const void *data = qemu_plugin_insn_data(last);
    if (size == 4) {
        uint32_t word;
        memcpy(&word, data, sizeof word);
        return (word & ARM_SVC_MASK) == ARM_SVC && (word & ARM_UNCONDITIONAL) != ARM_UNCONDITIONAL;
    }
    if (size == 2) {
        uint16_t half;
        memcpy(&half, data, sizeof half);
        return (half & THUMB_SVC_MASK) == THUMB_SVC;
    }
    return false;
}

uint32_t entry_of(uint32_t pc, uint32_t insns)
{
    auto known = entries.find(pc);
    if (known != entries.end()) {
        table[known->second].insns = insns;     // retranslated: the same count goes on
        return known->second;
    }
    if (used >= BOARD_BLOCK_SLOTS)
        return 0;
    uint32_t entry = used++;
    table[entry] = board_block{0, pc, insns};
    entries.emplace(pc, entry);
    __atomic_store_n(&mailbox->block_count, used, __ATOMIC_RELEASE);
    return entry;
}

}  // namespace

bool open_block_counts(int memory_fd, struct board_mailbox *box)
{
    void *mapped = mmap(NULL, BOARD_BLOCKS_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, memory_fd, BOARD_BLOCKS_PHYS);
    if (mapped == MAP_FAILED)
        return false;
    mailbox = box;
    table = (struct board_block *)mapped;
    // A program started by an exec begins a table of its own.
    table[0] = board_block{0, 0, 0};
    __atomic_store_n(&mailbox->block_count, used, __ATOMIC_RELEASE);
    return true;
}

void count_block(struct qemu_plugin_tb *tb)
{
    size_t insns = qemu_plugin_tb_n_insns(tb);
    uint32_t pc = (uint32_t)qemu_plugin_tb_vaddr(tb);
    uint32_t entry = entry_of(pc, (uint32_t)insns);
    qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &table[entry].executions, 1);
    if (entry == 0 || ends_in_system_call(tb, insns))
        qemu_plugin_register_vcpu_tb_exec_cb(tb, note_block, QEMU_PLUGIN_CB_NO_REGS, (void *)(uintptr_t)pc);
}

}  // namespace tap
