/* The fixture's second compilation unit: a cold function and a function
 * written in assembly without a size, both where the linker puts cold
 * code, before the first unit's code. So this unit's line table comes
 * second but its code first, and its last row ends where the first unit's
 * code begins. */
extern volatile unsigned cold_sink;

/* Three instructions, and no .size: its symbol's size is 0. Its name is a
 * C++ one, sizeless(), as g++ would spell it. */
__asm__(".pushsection .text.unlikely,\"ax\",%progbits\n"
        ".global _Z8sizelessv\n"
        ".type _Z8sizelessv, %function\n"
        "_Z8sizelessv:\n"
        "    mov r0, #1\n"
        "    mov r0, #2\n"
        "    bx lr\n"
        ".popsection\n");

__attribute__((noinline, cold)) void rarely(void)
{
    cold_sink = 7;
}
