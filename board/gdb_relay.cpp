#include "board/gdb_relay.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace board {
namespace {

const int stub_retry_ms = 20;  // how often the relay looks for qemu's socket
const char socket_name[] = "/stub";

bool send_all(int fd, const char *data, size_t bytes)
{
    while (bytes > 0) {
        ssize_t sent = send(fd, data, bytes, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        bytes -= (size_t)sent;
    }
    return true;
}

// One read from `from` passed on to `to`; false at the end of either.
bool pass_on(int from, int to)
{
    char buffer[4096];
    ssize_t got;
    do
        got = read(from, buffer, sizeof buffer);
    while (got < 0 && errno == EINTR);
    return got > 0 && send_all(to, buffer, (size_t)got);
}

// qemu's socket, or -1 while it is not there yet (or refuses for good).
int connect_stub(const std::string &path, bool &again)
{
    again = false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);  // its length was checked at open
    if (connect(fd, (const struct sockaddr *)&address, sizeof address) == 0)
        return fd;
    again = errno == ENOENT || errno == ECONNREFUSED || errno == EINTR;
    close(fd);
    return -1;
}

}  // namespace

std::unique_ptr<GdbRelay> GdbRelay::open(uint16_t port, const std::string &folder, std::string &error)
{
    std::unique_ptr<GdbRelay> relay(new GdbRelay());
    // qemu takes a -g argument that starts with a digit for a port: the
    // path must be absolute.
    std::string pattern = folder + "/korvalen-board-gdb-XXXXXX";
    if (folder.empty() || folder[0] != '/') {
        error = "the gdb socket's folder must be an absolute path: " + folder;
        return nullptr;
    }
    if (pattern.size() + sizeof socket_name > sizeof(sockaddr_un::sun_path)) {
        error = "the gdb socket's folder has too long a path for a socket: " + folder;
        return nullptr;
    }

    relay->listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (relay->listener_ < 0) {
        error = std::string("cannot make the gdb port's socket: ") + strerror(errno);
        return nullptr;
    }
    int yes = 1;
    setsockopt(relay->listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(relay->listener_, (const struct sockaddr *)&address, sizeof address) != 0 ||
        listen(relay->listener_, 1) != 0) {
        error = "cannot listen for gdb on localhost:" + std::to_string(port) + ": " + strerror(errno);
        return nullptr;
    }
    socklen_t length = sizeof address;
    getsockname(relay->listener_, (struct sockaddr *)&address, &length);
    relay->port_ = ntohs(address.sin_port);  // port 0 takes a free one

    int stop[2];
    if (pipe2(stop, O_CLOEXEC) != 0) {
        error = std::string("cannot make the gdb relay's pipe: ") + strerror(errno);
        return nullptr;
    }
    relay->stop_read_ = stop[0];
    relay->stop_write_ = stop[1];

    std::vector<char> made(pattern.begin(), pattern.end());
    made.push_back('\0');
    if (mkdtemp(made.data()) == nullptr) {
        error = "cannot make a folder for the gdb socket in " + folder + ": " + strerror(errno);
        return nullptr;
    }
    relay->folder_ = made.data();
    relay->socket_path_ = relay->folder_ + socket_name;
    relay->qemu_arguments_ = {"-g", relay->socket_path_};
    return relay;
}

GdbRelay::~GdbRelay()
{
    if (thread_.joinable()) {
        char word = 0;
        ssize_t ignored = write(stop_write_, &word, 1);
        (void)ignored;
        thread_.join();
    }
    for (int fd : {listener_, stop_read_, stop_write_})
        if (fd >= 0)
            close(fd);
    if (!folder_.empty()) {
        unlink(socket_path_.c_str());  // qemu leaves it behind
        rmdir(folder_.c_str());
    }
}

void GdbRelay::start()
{
    thread_ = std::thread([this] { relay(); });
}

void GdbRelay::relay()
{
    struct pollfd waiting[2] = {{listener_, POLLIN, 0}, {stop_read_, POLLIN, 0}};
    while (poll(waiting, 2, -1) < 0)
        if (errno != EINTR)
            return;
    if (waiting[1].revents != 0)
        return;
    int gdb = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    // The stub serves one gdb, once: the next one is refused, not kept waiting.
    close(listener_);
    listener_ = -1;
    if (gdb < 0)
        return;

    // gdb may come before qemu has made its socket.
    int stub = -1;
    for (;;) {
        bool again;
        stub = connect_stub(socket_path_, again);
        if (stub >= 0 || !again)
            break;
        // gdb's bytes wait in its socket meanwhile; only its going away
        // ends the wait.
        struct pollfd meanwhile[2] = {{gdb, POLLRDHUP, 0}, {stop_read_, POLLIN, 0}};
        if (poll(meanwhile, 2, stub_retry_ms) < 0 && errno != EINTR)
            break;
        if (meanwhile[0].revents != 0 || meanwhile[1].revents != 0)
            break;
    }
    if (stub >= 0) {
        // Connected: the socket's name has served, and nothing is left
        // behind now however the board ends.
        unlink(socket_path_.c_str());
        rmdir(folder_.c_str());
        for (;;) {
            struct pollfd both[3] = {{gdb, POLLIN, 0}, {stub, POLLIN, 0}, {stop_read_, POLLIN, 0}};
            if (poll(both, 3, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (both[2].revents != 0)
                break;
            if (both[0].revents != 0 && !pass_on(gdb, stub))
                break;
            if (both[1].revents != 0 && !pass_on(stub, gdb))
                break;
        }
        close(stub);
    }
    close(gdb);
}

}  // namespace board
