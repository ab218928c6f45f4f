/*
 * Routes log lines from any thread to one process-wide sink, held in a heap object that is never
 * destroyed. Log builds "area: message", flattens line breaks and calls the sink's Write while
 * holding the mutex, so sinks need no locking of their own and lines never interleave. SetLogSink
 * swaps the sink under the same mutex.
 */
#include "platform/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <system_error>

namespace quillar {
namespace fs = std::filesystem;

namespace {

const char* LevelWord(LogLevel level) {
    switch (level) {
        case LogLevel::kInfo:
            return "info";
        case LogLevel::kWarning:
            return "warning";
        case LogLevel::kError:
            return "error";
    }
    // Reached only for a value outside the three enumerators.
    return "?";
}

struct Installed {
    std::mutex mutex;
    std::unique_ptr<LogSink> sink;
};

Installed& TheLog() {
    static Installed* installed = new Installed;  // outlives every static destructor's last line
    return *installed;
}

class StderrSink final : public LogSink {
  public:
    explicit StderrSink(std::string program) : program_(std::move(program)) {}
    void Write(LogLevel level, std::string_view line) override {
        const std::string text =
            program_ + ": " + LevelWord(level) + ": " + std::string(line) + "\n";
        std::fwrite(text.data(), 1, text.size(), stderr);
        // Flushed per line, so each line is out at once even if stderr is buffered.
        std::fflush(stderr);
    }

  private:
    std::string program_;
};

class RotatingFileSink final : public LogSink {
  public:
    RotatingFileSink(fs::path file, std::uint64_t maxBytes, int keep)
        : file_(std::move(file)), maxBytes_(maxBytes), keep_(keep < 1 ? 1 : keep) {}
    ~RotatingFileSink() override {
        if (fd_ >= 0) ::close(fd_);
    }

    void Write(LogLevel level, std::string_view line) override {
        // The file is opened on the first Write and again after each rotation. When it cannot be
        // opened, the line is dropped and the next Write tries again.
        if (fd_ < 0 && !OpenFile()) return;
        const std::time_t now =
            std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        std::tm utc{};
        char stamp[32] = "";
        if (::gmtime_r(&now, &utc)) std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
        const std::string text =
            std::string(stamp) + " " + LevelWord(level) + " " + std::string(line) + "\n";
        // A failed write drops the line and skips the size check.
        if (::write(fd_, text.data(), text.size()) < 0) return;
        struct stat st {};
        // Rotation follows the write that reaches maxBytes, so a file can end one line over the
        // limit.
        if (::fstat(fd_, &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= maxBytes_) Rotate();
    }

  private:
    bool OpenFile() {
        std::error_code ec;
        if (file_.has_parent_path()) fs::create_directories(file_.parent_path(), ec);
        // O_NOFOLLOW refuses a symbolic link at the log's name, and O_APPEND puts each line at the
        // end.
        fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
        return fd_ >= 0;
    }
    fs::path Numbered(int n) const { return fs::path(file_.string() + "." + std::to_string(n)); }
    void Rotate() {
        ::close(fd_);
        fd_ = -1;
        std::error_code ec;
        fs::remove(Numbered(keep_), ec);
        // With keep 3: FILE.3 is removed, FILE.2 becomes FILE.3 and FILE.1 becomes FILE.2. The
        // error for a missing number is ignored.
        for (int n = keep_ - 1; n >= 1; --n) fs::rename(Numbered(n), Numbered(n + 1), ec);
        fs::rename(file_, Numbered(1), ec);
    }

    fs::path file_;
    std::uint64_t maxBytes_;
    int keep_;
    int fd_ = -1;
};

}  // namespace

std::unique_ptr<LogSink> MakeStderrLogSink(std::string program) {
    return std::make_unique<StderrSink>(std::move(program));
}

std::unique_ptr<LogSink> MakeRotatingFileLogSink(fs::path file, std::uint64_t maxBytes, int keep) {
    return std::make_unique<RotatingFileSink>(std::move(file), maxBytes, keep);
}

std::unique_ptr<LogSink> SetLogSink(std::unique_ptr<LogSink> sink) {
    Installed& log = TheLog();
    std::lock_guard lock(log.mutex);
    // The old sink leaves through `sink` and is returned to the caller.
    std::swap(log.sink, sink);
    return sink;
}

void Log(LogLevel level, std::string_view area, std::string_view message) {
    Installed& log = TheLog();
    std::lock_guard lock(log.mutex);
    if (!log.sink) return;
    std::string line(area);
    line += ": ";
    line += message;
    // One event, one line: a cause that spans lines is joined.
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    log.sink->Write(level, line);
}

}  // namespace quillar
