// Configuration files of arbitrary bytes read into the option record. Beyond
// what the sanitizers catch, it checks that every row still gives a text
// that fits the screen or none, that stepping keeps the rules, and that
// writing the record back gives the exact format, which reads back equal.
// Inputs of odd length are saved with the temporary blocked, through the
// rewrite of the file in place (a full card), and the file must read as the
// record at every write and cut that rewrite makes.
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "device/wiz.h"
#include "launcher/launcher.h"
#include "platform/simulated/sim.h"
#include "tests/fuzz/fuzz_card.h"
#include "tests/launcher/record_text.h"

namespace {

const char entry[] = "isos/Game.bin";
const char path[] = "conf/Game.bin.cfg";

void require(bool condition)
{
    if (!condition)
        abort();
}

// The file's bytes, or "" when it cannot be read. Plain system calls: the
// streams would cost more than the launcher's own work on an input.
std::string file_text(const char *name)
{
    std::string text;
    int fd = open(name, O_RDONLY);
    if (fd < 0)
        return text;
    char buffer[512];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, (size_t)n);
    close(fd);
    return text;
}

void write_file(const char *name, const uint8_t *data, size_t size)
{
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    require(fd >= 0);
    for (size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        require(n > 0);
        done += (size_t)n;
    }
    close(fd);
}

void check_text(int row)
{
    const char *text = option_text(row);
    option_row_text shape = option_row(row);
    require((text == nullptr) == (shape.kind == OPTION_TEXT_NONE));
    // wiz_text_fmt's buffer holds 127 characters.
    if (text != nullptr)
        require(strlen(text) < 128);
}

void check_texts()
{
    for (int row = 0; row < OPTION_ROWS; row++)
        check_text(row);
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
    write_file(path, data, size);
    option_record = option_defaults;
    load_options(entry);
    check_texts();

    // Writing and reading back is the identity.
    const option_values loaded = option_record;
    const bool in_place = (size & 1) != 0;
    if (in_place) {
        require(mkdir(config_temporary_path(), 0755) == 0);
        sim::set_file_change_observer([&loaded](const char *call, int) {
            if (strcmp(call, "fsync") == 0)
                return;
            const option_values saving = option_record;
            option_record = option_defaults;
            load_options(entry);
            require(memcmp(&loaded, &option_record, sizeof loaded) == 0);
            option_record = saving;
        });
    }
    save_options(entry);
    if (in_place) {
        sim::set_file_change_observer(nullptr);
        require(rmdir(config_temporary_path()) == 0);
    }
    const std::string written = file_text(path);
    require(written == record_text());
    struct stat status;
    require(lstat(config_temporary_path(), &status) != 0);
    option_record = option_defaults;
    load_options(entry);
    require(memcmp(&loaded, &option_record, sizeof loaded) == 0);

    // Every row steps without trouble, and the ranged rows land in range
    // once a key has touched them from any value. A step changes only what
    // its own row shows (rows 3 and 8 change two fields, both shown there),
    // so that row's text is the one to check again.
    for (int row = 0; row < OPTION_ROWS; row++) {
        for (uint32_t key : {WIZ_BUTTON_R, WIZ_BUTTON_L}) {
            option_record = loaded;
            step_option(row, key);
            check_text(row);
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
