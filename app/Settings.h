#pragma once
// The settings store: one INI file, "Default_Folder.ini", UTF-8, "[SECTION]" headers and
// "KEY=value" lines. Every setting the program keeps between runs lives there; each subsystem
// reads and writes the keys it owns through ReadSetting / WriteSetting.
//
// Where the file lives: $QUILLAR_SETTINGS_DIR when set, else $XDG_CONFIG_HOME/quillar, else
// ~/.config/quillar. The folder is created by the first write.
//
// Reads never fail: a missing or unreadable file, section or key gives the caller's default.
// Writes replace the whole file through a temporary file and a rename, so a crash or a full disk
// never leaves half a file behind; a write that cannot be done returns false and changes nothing.
// Any thread may read or write; writes within the process are serialised.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Folders.h"

namespace quillar {

inline constexpr std::string_view kSettingsFileName = "Default_Folder.ini";

// At most this many characters (code points) of a value are read. A longer stored value is not
// cut short, which could name a different folder; it reads as absent.
inline constexpr size_t kSettingMaxChars = 260;

// Sections and keys of the settings file.
namespace setting {
inline constexpr std::string_view kDisplay = "DISPLAY";
inline constexpr std::string_view kMapDisplay = "MAPDISPLAY";
inline constexpr std::string_view kMovieDisplay = "MOVIEDISPLAY";
inline constexpr std::string_view kSource = "SOURCE";
inline constexpr std::string_view kFolderPath = "FOLDERPATH";

inline constexpr std::string_view kInfoCheck = "INFOCHECK";
inline constexpr std::string_view kAspect = "ASPECT";
inline constexpr std::string_view kVolume = "VOLUME";
inline constexpr std::string_view kLowLoad = "LOWLOAD";
inline constexpr std::string_view kModelSelect = "MODELSELECT";
inline constexpr std::string_view kScaleX = "SCALEX";
inline constexpr std::string_view kScaleY = "SCALEY";
// Interface language: "ja" or "en"; absent or anything else follows LANGUAGE / the locale.
inline constexpr std::string_view kLanguage = "LANGUAGE";

inline constexpr std::string_view kSelect = "SELECT";  // "FILE", "FOLDER" or "SD"
inline constexpr std::string_view kFolder = "FOLDER";
inline constexpr std::string_view kFile = "FILE";
inline constexpr std::string_view kSd = "SD";

inline constexpr std::string_view kCsvFolder = "CSV_FOLDER";
inline constexpr std::string_view kConnectFolder = "CONNECT_FOLDER";
inline constexpr std::string_view kConvertFolder = "CONVERT_FOLDER";
inline constexpr std::string_view kDownloadFolder = "DOWNLOAD_FOLDER";
inline constexpr std::string_view kSnapshotFolder = "SNAPSHOT_FOLDER";
}  // namespace setting

inline constexpr int kDefaultVolume = 65535;

// The folder for settings as the environment names it (see above). Empty only when neither the
// variables nor the home directory can be found.
std::filesystem::path DefaultSettingsFolder();

// CacheFolder(): platform/Folders.h.

class SettingsStore {
  public:
    explicit SettingsStore(std::filesystem::path folder);

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path file() const;
    bool FileExists() const;

    // The stored text, or `fallback` when the file, the section or the key is absent, or the
    // value is longer than kSettingMaxChars. Section and key names match without regard to case.
    std::string Read(std::string_view section, std::string_view key,
                     std::string_view fallback = {}) const;

    // Stores the value, creating the folder and the file when needed. False when the folder or
    // file cannot be written, when an existing file cannot be read (it is then left as it is), or
    // when the section, key or value holds a line break (the file has no way to keep one).
    bool Write(std::string_view section, std::string_view key, std::string_view value) const;

    // Number forms. ReadInt: absent or empty gives `fallback`; otherwise the leading decimal
    // integer of the text, 0 when the text does not start with one. ReadDouble likewise.
    int ReadInt(std::string_view section, std::string_view key, int fallback) const;
    double ReadDouble(std::string_view section, std::string_view key, double fallback) const;
    bool WriteInt(std::string_view section, std::string_view key, int value) const;        // "%d"
    bool WriteDouble(std::string_view section, std::string_view key, double value) const;  // "%f"

  private:
    std::filesystem::path folder_;
};

// The process's store. Its folder is DefaultSettingsFolder() unless start-up (or a test) set
// another one with SetProcessSettingsFolder.
const SettingsStore& ProcessSettings();
void SetProcessSettingsFolder(const std::filesystem::path& folder);

std::string ReadSetting(std::string_view section, std::string_view key,
                        std::string_view fallback = {});
bool WriteSetting(std::string_view section, std::string_view key, std::string_view value);

// Parses text the way the settings store reads numbers: leading blanks, an optional sign, then
// digits; anything else gives 0. Out-of-range values are clamped to the int range.
int SettingTextToInt(std::string_view text);
double SettingTextToDouble(std::string_view text);

// --- Keys owned by start-up -------------------------------------------------------------------

// First start: when the settings file does not exist yet, writes INFOCHECK "31", ASPECT "on" and
// VOLUME "65535" under DISPLAY. Returns whether the file existed before the call.
bool SettingsFileExistedElseWriteFirstStart(const SettingsStore& store);

// DISPLAY/VOLUME: 65535 when absent or empty, else its integer value kept within 0..65535.
int ReadVolume(const SettingsStore& store);
bool WriteVolume(const SettingsStore& store, int volume);

// Model selection (DISPLAY/MODELSELECT): 0 unset, 1 KV20 family full, 2 KV20 family single,
// 3 KV21 family. The reader gives 0 for anything else; the writer writes only 0..3.
int ReadModelSelection(const SettingsStore& store);
bool WriteModelSelection(const SettingsStore& store, int selection);

// Operating mode (DISPLAY/LOWLOAD): 0 full, 1 single, 2 light. The reader gives 0 for anything
// else; the writer writes only 0..2.
int ReadOperatingMode(const SettingsStore& store);
bool WriteOperatingMode(const SettingsStore& store, int mode);

// A window's scale factors (SCALEX/SCALEY of DISPLAY, MAPDISPLAY or MOVIEDISPLAY). A factor that
// is absent, not a number, not finite or not above 0 reads as 1.0.
struct ScaleFactors {
    double x = 1.0;
    double y = 1.0;
};
ScaleFactors ReadScaleFactors(const SettingsStore& store, std::string_view section);
bool WriteScaleFactors(const SettingsStore& store, std::string_view section, ScaleFactors scale);

}  // namespace quillar
