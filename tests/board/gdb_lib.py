"""gdb-multiarch against a program that the board holds on qemu's gdb stub:
a free port for it, the wait until the stub listens, one gdb run in batch
mode, and a board run that leaves no process behind, whatever fails.
"""
import os
import shutil
import signal
import socket
import subprocess
import time

GDB = "gdb-multiarch"

# gdb and the board get this long each; a stuck session fails then.
GDB_SECONDS = 120
LISTEN_SECONDS = 60

TCP_LISTEN = "0A"  # the state column of /proc/net/tcp for a listening socket


def free_port():
    """A TCP port that no one listens on now (the kernel's pick)."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    """The addresses on which sockets of this network namespace listen on
    TCP port, as /proc/net/tcp and tcp6 list them (in hexadecimal). Read
    rather than probed: the stub takes one connection, the first, which
    must be gdb's."""
    found = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                rows = f.read().splitlines()[1:]
        except FileNotFoundError:
            continue
        for row in rows:
            fields = row.split()
            if len(fields) > 3 and fields[3] == TCP_LISTEN:
                address, row_port = fields[1].rsplit(":", 1)
                if int(row_port, 16) == port:
                    found.add(address)
    return found


# 127.0.0.1 as /proc/net/tcp writes it (the bytes in memory order, in hex).
LOOPBACK = socket.inet_aton("127.0.0.1")[::-1].hex().upper()


class BoardProcess:
    """A board run started in a session of its own, so that everything it
    started (the mount namespace's shells, qemu-arm) goes with it: stop()
    kills that process group unless it has ended by itself."""

    def __init__(self, command, cwd, stdout_path, stderr_path, env=None):
        self.stdout_path, self.stderr_path = stdout_path, stderr_path
        with open(stdout_path, "wb") as out, open(stderr_path, "wb") as err:
            self.process = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                            stderr=err, start_new_session=True)

    def wait_listening(self, port):
        """Waits until something listens on port, and returns the addresses
        (as listening() does); raises, with the board's messages, where the
        board ends first or the port never comes."""
        deadline = time.monotonic() + LISTEN_SECONDS
        while not listening(port):
            if self.process.poll() is not None:
                raise AssertionError("the board ended (status %d) before its gdb port listened:\n%s"
                                     % (self.process.returncode, self.stderr()))
            if time.monotonic() > deadline:
                raise AssertionError("no gdb port %d after %d s:\n%s" % (port, LISTEN_SECONDS, self.stderr()))
            time.sleep(0.05)
        return listening(port)

    def wait(self):
        """The board's exit status (the program's)."""
        return self.process.wait(timeout=GDB_SECONDS)

    def stop(self):
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.process.wait()

    def stdout(self):
        with open(self.stdout_path, "rb") as f:
            return f.read()

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")[-3000:]


def run_gdb(program, port, commands, cwd):
    """gdb-multiarch in batch mode on program, connected to the stub on
    localhost:port, running commands (one gdb command a line); its output,
    standard error after standard output. An error in a command ends the
    batch, so a command that fails shows as missing output after it."""
    if shutil.which(GDB) is None:
        raise AssertionError("no %s here: install it with scripts/setup.sh" % GDB)
    # The same words a user types, after settings that keep a batch run
    # from waiting on a pager or a question.
    script = ["set pagination off", "set confirm off", "set width 0", "target remote :%d" % port] + commands
    path = os.path.join(cwd, "session.gdb")
    with open(path, "w") as f:
        f.write("\n".join(script) + "\n")
    process = subprocess.Popen([GDB, "-nx", "-batch", "-x", path, program], cwd=cwd, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
    try:
        out, _ = process.communicate(timeout=GDB_SECONDS)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        out, _ = process.communicate()
        raise AssertionError("gdb still ran after %d s:\n%s" % (GDB_SECONDS, out.decode(errors="replace")))
    finally:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
    return out.decode(errors="replace")
