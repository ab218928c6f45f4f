#include "platform/Relaunch.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace quillar {

namespace {

void SetError(std::string* error, const std::string& what, int code) {
    if (error) *error = what + ": " + std::strerror(code);
}

}  // namespace

std::vector<std::string> SelfCommandLine() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    size_t pos = 0;
    while (pos < raw.size()) {
        size_t end = raw.find('\0', pos);
        if (end == std::string::npos) end = raw.size();
        args.emplace_back(raw, pos, end - pos);
        pos = end + 1;
    }
    return args;
}

bool SpawnDetached(const std::filesystem::path& program, const std::vector<std::string>& argv,
                   std::string* error) {
    if (argv.empty()) {
        if (error) *error = "no arguments to start " + program.string() + " with";
        return false;
    }
    // Everything the children need is prepared before fork: after it only async-signal-safe
    // calls are allowed (the caller may have other threads).
    std::string programPath = program.string();
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    // The grandchild reports a failed exec through this pipe; a successful exec closes it.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        SetError(error, "cannot create a pipe", errno);
        return false;
    }
    pid_t child = fork();
    if (child < 0) {
        int code = errno;
        close(report[0]);
        close(report[1]);
        SetError(error, "cannot fork", code);
        return false;
    }
    if (child == 0) {
        // Intermediate child: new session, start the program in a grandchild, leave at once so
        // the program is adopted by init and never becomes our zombie.
        close(report[0]);
        setsid();
        pid_t grandchild = fork();
        if (grandchild < 0) {
            int code = errno;
            (void)!write(report[1], &code, sizeof code);
            _exit(1);
        }
        if (grandchild == 0) {
            execv(programPath.c_str(), args.data());
            int code = errno;
            (void)!write(report[1], &code, sizeof code);
            _exit(127);
        }
        _exit(0);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int code = 0;
    ssize_t got;
    do {
        got = read(report[0], &code, sizeof code);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof code)) {
        SetError(error, "cannot start " + programPath, code);
        return false;
    }
    return true;
}

bool Relaunch(std::string* error) {
    std::vector<std::string> argv = SelfCommandLine();
    if (argv.empty()) {
        if (error) *error = "cannot read this program's command line";
        return false;
    }
    return SpawnDetached("/proc/self/exe", argv, error);
}

}  // namespace quillar
