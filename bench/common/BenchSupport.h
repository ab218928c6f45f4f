#pragma once
// What every benchmark program shares: --help, and temporary files that go away however the
// program ends.
//
// A benchmark's temporary folder is removed by a watcher process forked when the folder is
// made: it waits for the benchmark to end (its end of a pipe closes when the benchmark exits,
// is interrupted with Ctrl-C or SIGTERM, or is killed) and then removes the folder. The watcher
// ignores the terminal's signals so that it outlives the benchmark it cleans up after. Call
// before starting any thread.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace quillar::bench {

// Removes `folder` (and everything in it) once this process has ended.
inline void RemoveWhenDone(const std::filesystem::path& folder) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(s, SIG_IGN);
        ::close(fds[1]);
        char byte;
        while (::read(fds[0], &byte, 1) != 0) {
        }
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        ::_exit(0);
    }
    ::close(fds[0]);
    // The write end stays open (and is not inherited by the benchmark's children) until this
    // process ends.
}

// A new temporary folder "/tmp/quillar-bench-<tag>-XXXXXX", removed when the benchmark ends.
inline std::filesystem::path TemporaryFolder(const std::string& tag) {
    std::string pattern = (std::filesystem::temp_directory_path() / ("quillar-bench-" + tag + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    RemoveWhenDone(pattern);
    return pattern;
}

// Runs a shell command and returns its exit status (-1 when it did not exit normally). Unlike
// std::system, an interrupt stops the benchmark at once, and the command is ended with it.
inline int RunShell(const std::string& command) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Prints `usage` and ends the program when the arguments ask for help.
inline void AnswerHelp(int argc, char** argv, const char* usage) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            std::exit(0);
        }
}

}  // namespace quillar::bench
