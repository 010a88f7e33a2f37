// A program file of arbitrary bytes through the board's symbolizer (the
// board reads whatever program it is given). Beyond what the sanitizers
// catch, it checks that a refusal says why, and that every place it gives
// is consistent: a function starts at or below the address and describe()
// names it, and a line comes with its file.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "board/symbols.h"

namespace {

void require(bool condition)
{
    if (!condition)
        abort();
}

void check_place(const board::Symbols &symbols, uint32_t address)
{
    board::Place place = symbols.at(address);
    std::string text = symbols.describe(address);
    require(place.function.empty() || place.function_start <= address);
    require(place.function.empty() || text.compare(0, place.function.size(), place.function) == 0);
    require(place.file.empty() == (place.line == 0));
    require(place.line >= 0);
    require(!text.empty() || (place.function.empty() && place.file.empty()));
}

// Every halfword where static ARM programs start their code (0x10000 on),
// coarser across the first 16 MiB, and the top of the address space.
void check_places(const board::Symbols &symbols)
{
    for (uint32_t address = 0x10000; address < 0x10800; address += 2)
        check_place(symbols, address);
    for (uint32_t address = 0; address < 0x1000000; address += 0x1002)
        check_place(symbols, address);
    for (uint32_t address : {0xfffffffcu, 0xfffffffeu, 0xffffffffu})
        check_place(symbols, address);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int fd = memfd_create("program", MFD_CLOEXEC);
    require(fd >= 0);
    require(write(fd, data, size) == (ssize_t)size);
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    board::Symbols symbols;
    std::string error;
    bool loaded = symbols.load(path, error);
    close(fd);
    require(loaded == error.empty());
    if (loaded)
        check_places(symbols);
    return 0;
}
