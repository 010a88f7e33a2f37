// Configuration files of arbitrary bytes read into the option record. Beyond
// what the sanitizers catch, it checks that every row still gives a text
// that fits the screen or none, that stepping keeps the rules, and that
// writing the record back gives the exact format, which reads back equal.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "device/wiz.h"
#include "launcher/launcher.h"
#include "tests/fuzz/fuzz_card.h"
#include "tests/launcher/record_text.h"

namespace {

namespace fs = std::filesystem;

const char entry[] = "isos/Game.bin";
const char path[] = "conf/Game.bin.cfg";

void require(bool condition)
{
    if (!condition)
        abort();
}

std::string file_text(const char *name)
{
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void check_texts()
{
    for (int row = 0; row < OPTION_ROWS; row++) {
        const char *text = option_text(row);
        option_row_text shape = option_row(row);
        require((text == nullptr) == (shape.kind == OPTION_TEXT_NONE));
        // wiz_text_fmt's buffer holds 127 characters.
        if (text != nullptr)
            require(strlen(text) < 128);
    }
}

}  // namespace

static void run(const uint8_t *data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_card::run("config", data, size, run);
    return 0;
}

static void run(const uint8_t *data, size_t size)
{
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), (std::streamsize)size);
    }
    option_record = option_defaults;
    load_options(entry);
    check_texts();

    // Writing and reading back is the identity.
    const option_values loaded = option_record;
    save_options(entry);
    const std::string written = file_text(path);
    require(written == record_text());
    require(!fs::exists(fs::symlink_status(config_temporary_path)));
    option_record = option_defaults;
    load_options(entry);
    require(memcmp(&loaded, &option_record, sizeof loaded) == 0);

    // Every row steps without trouble, and the ranged rows land in range
    // once a key has touched them from any value.
    for (int row = 0; row < OPTION_ROWS; row++) {
        for (uint32_t key : {WIZ_BUTTON_R, WIZ_BUTTON_L}) {
            option_record = loaded;
            step_option(row, key);
            check_texts();
        }
    }
    option_record = loaded;
    step_option(6, WIZ_BUTTON_R);
    require(option_record.cpu_percent >= 10 || loaded.cpu_percent < 0);
    require(option_record.cpu_percent <= 200 || loaded.cpu_percent > 200);
    step_option(0, WIZ_BUTTON_L);
    require(option_record.clock_mhz >= 200 && option_record.clock_mhz <= 900);
    step_option(5, WIZ_BUTTON_R);
    require(option_text(5) != nullptr || option_record.sound < 0);
}
