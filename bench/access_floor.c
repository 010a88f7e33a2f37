/* The floor of the board's speed: a qemu-user TCG plugin that has qemu call
 * it at every memory access, as the bus tap must to check each one, and
 * only compares the address with a fixed window of the register window's
 * size, counting the accesses inside. What the board costs on top of this
 * is the tap's own; this much any exact check of every access costs with
 * qemu 7.2's plugin interface.
 *
 * Run: qemu-arm -cpu arm926 -plugin ./libaccess_floor.so PROGRAM */
#include <stdint.h>

#include "board/tap/qemu_plugin_api.h"

__attribute__((visibility("default"))) int qemu_plugin_version = 1;

static uint64_t window_start = 0x40000000u, window_bytes = 0x20000;
static uint64_t inside;

static void on_access(unsigned int vcpu, qemu_plugin_meminfo_t info, uint64_t vaddr, void *userdata)
{
    (void)vcpu, (void)info, (void)userdata;
    if (vaddr - window_start >= window_bytes)
        return;
    inside++;
}

static void on_translate(qemu_plugin_id_t id, struct qemu_plugin_tb *tb)
{
    (void)id;
    size_t n = qemu_plugin_tb_n_insns(tb);
    for (size_t i = 0; i < n; i++)
        qemu_plugin_register_vcpu_mem_cb(qemu_plugin_tb_get_insn(tb, i), on_access, QEMU_PLUGIN_CB_NO_REGS,
                                         QEMU_PLUGIN_MEM_RW, NULL);
}

int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info, int argc, char **argv)
{
    (void)info, (void)argc, (void)argv;
    qemu_plugin_register_vcpu_tb_trans_cb(id, on_translate);
    return 0;
}
