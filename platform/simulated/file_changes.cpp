// The observer of the C library's writes, cuts and flushes of files, which
// card_calls.cpp tells of: it lets a test see a file at every step a save
// takes, as a power cut could leave it. Kept apart from card_calls.cpp, which
// only programs linked with the wrapping may pull in.
#include <errno.h>

#include "platform/simulated/soc.h"
#include "platform/simulated/sim.h"

namespace sim {
namespace {

std::function<void(const char *, int)> file_change_observer;

}  // namespace

void set_file_change_observer(std::function<void(const char *call, int fd)> observer)
{
    file_change_observer = std::move(observer);
}

void file_changed(const char *call, int fd)
{
    if (!file_change_observer)
        return;
    int saved = errno;   // the caller looks at the call's errno next
    file_change_observer(call, fd);
    errno = saved;
}

}  // namespace sim
