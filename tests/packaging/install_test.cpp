// The installed program as a desktop finds it: `cmake --install` into a temporary prefix and the
// Debian package unpacked into a scratch root, checked with the desktop's own validators, the
// installed command-line program run on a written card, and the man pages rendered by man.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "cli/CliRunner.h"
#include "common/TempDir.h"
#include "tools/mkcard/MkCard.h"

namespace quillar {
namespace {

namespace fs = std::filesystem;
using test::CliResult;
using test::ReadWholeFile;
using test::RunProgram;

// Installs the build with cmake into a temporary prefix and builds a Debian package with cpack
// that dpkg unpacks into a scratch root, then checks both against what a desktop looks up, using
// desktop-file-validate and appstreamcli. ExpectedFiles gives prefix-relative paths shared by both
// layouts, and ExpectDesktopFinds reads keys from the desktop entry through DesktopValue to follow
// its icon, TryExec and metainfo. Other tests run the installed programs: the command-line program
// on a card written by mkcard, compared with the built one; the man pages through man; and the
// viewer's option errors and cache cleanup at start.
constexpr const char* kAppId = "io.github.quillar.Quillar";

// The build tree that cmake --install reads and whose CPackConfig.cmake cpack is given.
fs::path BuildDir() { return fs::path(QUILLAR_BINARY_DIR); }

// The files a desktop looks for, relative to the prefix.
std::vector<std::string> ExpectedFiles() {
    // Relative paths, so the same list checks the temporary prefix and root/usr of the unpacked
    // package.
    std::vector<std::string> files = {
        "bin/quillar",
        "bin/quillar-cli",
        "libexec/quillar/quillar-cli-media",
        std::string("share/applications/") + kAppId + ".desktop",
        std::string("share/metainfo/") + kAppId + ".metainfo.xml",
        std::string("share/icons/hicolor/scalable/apps/") + kAppId + ".svg",
        "share/man/man1/quillar.1",
        "share/man/man1/quillar-cli.1",
    };
    // Seven raster sizes; 48 gives share/icons/hicolor/48x48/apps/io.github.quillar.Quillar.png,
    // the one ExpectDesktopFinds follows from Icon.
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        files.push_back("share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) +
                        "/apps/" + kAppId + ".png");
    return files;
}

// Value of `key` in the [Desktop Entry] group.
std::string DesktopValue(const std::string& entry, const std::string& key) {
    std::smatch m;
    // The key must begin the text or a line, so "Exec" does not match inside "TryExec=": there the
    // character before it is 'y', not a newline.
    const std::regex re("(^|\n)" + key + "=([^\n]*)");
    // The first matching line wins; a key that is absent yields an empty string.
    return std::regex_search(entry, m, re) ? m[2].str() : std::string();
}

// Checks what a desktop relies on under `share` (".../share") and `bin`.
void ExpectDesktopFinds(const fs::path& share, const fs::path& bin) {
    const fs::path desktop = share / "applications" / (std::string(kAppId) + ".desktop");
    const CliResult v = RunProgram("/usr/bin/desktop-file-validate", {desktop.string()});
    EXPECT_EQ(v.status, 0) << v.out << v.err;
    // Output must be empty, so validator warnings fail the test as well as errors.
    EXPECT_EQ(v.out + v.err, "");
    const std::string entry = ReadWholeFile(desktop);
    // Offered for folders and MP4 movies, opened with the path as its argument.
    EXPECT_EQ(DesktopValue(entry, "Exec"), "quillar %f");
    const std::string mime = DesktopValue(entry, "MimeType");
    EXPECT_NE(mime.find("video/mp4;"), std::string::npos) << mime;
    EXPECT_NE(mime.find("inode/directory;"), std::string::npos) << mime;
    // TryExec is joined to bin, so it has to be a bare program name present in the installed bin.
    EXPECT_TRUE(fs::exists(bin / DesktopValue(entry, "TryExec")));
    const std::string icon = DesktopValue(entry, "Icon");
    // Icon is a name without extension; both the 48x48 PNG and the scalable SVG must exist under
    // it.
    EXPECT_TRUE(fs::exists(share / "icons/hicolor/48x48/apps" / (icon + ".png"))) << icon;
    EXPECT_TRUE(fs::exists(share / "icons/hicolor/scalable/apps" / (icon + ".svg"))) << icon;
    // The metainfo launches that very entry.
    const std::string meta = ReadWholeFile(share / "metainfo" / (std::string(kAppId) + ".metainfo.xml"));
    EXPECT_NE(meta.find(std::string("<launchable type=\"desktop-id\">") + kAppId + ".desktop"),
              std::string::npos);
}

TEST(Install, TempPrefixHoldsWhatTheDesktopNeedsAndEveryProgramWorks) {
    test::TempDir prefix("quillar-install");
    const CliResult install =
        RunProgram(QUILLAR_CMAKE, {"--install", BuildDir().string(), "--prefix", prefix.path().string()});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    // is_regular_file, so a directory standing at one of these paths fails too.
    for (const std::string& f : ExpectedFiles()) EXPECT_TRUE(fs::is_regular_file(prefix / f)) << f;

    ExpectDesktopFinds(prefix / "share", prefix / "bin");
    const CliResult meta = RunProgram("/usr/bin/appstreamcli",
                                      {"validate", "--no-net", "--no-color",
                                       (prefix / "share/metainfo" / (std::string(kAppId) + ".metainfo.xml")).string()});
    EXPECT_EQ(meta.status, 0) << meta.out << meta.err;
    // The version the package says is the version the programs say.
    EXPECT_NE(ReadWholeFile(prefix / "share/metainfo" / (std::string(kAppId) + ".metainfo.xml"))
                  .find("version=\"" QUILLAR_VERSION "\""),
              std::string::npos);

    // The installed command-line program reads a card exactly as the built one does.
    test::TempDir cards("quillar-install-card");
    // Both programs below scan this same card, so any difference in their output comes from the
    // install.
    mkcard::WriteCard({mkcard::Family::KV21, mkcard::Profile::Small, 3, false}, cards / "card");
    const std::string card = (cards / "card").string();
    const CliResult installed = RunProgram((prefix / "bin/quillar-cli").string(), {"scan", "--json", "--all", card});
    const CliResult built = RunProgram(QUILLAR_CLI_PATH, {"scan", "--json", "--all", card});
    ASSERT_EQ(installed.status, 0) << installed.err;
    // Byte-for-byte equality of the JSON, not just success of both runs.
    EXPECT_EQ(installed.out, built.out);
    EXPECT_NE(installed.out.find("\"kind\": \"card\""), std::string::npos) << installed.out.substr(0, 300);
    EXPECT_NE(installed.out.find("_F.MP4"), std::string::npos);
    // Its picture commands run in the media program it finds in the installed layout.
    const std::string movie = (cards / "card/20240517_001/002_093005GNN_F.MP4").string();
    const CliResult still =
        RunProgram((prefix / "bin/quillar-cli").string(), {"still", movie, (cards / "still.jpg").string()});
    EXPECT_EQ(still.status, 0) << still.err;
    EXPECT_TRUE(fs::is_regular_file(cards / "still.jpg"));

    const CliResult version = RunProgram((prefix / "bin/quillar").string(), {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "quillar " QUILLAR_VERSION "\n");

    // Both man pages render, and they say what --help says: every command of quillar-cli and
    // every option of the viewer.
    const std::map<std::string, std::string> plain = {{"MANWIDTH", "100"}, {"MAN_KEEP_FORMATTING", ""},
                                                      {"LC_ALL", "C.UTF-8"}};
    const CliResult cliPage =
        RunProgram("/usr/bin/man", {"-l", (prefix / "share/man/man1/quillar-cli.1").string()}, plain);
    ASSERT_EQ(cliPage.status, 0) << cliPage.err;
    EXPECT_NE(cliPage.out.find("quillar-cli - dash-camera recordings from the command line"), std::string::npos)
        << cliPage.out.substr(0, 400);
    for (const char* command : {"scan", "info", "telemetry", "csv", "gpx", "kml", "geojson", "join", "save",
                                "convert", "still", "delete"}) {
        // A command must start a line after exactly seven spaces of indent; \b stops e.g. "save"
        // from matching a longer word.
        EXPECT_TRUE(std::regex_search(cliPage.out, std::regex(std::string("\n {7}") + command + "\\b")))
            << command;
    }
    const CliResult viewerPage =
        RunProgram("/usr/bin/man", {"-l", (prefix / "share/man/man1/quillar.1").string()}, plain);
    ASSERT_EQ(viewerPage.status, 0) << viewerPage.err;
    EXPECT_NE(viewerPage.out.find("quillar - dash-camera recording viewer"), std::string::npos);
    for (const char* text : {"--help", "--version", "PATH", "QUILLAR_SETTINGS_DIR"})
        EXPECT_NE(viewerPage.out.find(text), std::string::npos) << text;
}

TEST(Install, DebianPackageListsItsLibrariesAndUnpacksWhereTheDesktopLooks) {
    test::TempDir work("quillar-package");
    const CliResult pack = RunProgram(QUILLAR_CPACK, {"-G", "DEB", "-B", work.path().string(), "--config",
                                                      (BuildDir() / "CPackConfig.cmake").string()});
    ASSERT_EQ(pack.status, 0) << pack.out << pack.err;
    // The package file name is built from the version and QUILLAR_DEB_ARCH; a different naming
    // fails here before any content check.
    const fs::path deb = work / ("quillar_" QUILLAR_VERSION "_" + std::string(QUILLAR_DEB_ARCH) + ".deb");
    ASSERT_TRUE(fs::is_regular_file(deb)) << pack.out;

    const CliResult info = RunProgram("/usr/bin/dpkg-deb", {"-I", deb.string()});
    ASSERT_EQ(info.status, 0) << info.err;
    std::smatch m;
    // dpkg-deb -I prints control fields indented by one space, hence the "\n " before Depends;
    // only that line's value is captured.
    ASSERT_TRUE(std::regex_search(info.out, m, std::regex("\n Depends: ([^\n]*)"))) << info.out;
    const std::string depends = m[1].str();
    // Found from the libraries the programs link, not written by hand.
    for (const char* lib : {"libqt6widgets6", "libqt6svg6", "libavcodec", "libavformat", "libswscale", "libc6"})
        EXPECT_NE(depends.find(lib), std::string::npos) << lib << " in " << depends;
    EXPECT_NE(info.out.find(" Package: quillar\n"), std::string::npos);
    EXPECT_NE(info.out.find(" Version: " QUILLAR_VERSION "\n"), std::string::npos);

    const fs::path root = work / "root";
    // dpkg -x only extracts files, without installing; they land under root/usr, hence the "usr"
    // added below.
    const CliResult unpack = RunProgram("/usr/bin/dpkg", {"-x", deb.string(), root.string()});
    ASSERT_EQ(unpack.status, 0) << unpack.err;
    for (const std::string& f : ExpectedFiles()) EXPECT_TRUE(fs::is_regular_file(root / "usr" / f)) << f;
    ExpectDesktopFinds(root / "usr/share", root / "usr/bin");
    const CliResult version = RunProgram((root / "usr/bin/quillar-cli").string(), {"--version"});
    EXPECT_EQ(version.out, "quillar-cli " QUILLAR_VERSION "\n");
}

TEST(Install, ViewerCommandLine) {
    // --help and --version need no display; anything else wrong ends with status 2.
    const CliResult help = RunProgram(QUILLAR_VIEWER_PATH, {"--help"}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 is a starts-with test on the usage line.
    EXPECT_EQ(help.out.rfind("Usage: quillar [OPTION]... [PATH]\n", 0), 0u) << help.out;
    const CliResult version = RunProgram(QUILLAR_VIEWER_PATH, {"-V"}, {{"DISPLAY", ""}});
    EXPECT_EQ(version.out, "quillar " QUILLAR_VERSION "\n");
    // The offscreen Qt platform lets the wrong-argument cases run without a display, so their
    // status 2 comes from argument checking.
    const std::map<std::string, std::string> offscreen = {{"QT_QPA_PLATFORM", "offscreen"}};
    const CliResult unknown = RunProgram(QUILLAR_VIEWER_PATH, {"--frobnicate"}, offscreen);
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("unknown option '--frobnicate'"), std::string::npos) << unknown.err;
    const CliResult two = RunProgram(QUILLAR_VIEWER_PATH, {"/tmp", "/usr"}, offscreen);
    EXPECT_EQ(two.status, 2);
    EXPECT_NE(two.err.find("only one PATH"), std::string::npos) << two.err;
}

TEST(Install, ViewerStartRemovesWhatKilledRunsLeftInTheCacheFolder) {
    test::TempDir home("quillar-viewer-start");
    mkcard::WriteCard({mkcard::Family::KV21, mkcard::Profile::Small, 1, false}, home / "card");
    const fs::path cache = home / "cache" / "quillar";
    // Cache names follow .quillar-<pid>-<hex>; this directory and the .mp4 below carry a pid that
    // no process has, so the viewer must remove both.
    fs::create_directories(cache / ".quillar-999999999-0123456789ab.d");  // no such process
    std::ofstream(cache / ".quillar-999999999-0123456789ac.mp4") << "half a movie";
    // The test's own pid is a live process, so this file has to survive.
    const std::string live = ".quillar-" + std::to_string(::getpid()) + "-0123456789ab.mp4";
    std::ofstream(cache / live) << "this test's own";
    std::ofstream(cache / "notes.txt") << "not ours";
    const fs::path shot = home / "shot.png";
    // An empty cache and settings folder under the temporary home keep the run away from the
    // user's real ones; the run must exit 0 and leave the screenshot.
    const CliResult run = RunProgram(QUILLAR_VIEWER_PATH, {(home / "card").string()},
                                     {{"XDG_CACHE_HOME", (home / "cache").string()},
                                      {"QUILLAR_SETTINGS_DIR", (home / "settings").string()},
                                      {"QUILLAR_SCREENSHOT", shot.string()}});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(shot));
    std::vector<std::string> left;
    // The sorted listing must equal exactly the live file and notes.txt; live sorts first because
    // '.' precedes 'n'.
    for (const auto& e : fs::directory_iterator(cache)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{live, "notes.txt"}));
}

}  // namespace
}  // namespace quillar
