// korvalen-board --gdb PORT: gdb on this machine, and only here, drives the
// program through qemu-arm's gdb stub. Given a port, qemu's stub listens on
// every interface, and whoever reaches it may rewrite the program's memory
// and registers; so the board gives qemu a Unix socket in a folder of its
// own (mode 0700) instead, and carries the bytes between that socket and a
// TCP port on the loopback interface. A socket path also reaches qemu in a
// network namespace of its own, where a port would not.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace board {

class GdbRelay {
public:
    // Listens on 127.0.0.1:port at once, so that a port in use fails before
    // the program starts, and makes the socket's folder in folder (where
    // qemu must see it under the same path); nullptr, with error saying
    // why, where it cannot.
    static std::unique_ptr<GdbRelay> open(uint16_t port, const std::string &folder, std::string &error);

    // Stops relaying, then removes the socket and its folder (which go as
    // soon as the relay has reached the stub).
    ~GdbRelay();
    GdbRelay(const GdbRelay &) = delete;
    GdbRelay &operator=(const GdbRelay &) = delete;

    // What qemu-arm takes to hold the program for gdb on the socket:
    // "-g" and the socket's path.
    const std::vector<std::string> &qemu_arguments() const { return qemu_arguments_; }
    const std::string &socket_path() const { return socket_path_; }
    uint16_t port() const { return port_; }

    // Relays in a thread of its own: takes the first gdb that connects
    // (qemu's stub serves one, once; later ones are refused), waits for
    // qemu's socket, and carries bytes both ways until either side closes.
    void start();

private:
    GdbRelay() = default;
    void relay();

    uint16_t port_ = 0;
    int listener_ = -1;
    int stop_read_ = -1, stop_write_ = -1;  // the destructor's word to the thread
    std::string folder_, socket_path_;
    std::vector<std::string> qemu_arguments_;
    std::thread thread_;
};

}  // namespace board
