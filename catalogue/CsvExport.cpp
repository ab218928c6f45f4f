/*
 * Builds the recording list as CSV text and writes it to disk. CsvRow opens each recording's front
 * movie, else its rear, through OpenMovie, and reads its sample count, frame rate, start time,
 * track widths and data sizes. If any of these cannot be read, it gives FallbackRow's line of
 * dashes instead. ExportCsvList names the file after the first entry's start time and asks before
 * replacing an existing file. It writes the header and then one row per entry, as UTF-8 with a BOM
 * or as CP932 through one iconv encoder. It commits the AtomicFile only after the loop ends.
 */
#include "catalogue/CsvExport.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "catalogue/FileNames.h"
#include "mp4/BlockReadSource.h"
#include "mp4/Mp4Reader.h"
#include "platform/AtomicFile.h"
#include "text/UiTextId.h"

namespace quillar {
namespace fs = std::filesystem;

namespace {

// Sizes are shown as whole mebibytes, rounded down: a 5,000,000-byte file shows as 4MB.
constexpr std::uint64_t kMiB = 1048576;

// Opens the file block by block and reads it as the given family. A null result means it cannot be
// read as a movie, and every caller checks for that.
MoviePtr Open(const std::string& path, Family family) {
    return OpenMovie(BlockReadSource::Open(path), family);
}

template <typename... Args>
std::string Format(const char* format, Args... args) {
    // The first call, with a null buffer, only measures. The buffer gets one extra byte for
    // snprintf's terminator, which resize then drops. A zero or negative count (nothing to print,
    // or an encoding error) gives an empty string.
    const int n = std::snprintf(nullptr, 0, format, args...);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, args...);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string FallbackRow(const std::string& name, Family family) {
    // The dash count keeps the column count of CsvHeader: 9 fields for KV20 (name, five dashes,
    // "fps", two sizes) and 11 for KV21 (seven dashes).
    return name + (family == Family::KV20 ? ",-,-,-,-,-,fps,0MB,0MB\r\n" : ",-,-,-,-,-,-,-,fps,0MB,0MB\r\n");
}

// Width from the first "tkhd" (the integer part of its 16.16 width at payload bytes 76-77), or
// -1 when the movie has none that long.
int FirstTrackWidth(const sMP4MOVIE& movie) {
    const sTAGNODE* tkhd = movie.First(kListTkhd);
    if (!tkhd || tkhd->data.size() < 78) return -1;
    // The two bytes are big-endian, so 0x05 then 0x00 gives 1280 and 0x07 then 0x80 gives 1920.
    return (tkhd->data[76] << 8) | tkhd->data[77];
}

// The quality letter of the movie's telemetry header, 0 when it has none.
char QualityLetter(const sMP4MOVIE& movie) {
    std::optional<TelemetryBlock> block = FindMovieTelemetryBlock(movie);
    if (!block) return 0;
    sSENSORHEADER header;
    // ReadHeaderSummary reads only the telemetry block's bytes, viewed in place in the movie's
    // file.
    ReadHeaderSummary(movie.file->View(block->offset, block->size), movie.family, header);
    return header.quality;
}

std::uint64_t FileMegabytes(const std::string& path) {
    if (path.empty()) return 0;
    std::error_code ec;
    // A missing file or a failed size query counts as 0, so that column shows "0MB" instead of
    // stopping the row.
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : size / kMiB;
}

// A measured rate within 0.25 of 5, 27.5 or 28 is put on that value, and other rates pass
// unchanged. For example 27.6 becomes 27.5, 27.75 becomes 28, and 29.97 stays. The snapped rate
// also divides the frame count for the length column.
float SnapFrameRate(float fps) {
    if (fps >= 4.75f && fps < 5.25f) return 5.0f;
    if (fps >= 27.25f && fps < 27.75f) return 27.5f;
    if (fps >= 27.75f && fps < 28.25f) return 28.0f;
    return fps;
}

// The start time of the recording's movie (front, else rear); empty when it cannot be read or
// the movie has no telemetry clock.
std::optional<SystemTime> FirstStartTime(const sMOVIEENTRY& entry) {
    const std::string& path = entry.frontPath.empty() ? entry.rearPath : entry.frontPath;
    if (path.empty()) return std::nullopt;
    MoviePtr movie = Open(path, entry.family);
    SystemTime t{};
    // Year 0 is taken as a movie without a telemetry clock. In that case the export has no name to
    // give its file.
    if (!movie || !RecordingStartTime(*movie, t) || t.year == 0) return std::nullopt;
    return t;
}

// Holds one iconv descriptor from UTF-8 to CP932 and throws when the platform has no such
// conversion. Copying is deleted because the destructor closes the descriptor, and a copy would
// close it a second time.
class Cp932Encoder {
  public:
    Cp932Encoder() : cd_(iconv_open("CP932", "UTF-8")) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error("CP932 conversion is not available");
    }
    ~Cp932Encoder() { iconv_close(cd_); }
    Cp932Encoder(const Cp932Encoder&) = delete;
    Cp932Encoder& operator=(const Cp932Encoder&) = delete;

    std::string Encode(std::string_view in) {
        std::string out;
        out.reserve(in.size() + 8);
        char buffer[256];
        char* src = const_cast<char*>(in.data());
        std::size_t left = in.size();
        // Resets the shift state so that the previous text's conversion does not carry into this
        // one.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        while (left > 0) {
            char* dst = buffer;
            std::size_t room = sizeof buffer;
            // iconv moves src and dst forward and counts left and room down. Whatever it converted
            // before stopping is appended first, whatever the outcome.
            const std::size_t r = iconv(cd_, &src, &left, &dst, &room);
            out.append(buffer, static_cast<std::size_t>(dst - buffer));
            if (r != static_cast<std::size_t>(-1)) continue;
            // E2BIG only means the 256-byte buffer filled up. The loop goes round again with an
            // empty buffer and continues from src.
            if (errno == E2BIG) continue;
            // A character CP932 lacks (EILSEQ) or a cut sequence at the end (EINVAL): write "?"
            // and skip the one UTF-8 sequence.
            out.push_back('?');
            const auto lead = static_cast<unsigned char>(*src);
            // The lead byte gives the sequence length: below 0xC0 (ASCII or a stray continuation
            // byte) 1, below 0xE0 2, below 0xF0 3, otherwise 4. For example, lead 0xE3 skips 3
            // bytes. The min keeps a sequence cut off at the end from moving src past the input.
            std::size_t skip = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            skip = std::min(skip, left);
            src += skip;
            left -= skip;
        }
        return out;
    }

  private:
    iconv_t cd_;
};

}  // namespace

std::string CsvFileName(const SystemTime& t) {
    // Every field is zero-padded to a fixed width (year 4 digits, the others 2), so names of the
    // same form sort by time.
    return Format("Dv_%04u%02u%02u_%02u%02u%02u.csv", unsigned{t.year}, unsigned{t.month},
                  unsigned{t.day}, unsigned{t.hour}, unsigned{t.minute}, unsigned{t.second});
}

std::string CsvHeader(Family family, const TextLookup& texts) {
    // The 9 and 11 titles match the column counts of CsvRow's two formats. The looked-up texts are
    // appended exactly as returned, with nothing added between them.
    static constexpr int kKV20[] = {
        uitext::kCsvFileName,      uitext::kCsvDate,         uitext::kCsvStartTime,
        uitext::kCsvRecordingTime, uitext::kCsvTrigger,      uitext::kCsvRearRecordingSize,
        uitext::kCsvFrameRate,     uitext::kCsvMainDataSize, uitext::kCsvRearDataSize};
    static constexpr int kKV21[] = {
        uitext::kCsvFileName,          uitext::kCsvDate,        uitext::kCsvStartTime,
        uitext::kCsvRecordingTime,     uitext::kCsvTrigger,     uitext::kCsvSpeedCamera,
        uitext::kCsvRearRecordingSize, uitext::kCsvQuality,     uitext::kCsvFrameRate,
        uitext::kCsvFrontDataSize,     uitext::kCsvRearDataSize};
    std::string out;
    if (family == Family::KV20) {
        for (int n : kKV20) out += texts(n);
    } else {
        for (int n : kKV21) out += texts(n);
    }
    return out + "\r\n";
}

std::string CsvRow(const sMOVIEENTRY& entry, const TextLookup& texts) {
    const Family family = entry.family;
    const bool kv20 = family == Family::KV20;
    // Without a front file, the name column shows "-" and the rear movie is measured instead.
    const std::string name = entry.frontPath.empty() ? std::string("-") : entry.frontName;
    const std::string fallback = FallbackRow(name, family);

    const std::string& measured = entry.frontPath.empty() ? entry.rearPath : entry.frontPath;
    if (measured.empty()) return fallback;
    MoviePtr movie = Open(measured, family);
    // A negative video size means the movie has no usable video.
    if (!movie || MovieVideoSize(*movie) < 0) return fallback;
    const char quality = QualityLetter(*movie);

    const std::int64_t samples = MovieSampleCount(*movie);
    if (samples < 0) return fallback;  // no sample table: no frames to count
    // The sample count goes through uint32_t before it becomes a float, so only its low 32 bits
    // count.
    const float count = static_cast<float>(static_cast<std::uint32_t>(samples));
    const float fps = MovieFrameRate(*movie);
    // The negated comparison also sends a NaN quotient (0 frames at 0 fps) to the fallback. For
    // example, 45 frames at 30 fps is exactly 1.5 s and falls back, while 46 frames makes a row.
    if (!(count / fps > 1.5f)) return fallback;  // at most 1.5 s, or no frame rate
    const float snapped = SnapFrameRate(fps);

    const std::string& key = entry.KeyName();
    const int triggerText = TriggerTextNumber(key, family);
    // Trigger text number 0 leaves the trigger column empty.
    const std::string trigger = triggerText == 0 ? std::string() : texts(triggerText);
    std::string speedCamera;
    if (!kv20) {
        // Only KV21 rows have this column. Trap 5 shows the speed-camera text, trap 6 the radar
        // text, and any other value leaves it empty.
        const int trap = SpeedTrapOfName(key, family);
        if (trap == 5) speedCamera = texts(uitext::kTriggerSpeedCamera);
        if (trap == 6) speedCamera = texts(uitext::kTriggerRadar);
    }

    const std::string rate = Format("%.1ffps", static_cast<double>(snapped));
    // The length is the frame count over the snapped rate, rounded down. For example, 4950 frames
    // at 27.5 fps is 180 s, shown as "00:03:00". Hours do not wrap, so a length over 99 hours
    // takes more than two digits.
    const auto seconds = static_cast<long long>(std::floor(count / snapped));
    const std::string length =
        Format("%02lld:%02lld:%02lld", seconds / 3600, (seconds / 60) % 60, seconds % 60);

    SystemTime start{};
    // A failed read gives the fallback row. A readable clock with year 0 keeps the row but shows
    // dashes for date and time.
    if (!RecordingStartTime(*movie, start)) return fallback;
    std::string date = "--/--/--", time = "--:--:--";
    if (start.year != 0) {
        date = Format("%04u/%02u/%02u", unsigned{start.year}, unsigned{start.month},
                      unsigned{start.day});
        time = Format("%02u:%02u:%02u", unsigned{start.hour}, unsigned{start.minute},
                      unsigned{start.second});
    }

    int width = 0;
    std::uint64_t frontMB = 0, rearMB = 0;
    // In a combined file both cameras are tracks of the front movie. The rear width is read only
    // when it has at least 3 "tkhd" entries, and the sizes come from the sample bytes of track 0
    // (front) and track 1 (rear).
    if (!entry.frontPath.empty() && IsCombinedName(entry.frontName, entry.family)) {
        width = movie->List(kListTkhd).size() >= 3 ? FirstTrackWidth(*movie) : -1;
        frontMB = TrackSampleBytes(*movie, 0).bytes / kMiB;
        rearMB = TrackSampleBytes(*movie, 1).bytes / kMiB;
    } else {
        // Separate files: the front movie is released before the rear is opened. The rear width is
        // read only when the rear has a sample size table. Sizes are the two files' sizes on disk.
        movie.reset();
        MoviePtr rear = entry.rearPath.empty() ? nullptr : Open(entry.rearPath, family);
        if (rear) width = rear->List(kListStsz).empty() ? -1 : FirstTrackWidth(*rear);
        frontMB = FileMegabytes(entry.frontPath);
        rearMB = FileMegabytes(entry.rearPath);
    }
    // Any other width, including -1 and the 0 of a recording without a rear, shows "-".
    const char* rearSize = width == 1280 ? "HD" : width == 1920 ? "Full HD" : "-";

    // Converted to unsigned long long to match %llu on every platform.
    const unsigned long long fm = frontMB, rm = rearMB;
    if (kv20) {
        return Format("%s,%s,%s,%s,%s,%s,%s,%lluMB,%lluMB\r\n", name.c_str(), date.c_str(),
                      time.c_str(), length.c_str(), trigger.c_str(), rearSize, rate.c_str(), fm,
                      rm);
    }
    // Only 'H' and 'L' have a text. A missing header (0) or any other letter leaves the quality
    // column empty.
    const std::string qualityText = quality == 'H'   ? texts(uitext::kHighQuality)
                                    : quality == 'L' ? texts(uitext::kLowQuality)
                                                     : "";
    return Format("%s,%s,%s,%s,%s,%s,%s,%s,%s,%lluMB,%lluMB\r\n", name.c_str(), date.c_str(),
                  time.c_str(), length.c_str(), trigger.c_str(), speedCamera.c_str(), rearSize,
                  qualityText.c_str(), rate.c_str(), fm, rm);
}

std::string Utf8ToCp932(std::string_view utf8) {
    // Each call opens its own descriptor. The constructor's exception passes on to the caller when
    // CP932 is not available.
    Cp932Encoder encoder;
    return encoder.Encode(utf8);
}

CsvExportResult ExportCsvList(const EntryVector& entries, const fs::path& folder, Family family,
                              const TextLookup& texts, const std::atomic<bool>& running,
                              const CsvExportCallbacks& callbacks, CsvEncoding encoding) {
    CsvExportResult result;
    // Returns a copy of result with succeeded cleared, so every early exit carries the file path
    // and the rows counted so far.
    auto fail = [&](int text, std::string detail) {
        result.succeeded = false;
        result.messageText = text;
        result.detail = std::move(detail);
        return result;
    };
    if (entries.empty()) return fail(uitext::kNoMovieFiles, "the recording list is empty");

    // Only the first entry's start time is read here. It names the file, so without it nothing is
    // written.
    const std::optional<SystemTime> start = FirstStartTime(entries.front());
    if (!start)
        return fail(uitext::kCsvCannotCreate, "the first recording's start time cannot be read");
    result.file = folder / CsvFileName(*start);

    std::error_code ec;
    // An error while checking is treated like an existing file. Without a confirm callback, or
    // without an OK, the export is declined and nothing is opened.
    if (fs::exists(result.file, ec) || ec) {
        if (!callbacks.confirm || !callbacks.confirm(uitext::kFileExistsQuestion)) {
            result.declined = true;
            return result;
        }
    }

    std::optional<Cp932Encoder> cp932;
    // One encoder serves the header and every row. Its constructor throws before any file is
    // opened.
    if (encoding == CsvEncoding::Cp932) cp932.emplace();
    auto encode = [&](const std::string& text) { return cp932 ? cp932->Encode(text) : text; };

    // The list is written beside its name and takes it only when complete: a failed write
    // leaves an earlier file of that name as it was.
    AtomicFile out;
    if (!out.Open(result.file)) return fail(uitext::kCsvCannotCreate, out.error());
    // The BOM is written only for UTF-8, since CP932 has none. Because of the short-circuit, the
    // header is written only when the BOM was.
    bool written = (cp932 || out.Write("\xEF\xBB\xBF")) && out.Write(encode(CsvHeader(family, texts)));

    const std::size_t total = entries.size();
    // The running flag is checked before each row, so a stop takes effect between rows. Progress
    // reports rows written so far out of the list's size.
    for (std::size_t i = 0; written && i < total; ++i) {
        if (!running.load()) {
            result.aborted = true;
            break;
        }
        written = out.Write(encode(CsvRow(entries[i], texts)));
        if (!written) break;
        ++result.rows;
        if (callbacks.progress)
            callbacks.progress(static_cast<int64_t>(i + 1), static_cast<int64_t>(total));
    }
    // A stopped export keeps the rows written so far, as a complete file of its own.
    if (!written || !out.Commit()) return fail(uitext::kCsvCannotCreate, out.error());
    // An aborted export is committed and keeps its file but reports succeeded as false, which
    // tells the caller the list is incomplete.
    result.succeeded = !result.aborted;
    return result;
}

}  // namespace quillar
