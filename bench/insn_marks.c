/* A qemu-user TCG plugin that counts the guest instructions a program executes
 * between the marks it sets, so that one run measures several phases.
 *
 * Every translated block adds its instruction count to one total when it runs
 * (an inline add, nothing called per block). A mark is the system call
 * write(-1, NULL, PHASE): the phase's number stands in the length, and the
 * call fails on the bad descriptor without doing anything. The plugin sees
 * the call, prints "mark PHASE INSTRUCTIONS" with the instructions executed
 * since the previous mark, and goes on. At exit it prints "total N".
 *
 * Run: qemu-arm -cpu arm926 -plugin ./libinsn_marks.so[,out=FILE] PROGRAM
 * (out=FILE writes the lines there instead of standard error). The write's
 * system call number defaults to the ARM EABI's, 4; write=N sets another. */
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "board/tap/qemu_plugin_api.h"

__attribute__((visibility("default"))) int qemu_plugin_version = 1;

static uint64_t total;        /* instructions executed so far */
static uint64_t at_last_mark;
static int64_t write_number = 4;
static FILE *out;

static void on_translate(qemu_plugin_id_t id, struct qemu_plugin_tb *tb)
{
    (void)id;
    qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &total, qemu_plugin_tb_n_insns(tb));
}

static void on_syscall(qemu_plugin_id_t id, unsigned int vcpu, int64_t num, uint64_t a1, uint64_t a2, uint64_t a3,
                       uint64_t a4, uint64_t a5, uint64_t a6, uint64_t a7, uint64_t a8)
{
    (void)id, (void)vcpu, (void)a2, (void)a4, (void)a5, (void)a6, (void)a7, (void)a8;
    if (num != write_number || (uint32_t)a1 != 0xFFFFFFFFu)
        return;
    fprintf(out, "mark %" PRIu32 " %" PRIu64 "\n", (uint32_t)a3, total - at_last_mark);
    fflush(out);
    at_last_mark = total;
}

static void on_exit_(qemu_plugin_id_t id, void *userdata)
{
    (void)id, (void)userdata;
    fprintf(out, "total %" PRIu64 "\n", total);
    fflush(out);
}

int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info, int argc, char **argv)
{
    (void)info;
    out = stderr;
    for (int i = 0; i < argc; i++) {
        if (strncmp(argv[i], "out=", 4) == 0) {
            out = fopen(argv[i] + 4, "w");
            if (out == NULL) {
                perror(argv[i] + 4);
                return -1;
            }
        } else if (strncmp(argv[i], "write=", 6) == 0) {
            write_number = strtoll(argv[i] + 6, NULL, 0);
        }
    }
    qemu_plugin_register_vcpu_tb_trans_cb(id, on_translate);
    qemu_plugin_register_vcpu_syscall_cb(id, on_syscall);
    qemu_plugin_register_atexit_cb(id, on_exit_, NULL);
    return 0;
}
