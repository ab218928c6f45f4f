/*
 * The child writes into files in a fresh temporary folder, and those files are read only after
 * waitpid returns, so nothing is read while the child runs. The child's environment is the
 * parent's, with the given variables added or replacing those of the same name.
 */
#pragma once
// Runs the quillar-cli binary as a child process with extra environment variables and captures
// its exit status, standard output and standard error. Standard input is /dev/null, so the
// program sees no terminal.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/TempDir.h"

// POSIX declares no header for environ, so it is declared by hand.
extern char** environ;

namespace quillar::test {

struct CliResult {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

inline std::string ReadWholeFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline CliResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env = {}) {
    TempDir io("quillar-cli-io");
    const std::string outPath = (io / "out").string(), errPath = (io / "err").string();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    // argv[0] is the program path. The strings live in argStore so that the char* pointers stay
    // valid until posix_spawn returns.
    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::map<std::string, std::string> merged;
    // Each entry is split at its first "=", so a value may itself contain "=". Entries with no "="
    // are dropped.
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        const auto eq = kv.find('=');
        if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : env) merged[k] = v;
    std::vector<std::string> envStore;
    for (const auto& [k, v] : merged) envStore.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw std::runtime_error("cannot start " + program);
    int wstatus = 0;
    // The loop retries waitpid whenever it fails, for example when a signal interrupts it.
    while (waitpid(pid, &wstatus, 0) < 0) {
    }
    CliResult r;
    // A child killed by a signal has no exit status, so its status becomes -1.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    r.out = ReadWholeFile(outPath);
    r.err = ReadWholeFile(errPath);
    return r;
}

}  // namespace quillar::test
