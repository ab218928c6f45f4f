/*
 * Makes and recognises temporary names of one pattern that carries the owning process id. The
 * create functions retry NewTemporaryName until a name is free. TemporaryNameOwner parses a name
 * back, so that RemoveStaleTemporaries, helped by ProcessRuns, deletes only entries whose owner
 * has gone.
 */
#include "platform/TemporaryFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace quillar {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = ".quillar-";
// Twelve hex digits hold the 48 bits that the mask in NewTemporaryName keeps.
constexpr std::size_t kRandomDigits = 12;
constexpr std::size_t kMaxSuffix = 8;

std::uint64_t RandomBits() {
    std::uint64_t value = 0;
    // GRND_NONBLOCK makes getrandom fail rather than wait when the kernel pool is not ready.
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value))
        return value;
    // No entropy yet (early boot): the clock and an address still differ between calls.
    static std::uint64_t counter = 0;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    value = (static_cast<std::uint64_t>(now.tv_nsec) << 20) ^
            static_cast<std::uint64_t>(now.tv_sec) ^
            (reinterpret_cast<std::uintptr_t>(&value) << 7) ^ (++counter * 0x9E3779B97F4A7C15ull);
    return value;
}

// Lowercase only, as %x prints.
bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool IsSuffixChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.';
}

}  // namespace

std::string NewTemporaryName(std::string_view suffix) {
    char random[kRandomDigits + 1];
    std::snprintf(random, sizeof random, "%012llx",
                  static_cast<unsigned long long>(RandomBits() & 0xffffffffffffull));
    // For pid 4242 and suffix ".part" the name is ".quillar-4242-", then 12 hex digits, then
    // ".part".
    return std::string(kPrefix) + std::to_string(::getpid()) + "-" + random + std::string(suffix);
}

std::optional<pid_t> TemporaryNameOwner(std::string_view name) {
    if (!name.starts_with(kPrefix)) return std::nullopt;
    name.remove_prefix(kPrefix.size());
    const std::size_t dash = name.find('-');
    // The pid takes 1 to 10 digits; 10 digits are enough for 2147483647, the largest value
    // accepted.
    if (dash == 0 || dash == std::string_view::npos || dash > 10) return std::nullopt;
    long long pid = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + dash, pid);
    // from_chars must use every character before the dash, and the value must be a positive 32-bit
    // int.
    if (ec != std::errc() || end != name.data() + dash || pid <= 0 || pid > 0x7fffffff)
        return std::nullopt;
    name.remove_prefix(dash + 1);
    if (name.size() < kRandomDigits) return std::nullopt;
    for (std::size_t i = 0; i < kRandomDigits; ++i)
        if (!IsHex(name[i])) return std::nullopt;
    name.remove_prefix(kRandomDigits);
    // The rest is empty or a suffix led by a dot, at most 8 characters long: ".part" passes, while
    // "x.part" and ".partial1" fail.
    if (name.size() > kMaxSuffix || (!name.empty() && name.front() != '.')) return std::nullopt;
    for (char c : name)
        if (!IsSuffixChar(c)) return std::nullopt;
    return static_cast<pid_t>(pid);
}

int CreateTemporaryFile(const fs::path& folder, std::string_view suffix, fs::path& path) {
    // An empty folder means the current one.
    const fs::path base = folder.empty() ? fs::path(".") : folder;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = base / NewTemporaryName(suffix);
        // O_EXCL never opens an existing name, a symbolic link included; O_NOFOLLOW says so twice.
        const int fd =
            ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            path = std::move(candidate);
            return fd;
        }
        // Only a taken name is retried, up to 100 times; any other error returns at once with
        // open's errno.
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

fs::path CreateTemporaryFolder(const fs::path& parent, std::string* error) {
    std::error_code ec;
    // A failure here is ignored; mkdir below then reports the real error.
    fs::create_directories(parent, ec);
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = parent / NewTemporaryName(".d");
        if (::mkdir(candidate.c_str(), 0700) == 0) return candidate;
        if (errno != EEXIST) {
            if (error)
                *error =
                    "cannot create a folder in " + parent.string() + ": " + std::strerror(errno);
            return {};
        }
    }
    if (error)
        *error = "cannot create a folder in " + parent.string() + ": " + std::strerror(EEXIST);
    return {};
}

bool ProcessRuns(pid_t pid) {
    if (pid <= 0) return false;
    if (pid == ::getpid()) return true;
    // Signal 0 only checks the process: success or EPERM (another user's process) both mean it
    // exists. A reused pid keeps a stale entry until that process ends.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

std::size_t RemoveStaleTemporaries(const fs::path& folder) {
    std::size_t removed = 0;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // increment(ec) ends the walk on any read error, so a missing folder gives 0.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::optional<pid_t> owner = TemporaryNameOwner(name);
        // Names outside the pattern are skipped, and so is this process's own.
        if (!owner || ProcessRuns(*owner)) continue;
        std::error_code removeEc;
        // remove_all takes a symbolic link itself away, not what it points to.
        if (fs::remove_all(it->path(), removeEc) > 0 && !removeEc) ++removed;
    }
    return removed;
}

}  // namespace quillar
