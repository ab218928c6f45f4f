/*
 * Implements the INI settings store on POSIX. Each read loads the whole file, classifies its lines
 * and scans for the first matching section and key. Each write reloads the file, edits the line
 * list in place and writes the full text back through AtomicFile. Writes are serialised within the
 * process by a mutex and between processes by an flock on the folder. A lazily created
 * process-wide store backs ReadSetting and WriteSetting.
 */
#include "app/Settings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/Log.h"

namespace quillar {
namespace fs = std::filesystem;

namespace {

// Shared by Read and Write, so a read does not load the file while another thread of this process
// is partway through a write.
std::mutex& FileMutex() {
    static std::mutex m;
    return m;
}

// A variable that is set but empty counts as unset, so an empty QUILLAR_SETTINGS_DIR falls through
// to the XDG lookup.
const char* NonEmptyEnv(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only ASCII letters ignore case: "display" matches "DISPLAY", but the bytes of multi-byte UTF-8
// characters must match exactly.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é" stored as C3 A9 counts
// as one.
size_t CountCodePoints(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// One line of the file, classified. Values are not trimmed: the program writes "KEY=value" and a
// folder name may end in a blank. Names and values are kept as offsets into `text`, so that a
// line can be copied and moved freely.
struct Line {
    std::string text;
    enum Kind { kOther, kSection, kEntry } kind = kOther;
    size_t namePos = 0, nameLen = 0;  // section or key name, trimmed
    size_t valuePos = 0;              // entries: the value runs to the end of the line

    std::string_view name() const { return std::string_view(text).substr(namePos, nameLen); }
    std::string_view value() const { return std::string_view(text).substr(valuePos); }
};

// After trimming, an empty line or one starting with ';' or '#' is kOther, and '[' needs a ']' to
// make a section. Otherwise the first '=' of the raw line makes an entry: " Key = a b" gives the
// name "Key" and the value " a b".
Line Classify(std::string text) {
    Line line;
    line.text = std::move(text);
    const std::string_view t = line.text;
    auto setName = [&](std::string_view name) {
        // The trimmed views point into line.text, which already holds the moved string, so their
        // distance from its start is the offset to store.
        line.namePos = static_cast<size_t>(name.data() - t.data());
        line.nameLen = name.size();
    };
    std::string_view trimmed = TrimBlanks(t);
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#') return line;
    if (trimmed.front() == '[') {
        size_t close = trimmed.find(']');
        if (close == std::string_view::npos) return line;
        line.kind = Line::kSection;
        setName(TrimBlanks(trimmed.substr(1, close - 1)));
        return line;
    }
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) return line;
    line.kind = Line::kEntry;
    setName(TrimBlanks(t.substr(0, eq)));
    line.valuePos = eq + 1;
    return line;
}

enum class LoadResult { kLoaded, kMissing, kUnreadable };

// Reads the file into lines. A missing file gives no lines; a file that exists but cannot be read
// is reported so that a write does not replace it with a file that lost its other settings.
LoadResult LoadLines(const fs::path& file, std::vector<Line>& lines) {
    lines.clear();
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::error_code ec;
        // When opening fails, a file that exists, or whose existence cannot be checked, is
        // kUnreadable; only a confirmed absence gives kMissing.
        return fs::exists(file, ec) || ec ? LoadResult::kUnreadable : LoadResult::kMissing;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return LoadResult::kUnreadable;
    std::string all = buffer.str();
    // The byte order mark is dropped so the first section name matches.
    if (all.compare(0, 3, "\xEF\xBB\xBF") == 0) all.erase(0, 3);
    size_t start = 0;
    // Splits on newlines and strips one trailing carriage return, so CRLF files read the same. A
    // final newline adds no empty line, because the loop stops once start reaches the end.
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        std::string text = all.substr(start, end - start);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        lines.push_back(Classify(std::move(text)));
        start = end + 1;
    }
    return LoadResult::kLoaded;
}

// Writes `content` to `file` whole (platform/AtomicFile.h): a failed write leaves the old file.
// A replaced file keeps its permissions; a new one gets the usual 0666 & ~umask.
bool ReplaceFile(const fs::path& file, const std::string& content) {
    if (!file.parent_path().empty()) {
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);
        if (ec) {
            LogWarning("settings", "cannot create " + file.parent_path().string() + ": " + ec.message());
            return false;
        }
    }
    AtomicFile out;
    if (out.Open(file) && out.Write(content) && out.Commit()) return true;
    LogWarning("settings", out.error());
    return false;
}

// Holds an exclusive lock on the settings folder while a write reads, changes and replaces the
// file, so that two running instances (for example one shutting down while its relaunch starts)
// do not lose each other's changes. Without a lock the write still goes ahead.
class FolderLock {
  public:
    explicit FolderLock(const fs::path& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ >= 0) {
            // Retries only when a signal interrupts the wait; any other failure leaves the
            // descriptor open without a lock.
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
    int fd_;
};

// The file a write replaces: where the settings file's symbolic link points, when it is one, so
// that a linked settings file stays linked.
fs::path WriteTarget(const fs::path& file) {
    std::error_code ec;
    // A plain file, a missing file or a failed check returns the path unchanged. A link is
    // resolved with weakly_canonical, and if that fails the link path itself is used.
    if (!fs::is_symlink(file, ec)) return file;
    fs::path resolved = fs::weakly_canonical(file, ec);
    return ec ? file : resolved;
}

std::mutex& ProcessStoreMutex() {
    static std::mutex m;
    return m;
}

std::unique_ptr<SettingsStore>& ProcessStoreSlot() {
    static std::unique_ptr<SettingsStore> store;
    return store;
}

std::string FormatFixed6(double value) {
    char buf[64];
    // For example, 1.5 gives "1.500000"; a conversion error gives "0.000000".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    if (ec != std::errc()) return "0.000000";
    return std::string(buf, end);
}

}  // namespace

fs::path DefaultSettingsFolder() {
    if (const char* v = NonEmptyEnv("QUILLAR_SETTINGS_DIR")) return v;
    return XdgFolder("XDG_CONFIG_HOME", ".config");
}

SettingsStore::SettingsStore(fs::path folder) : folder_(std::move(folder)) {}

fs::path SettingsStore::file() const { return folder_ / kSettingsFileName; }

bool SettingsStore::FileExists() const {
    std::error_code ec;
    return fs::exists(file(), ec);
}

std::string SettingsStore::Read(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
    std::vector<Line> lines;
    {
        std::lock_guard lock(FileMutex());
        // Only the loading happens under the mutex, and the scan works on a private copy of the
        // lines. A missing file and an unreadable one both give the fallback.
        if (LoadLines(file(), lines) != LoadResult::kLoaded) return std::string(fallback);
    }
    // Entries before the first header belong to no section and never match. Each header resets the
    // flag, so a repeated section is searched as well, and the first matching key wins.
    bool inSection = false;
    for (const Line& line : lines) {
        if (line.kind == Line::kSection) {
            inSection = SameName(line.name(), section);
        } else if (inSection && line.kind == Line::kEntry && SameName(line.name(), key)) {
            if (CountCodePoints(line.value()) > kSettingMaxChars) return std::string(fallback);
            return std::string(line.value());
        }
    }
    return std::string(fallback);
}

bool SettingsStore::Write(std::string_view section, std::string_view key,
                          std::string_view value) const {
    // Refuses an empty section or key, a line break anywhere, a ']' in the section (which would
    // end the header early) and an '=' in the key (which would start the value early). On refusal
    // nothing is touched.
    if (section.empty() || key.empty() || HasLineBreak(section) || HasLineBreak(key) ||
        HasLineBreak(value) || section.find(']') != std::string_view::npos ||
        key.find('=') != std::string_view::npos)
        return false;

    // Held for the whole read-modify-write. An empty folder_ means the current directory is
    // locked, which is where file() then points.
    std::lock_guard lock(FileMutex());
    if (!folder_.empty()) {
        std::error_code ec;
        fs::create_directories(folder_, ec);
        if (ec) return false;
    }
    FolderLock folderLock(folder_.empty() ? fs::path(".") : folder_);
    const fs::path target = WriteTarget(file());
    std::vector<Line> lines;
    // A missing file goes ahead with no lines and becomes a new file; an unreadable one is left as
    // it is.
    if (LoadLines(target, lines) == LoadResult::kUnreadable) return false;

    const std::string entry = std::string(key) + "=" + std::string(value);
    bool inSection = false;
    bool sectionFound = false;
    size_t insertAt = lines.size();  // after the last non-blank line of the section
    bool replaced = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        Line& line = lines[i];
        if (line.kind == Line::kSection) {
            // Only the first matching section is edited; a later header with the same name is
            // never reached.
            if (inSection) break;  // the section ended without the key
            inSection = SameName(line.name(), section);
            if (inSection) {
                sectionFound = true;
                insertAt = i + 1;
            }
        } else if (inSection) {
            if (line.kind == Line::kEntry && SameName(line.name(), key)) {
                // The stored spelling of the key stays.
                line = Classify(std::string(line.name()) + "=" + std::string(value));
                replaced = true;
                break;
            }
            // Blank lines do not move insertAt. For the lines "[DISPLAY]", "A=1", "", "[MAP]",
            // insertAt is 2, so the new key lands between A=1 and the blank line. An empty section
            // gets the key directly under its header.
            if (!TrimBlanks(line.text).empty()) insertAt = i + 1;
        }
    }
    if (!replaced) {
        if (sectionFound) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), Classify(entry));
        } else {
            lines.push_back(Classify("[" + std::string(section) + "]"));
            lines.push_back(Classify(entry));
        }
    }
    std::string content;
    // Every line, the last included, ends with one newline; CRLF endings and a byte order mark
    // from the old file are not written back.
    for (const Line& line : lines) {
        content += line.text;
        content += '\n';
    }
    return ReplaceFile(target, content);
}

int SettingTextToInt(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    long long value = 0;
    bool any = false;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        any = true;
        // Once value passes INT_MAX+1 it stops growing, so further digits cannot overflow long
        // long. For example, "-2147483648" gives INT_MIN, "99999999999" gives INT_MAX, " 42abc"
        // gives 42, and "-" gives 0.
        if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (c - '0');
    }
    if (!any) return 0;
    if (negative) value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

double SettingTextToDouble(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // from_chars accepts '-' but not '+', so a '+' is removed first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)ptr;
    // from_chars also accepts "inf" and "nan"; ReadScaleFactors filters these.
    if (ec == std::errc::result_out_of_range) return 0.0;
    if (ec != std::errc()) return 0.0;
    return value;
}

int SettingsStore::ReadInt(std::string_view section, std::string_view key, int fallback) const {
    std::string text = Read(section, key);
    // Read gives an empty string when the key is absent, so absent and stored-empty both give the
    // fallback. A stored " " is not empty and parses to 0.
    return text.empty() ? fallback : SettingTextToInt(text);
}

double SettingsStore::ReadDouble(std::string_view section, std::string_view key,
                                 double fallback) const {
    std::string text = Read(section, key);
    return text.empty() ? fallback : SettingTextToDouble(text);
}

bool SettingsStore::WriteInt(std::string_view section, std::string_view key, int value) const {
    return Write(section, key, std::to_string(value));
}

bool SettingsStore::WriteDouble(std::string_view section, std::string_view key,
                                double value) const {
    return Write(section, key, FormatFixed6(value));
}

// The mutex makes concurrent first calls create only one store. A reference returned here stays
// valid after SetProcessSettingsFolder, because a replaced store is retired rather than destroyed.
const SettingsStore& ProcessSettings() {
    std::lock_guard lock(ProcessStoreMutex());
    auto& slot = ProcessStoreSlot();
    if (!slot) slot = std::make_unique<SettingsStore>(DefaultSettingsFolder());
    return *slot;
}

void SetProcessSettingsFolder(const fs::path& folder) {
    std::lock_guard lock(ProcessStoreMutex());
    // The old store is kept alive: callers may still hold a reference to it.
    static std::vector<std::unique_ptr<SettingsStore>> retired;
    auto& slot = ProcessStoreSlot();
    if (slot) retired.push_back(std::move(slot));
    slot = std::make_unique<SettingsStore>(folder);
}

std::string ReadSetting(std::string_view section, std::string_view key, std::string_view fallback) {
    return ProcessSettings().Read(section, key, fallback);
}

bool WriteSetting(std::string_view section, std::string_view key, std::string_view value) {
    return ProcessSettings().Write(section, key, value);
}

bool SettingsFileExistedElseWriteFirstStart(const SettingsStore& store) {
    if (store.FileExists()) return true;
    // The write results are ignored; the return value reports only whether the file existed.
    store.Write(setting::kDisplay, setting::kInfoCheck, "31");
    store.Write(setting::kDisplay, setting::kAspect, "on");
    store.WriteInt(setting::kDisplay, setting::kVolume, kDefaultVolume);
    return false;
}

int ReadVolume(const SettingsStore& store) {
    // A stored "70000" reads as 65535 and "-5" reads as 0.
    return std::clamp(store.ReadInt(setting::kDisplay, setting::kVolume, kDefaultVolume), 0,
                      kDefaultVolume);
}

bool WriteVolume(const SettingsStore& store, int volume) {
    // The value is clamped the same way before it is written, so a successful write reads back
    // unchanged.
    return store.WriteInt(setting::kDisplay, setting::kVolume,
                          std::clamp(volume, 0, kDefaultVolume));
}

int ReadModelSelection(const SettingsStore& store) {
    int v = store.ReadInt(setting::kDisplay, setting::kModelSelect, 0);
    // Out-of-range values, such as a stored 7, read as 0 instead of being clamped.
    return v >= 0 && v <= 3 ? v : 0;
}

bool WriteModelSelection(const SettingsStore& store, int selection) {
    if (selection < 0 || selection > 3) return false;
    return store.WriteInt(setting::kDisplay, setting::kModelSelect, selection);
}

int ReadOperatingMode(const SettingsStore& store) {
    int v = store.ReadInt(setting::kDisplay, setting::kLowLoad, 0);
    return v >= 0 && v <= 2 ? v : 0;
}

bool WriteOperatingMode(const SettingsStore& store, int mode) {
    if (mode < 0 || mode > 2) return false;
    return store.WriteInt(setting::kDisplay, setting::kLowLoad, mode);
}

ScaleFactors ReadScaleFactors(const SettingsStore& store, std::string_view section) {
    auto factor = [&](std::string_view key) {
        double v = store.ReadDouble(section, key, 1.0);
        // This also catches parse failures, which give 0.0, as well as inf and nan: "0", "abc" and
        // "-2" all read as 1.0.
        return std::isfinite(v) && v > 0.0 ? v : 1.0;
    };
    return {factor(setting::kScaleX), factor(setting::kScaleY)};
}

bool WriteScaleFactors(const SettingsStore& store, std::string_view section, ScaleFactors scale) {
    // Both writes are attempted even when the first fails.
    bool x = store.WriteDouble(section, setting::kScaleX, scale.x);
    bool y = store.WriteDouble(section, setting::kScaleY, scale.y);
    return x && y;
}

}  // namespace quillar
