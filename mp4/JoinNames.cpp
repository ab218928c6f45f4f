/*
 * Derives the join's output names and checks free space. CONOUTINFO::AddEntry is fed each chosen
 * entry in order, summing the recorder parts on each side and keeping the last entry's paths.
 * PrepareJoinNames turns those sums into a JM, JR or JB prefix, builds each side's output from the
 * first entry's name through JoinBaseName and MakeOutputPath, and asks before an existing file is
 * replaced. The room helpers size the sources and return either nothing or a readable cause when
 * the folder cannot take the work.
 */
#include "mp4/JoinNames.h"

#include <cstdio>
#include <system_error>

#include "platform/FreeSpace.h"

namespace quillar {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string FileNameOf(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

bool Exists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec);
}

}  // namespace

// A name beginning "J" with digits as its third and fourth characters counts as that many parts,
// so "JB03_X.MP4" adds 3 and "JB00_X.MP4" adds none; any other name counts as one.
int PartCount(std::string_view name) {
    if (name.size() >= 4 && name[0] == 'J' && IsDigit(name[2]) && IsDigit(name[3]))
        return (name[2] - '0') * 10 + (name[3] - '0');
    return 1;
}

// A five-character "J…_" prefix is dropped so the new prefix replaces it: "JB03_X.MP4" gives
// "X.MP4". A name of at least 11 characters with '_' as its eleventh character loses its sixth
// character from the end: "0123456789_A.MP4" (16 characters) loses the '_' at index 10 and gives
// "0123456789A.MP4".
std::string JoinBaseName(std::string_view name) {
    if (name.size() >= 5 && name[0] == 'J' && name[4] == '_') return std::string(name.substr(5));
    if (name.size() > 9 && name.size() >= 11 && name[10] == '_') {
        std::string s(name);
        s.erase(s.size() - 6, 1);
        return s;
    }
    return std::string(name);
}

// The counts accumulate over all entries, while the sources are overwritten each time and end up
// holding the last entry's paths.
void CONOUTINFO::AddEntry(const sMOVIEENTRY& entry, int camera) {
    switch (camera) {
    case kCameraFront:
        frontSource = entry.frontPath;
        rearSource.clear();
        if (!entry.frontPath.empty()) frontCount += PartCount(entry.frontName);
        break;
    case kCameraRear:
        rearSource = entry.rearPath;
        frontSource.clear();
        if (!entry.rearPath.empty())
            rearCount += PartCount(entry.rearName);
        else if (!entry.frontPath.empty() && IsCombinedName(entry.frontName, entry.family))
            rearCount += PartCount(entry.frontName);  // the rear picture is in the combined file
        break;
    default:
        // Both sides come from the one combined front file, so the rear count is set equal to the
        // front count instead of being summed apart; an entry without a front file adds nothing.
        if (IsCombinedName(entry.frontName, entry.family)) {
            if (entry.frontPath.empty()) break;
            frontCount += PartCount(entry.frontName);
            rearCount = frontCount;
            frontSource = entry.frontPath;
            rearSource = entry.rearPath;
            break;
        }
        // A side without a file takes no part: its source is cleared, so the previous
        // recording's file is never taken twice.
        frontSource = entry.frontPath;
        if (!entry.frontPath.empty()) frontCount += PartCount(entry.frontName);
        rearSource = entry.rearPath;
        if (!entry.rearPath.empty()) rearCount += PartCount(entry.rearName);
        break;
    }
}

// Keeps the last four characters of the source as the extension and puts the suffix before them:
// source "/a/JM04_X.MP4" with "_F" gives "<folder>/JM04_X_F.MP4". A name shorter than four
// characters gets the suffix appended.
void CConnectInfo::MakeOutputPath(const std::filesystem::path& folder, std::string_view suffix) {
    std::string name = FileNameOf(source);
    if (name.size() < 4 || source.size() < 4) {
        output = (folder / (name + std::string(suffix))).string();
        return;
    }
    std::string stem = name.substr(0, name.size() - 4);
    output = (folder / (stem + std::string(suffix) + source.substr(source.size() - 4))).string();
}

// Front-only has no rear prefix and rear-only no front prefix; an empty prefix leaves that side
// without an output. With both cameras and 3 parts the result is "JB03_"; from 100 parts on, the
// number takes three digits.
std::string JoinPrefix(int camera, bool rearSide, int count) {
    const char* form = nullptr;
    switch (camera) {
    case kCameraFront: form = rearSide ? nullptr : "JM%02d_"; break;
    case kCameraRear: form = rearSide ? "JR%02d_" : nullptr; break;
    case kCameraBoth: form = "JB%02d_"; break;
    default: form = "JN%02d_"; break;
    }
    if (form == nullptr) return {};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, form, count);
    return buffer;
}

std::string_view FrontCameraSuffix(Family family) { return family == Family::KV20 ? "_M" : "_F"; }

NamesResult PrepareJoinNames(const EntryVector& entries, const std::filesystem::path& folder,
                             int camera, CConnectInfo& front, CConnectInfo& rear,
                             const AskFunction& ask, bool& overwriteConfirmed) {
    // Both records are reset first, so an empty selection returns kGoOn with no outputs.
    front = {};
    rear = {};
    if (entries.empty()) return NamesResult::kGoOn;
    CONOUTINFO counts;
    for (const sMOVIEENTRY& e : entries) counts.AddEntry(e, camera);

    const sMOVIEENTRY& first = entries.front();
    const bool combined = IsCombinedName(first.frontName, first.family);
    std::string frontPrefix = JoinPrefix(camera, false, counts.frontCount);
    std::string rearPrefix = JoinPrefix(camera, true, counts.rearCount);
    std::string frontName = first.frontName;
    // In a combined recording the rear picture lives in the front file, so the rear output is
    // named after it.
    std::string rearName = combined ? first.frontName : first.rearName;
    if (!frontPrefix.empty() && !frontName.empty()) {
        front.source = (folder / (frontPrefix + JoinBaseName(frontName))).string();
        // The source already holds the full output path, so an empty suffix makes the output that
        // same path.
        front.MakeOutputPath(folder, "");
    }
    if (!rearPrefix.empty() && !rearName.empty()) {
        rear.source = (folder / (rearPrefix + JoinBaseName(rearName))).string();
        rear.MakeOutputPath(folder, "");
    }

    bool exists = Exists(front.output) || Exists(rear.output);
    // The suffixed names are checked only when the plain names are free, since one existing file
    // is enough to ask.
    if (combined && !exists) {
        // The files a combined join writes carry the camera suffixes.
        CConnectInfo f = front, r = rear;
        if (!f.source.empty()) f.MakeOutputPath(folder, FrontCameraSuffix(first.family));
        if (!r.source.empty()) r.MakeOutputPath(folder, "_R");
        exists = (!f.source.empty() && Exists(f.output)) || (!r.source.empty() && Exists(r.output));
    }
    if (exists) {
        // With no ask callback, an existing file counts as declined.
        if (!ask || !ask(uitext::kJoinOverwrite)) return NamesResult::kDeclined;
        overwriteConfirmed = true;
    }
    return NamesResult::kGoOn;
}

// Negative sizes count as zero, and each recording adds kRoomPerRecording. Two entries with front
// sizes 100 and 50, no rear files and factor 2 need 2 × (150 + 2 × kRoomPerRecording); a factor of
// zero or less needs nothing.
uint64_t RoomNeededFor(const EntryVector& entries, int factor) {
    uint64_t sum = 0;
    for (const sMOVIEENTRY& e : entries) {
        uint64_t f = e.sizes[0] > 0 ? static_cast<uint64_t>(e.sizes[0]) : 0;
        uint64_t r = e.sizes[1] > 0 ? static_cast<uint64_t>(e.sizes[1]) : 0;
        sum += f + r + kRoomPerRecording;
    }
    return static_cast<uint64_t>(factor > 0 ? factor : 0) * sum;
}

bool HasRoomFor(const std::filesystem::path& folder, const EntryVector& entries, int factor) {
    std::optional<uint64_t> free = FreeBytes(folder);
    // Free space that cannot be read counts as too little, and the need must be strictly below the
    // free bytes.
    return free && RoomNeededFor(entries, factor) < *free;
}

std::string RoomShortfallFor(const std::filesystem::path& folder, const EntryVector& entries,
                             int factor) {
    // Empty means there is enough room; otherwise the result is the folder's diagnosis, or a
    // generic message when the diagnosis finds nothing.
    if (HasRoomFor(folder, entries, factor)) return {};
    // A folder that cannot be written at all says so before its free space does.
    std::string cause = DiagnoseWriteFailure(folder, {}, RoomNeededFor(entries, factor));
    return cause.empty() ? "cannot tell the free space in " + folder.string() : cause;
}

std::string WithCause(const std::filesystem::path& folder, const EntryVector& entries, int factor,
                      const std::string& what) {
    // Every non-empty source path goes to the diagnosis; the result is its cause with `what` in
    // brackets, or `what` alone when no cause is found.
    std::vector<std::filesystem::path> sources;
    for (const sMOVIEENTRY& e : entries)
        for (const std::string* p : {&e.frontPath, &e.rearPath})
            if (!p->empty()) sources.emplace_back(*p);
    const std::string cause = DiagnoseWriteFailure(folder, sources, RoomNeededFor(entries, factor));
    return cause.empty() ? what : cause + " (" + what + ")";
}

}  // namespace quillar
