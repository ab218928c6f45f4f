// Files the program writes, under the conditions that break them: a full disk, a read-only
// folder, kill -9 in the middle of a job, a symbolic link at a temporary-looking name and the
// longest valid output names. Each run is a quillar-cli child process on a written card.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>

#include "cli/CardFixture.h"

namespace quillar::test {
namespace {

using FilesTest = CardTest;

// Names in `folder` (not below), sorted.
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

std::set<std::string> Temporaries(const fs::path& folder) {
    std::set<std::string> found;
    for (const std::string& n : Names(folder))
        if (n.rfind(".quillar-", 0) == 0) found.insert(n);
    return found;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// A small tmpfs mounted on a fresh folder, unmounted when the object goes. mounted() is false
// when this process may not mount (not root, no CAP_SYS_ADMIN).
class Tmpfs {
  public:
    explicit Tmpfs(const std::string& size) : dir_("quillar-tmpfs") {
        const std::string options = "size=" + size + ",mode=0755";
        mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
        why_ = mounted_ ? "" : std::strerror(errno);
    }
    ~Tmpfs() {
        if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    const fs::path& path() const { return dir_.path(); }
    // Fills the volume to the last byte.
    void Fill() {
        std::ofstream filler(dir_.path() / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
    }
    bool MakeReadOnly() {
        return ::mount(nullptr, dir_.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

  private:
    TempDir dir_;
    bool mounted_ = false;
    std::string why_;
};

// The command lines of the five writing jobs, for an output folder.
struct Job {
    const char* name;
    std::function<std::vector<std::string>(const fs::path& out)> args;
};

std::vector<Job> WritingJobs(const mkcard::CardManifest& kv21, const MovieInfo& front) {
    const std::string card = kv21.root.string();
    return {
        {"csv",
         [=](const fs::path& out) {
             return std::vector<std::string>{"csv", "--yes", card, out.string()};
         }},
        {"join",
         [=](const fs::path& out) {
             return std::vector<std::string>{"join", "--yes",         "-o",           out.string(),
                                             card,   "001_093000ANN", "002_093005GNN"};
         }},
        {"save",
         [=](const fs::path& out) {
             return std::vector<std::string>{"save",       "--yes", "-o",
                                             out.string(), card,    "001_093000ANN"};
         }},
        {"convert",
         [=](const fs::path& out) {
             return std::vector<std::string>{"convert",    "--yes", "-o",
                                             out.string(), card,    "001_093000ANN"};
         }},
        {"still",
         [=](const fs::path& out) {
             return std::vector<std::string>{"still", "--yes", front.path.string(),
                                             (out / "still.jpg").string()};
         }},
    };
}

TEST_F(FilesTest, FullDiskAndReadOnlyFolderKeepThePreviousOutputAndNameTheCause) {
    TempDir cache("quillar-files-cache");
    const std::map<std::string, std::string> env = {{"XDG_CACHE_HOME", cache.path().string()}};
    const MovieInfo& front = Movie(*kv21_, "pair", "front");
    for (const Job& job : WritingJobs(*kv21_, front)) {
        // The names the job writes, from a run with room.
        TempDir roomy("quillar-files-roomy");
        const CliResult first = Cli(job.args(roomy.path()), env);
        ASSERT_EQ(first.status, 0) << job.name << ": " << first.err;
        std::vector<std::string> outputs;
        for (const std::string& line : Lines(first.out))
            outputs.push_back(fs::path(line).filename().string());
        ASSERT_FALSE(outputs.empty()) << job.name;

        for (const bool full : {true, false}) {
            SCOPED_TRACE(std::string(job.name) +
                         (full ? " on a full disk" : " into a read-only folder"));
            // Room for every job, until it is filled.
            Tmpfs volume(full ? "4m" : "64m");
            if (!volume.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << volume.why();
            for (const std::string& name : outputs)
                std::ofstream(volume.path() / name) << "previous " << name;
            std::set<std::string> before = Names(volume.path());
            if (full) {
                volume.Fill();
                before.insert("filler");
            } else {
                ASSERT_TRUE(volume.MakeReadOnly()) << std::strerror(errno);
            }
            const CliResult r = Cli(job.args(volume.path()), env);
            EXPECT_EQ(r.status, 1) << r.err;
            // Join, save and conversion measure the room they need before writing anything;
            // the small files find the disk full when they write.
            const bool measured =
                std::string(job.name) != "csv" && std::string(job.name) != "still";
            if (full && measured)
                EXPECT_NE(r.err.find("not enough room: "), std::string::npos) << r.err;
            else if (full)
                EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
            else
                EXPECT_NE(r.err.find("Read-only file system"), std::string::npos) << r.err;
            for (const std::string& name : outputs)
                EXPECT_EQ(ReadWholeFile(volume.path() / name), "previous " + name);
            EXPECT_EQ(Names(volume.path()), before);
            EXPECT_TRUE(Names(cache.path() / "quillar").empty());
        }
    }
}

// Starts quillar-cli with `env` added; standard streams on /dev/null.
pid_t SpawnCli(const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env) {
    std::vector<std::string> store{QUILLAR_CLI_PATH};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        if (!env.count(kv.substr(0, kv.find('=')))) envStore.push_back(kv);
    }
    for (const auto& [k, v] : env) envStore.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    for (int fd = 0; fd < 3; ++fd)
        posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", O_RDWR, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, QUILLAR_CLI_PATH, &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// Runs the job and kills it (SIGKILL) as soon as it has created its `point`-th temporary file
// in any of `watched`. Returns whether it was killed before it ended by itself.
bool KillAtTemporary(const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env,
                     const std::vector<fs::path>& watched, int point) {
    const int in = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (in < 0) return false;
    for (const fs::path& folder : watched)
        ::inotify_add_watch(in, folder.c_str(), IN_CREATE | IN_MOVED_TO);
    const pid_t pid = SpawnCli(args, env);
    bool killed = false;
    int seen = 0;
    int status = 0;
    while (pid > 0 && ::waitpid(pid, &status, WNOHANG) == 0) {
        pollfd p{in, POLLIN, 0};
        if (::poll(&p, 1, 5) <= 0) continue;
        alignas(inotify_event) char buffer[8192];
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            if (e->len > 0 && std::strncmp(e->name, ".quillar-", 9) == 0 && ++seen == point &&
                !killed) {
                ::kill(pid, SIGKILL);
                killed = true;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
        if (killed) {
            ::waitpid(pid, &status, 0);
            break;
        }
    }
    ::close(in);
    return killed;
}

TEST_F(FilesTest, KilledJobsLeaveNoTemporaryAfterTheNextRun) {
    const MovieInfo& front = Movie(*kv21_, "pair", "front");
    // Where each job is killed: with its temporary just created (the encoding of a conversion
    // runs for seconds after), or with the k-th output complete and not yet renamed.
    const std::map<std::string, std::vector<std::string>> points = {
        {"join", {"rename:1", "rename:2"}},
        {"save", {"rename:1", "rename:2"}},
        {"convert", {"created:1", "rename:1"}},
        {"join combined", {"rename:1", "rename:5"}},
    };
    std::vector<Job> jobs = WritingJobs(*kv21_, front);
    // Combined movies are split into temporary halves first: four renames before the outputs'.
    const std::string card20 = kv20_->root.string();
    const std::string first = Movie(*kv20_, "combined", "combined").fileName;
    const std::string second = Movie(*kv20_, "combined, parked", "combined").fileName;
    jobs.push_back({"join combined", [=](const fs::path& out) {
                        return std::vector<std::string>{"join", "--yes", "-o", out.string(), card20, first, second};
                    }});
    for (const Job& job : jobs) {
        if (!points.count(job.name)) continue;
        TempDir reference("quillar-files-reference");
        const CliResult first = Cli(job.args(reference.path()));
        ASSERT_EQ(first.status, 0) << job.name << ": " << first.err;
        const std::set<std::string> outputs = Names(reference.path());
        for (const std::string& point : points.at(job.name)) {
            SCOPED_TRACE(std::string(job.name) + ", killed at " + point);
            TempDir out("quillar-files-out"), cache("quillar-files-cache");
            const fs::path cacheFolder = cache.path() / "quillar";
            fs::create_directories(cacheFolder);
            std::map<std::string, std::string> env = {{"XDG_CACHE_HOME", cache.path().string()}};
            if (point == "created:1") {
                ASSERT_TRUE(
                    KillAtTemporary(job.args(out.path()), env, {out.path(), cacheFolder}, 1));
            } else {
                std::map<std::string, std::string> killing = env;
                killing["LD_PRELOAD"] = QUILLAR_KILL_AT_PATH;
                killing["QUILLAR_KILL_AT"] = point;
                EXPECT_EQ(Cli(job.args(out.path()), killing).status, -1);  // ended by the signal
            }
            EXPECT_GT(Temporaries(out.path()).size() + Temporaries(cacheFolder).size(), 0u);
            // The next run of the same job cleans up the folders it uses and finishes.
            const CliResult again = Cli(job.args(out.path()), env);
            EXPECT_EQ(again.status, 0) << again.err;
            EXPECT_EQ(Names(out.path()), outputs);
            EXPECT_TRUE(Names(cacheFolder).empty()) << *Names(cacheFolder).begin();
        }
    }
}

TEST_F(FilesTest, LinksAtOldTemporaryNamesAreNeverFollowedAndLongNamesWork) {
    TempDir out("quillar-files-names");
    const MovieInfo& front = Movie(*kv21_, "pair", "front");
    // A link where an earlier version put its temporary still picture.
    std::ofstream(out / "victim") << "victim";
    fs::create_symlink(out / "victim", out / ".still.jpg.part");
    const CliResult still = Cli({"still", front.path.string(), (out / "still.jpg").string()});
    ASSERT_EQ(still.status, 0) << still.err;
    EXPECT_EQ(ReadWholeFile(out / "victim"), "victim");
    EXPECT_TRUE(fs::is_symlink(out / ".still.jpg.part"));
    EXPECT_EQ(ProbePicture(out / "still.jpg"),
              std::to_string(front.video[0].width) + "x" + std::to_string(front.video[0].height));

    // Output names of the longest length a folder takes (255 bytes).
    const struct {
        const char* command;
        const char* extension;
        std::string source;
    } cases[] = {{"gpx", ".gpx", front.path.string()},
                 {"kml", ".kml", kv21_->root.string()},
                 {"geojson", ".json", front.path.string()},
                 {"still", ".jpg", front.path.string()}};
    for (const auto& c : cases) {
        const std::string name = std::string(255 - std::strlen(c.extension), 'n') + c.extension;
        const CliResult r = Cli({c.command, c.source, (out / name).string()});
        EXPECT_EQ(r.status, 0) << c.command << ": " << r.err;
        EXPECT_GT(fs::file_size(out / name), 100u) << c.command;
    }
    EXPECT_TRUE(Temporaries(out.path()).empty());
}

}  // namespace
}  // namespace quillar::test
