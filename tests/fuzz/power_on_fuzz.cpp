// Power-on files of arbitrary bytes through the register file reader, read
// from a file as korvalen-sim and korvalen-board read them, and what it
// accepts powered on. Beyond what the sanitizers catch, it checks that a
// refusal gives no values and names a line of the file, and that every value
// accepted is a register the model knows, with its width, a value of that
// width, given once; powering on with them is no guest error.
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/simulated/sim.h"
#include "tests/fuzz/fuzz_card.h"

namespace {

const char path[] = "power_on.txt";

void require(bool condition)
{
    if (!condition)
        abort();
}

void write_file(const uint8_t *data, size_t size)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    require(fd >= 0);
    for (size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        require(n > 0);
        done += (size_t)n;
    }
    close(fd);
}

void run(const uint8_t *data, size_t size)
{
    write_file(data, size);
    const int lines = (int)std::count(data, data + size, '\n') + 1;
    std::vector<sim::RegisterValue> values;
    std::string error;
    if (!sim::read_register_file(path, values, error)) {
        require(values.empty());
        size_t colon = error.find(": ");
        require(colon != std::string::npos && colon > 0);
        int line = atoi(error.substr(0, colon).c_str());
        require(line >= 1 && line <= lines);
        return;
    }
    require((int)values.size() <= lines);
    std::set<uint32_t> seen;
    for (const sim::RegisterValue &value : values) {
        require(sim::register_width(value.offset) == value.width);
        require(value.width == 32 || value.value <= 0xFFFF);
        require(seen.insert(value.offset).second);
    }
    sim::reset();
    sim::set_access_logging(false);
    sim::power_on(values);
    require(sim::guest_errors().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_card::run("power-on", data, size, run);
    return 0;
}
