/*
 * Checks SettingsStore and its helper functions against an INI-style file named
 * Default_Folder.ini. The tests cover reading without creating the file, rewrites that keep
 * unrelated lines, number parsing, range checks and clamping, and refusal of text that would break
 * the line format. They also check that data stays intact under threads, forked processes and a
 * symlinked file. Each test puts its store in a fresh TempDir. The environment and process-store
 * tests also touch process-wide state, and EnvGuard restores only the environment. The file
 * helpers use raw bytes so that contents can be compared exactly.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "app/Settings.h"
#include "common/TempDir.h"

namespace quillar {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

// Reads in binary mode so that CR characters come back untranslated and expected file text can be
// matched byte for byte.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the file with exactly these bytes; used to plant hand-written settings files and
// blocking files.
void Spit(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// Sorted so the comparison with an expected list does not depend on directory iteration order;
// used to show that writes leave no temporary file behind.
std::vector<std::string> FolderNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Reading must never create the file or its folder; with no file, ReadVolume gives 65535, the
// other readers give 0 and the scale factors give 1.0.
TEST(Settings, MissingFileReadsDefaultsAndIsNotCreatedByReading) {
    TempDir dir;
    SettingsStore store(dir / "conf");
    EXPECT_FALSE(store.FileExists());
    EXPECT_EQ(store.Read("SOURCE", "FOLDER"), "");
    EXPECT_EQ(store.Read("SOURCE", "FOLDER", "x"), "x");
    EXPECT_EQ(store.ReadInt("DISPLAY", "VOLUME", 65535), 65535);
    EXPECT_EQ(ReadVolume(store), 65535);
    EXPECT_EQ(ReadModelSelection(store), 0);
    EXPECT_EQ(ReadOperatingMode(store), 0);
    ScaleFactors scale = ReadScaleFactors(store, "MAPDISPLAY");
    EXPECT_EQ(scale.x, 1.0);
    EXPECT_EQ(scale.y, 1.0);
    EXPECT_FALSE(fs::exists(dir / "conf"));
}

// The store sits two levels below a folder that does not exist yet, so the first write must create
// both levels.
TEST(Settings, WritesCreateTheFolderAndKeepEveryOtherValue) {
    TempDir dir;
    SettingsStore store(dir / "a" / "b");
    ASSERT_TRUE(store.Write("SOURCE", "FOLDER", "/media/カード/DCIM"));
    ASSERT_TRUE(store.Write("DISPLAY", "VOLUME", "100"));
    ASSERT_TRUE(store.Write("SOURCE", "FILE", "/tmp/x.mp4"));
    ASSERT_TRUE(store.Write("source", "folder", "/media/other"));  // names match without case
    EXPECT_EQ(store.file(), dir / "a" / "b" / "Default_Folder.ini");
    // A rewritten key keeps its slot and its first spelling, so FOLDER stays first after the
    // lower-case write. New keys go to the end of their section and new sections go to the end of
    // the file.
    EXPECT_EQ(Slurp(store.file()),
              "[SOURCE]\nFOLDER=/media/other\nFILE=/tmp/x.mp4\n[DISPLAY]\nVOLUME=100\n");
    EXPECT_EQ(store.Read("Source", "File"), "/tmp/x.mp4");
    EXPECT_EQ(store.Read("DISPLAY", "FILE", "none"), "none");  // keys belong to their section
    // A value keeps its blanks and "=" signs exactly.
    ASSERT_TRUE(store.Write("FOLDERPATH", "CSV_FOLDER", " /srv/a=b "));
    EXPECT_EQ(store.Read("FOLDERPATH", "CSV_FOLDER"), " /srv/a=b ");
    // An empty value is stored and read back as empty, not replaced by the default, unlike ReadInt
    // further down, which treats empty as absent.
    ASSERT_TRUE(store.Write("FOLDERPATH", "CSV_FOLDER", ""));
    EXPECT_EQ(store.Read("FOLDERPATH", "CSV_FOLDER", "d"), "");
    // Only the settings file remains in the folder, so no temporary file outlives a write.
    EXPECT_EQ(FolderNames(store.folder()), std::vector<std::string>{"Default_Folder.ini"});
}

// The planted file has CRLF line ends, bytes before the comment, an indented key with blanks
// around '=', and a blank line between sections.
TEST(Settings, HandWrittenFileIsReadAndItsOtherLinesSurviveAWrite) {
    TempDir dir;
    SettingsStore store(dir.path());
    Spit(store.file(),
         "\xEF\xBB\xBF; kept\r\n[DISPLAY]\r\n  LOWLOAD = "
         "2\r\nVOLUME=12\r\n\r\n[SOURCE]\r\nSD=/media/sd\r\n");
    // Keys and values are trimmed on reading, so '  LOWLOAD = 2' yields operating mode 2.
    EXPECT_EQ(ReadOperatingMode(store), 2);
    EXPECT_EQ(ReadVolume(store), 12);
    EXPECT_EQ(store.Read("SOURCE", "SD"), "/media/sd");
    ASSERT_TRUE(store.Write("DISPLAY", "ASPECT", "off"));
    // The rewrite uses LF line ends and drops the bytes before the comment. The comment, the
    // indentation, the blank line and the order all survive, and ASPECT is added after the last
    // DISPLAY entry, before the blank line.
    EXPECT_EQ(
        Slurp(store.file()),
        "; kept\n[DISPLAY]\n  LOWLOAD = 2\nVOLUME=12\nASPECT=off\n\n[SOURCE]\nSD=/media/sd\n");
}

// Both parsers take the leading number and ignore what follows: '12abc' gives 12, while 'abc' and
// '-' give 0. The int parser stops at the decimal point and clamps overflow to INT_MAX or INT_MIN.
TEST(Settings, NumberForms) {
    struct Case {
        const char* stored;
        int asInt;
        double asDouble;
    };
    const Case cases[] = {
        {"65535", 65535, 65535.0},
        {"  42", 42, 42.0},
        {"-7", -7, -7.0},
        {"+3", 3, 3.0},
        {"12abc", 12, 12.0},
        {"abc", 0, 0.0},
        {"1.250000", 1, 1.25},
        {"99999999999", INT_MAX, 99999999999.0},
        {"-99999999999", INT_MIN, -99999999999.0},
        {"-", 0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(SettingTextToInt(c.stored), c.asInt);
        EXPECT_DOUBLE_EQ(SettingTextToDouble(c.stored), c.asDouble);
    }
    TempDir dir;
    SettingsStore store(dir.path());
    // WriteDouble stores six decimals, so 1.5 becomes '1.500000', which is also the form the scale
    // test checks.
    ASSERT_TRUE(store.WriteDouble("DISPLAY", "SCALEX", 1.5));
    ASSERT_TRUE(store.WriteInt("DISPLAY", "VOLUME", -1));
    EXPECT_EQ(store.Read("DISPLAY", "SCALEX"), "1.500000");
    EXPECT_EQ(store.Read("DISPLAY", "VOLUME"), "-1");
    ASSERT_TRUE(store.Write("DISPLAY", "LOWLOAD", ""));
    EXPECT_EQ(store.ReadInt("DISPLAY", "LOWLOAD", 5), 5);  // empty means absent
}

// ReadScaleFactors falls back to 1.0 for a stored value that is zero, negative, unparsable, NaN or
// infinite. Positive values such as 0.75 and 1.25 come through unchanged.
TEST(Settings, ScaleFactorsIgnoreValuesThatAreNotPositive) {
    TempDir dir;
    SettingsStore store(dir.path());
    ASSERT_TRUE(WriteScaleFactors(store, "MOVIEDISPLAY", {1.25, 0.75}));
    EXPECT_EQ(store.Read("MOVIEDISPLAY", "SCALEY"), "0.750000");
    ScaleFactors s = ReadScaleFactors(store, "MOVIEDISPLAY");
    EXPECT_DOUBLE_EQ(s.x, 1.25);
    EXPECT_DOUBLE_EQ(s.y, 0.75);
    for (const char* bad : {"0", "-2.0", "abc", "nan", "inf"}) {
        SCOPED_TRACE(bad);
        ASSERT_TRUE(store.Write("MOVIEDISPLAY", "SCALEX", bad));
        EXPECT_EQ(ReadScaleFactors(store, "MOVIEDISPLAY").x, 1.0);
    }
}

// On write, model selection accepts 0 to 3 and operating mode accepts 0 to 2; a refused write
// returns false and leaves the stored value alone.
TEST(Settings, ModelSelectionOperatingModeAndVolumeRanges) {
    TempDir dir;
    SettingsStore store(dir.path());
    for (int v = 0; v <= 3; ++v) {
        ASSERT_TRUE(WriteModelSelection(store, v));
        EXPECT_EQ(store.Read("DISPLAY", "MODELSELECT"), std::to_string(v));
        EXPECT_EQ(ReadModelSelection(store), v);
    }
    EXPECT_FALSE(WriteModelSelection(store, 4));
    EXPECT_FALSE(WriteModelSelection(store, -1));
    EXPECT_EQ(ReadModelSelection(store), 3);  // the refused writes changed nothing
    for (int v = 0; v <= 2; ++v) {
        ASSERT_TRUE(WriteOperatingMode(store, v));
        EXPECT_EQ(store.Read("DISPLAY", "LOWLOAD"), std::to_string(v));
        EXPECT_EQ(ReadOperatingMode(store), v);
    }
    EXPECT_FALSE(WriteOperatingMode(store, 3));
    EXPECT_EQ(store.Read("DISPLAY", "LOWLOAD"), "2");
    // Writing raw text bypasses the write-side range checks, so this loop exercises the read-side
    // guard, which turns every out-of-range or unparsable value into 0.
    for (const char* stored : {"4", "-1", "x", "7"}) {
        SCOPED_TRACE(stored);
        ASSERT_TRUE(store.Write("DISPLAY", "MODELSELECT", stored));
        ASSERT_TRUE(store.Write("DISPLAY", "LOWLOAD", stored));
        EXPECT_EQ(ReadModelSelection(store), 0);
        EXPECT_EQ(ReadOperatingMode(store), 0);
    }
    // Volume is clamped rather than reset: 70000 reads as 65535, while junk parses to 0.
    ASSERT_TRUE(store.Write("DISPLAY", "VOLUME", "70000"));
    EXPECT_EQ(ReadVolume(store), 65535);
    ASSERT_TRUE(store.Write("DISPLAY", "VOLUME", "junk"));
    EXPECT_EQ(ReadVolume(store), 0);
}

// The 260-character value reads back whole, but one more character makes Read return the default
// instead of a cut-down string.
TEST(Settings, LongValuesReadAsAbsentRatherThanCut) {
    TempDir dir;
    SettingsStore store(dir.path());
    std::string kana;
    for (int i = 0; i < 260; ++i) kana += "あ";  // 260 characters, 780 bytes
    ASSERT_TRUE(store.Write("SOURCE", "FOLDER", kana));
    EXPECT_EQ(store.Read("SOURCE", "FOLDER"), kana);
    ASSERT_TRUE(store.Write("SOURCE", "FOLDER", kana + "い"));
    EXPECT_EQ(store.Read("SOURCE", "FOLDER", "default"), "default");
}

TEST(Settings, FailedWritesReturnFalseAndChangeNothing) {
    TempDir dir;
    // The folder cannot be created: a file stands in its way.
    Spit(dir / "blocker", "x");
    // The folder path runs through a regular file, so the folder cannot be created and Write
    // returns false.
    EXPECT_FALSE(SettingsStore(dir / "blocker" / "conf").Write("SOURCE", "FILE", "/a"));

    // Line breaks would make a second entry out of one value.
    SettingsStore store(dir / "ok");
    ASSERT_TRUE(store.Write("SOURCE", "FILE", "/a"));
    const std::string before = Slurp(store.file());
    // Comparing with the snapshot shows that each refused write leaves the file byte for byte
    // unchanged. The refused inputs are a line break in the value, ']' in a section name, '=' in a
    // key and an empty section name.
    EXPECT_FALSE(store.Write("SOURCE", "FILE", "/b\nVOLUME=0"));
    EXPECT_FALSE(store.Write("SOURCE", "FILE", "/b\r"));
    EXPECT_FALSE(store.Write("SOU]RCE", "FILE", "/b"));
    EXPECT_FALSE(store.Write("SOURCE", "FI=LE", "/b"));
    EXPECT_FALSE(store.Write("", "FILE", "/b"));
    EXPECT_EQ(Slurp(store.file()), before);

    // The settings file cannot be replaced (a folder holds its name): no write, no leftovers.
    SettingsStore blocked(dir / "blocked");
    // A directory occupying the file's own path makes replacement fail. The following checks
    // confirm that nothing was read back, no stray file was left beside it and the directory's
    // content is untouched.
    fs::create_directories(blocked.file());
    Spit(blocked.file() / "inside", "keep");
    EXPECT_FALSE(blocked.Write("SOURCE", "FILE", "/a"));
    EXPECT_EQ(blocked.Read("SOURCE", "FILE", "d"), "d");
    EXPECT_EQ(FolderNames(blocked.folder()), std::vector<std::string>{"Default_Folder.ini"});
    EXPECT_EQ(Slurp(blocked.file() / "inside"), "keep");
}

// Four threads each write 25 distinct keys into one store. Every key must survive, so overlapping
// read-modify-write cycles must not overwrite each other's results.
TEST(Settings, ConcurrentWritesLoseNothing) {
    TempDir dir;
    SettingsStore store(dir.path());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 25; ++i)
                store.WriteInt("T" + std::to_string(t), "K" + std::to_string(i), t * 100 + i);
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(store.ReadInt("T" + std::to_string(t), "K" + std::to_string(i), -1),
                      t * 100 + i);
    EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"Default_Folder.ini"});
}

TEST(Settings, TwoProcessesWritingAtOnceLoseNothing) {
    TempDir dir;
    SettingsStore store(dir.path());
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        // Each child gets its own copy of the store, so only coordination through the file itself
        // can keep both sets of 30 keys. A child exits with 1 if any of its writes failed.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = true;
            for (int i = 0; i < 30; ++i)
                ok = store.WriteInt("P" + std::to_string(p), "K" + std::to_string(i), i) && ok;
            // _exit skips the parent's exit handlers and test-framework teardown inside the child.
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < 30; ++i)
            EXPECT_EQ(store.ReadInt("P" + std::to_string(p), "K" + std::to_string(i), -1), i);
}

// The settings file is a relative symlink into another folder. Reading follows the link, and a
// write must update the target while the link itself stays a link.
TEST(Settings, ALinkedSettingsFileStaysLinked) {
    TempDir dir;
    fs::create_directories(dir / "dotfiles");
    Spit(dir / "dotfiles" / "quillar.ini", "[DISPLAY]\nVOLUME=5\n");
    SettingsStore store(dir / "conf");
    fs::create_directories(store.folder());
    fs::create_symlink("../dotfiles/quillar.ini", store.file());
    EXPECT_EQ(ReadVolume(store), 5);
    ASSERT_TRUE(WriteVolume(store, 6));
    EXPECT_TRUE(fs::is_symlink(store.file()));
    EXPECT_EQ(Slurp(dir / "dotfiles" / "quillar.ini"), "[DISPLAY]\nVOLUME=6\n");
}

// The first call finds no file, returns false and writes INFOCHECK, ASPECT and VOLUME. The second
// call returns true and leaves the changed volume alone.
TEST(Settings, FirstStartWritesItsThreeValuesOnce) {
    TempDir dir;
    SettingsStore store(dir.path());
    EXPECT_FALSE(SettingsFileExistedElseWriteFirstStart(store));
    EXPECT_EQ(Slurp(store.file()), "[DISPLAY]\nINFOCHECK=31\nASPECT=on\nVOLUME=65535\n");
    ASSERT_TRUE(WriteVolume(store, 300));
    EXPECT_TRUE(SettingsFileExistedElseWriteFirstStart(store));
    EXPECT_EQ(ReadVolume(store), 300);
}

// Sets environment variables for one test and restores them afterwards.
class EnvGuard {
  public:
    // Saves the current value before every change; a null value unsets the variable instead of
    // setting it.
    void Set(const char* name, const char* value) {
        Remember(name);
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Restores in reverse order, so a variable set several times ends with the value saved by its
    // first Set, which is the value it had before the test.
    ~EnvGuard() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

  private:
    void Remember(const char* name) {
        const char* v = std::getenv(name);
        saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    // Each entry pairs a name with its prior value; nullopt marks a variable that was unset, so it
    // is unset again rather than set to empty.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Relative or empty XDG variables are ignored in favour of HOME, while absolute ones replace the
// HOME-based folder. QUILLAR_SETTINGS_DIR is used as the settings folder exactly as given, with no
// quillar appended.
TEST(Settings, FoldersFollowTheEnvironment) {
    EnvGuard env;
    env.Set("QUILLAR_SETTINGS_DIR", nullptr);
    env.Set("XDG_CONFIG_HOME", nullptr);
    env.Set("XDG_CACHE_HOME", nullptr);
    env.Set("HOME", "/home/u");
    EXPECT_EQ(DefaultSettingsFolder(), fs::path("/home/u/.config/quillar"));
    EXPECT_EQ(CacheFolder(), fs::path("/home/u/.cache/quillar"));
    env.Set("XDG_CONFIG_HOME", "relative/ignored");
    env.Set("XDG_CACHE_HOME", "");
    EXPECT_EQ(DefaultSettingsFolder(), fs::path("/home/u/.config/quillar"));
    EXPECT_EQ(CacheFolder(), fs::path("/home/u/.cache/quillar"));
    env.Set("XDG_CONFIG_HOME", "/xdg/conf");
    env.Set("XDG_CACHE_HOME", "/xdg/cache");
    EXPECT_EQ(DefaultSettingsFolder(), fs::path("/xdg/conf/quillar"));
    EXPECT_EQ(CacheFolder(), fs::path("/xdg/cache/quillar"));
    env.Set("QUILLAR_SETTINGS_DIR", "/opt/settings");
    EXPECT_EQ(DefaultSettingsFolder(), fs::path("/opt/settings"));
}

// ReadSetting and WriteSetting go through the process store pointed at the temp folder. A separate
// store on the same folder sees the write, which shows it reached the file.
TEST(Settings, ProcessStoreServesReadSettingAndWriteSetting) {
    TempDir dir;
    SetProcessSettingsFolder(dir.path());
    EXPECT_EQ(ProcessSettings().folder(), dir.path());
    EXPECT_TRUE(WriteSetting("FOLDERPATH", "SNAPSHOT_FOLDER", "/pics"));
    EXPECT_EQ(ReadSetting("FOLDERPATH", "SNAPSHOT_FOLDER"), "/pics");
    EXPECT_EQ(SettingsStore(dir.path()).Read("FOLDERPATH", "SNAPSHOT_FOLDER"), "/pics");
    EXPECT_EQ(ReadSetting("FOLDERPATH", "CSV_FOLDER", "none"), "none");
}

}  // namespace
}  // namespace quillar
