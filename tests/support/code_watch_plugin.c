/* The code-watch plugin: a qemu-user TCG plugin (plugin API version 1, qemu
 * 7.2) through which a test program under qemu-arm counts the instructions
 * it runs and sees the order of its stores, exactly, on any host. The
 * program's side is tests/support/code_watch.cpp; what they say to each
 * other is in tests/support/code_watch_protocol.h.
 *
 * Counting: every translated block adds its instruction count to one total
 * when it runs (an inline add, nothing called). A command is a system call,
 * which ends its block, so the total is exact at every command.
 *
 * Watching: while the program watches words, every block translated from
 * then on calls back after each of its stores; a store that changes a
 * watched word gives a record of the stretches the program named, as they
 * are right after it. Watching starts and ends by dropping the translated
 * blocks (qemu_plugin_reset), so that no other code pays for the callbacks.
 *
 * Guest memory: qemu-user keeps the guest's address space at one offset in
 * its own; the plugin learns it from where qemu holds the first translated
 * instruction, and the HELLO command checks it on a word the program sets.
 *
 *   qemu-arm -cpu arm926 -plugin libcode_watch.so PROGRAM */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "tests/support/code_watch_protocol.h"
#include "board/tap/qemu_plugin_api.h"

__attribute__((visibility("default"))) int qemu_plugin_version = 1;

/* ---- State --------------------------------------------------------------- */
static uint64_t total;                  /* instructions run so far, by every thread */
static uint64_t at_start;
static int reply = -1;                  /* the program's reply file */
static uintptr_t guest_base;            /* host address of guest address 0 */
static bool guest_base_known;

static uint32_t words[CODE_WATCH_MAX_WORDS];
static uint32_t word_values[CODE_WATCH_MAX_WORDS];
static int word_count;
static struct {
    uint32_t address, bytes;
} seen[CODE_WATCH_MAX_SEEN];
static int seen_count;
static uint32_t seen_bytes;
static bool watching;                   /* blocks translated now call back at stores */
static bool translating_for_stores;     /* what the blocks translated since the last reset do */

static const void *guest(uint32_t address) { return (const void *)(guest_base + address); }

static uint32_t guest_word(uint32_t address)
{
    uint32_t value;
    memcpy(&value, guest(address), sizeof value);
    return value;
}

static void answer(uint32_t kind, const void *payload, uint32_t bytes, const void *more, uint32_t more_bytes)
{
    struct code_watch_record header = {kind, bytes + more_bytes};
    if (reply < 0)
        return;
    /* The reply file is a regular file or a memory file: writes never block
     * and never come out short. */
    (void)!write(reply, &header, sizeof header);
    (void)!write(reply, payload, bytes);
    if (more_bytes > 0)
        (void)!write(reply, more, more_bytes);
}

/* ---- Stores ---------------------------------------------------------------- */
static void on_store(unsigned int vcpu, qemu_plugin_meminfo_t info, uint64_t vaddr, void *userdata)
{
    (void)vcpu, (void)userdata;
    if (!watching)
        return;
    uint32_t address = (uint32_t)vaddr;
    uint32_t bytes = 1u << qemu_plugin_mem_size_shift(info);
    for (int i = 0; i < word_count; i++) {
        if (address >= words[i] + 4 || address + bytes <= words[i])
            continue;
        uint32_t value = guest_word(words[i]);
        if (value == word_values[i])
            continue;   /* the same value again: nothing another thread could tell */
        word_values[i] = value;
        static uint8_t record[4 + CODE_WATCH_MAX_SEEN_BYTES];
        uint32_t index = (uint32_t)i, at = 0;
        for (int s = 0; s < seen_count; s++) {
            memcpy(record + at, guest(seen[s].address), seen[s].bytes);
            at += seen[s].bytes;
        }
        answer(CODE_WATCH_WORD, &index, sizeof index, record, at);
    }
}

/* ---- Translation ----------------------------------------------------------- */
static void on_translate(qemu_plugin_id_t id, struct qemu_plugin_tb *tb)
{
    (void)id;
    size_t n = qemu_plugin_tb_n_insns(tb);
    if (!guest_base_known && n > 0) {
        struct qemu_plugin_insn *first = qemu_plugin_tb_get_insn(tb, 0);
        if (qemu_plugin_insn_haddr(first) != NULL) {
            guest_base = (uintptr_t)qemu_plugin_insn_haddr(first) - (uintptr_t)qemu_plugin_insn_vaddr(first);
            guest_base_known = true;
        }
    }
    qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &total, n);
    if (translating_for_stores)
        for (size_t i = 0; i < n; i++)
            qemu_plugin_register_vcpu_mem_cb(qemu_plugin_tb_get_insn(tb, i), on_store, QEMU_PLUGIN_CB_NO_REGS,
                                             QEMU_PLUGIN_MEM_W, NULL);
}

static void on_syscall(qemu_plugin_id_t id, unsigned int vcpu, int64_t num, uint64_t a1, uint64_t a2, uint64_t a3,
                       uint64_t a4, uint64_t a5, uint64_t a6, uint64_t a7, uint64_t a8);
static void register_callbacks(qemu_plugin_id_t id);

/* Drops every translated block, so that the blocks translated next call
 * back at stores, or no longer do. The reset happens before the program
 * runs another instruction. */
static void retranslate(qemu_plugin_id_t id, bool for_stores)
{
    if (translating_for_stores == for_stores)
        return;
    translating_for_stores = for_stores;
    qemu_plugin_reset(id, register_callbacks);
}

/* ---- Commands -------------------------------------------------------------- */
static void on_syscall(qemu_plugin_id_t id, unsigned int vcpu, int64_t num, uint64_t a1, uint64_t a2, uint64_t a3,
                       uint64_t a4, uint64_t a5, uint64_t a6, uint64_t a7, uint64_t a8)
{
    (void)vcpu, (void)a4, (void)a5, (void)a6, (void)a7, (void)a8;
    if (num != CODE_WATCH_SYSCALL)
        return;
    uint32_t a = (uint32_t)a2, b = (uint32_t)a3;
    switch ((uint32_t)a1) {
    case CODE_WATCH_HELLO: {
        reply = (int)a;
        uint32_t word = guest_base_known ? guest_word(b) : 0;
        answer(CODE_WATCH_HELLO, &word, sizeof word, NULL, 0);
        break;
    }
    case CODE_WATCH_WORD:
        if (word_count < CODE_WATCH_MAX_WORDS && guest_base_known) {
            words[word_count] = a;
            word_values[word_count] = guest_word(a);
            word_count++;
        }
        break;
    case CODE_WATCH_SEEN:
        if (seen_count < CODE_WATCH_MAX_SEEN && seen_bytes + b <= CODE_WATCH_MAX_SEEN_BYTES) {
            seen[seen_count].address = a;
            seen[seen_count].bytes = b;
            seen_count++;
            seen_bytes += b;
        }
        break;
    case CODE_WATCH_START:
        watching = word_count > 0;
        retranslate(id, watching);
        at_start = total;
        break;
    case CODE_WATCH_MARK: {
        uint64_t count = total - at_start;
        answer(CODE_WATCH_MARK, &count, sizeof count, NULL, 0);
        break;
    }
    case CODE_WATCH_STOP: {
        uint64_t count = total - at_start;
        answer(CODE_WATCH_STOP, &count, sizeof count, NULL, 0);
        watching = false;
        word_count = seen_count = 0;
        seen_bytes = 0;
        retranslate(id, false);
        break;
    }
    }
}

static void register_callbacks(qemu_plugin_id_t id)
{
    qemu_plugin_register_vcpu_tb_trans_cb(id, on_translate);
    qemu_plugin_register_vcpu_syscall_cb(id, on_syscall);
}

int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info, int argc, char **argv)
{
    (void)info, (void)argc, (void)argv;
    register_callbacks(id);
    return 0;
}
