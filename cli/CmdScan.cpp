// scan: the recordings of a card, folder or file as the viewer lists them.
#include <cstdio>

#include "catalogue/FileNames.h"
#include "cli/Commands.h"
#include "cli/Json.h"
#include "cli/RouteExport.h"
#include "mp4/Mp4Reader.h"
#include "mp4/Telemetry.h"
#include "text/UiText.h"

namespace fs = std::filesystem;

namespace quillar::cli {

namespace {

// What the viewer learns when it opens a recording: start time and frame rate of its key movie
// (read with the rest of the movie's facts when it was listed). A movie that cannot be read is
// listed by its name and size, as the viewer lists it, with a warning naming why.
const MovieFacts& KeyMovie(const Context& ctx, MovieFactsCache& facts, const sMOVIEENTRY& e) {
    // The front movie is the key movie; the rear movie is measured only when the front path is
    // empty.
    const std::string& path = e.frontPath.empty() ? e.rearPath : e.frontPath;
    // Movies already read by CollectAllRecordings or the tree scan through the same cache are not
    // read again.
    const MovieFacts& f = facts.Measure(path, e.family);
    // A failure with empty error text is not reported. A warning never stops the listing; the
    // returned facts then have parsed false.
    if (!f.parsed && !f.error.empty()) Warn(ctx, path + ": " + f.error);
    return f;
}

// Writes one folder node and then, recursively, all its children depth-first in tree order. The
// trigger bits go out both as a number and as their letters.
void WriteFolderJson(JsonWriter& w, const FolderItem& item) {
    w.BeginObject();
    w.Path("name", item.text);
    w.Path("path", item.path.string());
    w.Key("triggerBits").Int(item.triggerBits);
    w.Key("triggers").String(TriggerBitLetters(item.triggerBits));
    w.Key("children").BeginArray();
    for (const FolderItem& c : item.children) WriteFolderJson(w, c);
    w.EndArray();
    w.EndObject();
}

void PrintFolderText(std::FILE* f, const FolderItem& item, int level) {
    const std::string letters = TriggerBitLetters(item.triggerBits);
    // Indents two spaces per level and pads the name to 24 minus the indent, so the trigger
    // letters line up. At level 1 that is two spaces, then the name padded to 22. Letters appear
    // in brackets, and nothing appears when there are none.
    std::fprintf(f, "  %*s%-*s %s\n", level * 2, "", 24 - level * 2, EscapeInvalidUtf8(item.text).c_str(),
                 letters.empty() ? "" : ("[" + letters + "]").c_str());
    for (const FolderItem& c : item.children) PrintFolderText(f, c, level + 1);
}

void CameraJson(JsonWriter& w, const std::string& path, const std::string& name, std::int64_t size,
                std::int64_t frames) {
    // An empty path writes null. A combined movie has no rear path, so its rear is null in JSON
    // even though sizes[1] holds its size; the text listing checks the size as well.
    if (path.empty()) {
        w.Null();
        return;
    }
    w.BeginObject();
    w.Path("path", path);
    w.Path("name", name);
    w.Key("size").Int(size);
    w.Key("frames").Int(frames);
    w.EndObject();
}

std::string SizeText(std::int64_t bytes) {
    // Negative sizes print as "-". Below 1048576 bytes the size is in KiB, so 524288 gives "512.0
    // KiB"; 3145728 gives "3.0 MiB".
    if (bytes < 0) return "-";
    char buf[32];
    if (bytes < 1048576)
        std::snprintf(buf, sizeof buf, "%.1f KiB", static_cast<double>(bytes) / 1024.0);
    else
        std::snprintf(buf, sizeof buf, "%.1f MiB", static_cast<double>(bytes) / 1048576.0);
    return buf;
}

}  // namespace

int RunScan(Context& ctx) {
    int status = kExitOk;
    const auto source = OpenSource(ctx, ctx.args.operands[0], status);
    if (!source) return status;

    // The filter starts with every trigger allowed; --triggers replaces it only when the list
    // parses.
    TriggerFilter filter{};
    filter.fill(true);
    if (const auto t = ctx.args.Value("triggers")) {
        std::string error;
        if (!ParseTriggerFilter(*t, filter, error)) return UsageError(ctx, error);
    }
    if (ctx.args.Has("all") && ctx.args.Has("folder"))
        return UsageError(ctx, "--all and --folder cannot be given together");

    FolderItem root;
    // root only holds the tree; only its children are printed or written as folders.
    root.path = source->path;
    root.text = source->path.filename().string();
    EntryVector entries, folderEntries;
    // Movie files the listing leaves out, named with why (the listing rule itself stays).
    SkippedFiles skipped;
    fs::path listed;  // the folder whose recordings are listed; empty for --all and a file
    std::string listing = "folder";
    // Every movie is read once for the whole command: the full list first (it reads every
    // movie anyway), then the tree, which only asks which files are recorder movies.
    MovieFactsCache facts;

    if (source->kind == SourceKind::kFile) {
        // A file source gets its list only from CollectAllRecordings, with no folder tree, and
        // listed stays empty.
        if (!CollectAllRecordings(ctx, *source, entries, status, &facts)) return status;
        // The movie named on the command line must be readable.
        if (!OpenMovieOrFail(ctx, source->path.string(), source->family, status)) return status;
        listing = "file";
    } else {
        const bool all = ctx.args.Has("all");
        if (all) {
            // The files left out are named from the same pass.
            if (!CollectAllRecordings(ctx, *source, entries, status, &facts, &skipped))
                return status;
            listing = "all";
        }
        // The folder tree as the viewer fills it.
        if (source->kind == SourceKind::kCard) {
            EntryVector rootEntries;
            // On a card, ScanSourceTree fills root's children. rootEntries and folderEntries are
            // not used afterwards, and a failure is reported as out of memory.
            if (!ScanSourceTree(source->path, root, rootEntries, folderEntries, source->family,
                                ctx.serials, &facts))
                return FailText(ctx, "out of memory");
        } else {
            // For any other folder the tree is one top node for the source itself, with its
            // subfolders found by ScanFolder; the recordings found there are dropped.
            FolderItem top;
            top.text = source->path.filename().string();
            top.path = source->path;
            top.triggerBits = FolderTriggerBits(source->path, source->family, &facts);
            EntryVector ignored;
            ScanFolder(source->path, top, 0, ignored, source->family, ctx.serials, &facts);
            root.children.push_back(std::move(top));
        }
        if (!all) {
            if (const auto f = ctx.args.Value("folder")) {
                std::error_code ec;
                fs::path p = fs::path(*f);
                // A relative --folder is first tried from the working directory. If F is not a
                // folder there, SOURCE/F is used.
                if (p.is_relative() && !fs::is_directory(p, ec)) p = source->path / p;
                if (!fs::is_directory(p, ec))
                    return FailText(ctx, *f + ": " + (ec ? ec.message() : "no such folder"));
                listed = fs::absolute(p).lexically_normal();
            } else if (!root.children.empty()) {
                // The viewer selects the first folder of the tree.
                listed = root.children.front().path;
            } else {
                listed = source->path;
            }
            // Without --all, entries then holds only the listed folder's recordings, so row
            // numbers count from that folder's first recording.
            entries.clear();
            FolderItem item;
            // skipped collects only the listed folder's left-out files here.
            if (!ScanFolder(listed, item, 0, entries, source->family, ctx.serials, &facts,
                            &skipped))
                return FailText(ctx, "out of memory");
        }
    }

    std::vector<const sMOVIEENTRY*> shown;
    std::vector<std::size_t> rows;  // row of each shown entry in the unfiltered list
    // Example: if only rows 1 and 3 of rows 0 to 4 pass the filter, shown has two entries and rows
    // holds 1 and 3. The printed numbers therefore stay those of the unfiltered list.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (PassesFilter(entries[i], filter)) {
            shown.push_back(&entries[i]);
            rows.push_back(i);
        }
    }

    // opened[i] always belongs to shown[i].
    std::vector<const MovieFacts*> opened;
    opened.reserve(shown.size());
    {
        ProgressBar bar(ctx.io, "Reading");
        for (std::size_t i = 0; i < shown.size(); ++i) {
            opened.push_back(&KeyMovie(ctx, facts, *shown[i]));
            bar.Update(static_cast<std::int64_t>(i + 1), static_cast<std::int64_t>(shown.size()));
        }
    }

    if (ctx.args.Has("json")) {
        JsonWriter w;
        w.BeginObject();
        w.Path("source", source->path.string());
        w.Key("kind").String(SourceKindName(source->kind));
        w.Key("family").String(std::string(FamilyName(source->family)));
        w.Key("folders").BeginArray();
        for (const FolderItem& c : root.children) WriteFolderJson(w, c);
        w.EndArray();
        w.Key("listing").String(listing);
        // The folder is null for --all and for a file listing.
        if (listed.empty())
            w.Key("folder").Null();
        else
            w.Path("folder", listed.string());
        // total counts the unfiltered list; the length of recordings is the shown count.
        w.Key("total").Int(static_cast<std::int64_t>(entries.size()));
        w.Key("recordings").BeginArray();
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const sMOVIEENTRY& e = *shown[i];
            const std::string& key = e.KeyName();
            w.BeginObject();
            w.Key("index").Int(static_cast<std::int64_t>(rows[i]));
            w.Key("name").String(DisplayName(e));
            w.Key("front");
            CameraJson(w, e.frontPath, e.frontName, e.sizes[0], e.frameCounts[0]);
            w.Key("rear");
            CameraJson(w, e.rearPath, e.rearName, e.sizes[1], e.frameCounts[1]);
            // Combined is decided from the front name alone, so an entry without a front name is
            // never combined.
            w.Key("combined").Bool(!e.frontName.empty() && IsCombinedName(e.frontName, e.family));
            const std::string letter = TriggerLetter(key, e.family);
            w.Key("trigger");
            if (letter.empty())
                w.Null();
            else
                w.String(letter);
            // The trigger letter, code and text all come from the entry's key name.
            w.Key("triggerCode").Int(TriggerOfName(key, e.family));
            w.Key("triggerText").String(TriggerText(key, e.family, ctx.uiRow));
            w.Key("event").Bool(IsEventName(key, e.family));
            w.Key("parking").Bool(e.parkingFlag != 0);
            w.Key("timeLapse").Bool(e.timeLapseFlag != 0);
            w.Key("startTime");
            // startTime is null when the start is unknown, and frameRate is null unless positive.
            if (opened[i]->startKnown)
                w.String(IsoTime(opened[i]->start));
            else
                w.Null();
            w.Key("frameRate");
            if (opened[i]->frameRate > 0)
                w.Number(opened[i]->frameRate, 3);
            else
                w.Null();
            w.EndObject();
        }
        w.EndArray();
        w.Key("skipped").BeginArray();
        for (const SkippedFile& s : skipped) {
            w.BeginObject();
            w.Path("path", s.path);
            w.Key("reason").String(s.reason);
            w.EndObject();
        }
        w.EndArray();
        w.EndObject();
        std::fputs(w.Text().c_str(), ctx.io.out);
        // JSON output returns before any text is written.
        return kExitOk;
    }

    std::FILE* f = ctx.io.out;
    std::fprintf(f, "Source: %s (%s, %s)\n", EscapeInvalidUtf8(source->path.string()).c_str(),
                 SourceKindName(source->kind), std::string(FamilyName(source->family)).c_str());
    if (!root.children.empty()) {
        std::fprintf(f, "Folders:\n");
        for (const FolderItem& c : root.children) PrintFolderText(f, c, 0);
    }
    // The heading follows the listing mode set above: "all", "file", or the default "folder".
    if (listing == "all")
        std::fprintf(f, "All recordings: %zu shown of %zu\n", shown.size(), entries.size());
    else if (listing == "file")
        std::fprintf(f, "Recording of the file: %zu\n", shown.size());
    else
        std::fprintf(f, "Recordings in %s: %zu shown of %zu\n", EscapeInvalidUtf8(listed.string()).c_str(),
                     shown.size(), entries.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const sMOVIEENTRY& e = *shown[i];
        const std::string letter = TriggerLetter(e.KeyName(), e.family);
        const std::string start =
            opened[i]->startKnown ? IsoTime(opened[i]->start).replace(10, 1, " ") : "-";
        std::fprintf(f, "%5zu  %-22s %-1s %-19s  front %-10s %5lld fr  rear %-10s %5lld fr  %s\n",
                     rows[i], EscapeInvalidUtf8(DisplayName(e)).c_str(), letter.empty() ? "-" : letter.c_str(),
                     start.c_str(), e.frontPath.empty() ? "-" : SizeText(e.sizes[0]).c_str(),
                     static_cast<long long>(e.frameCounts[0]),
                     (e.rearPath.empty() && e.sizes[1] <= 0) ? "-" : SizeText(e.sizes[1]).c_str(),
                     static_cast<long long>(e.frameCounts[1]), TriggerText(e.KeyName(), e.family, ctx.uiRow).c_str());
        if (!e.frontPath.empty()) std::fprintf(f, "       front: %s\n", EscapeInvalidUtf8(e.frontPath).c_str());
        if (!e.rearPath.empty()) std::fprintf(f, "       rear:  %s\n", EscapeInvalidUtf8(e.rearPath).c_str());
    }
    if (!skipped.empty()) {
        // One skipped file reads "file"; any other count reads "files".
        std::fprintf(f, "Skipped: %zu movie file%s not listed\n", skipped.size(), skipped.size() == 1 ? "" : "s");
        for (const SkippedFile& s : skipped)
            std::fprintf(f, "  %s: %s\n", EscapeInvalidUtf8(s.path).c_str(), s.reason.c_str());
    }
    return kExitOk;
}

}  // namespace quillar::cli
