// The device layer from C++: the same as hello.c, through the same headers.
#include <cstdint>
#include <cstdio>

#include "korvalen/pollux_set.h"
#include "korvalen/sim_main.h"
#include "korvalen/version.h"
#include "korvalen/wiz.h"

// Checks the version and the picture's size at compile time, then takes the device layer once from
// start-up to shut-down and prints the results on one line. Only a failed start-up changes the
// exit code.
static_assert(KORVALEN_VERSION_AT_LEAST(0, 2, 0), "the version macros");
static_assert(sizeof wiz_background_picture == WIZ_PICTURE_BYTES, "a picture is an array of its size");

int main(int, char **)
{
    if (wiz_init(8, 22050, 16, 0) != 0)
        return 1;
    wiz_flip();
    show_picture(wiz_background_picture);
    wiz_text(24, 40, "hello from C++");
    wiz_flip();

    // 1078 leaves 2 when divided by 4, so with byte-sized elements the picture itself must start 2
    // bytes past a word boundary.
    bool picture_rows_on_words = reinterpret_cast<std::uintptr_t>(wiz_background_picture + 1078) % 4 == 0;
    int tuned = pollux_set(wiz_registers, "cpuclk=533");
    void *block = region_alloc(4096);
    std::uint32_t buttons = wiz_buttons(0) & WIZ_BUTTONS_ANY;
    region_free(block);
    wiz_deinit();
    std::printf("hello %s: rows on words %d, tuned %d, block %s, buttons %u\n", KORVALEN_VERSION_STRING,
                picture_rows_on_words ? 1 : 0, tuned, block != nullptr ? "yes" : "no", static_cast<unsigned>(buttons));
    return 0;
}
