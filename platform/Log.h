#pragma once
// The program's log: one line per event that the user-facing message leaves out (why a join
// failed, a temporary file that could not be removed). Lines go to the sink the program chose at
// start: standard error for quillar-cli, a rotating file in the cache folder for the viewer; no
// sink, no output. Code below the windows writes through LogWarning/LogError and never chooses
// the sink.
//
// Levels: Error for a failed operation the user was told about (its cause), Warning for
// something that went wrong without failing the operation, Info for rare facts worth keeping.
// Any thread: writing and replacing the sink are serialised.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace quillar {

enum class LogLevel { kInfo, kWarning, kError };

// Where log lines go. Write gets one complete line without its newline.
class LogSink {
  public:
    virtual ~LogSink() = default;
    virtual void Write(LogLevel level, std::string_view line) = 0;
};

// Lines to a standard-error-like stream: "quillar-cli: error: join: ...".
std::unique_ptr<LogSink> MakeStderrLogSink(std::string program);

// Lines with a UTC time stamp appended to `file` (its folder is created). When the file grows
// past `maxBytes` it becomes FILE.1 (FILE.1 becomes FILE.2, ...; `keep` old files are kept) and
// a new file starts.
std::unique_ptr<LogSink> MakeRotatingFileLogSink(std::filesystem::path file,
                                                 std::uint64_t maxBytes = 1u << 20, int keep = 3);

// Installs the sink for the whole program and returns the previous one (null: none).
std::unique_ptr<LogSink> SetLogSink(std::unique_ptr<LogSink> sink);

// "<area>: <message>" to the sink.
void Log(LogLevel level, std::string_view area, std::string_view message);
inline void LogError(std::string_view area, std::string_view message) {
    Log(LogLevel::kError, area, message);
}
inline void LogWarning(std::string_view area, std::string_view message) {
    Log(LogLevel::kWarning, area, message);
}
inline void LogInfo(std::string_view area, std::string_view message) {
    Log(LogLevel::kInfo, area, message);
}

}  // namespace quillar
