// A program for the simulator's front end that takes 1 MiB blocks from the
// heap until it refuses one, with malloc and then with nothrow new, and
// prints how many it got each time: the count shows the heap the front end
// gives a program (--memory). With the argument "hold" it starts the device
// layer and shows a frame first, and keeps the last heap full as it exits,
// which leaves the front end's saving at the exit (the recording, the bus
// log, the sound) no heap of the program's to take.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "korvalen/sim_main.h"
#include "korvalen/wiz.h"

namespace {

const size_t block_bytes = 1u << 20;
const int most_blocks = 5000;   // more than the largest heap holds
void *blocks[most_blocks];

template <typename Take, typename Give>
void count_blocks(const char *call, Take take, Give give, bool hold = false)
{
    int count = 0;
    errno = 0;
    while (count < most_blocks && (blocks[count] = take()) != nullptr)
        count++;
    printf("%s: %d blocks of 1 MiB, then %s\n", call, count, errno == ENOMEM ? "ENOMEM" : strerror(errno));
    if (hold)
        return;
    for (int i = 0; i < count; i++)
        give(blocks[i]);
}

}  // namespace

int main(int argc, char **argv)
{
    bool hold = argc > 1 && strcmp(argv[1], "hold") == 0;
    if (hold) {
        if (wiz_init(8, 22050, 16, 0) != 0)
            return 1;
        wiz_text(16, 16, "FULL");
        wiz_flip();
    }
    count_blocks("malloc", [] { return malloc(block_bytes); }, [](void *block) { free(block); });
    count_blocks("new", [] { return ::operator new(block_bytes, std::nothrow); },
                 [](void *block) { ::operator delete(block); }, hold);
    // What is left under the limit goes too, in small blocks chained from
    // here, so that a leak checker sees them held.
    static void *chain;
    if (hold)
        for (void *block; (block = malloc(sizeof(void *))) != nullptr; chain = block)
            *(void **)block = chain;
    return 0;
}
