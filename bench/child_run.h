// Runs a piece of work in a child process and reads back the record it
// writes: the engine keeps its state in globals and starts once per
// process, so a benchmark that starts it does so in a child of its own.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

// run(fd) writes one T to fd and gives the child's exit status. True when
// the child ended with 0 and the whole record arrived.
template <typename T>
bool RunInChild(const std::function<int(int fd)>& run, T* out) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        _exit(run(fds[1]));
    }
    close(fds[1]);
    const ssize_t n = read(fds[0], out, sizeof *out);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return n == static_cast<ssize_t>(sizeof *out) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
