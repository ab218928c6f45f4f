#pragma once
// Starting the program again (after a change that needs a fresh process).
#include <filesystem>
#include <string>
#include <vector>

namespace quillar {

// The running process's arguments as it was started (from /proc/self/cmdline).
std::vector<std::string> SelfCommandLine();

// Starts `program` with `argv` (argv[0] included) as a detached process in its own session,
// inheriting the environment. Returns true once the program has been executed; false when it
// could not be started (then `error`, when given, says why). Never leaves a zombie behind.
bool SpawnDetached(const std::filesystem::path& program, const std::vector<std::string>& argv,
                   std::string* error = nullptr);

// Executes this program again with the same arguments, detached from this process.
bool Relaunch(std::string* error = nullptr);

}  // namespace quillar
