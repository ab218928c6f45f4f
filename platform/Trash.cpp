/*
 * Moves a file or folder into an XDG-layout trash so it can be restored. MoveToTrash resolves the
 * path and uses the home trash when the item shares its device; otherwise it uses a trash at the
 * top of the item's mount. After making sure the trash's files and info folders exist, it loops
 * over candidate names. For each name it reserves the name by creating the .trashinfo exclusively,
 * then renames the item beside it without replacing anything, and removes the info file again when
 * that rename fails. No state is kept between calls.
 */
#include "platform/Trash.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

#include "platform/Rename.h"

namespace quillar {
namespace fs = std::filesystem;

namespace {

void SetError(std::string* error, const std::string& what, int code) {
    // A zero code gives the text alone, with no system error.
    if (error) *error = code ? what + ": " + std::strerror(code) : what;
}

std::optional<dev_t> DeviceOf(const fs::path& path, bool followLink) {
    struct stat st {};
    // With lstat a symbolic link is measured itself, not its target.
    int rc = followLink ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
    if (rc != 0) return std::nullopt;
    return st.st_dev;
}

// Device of the nearest existing folder at or above `path`.
std::optional<dev_t> DeviceOfNearest(fs::path path) {
    while (true) {
        if (auto dev = DeviceOf(path, true)) return dev;
        // Stops with nothing at the root, or at the first element of a relative path.
        if (!path.has_relative_path()) return std::nullopt;
        path = path.parent_path();
    }
}

// The top folder of the mount that holds `path`: walk up while the device stays the same.
fs::path TopDirOf(const fs::path& path, dev_t device) {
    // Climbs from the item's folder until the next folder up is on another device or cannot be
    // examined. For example, /media/card/a/clip.mp4 on a card mounted at /media/card gives
    // /media/card.
    fs::path top = path.parent_path();
    while (top.has_relative_path()) {
        fs::path up = top.parent_path();
        auto dev = DeviceOf(up, true);
        if (!dev || *dev != device) break;
        top = up;
    }
    return top;
}

// A folder owned by us, not a symlink, that only we may enter; made when missing.
bool EnsurePrivateFolder(const fs::path& folder, std::string* error) {
    // An existing entry of that name is accepted here and checked below.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        SetError(error, "cannot create " + folder.string(), errno);
        return false;
    }
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0) {
        SetError(error, "cannot examine " + folder.string(), errno);
        return false;
    }
    // Only the type and the owner are checked; lstat makes a symbolic link fail the directory
    // test.
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
        SetError(error, folder.string() + " is not a trash folder of this user", 0);
        return false;
    }
    return true;
}

bool EnsureTrashLayout(const fs::path& trash, std::string* error) {
    return EnsurePrivateFolder(trash, error) && EnsurePrivateFolder(trash / "files", error) &&
           EnsurePrivateFolder(trash / "info", error);
}

// The trash of another volume: $topdir/.Trash/$uid when $topdir/.Trash is a real folder with
// the sticky bit, else $topdir/.Trash-$uid.
std::optional<fs::path> VolumeTrash(const fs::path& topdir, std::string* error) {
    std::string uid = std::to_string(getuid());
    fs::path shared = topdir / ".Trash";
    struct stat st {};
    // Any failure inside the shared .Trash falls back to .Trash-UID, and only that fallback's
    // error is reported.
    if (lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        std::string ignored;
        if (EnsureTrashLayout(shared / uid, &ignored)) return shared / uid;
    }
    fs::path own = topdir / (".Trash-" + uid);
    if (EnsureTrashLayout(own, error)) return own;
    return std::nullopt;
}

std::string LocalTimestamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// Candidate names in the trash: "name.ext", then "name.2.ext", "name.3.ext", ...
std::string CandidateName(const fs::path& original, int attempt) {
    // For example, attempt 3 turns "clip.mp4" into "clip.3.mp4" and "notes" into "notes.3".
    if (attempt == 1) return original.filename().string();
    std::string stem = original.stem().string();
    std::string ext = original.extension().string();
    if (stem.empty()) {  // ".hidden" has no stem in this sense
        stem = original.filename().string();
        ext.clear();
    }
    return stem + "." + std::to_string(attempt) + ext;
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        // An interrupted write is retried; a zero-byte write counts as a failure, so the loop
        // cannot spin.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

fs::path HomeTrashFolder() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // Only an absolute XDG_DATA_HOME is used.
    if (dataHome && *dataHome == '/') return fs::path(dataHome) / "Trash";
    const char* home = std::getenv("HOME");
    std::string homeDir = home && *home ? home : "";
    if (homeDir.empty()) {
        if (const passwd* pw = getpwuid(getuid())) homeDir = pw->pw_dir;
    }
    return fs::path(homeDir) / ".local" / "share" / "Trash";
}

std::string EncodeTrashPath(std::string_view path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Bytes other than letters, digits and -._~/ become %XX in uppercase hex, so a space becomes
    // %20 and each UTF-8 byte of a non-ASCII letter is escaped on its own.
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

bool MoveToTrash(const fs::path& path, std::string* error, fs::path* trashedAs) {
    if (path.empty()) {
        SetError(error, "no file to move to the trash", 0);
        return false;
    }
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec).lexically_normal();
    // A trailing slash leaves no filename, so "/x/dir/" becomes "/x/dir".
    if (ec || !absolute.has_filename()) absolute = absolute.parent_path();
    // Refuses the root and any name that normalises to . or ..
    if (absolute.filename() == "." || absolute.filename() == ".." ||
        !absolute.has_relative_path()) {
        SetError(error, "cannot move " + path.string() + " to the trash", 0);
        return false;
    }
    // The folder is resolved, the name itself is not: a symlink goes to the trash, not its target.
    fs::path parent = fs::weakly_canonical(absolute.parent_path(), ec);
    // A folder that cannot be resolved is used as written.
    if (ec) parent = absolute.parent_path();
    absolute = parent / absolute.filename();

    // lstat: the item itself must exist, and a dangling symbolic link counts.
    auto device = DeviceOf(absolute, false);
    if (!device) {
        SetError(error, "cannot move " + absolute.string() + " to the trash", errno);
        return false;
    }

    fs::path trash = HomeTrashFolder();
    auto homeDevice = DeviceOfNearest(trash);
    // When the home trash is not made yet, its nearest existing folder gives its device. On a
    // different device a rename would fail with EXDEV, so the trash of the item's own volume is
    // used instead.
    if (homeDevice && *homeDevice == *device) {
        // Errors here are ignored; EnsureTrashLayout reports them.
        fs::create_directories(trash.parent_path(), ec);
        if (!EnsureTrashLayout(trash, error)) return false;
    } else {
        auto volumeTrash = VolumeTrash(TopDirOf(absolute, *device), error);
        if (!volumeTrash) return false;
        trash = *volumeTrash;
    }

    // Built once; only the name changes between attempts.
    const std::string info = "[Trash Info]\nPath=" + EncodeTrashPath(absolute.string()) +
                             "\nDeletionDate=" + LocalTimestamp() + "\n";
    for (int attempt = 1; attempt < 100000; ++attempt) {
        std::string name = CandidateName(absolute, attempt);
        fs::path infoPath = trash / "info" / (name + ".trashinfo");
        // The .trashinfo is created first and exclusively: it reserves the name.
        int fd = open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            SetError(error, "cannot create " + infoPath.string(), errno);
            return false;
        }
        bool written = WriteAll(fd, info);
        // The result of close counts too, since a write error can surface there.
        written = (close(fd) == 0) && written;
        if (!written) {
            int code = errno;
            unlink(infoPath.c_str());
            SetError(error, "cannot write " + infoPath.string(), code);
            return false;
        }
        fs::path target = trash / "files" / name;
        // Even a file that appears at the target after the name was reserved is never overwritten.
        int code = RenameNoReplace(absolute, target);
        if (code == 0) {
            if (trashedAs) *trashedAs = target;
            return true;
        }
        // The reservation is removed before the next name is tried or the call gives up.
        unlink(infoPath.c_str());
        if (code == EEXIST || code == ENOTEMPTY) continue;  // a stray file without its info
        SetError(error, "cannot move " + absolute.string() + " to " + trash.string(), code);
        return false;
    }
    // Reached after 99999 taken names.
    SetError(error, "no free name in " + trash.string(), 0);
    return false;
}

}  // namespace quillar
