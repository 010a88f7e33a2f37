/*
 * Forks a child that runs the body and writes its report down a pipe, which the parent gathers and
 * returns.
 */
#include "tests/board/in_child.h"

#include <sys/wait.h>
#include <unistd.h>

namespace board_test {

Report in_child(const std::function<void(Report &)> &body)
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return "no pipe";
    pid_t child = fork();
    if (child == 0) {
        close(pipe_fds[0]);
        Report report;
        body(report);
        if (write(pipe_fds[1], report.data(), report.size()) != (ssize_t)report.size())
            _exit(2);
        _exit(0);
    }
    // While the parent held this end open, its read loop would never see the end of the pipe.
    close(pipe_fds[1]);
    Report report;
    char buffer[4096];
    ssize_t got;
    // Drained before waitpid, as a child whose report overfills the pipe blocks in write until
    // someone reads.
    while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        report.append(buffer, (size_t)got);
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        report += "the child ended with status " + std::to_string(status) + "\n";
    return report;
}

}  // namespace board_test
