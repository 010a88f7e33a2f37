// The board's gdb relay (board/gdb_relay.h): the bytes carried between a
// gdb on the loopback port and a stand-in for qemu's stub listening on the
// relay's Unix socket.
#include "board/gdb_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

const int wait_ms = 10000;  // a socket that stays silent this long fails the test

struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            close(fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
};

// A folder of its own for each test, removed with it.
struct Folder {
    std::string path;
    Folder()
    {
        char pattern[] = "/tmp/gdb-relay-test-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~Folder() { fs::remove_all(path); }
};

int connect_tcp(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, (const struct sockaddr *)&address, sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// What qemu -g PATH does: listen on the socket.
int listen_unix(const std::string &path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (bind(fd, (const struct sockaddr *)&address, sizeof address) != 0 || listen(fd, 1) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int accept_within(int listener)
{
    struct pollfd p = {listener, POLLIN, 0};
    if (poll(&p, 1, wait_ms) != 1)
        return -1;
    return accept(listener, nullptr, nullptr);
}

// Exactly `bytes` bytes from fd, or what came before it went silent or closed.
std::string read_bytes(int fd, size_t bytes)
{
    std::string got;
    while (got.size() < bytes) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, wait_ms) != 1)
            break;
        char buffer[256];
        ssize_t n = read(fd, buffer, std::min(sizeof buffer, bytes - got.size()));
        if (n <= 0)
            break;
        got.append(buffer, (size_t)n);
    }
    return got;
}

// True once fd's peer has closed (a read gives the end), within wait_ms.
bool closed_by_peer(int fd)
{
    struct pollfd p = {fd, POLLIN, 0};
    char byte;
    return poll(&p, 1, wait_ms) == 1 && read(fd, &byte, 1) == 0;
}

void send_text(int fd, const std::string &text)
{
    ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), (ssize_t)text.size());
}

// The local addresses (hexadecimal, as the kernel lists them) that listen on
// TCP port in this network namespace.
std::set<std::string> listening_on(uint16_t port)
{
    std::set<std::string> found;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            size_t colon = local.rfind(':');
            if (state == "0A" && colon != std::string::npos &&
                strtoul(local.c_str() + colon + 1, nullptr, 16) == port)
                found.insert(local.substr(0, colon));
        }
    }
    return found;
}

TEST(GdbRelay, CarriesBytesBothWaysOnTheLoopbackAlone)
{
    Folder folder;
    std::string error;
    auto relay = board::GdbRelay::open(0, folder.path, error);
    ASSERT_TRUE(relay) << error;
    EXPECT_EQ(listening_on(relay->port()), std::set<std::string>{"0100007F"});  // 127.0.0.1
    ASSERT_EQ(relay->qemu_arguments().size(), 2u);
    EXPECT_EQ(relay->qemu_arguments()[0], "-g");
    EXPECT_EQ(relay->qemu_arguments()[1], relay->socket_path());
    EXPECT_EQ(relay->socket_path().rfind(folder.path + "/korvalen-board-gdb-", 0), 0u) << relay->socket_path();
    struct stat st;
    ASSERT_EQ(stat(fs::path(relay->socket_path()).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the socket's folder is the board's alone";

    Fd stub_listener(listen_unix(relay->socket_path()));
    ASSERT_GE(stub_listener.fd, 0);
    relay->start();
    Fd gdb(connect_tcp(relay->port()));
    ASSERT_GE(gdb.fd, 0);
    send_text(gdb.fd, "+$qSupported#37");
    Fd stub(accept_within(stub_listener.fd));
    ASSERT_GE(stub.fd, 0);
    EXPECT_EQ(read_bytes(stub.fd, 15), "+$qSupported#37");
    // Once connected, the socket's folder is gone, while the bytes go on.
    EXPECT_FALSE(fs::exists(fs::path(relay->socket_path()).parent_path()));
    send_text(stub.fd, "+$PacketSize=1000#00");
    EXPECT_EQ(read_bytes(gdb.fd, 20), "+$PacketSize=1000#00");

    // The stub serves one gdb: a second is refused at once.
    Fd second(connect_tcp(relay->port()));
    EXPECT_LT(second.fd, 0);

    // The program's end closes the stub, and gdb sees the connection close.
    close(stub.fd);
    stub.fd = -1;
    EXPECT_TRUE(closed_by_peer(gdb.fd));
}

TEST(GdbRelay, WaitsForTheStubAndClosesWhenGdbGoes)
{
    Folder folder;
    std::string error;
    auto relay = board::GdbRelay::open(0, folder.path, error);
    ASSERT_TRUE(relay) << error;
    relay->start();
    // gdb first, before qemu has made its socket: its bytes wait.
    Fd gdb(connect_tcp(relay->port()));
    ASSERT_GE(gdb.fd, 0);
    send_text(gdb.fd, "+$?#3f");
    usleep(100000);  // the relay finds no socket at least once
    Fd stub_listener(listen_unix(relay->socket_path()));
    ASSERT_GE(stub_listener.fd, 0);
    Fd stub(accept_within(stub_listener.fd));
    ASSERT_GE(stub.fd, 0);
    EXPECT_EQ(read_bytes(stub.fd, 6), "+$?#3f");

    close(gdb.fd);
    gdb.fd = -1;
    EXPECT_TRUE(closed_by_peer(stub.fd));
}

TEST(GdbRelay, RemovesTheSocketAndItsFolder)
{
    Folder folder;
    std::string error;
    std::string socket_folder;
    {
        auto relay = board::GdbRelay::open(0, folder.path, error);
        ASSERT_TRUE(relay) << error;
        relay->start();  // and no gdb ever comes
        socket_folder = fs::path(relay->socket_path()).parent_path();
        Fd stub_listener(listen_unix(relay->socket_path()));
        ASSERT_GE(stub_listener.fd, 0);
        ASSERT_TRUE(fs::exists(relay->socket_path()));
    }
    EXPECT_FALSE(fs::exists(socket_folder));
    EXPECT_TRUE(fs::is_empty(folder.path));
}

TEST(GdbRelay, RefusesAPortInUseAndFoldersItCannotUse)
{
    Folder folder;
    std::string error;
    auto first = board::GdbRelay::open(0, folder.path, error);
    ASSERT_TRUE(first) << error;

    const struct {
        uint16_t port;
        std::string folder;
        const char *says;
    } cases[] = {
        {first->port(), folder.path, "cannot listen for gdb on localhost:"},
        {0, "relative/folder", "must be an absolute path"},
        {0, "", "must be an absolute path"},
        {0, "/" + std::string(100, 'f'), "too long a path"},
        {0, folder.path + "/missing", "cannot make a folder for the gdb socket"},
    };
    for (const auto &c : cases) {
        error.clear();
        EXPECT_FALSE(board::GdbRelay::open(c.port, c.folder, error)) << c.folder;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    // Nothing made but the first relay's folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1);
}

}  // namespace
