#include "catalogue/Catalogue.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <new>
#include <unordered_set>
#include <numeric>
#include <regex>
#include <system_error>

#include "mp4/BlockReadSource.h"
#include "mp4/Mp4Reader.h"
#include "mp4/Telemetry.h"

namespace quillar {
namespace fs = std::filesystem;

namespace {

// Decodes the next code point of a UTF-8 text; a byte that does not start a valid sequence
// stands for itself, so names that are not UTF-8 still order consistently.
char32_t NextCodePoint(std::string_view s, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    std::size_t len = 0;
    char32_t cp = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
    }
    if (len == 0 || i + len > s.size()) {
        ++i;
        return b0;
    }
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return b0;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    i += len;
    return cp;
}

std::u16string ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const char32_t cp = NextCodePoint(s, i);
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string NameOf(const fs::path& p) {
    if (p.has_filename()) return p.filename().string();
    return p.parent_path().filename().string();
}

bool HasMp4Extension(const fs::path& p) {
    const std::string ext = p.extension().string();
    if (ext.size() != 4 || ext[0] != '.') return false;
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return lower(ext[1]) == 'm' && lower(ext[2]) == 'p' && ext[3] == '4';
}

// A folder's entries (without "." and ".."), sorted by UTF-16 code units.
using Listed = ListedName;

// The cache a call uses: the caller's, else one of its own.
class FactsFor {
  public:
    explicit FactsFor(MovieFactsCache* given) : cache_(given ? given : &own_) {}
    MovieFactsCache& operator*() const { return *cache_; }
    MovieFactsCache* get() const { return cache_; }

  private:
    MovieFactsCache own_;
    MovieFactsCache* cache_;
};

std::vector<Listed> ReadFolder(const fs::path& folder) {
    std::vector<Listed> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        Listed l;
        l.name = it->path().filename().string();
        l.folder = it->is_directory(typeEc);
        // A link to a folder is not followed: one back up the tree (`loop -> ..`) would list
        // every recording again, or without end. Links to files are read as the files.
        if (l.folder && it->is_symlink(typeEc)) continue;
        if (!l.folder && !it->is_regular_file(typeEc)) continue;  // sockets, devices, ...
        out.push_back(std::move(l));
    }
    std::vector<std::pair<std::u16string, std::size_t>> keys;
    keys.reserve(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) keys.emplace_back(ToUtf16(out[i].name), i);
    std::sort(keys.begin(), keys.end());
    std::vector<Listed> sorted;
    sorted.reserve(out.size());
    for (const auto& k : keys) sorted.push_back(std::move(out[k.second]));
    return sorted;
}

// The listing of `folder`, read once per scan.
const std::vector<Listed>& ListFolder(const fs::path& folder, MovieFactsCache& facts) {
    if (const auto* kept = facts.Listing(folder.native())) return *kept;
    return facts.KeepListing(folder.native(), ReadFolder(folder));
}

FolderIndex IndexOf(const fs::path& folder, const std::vector<Listed>& listing) {
    std::vector<std::string> files;
    for (const auto& l : listing)
        if (!l.folder) files.push_back(l.name);
    return FolderIndex(folder, files);
}

bool IsDateFolderName(const std::string& name) {
    static const std::regex kDate("[0-9]{8,8}_[0-9]{3,3}", std::regex::ECMAScript);
    return std::regex_search(name, kDate);
}

SkippedFile NameSkipped(const fs::path& path) {
    return {path.string(), "the name is not one the recorder writes", SkipReason::kName};
}

// Why a file with a listable name that is not a recorder movie is left out. Reads its first 8
// bytes; only files already refused come here.
SkippedFile ContentSkipped(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) return {path.string(), ec.message(), SkipReason::kUnreadable};
    char head[8] = {};
    std::ifstream in(path, std::ios::binary);
    if (!in.read(head, sizeof head) || std::memcmp(head + 4, "ftyp", 4) != 0)
        return {path.string(), "not an MP4 movie", SkipReason::kNotMp4};
    if (size < 260) return {path.string(), "too short for a recorder movie", SkipReason::kTooShort};
    return {
        path.string(),
        "the telemetry end marker is missing (the end of the movie was lost, as in a power cut)",
        SkipReason::kNoEndMarker};
}

// Drops from skipped[from...] the files the listing holds after all: a movie refused on its
// own is still taken in as the partner of an accepted one (a rear whose front lost its end).
void DropListed(SkippedFiles& skipped, std::size_t from, const EntryVector& entries) {
    if (skipped.size() == from) return;
    const auto held = [&](const SkippedFile& s) {
        return std::any_of(entries.begin(), entries.end(), [&](const sMOVIEENTRY& e) {
            return e.frontPath == s.path || e.rearPath == s.path;
        });
    };
    skipped.erase(
        std::remove_if(skipped.begin() + static_cast<std::ptrdiff_t>(from), skipped.end(), held),
        skipped.end());
}

// The pairing of PairFile; `listed(front, path)` says whether an entry already lists `path` as
// its front (rear) movie.
template <class IsListed>
bool PairNames(const fs::path& path, const FolderIndex& folder, fs::path& front, fs::path& rear,
               Family family, const IsListed& listed) {
    front.clear();
    rear.clear();
    const std::string name = path.filename().string();
    const NameGrammar& grammar = NameGrammar::Of(family);
    if (grammar.IsFrontName(name)) {
        front = path;
        rear = grammar.FindPartnerFile(path, false, folder);
    } else if (grammar.IsRearName(name)) {
        rear = path;
        front = grammar.FindPartnerFile(path, false, folder);
    } else {
        return false;
    }
    // A file already listed is refused. A partner already taken by another entry stays there:
    // this file is then listed on its own rather than dropped.
    const std::string f = front.string(), r = rear.string();
    const bool isFront = front == path;
    if (isFront ? listed(true, f) : listed(false, r)) return false;
    const bool partnerTaken =
        isFront ? (!r.empty() && listed(false, r)) : (!f.empty() && listed(true, f));
    if (partnerTaken) (isFront ? rear : front).clear();
    return true;
}

// A folder's files by folded name, and the movies the entries list so far (entries only grow
// while a folder is scanned), so that pairing a file does not compare it with every entry.
class FolderPairing {
  public:
    explicit FolderPairing(FolderIndex index) : index_(std::move(index)) {}
    bool Pair(const fs::path& path, const EntryVector& entries, fs::path& front, fs::path& rear,
              Family family) {
        for (; synced_ < entries.size(); ++synced_) {
            fronts_.insert(entries[synced_].frontPath);
            rears_.insert(entries[synced_].rearPath);
        }
        return PairNames(path, index_, front, rear, family,
                         [&](bool isFront, const std::string& p) {
                             return (isFront ? fronts_ : rears_).count(p) != 0;
                         });
    }

  private:
    FolderIndex index_;
    std::size_t synced_ = 0;
    std::unordered_set<std::string> fronts_, rears_;
};

// The files of one folder level that become recordings, paired against `entries`. A file that
// passes its name test is measured at once: it is listed (or was, as a partner) either way, so
// the one open serves the acceptance test too. With `skipped`, a movie file that is refused is
// named there with why.
void ListRecording(const fs::path& folder, FolderPairing& pairing, const Listed& file,
                   EntryVector& entries, Family family, SerialCounters& serials,
                   MovieFactsCache& facts, SkippedFiles* skipped = nullptr) {
    const fs::path path = folder / file.name;
    if (!IsListableMovie(path, family)) {
        if (skipped && HasMp4Extension(path)) skipped->push_back(NameSkipped(path));
        return;
    }
    if (!facts.Measure(path.string(), family).recorder) {
        if (skipped && HasMp4Extension(path)) skipped->push_back(ContentSkipped(path));
        return;
    }
    fs::path front, rear;
    if (pairing.Pair(path, entries, front, rear, family))
        AddRecording(front, rear, entries, family, serials, &facts);
}

// Counts the recordings of a date folder and the date folders below it; only whether there is
// one matters, so the walk stops at the first. With an empty entry vector every accepted file
// pairs, so acceptance alone decides.
bool HoldsRecording(const fs::path& folder, int depth, Family family, MovieFactsCache& facts) {
    const auto& listing = ListFolder(folder, facts);
    for (const auto& l : listing)
        if (!l.folder && IsAcceptedFile(folder / l.name, family, &facts)) return true;
    if (depth >= kMaxScanDepth) return false;
    for (const auto& l : listing)
        if (l.folder && IsDateFolderName(l.name) &&
            HoldsRecording(folder / l.name, depth + 1, family, facts))
            return true;
    return false;
}

// A folder's listing with those of the folders below it (one per folder of the listing, in its
// order; none at the deepest level a scan of everything goes to).
struct ListedTree {
    fs::path folder;
    const std::vector<Listed>* listing = nullptr;  // kept by the scan's cache
    std::vector<ListedTree> below;
};

// Lists the tree and queues its movies to be read ahead, in the order the scan asks for them.
void ListTree(ListedTree& tree, int depth, Family family, MovieFactsCache& facts) {
    tree.listing = &ListFolder(tree.folder, facts);
    std::vector<std::string> movies;
    for (const auto& l : *tree.listing) {
        if (l.folder) continue;
        const fs::path path = tree.folder / l.name;
        if (IsListableMovie(path, family)) movies.push_back(path.string());
    }
    facts.Queue(movies, family);
    if (depth >= kMaxScanDepth) return;
    for (const auto& l : *tree.listing) {
        if (!l.folder) continue;
        tree.below.push_back(ListedTree{tree.folder / l.name, nullptr, {}});
        ListTree(tree.below.back(), depth + 1, family, facts);
    }
}

// With `skipped`: the level's refused files and those of the folders below in listing order.
void ScanAllLevel(const ListedTree& tree, EntryVector& out, Family family,
                  SerialCounters& serials, MovieFactsCache& facts, SkippedFiles* skipped) {
    FolderPairing pairing(IndexOf(tree.folder, *tree.listing));
    SkippedFiles own;
    std::vector<SkippedFiles> belowSkipped(skipped ? tree.below.size() : 0);
    std::size_t below = 0;
    for (const auto& l : *tree.listing) {
        if (!l.folder) {
            ListRecording(tree.folder, pairing, l, out, family, serials, facts,
                          skipped ? &own : nullptr);
        } else if (below < tree.below.size()) {  // below the deepest level, none are kept
            EntryVector sub;  // duplicates are refused only within one folder
            ScanAllLevel(tree.below[below], sub, family, serials, facts,
                         skipped ? &belowSkipped[below] : nullptr);
            ++below;
            out.insert(out.end(), std::make_move_iterator(sub.begin()),
                       std::make_move_iterator(sub.end()));
        }
    }
    if (!skipped) return;
    // The entries of the folders below never hold a file of this one.
    DropListed(own, 0, out);
    std::size_t next = 0;
    below = 0;
    for (const auto& l : *tree.listing) {
        if (!l.folder) {
            if (next < own.size() && own[next].path == (tree.folder / l.name).string())
                skipped->push_back(std::move(own[next++]));
        } else if (below < tree.below.size()) {
            for (SkippedFile& s : belowSkipped[below++]) skipped->push_back(std::move(s));
        }
    }
}

struct Measure {
    std::int64_t size = 0;
    std::int64_t frames = 0;
    bool failed = true;
};

Measure FromTable(const MovieFacts& facts, int table) {
    Measure m;
    if (!facts.parsed) return m;
    const TrackBytes tb = facts.tables[static_cast<std::size_t>(table)];
    m.size = static_cast<std::int64_t>(tb.bytes);
    m.frames = tb.sampleCount;
    m.failed = tb.bytes == 0 && tb.sampleCount == 0;
    if (m.failed) m.size = m.frames = 0;
    return m;
}

// A separate movie: its size from the file system, its frame count from the first sample table
// (0 when the movie has fewer than two tables or does not parse).
Measure SeparateMovie(const MovieFacts& facts) {
    Measure m;
    if (!facts.sizeKnown) return m;
    m.size = static_cast<std::int64_t>(facts.fileSize);
    m.failed = false;
    if (facts.parsed && facts.sampleTables >= 2) m.frames = facts.sampleCount;
    return m;
}

}  // namespace

bool LessUtf16(std::string_view a, std::string_view b) { return ToUtf16(a) < ToUtf16(b); }

sMOVIEENTRY MakeFolderEntry(const fs::path& folder) {
    sMOVIEENTRY e;
    e.frontPath = folder.string();
    e.frontName = NameOf(folder);
    e.listSerial = -1;
    e.creationSerial = -1;
    e.doneMark = -1;
    e.sizes = {-1, -1};
    e.frameCounts = {-1, -1};
    return e;
}

bool IsAcceptedFile(const fs::path& path, Family family, MovieFactsCache* facts) {
    if (!IsListableMovie(path, family)) return false;
    return facts ? facts->IsRecorder(path.string(), family) : IsRecorderMovie(path.string(), family);
}

bool PairFile(const fs::path& path, const EntryVector& entries, fs::path& front, fs::path& rear,
              Family family) {
    return PairFile(path, entries, FolderIndex(path.parent_path()), front, rear, family);
}

bool PairFile(const fs::path& path, const EntryVector& entries, const FolderIndex& folder,
              fs::path& front, fs::path& rear, Family family) {
    return PairNames(path, folder, front, rear, family, [&](bool isFront, const std::string& p) {
        return std::any_of(entries.begin(), entries.end(), [&](const sMOVIEENTRY& e) {
            return (isFront ? e.frontPath : e.rearPath) == p;
        });
    });
}

bool AddRecording(const fs::path& front, const fs::path& rear, EntryVector& entries,
                  Family family, SerialCounters& serials, MovieFactsCache* given) {
    const NameGrammar& grammar = NameGrammar::Of(family);
    const std::string frontName = front.empty() ? std::string() : front.filename().string();
    const std::string rearName = rear.empty() ? std::string() : rear.filename().string();
    const bool frontOk = !front.empty() && grammar.IsFrontName(frontName) && HasMp4Extension(front);
    const bool rearOk = !rear.empty() && grammar.IsRearName(rearName) && HasMp4Extension(rear);
    if (!frontOk && !rearOk) return false;

    sMOVIEENTRY e;
    e.frontPath = front.string();
    e.frontName = frontName;
    e.rearPath = rear.string();
    e.rearName = rearName;
    e.family = family;
    e.listSerial = serials.list++;
    e.creationSerial = serials.creation++;

    FactsFor facts(given);
    std::array<Measure, 2> m;
    // Front (or combined) movie.
    if (!front.empty()) {
        const MovieFacts& f = (*facts).Measure(e.frontPath, family);
        m[0] = grammar.IsCombinedName(frontName) ? FromTable(f, 0) : SeparateMovie(f);
        // The rear picture inside a combined front movie.
        if (rear.empty()) m[1] = FromTable(f, 1);
    }
    // Rear movie.
    if (!rear.empty()) m[1] = SeparateMovie((*facts).Measure(e.rearPath, family));
    if (m[0].failed && m[1].failed) return false;
    for (int c = 0; c < 2; ++c) {
        e.sizes[static_cast<std::size_t>(c)] = m[static_cast<std::size_t>(c)].size;
        e.frameCounts[static_cast<std::size_t>(c)] = m[static_cast<std::size_t>(c)].frames;
    }

    const std::string& key = e.KeyName();
    e.parkingFlag = grammar.IsParkingName(key) ? 1 : 0;
    const int lapse = grammar.TimeLapseOfName(key);
    e.timeLapseFlag = (lapse == 7 || lapse == 8) ? 1 : 0;
    if (!frontName.empty() && grammar.HasKnownTrigger(frontName)) {
        const std::u16string units = ToUtf16(frontName.substr(0, 4));  // one code point at most
        e.nameKey = units.empty() ? 0 : units.front();
    }
    entries.push_back(std::move(e));
    return true;
}

bool ScanSourceTree(const fs::path& source, FolderItem& root, EntryVector& entries,
                    EntryVector& folderEntries, Family family, SerialCounters& serials,
                    MovieFactsCache* given, SkippedFiles* skipped) {
    try {
        FactsFor facts(given);
        serials.list = 0;
        const std::size_t firstSkipped = skipped ? skipped->size() : 0;
        const auto& listing = ListFolder(source, *facts);
        FolderPairing pairing(IndexOf(source, listing));
        int inserted = 0;
        for (const auto& l : listing) {
            if (!l.folder) {
                ListRecording(source, pairing, l, entries, family, serials, *facts, skipped);
                continue;
            }
            if (!IsDateFolderName(l.name)) continue;
            const fs::path sub = source / l.name;
            if (inserted < kMaxFoldersPerLevel && HoldsRecording(sub, 1, family, *facts)) {
                FolderItem item;
                item.text = l.name;
                item.path = sub;
                item.triggerBits = FolderTriggerBits(sub, family, facts.get());
                root.children.push_back(std::move(item));
                folderEntries.push_back(MakeFolderEntry(sub));
                ++inserted;
            }
        }
        if (skipped) DropListed(*skipped, firstSkipped, entries);
        SortEntries(entries);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool ScanFolder(const fs::path& folder, FolderItem& item, int depth, EntryVector& entries,
                Family family, SerialCounters& serials, MovieFactsCache* given,
                SkippedFiles* skipped) {
    try {
        FactsFor facts(given);
        serials.list = 0;
        const std::size_t firstSkipped = skipped ? skipped->size() : 0;
        const auto& listing = ListFolder(folder, *facts);
        FolderPairing pairing(IndexOf(folder, listing));
        int inserted = 0;
        for (const auto& l : listing) {
            if (!l.folder) {
                ListRecording(folder, pairing, l, entries, family, serials, *facts, skipped);
            } else if (depth < kMaxScanDepth && inserted < kMaxFoldersPerLevel) {
                FolderItem child;
                child.text = l.name;
                child.path = folder / l.name;
                item.children.push_back(std::move(child));
                ++inserted;
            }
        }
        if (skipped) DropListed(*skipped, firstSkipped, entries);
        SortEntries(entries);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool ScanAll(const fs::path& folder, EntryVector& entries, Family family,
             SerialCounters& serials, MovieFactsCache* given, SkippedFiles* skipped) {
    try {
        FactsFor facts(given);
        serials.list = 0;
        // The whole tree is listed first and its movies are read ahead on the cache's threads
        // while the recordings are put together here in listing order.
        struct Stop {
            MovieFactsCache& facts;
            ~Stop() { facts.StopReadingAhead(); }
        } stop{*facts};
        ListedTree tree{folder, nullptr, {}};
        ListTree(tree, 0, family, *facts);
        ScanAllLevel(tree, entries, family, serials, *facts, skipped);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool ScanFlat(const fs::path& folder, EntryVector& entries, Family family,
              SerialCounters& serials, MovieFactsCache* given) {
    try {
        FactsFor facts(given);
        const auto& listing = ListFolder(folder, *facts);
        FolderPairing pairing(IndexOf(folder, listing));
        for (const auto& l : listing)
            if (!l.folder) ListRecording(folder, pairing, l, entries, family, serials, *facts);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool AddFile(const fs::path& path, EntryVector& entries, Family family, SerialCounters& serials,
             MovieFactsCache* given) {
    try {
        FactsFor facts(given);
        if (!IsListableMovie(path, family) || !(*facts).Measure(path.string(), family).recorder)
            return false;
        fs::path front, rear;
        if (!PairFile(path, entries, front, rear, family)) return false;
        return AddRecording(front, rear, entries, family, serials, facts.get());
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void SortEntries(EntryVector& entries) {
    struct Key {
        bool second;
        std::u16string name;
        std::size_t index;
    };
    std::vector<Key> keys;
    keys.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string& name = entries[i].KeyName();
        const NameGrammar& grammar = NameGrammar::Of(entries[i].family);
        keys.push_back({!(grammar.IsNumberedName(name) || grammar.IsPrefixedName(name)),
                        ToUtf16(name), i});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.second != b.second) return !a.second;
        return a.name < b.name;
    });
    EntryVector sorted;
    sorted.reserve(entries.size());
    for (const auto& k : keys) sorted.push_back(std::move(entries[k.index]));
    entries = std::move(sorted);
}

bool PassesFilter(const sMOVIEENTRY& e, const TriggerFilter& enabled) {
    const std::string& key = e.KeyName();
    const int code = TriggerOfName(key, e.family);
    if (e.family == Family::KV20) {
        const int flag = code == 7 ? 3 : code == 8 ? 4 : code;
        return !(flag >= 0 && flag <= 6 && !enabled[static_cast<std::size_t>(flag)]);
    }
    if (code >= 0 && code <= 4 && !enabled[static_cast<std::size_t>(code)]) return false;
    const int trap = SpeedTrapOfName(key, e.family);
    return !((trap == 5 || trap == 6) && !enabled[static_cast<std::size_t>(trap)]);
}

std::string WhySkipped(const fs::path& path, Family family, MovieFactsCache* facts) {
    if (IsAcceptedFile(path, family, facts)) return {};
    if (!IsListableMovie(path, family)) return NameSkipped(path).reason;
    return ContentSkipped(path).reason;
}

namespace {

// One folder's listing, as ScanFlat makes it, for the movies it leaves out, with its subfolders'
// in listing order.
void CollectSkipped(const fs::path& folder, Family family, int depth, bool recursive,
                    MovieFactsCache& facts, SkippedFiles& out) {
    const auto& listing = ListFolder(folder, facts);
    FolderPairing pairing(IndexOf(folder, listing));
    EntryVector entries;
    SerialCounters serials;
    SkippedFiles own;
    for (const auto& l : listing)
        if (!l.folder) ListRecording(folder, pairing, l, entries, family, serials, facts, &own);
    DropListed(own, 0, entries);
    std::size_t next = 0;
    for (const auto& l : listing) {
        const fs::path path = folder / l.name;
        if (!l.folder) {
            if (next < own.size() && own[next].path == path.string())
                out.push_back(std::move(own[next++]));
        } else if (recursive && depth < kMaxScanDepth) {
            CollectSkipped(path, family, depth + 1, true, facts, out);
        }
    }
}

}  // namespace

SkippedFiles SkippedMovies(const fs::path& folder, Family family, bool recursive,
                           MovieFactsCache* given) {
    SkippedFiles out;
    try {
        FactsFor facts(given);
        CollectSkipped(folder, family, 0, recursive, *facts, out);
    } catch (const std::bad_alloc&) {
    }
    return out;
}

void FilterEntries(const EntryVector& entries, const TriggerFilter& enabled, EntryVector& out) {
    for (const auto& e : entries)
        if (PassesFilter(e, enabled)) out.push_back(e);
}

TriggerBits FolderTriggerBits(const fs::path& folder, Family family, MovieFactsCache* given) {
    FactsFor facts(given);
    TriggerBits bits = 0;
    for (const auto& l : ListFolder(folder, *facts))
        if (!l.folder && IsAcceptedFile(folder / l.name, family, facts.get()))
            AddTriggerBits(l.name, bits, family);
    return bits;
}

}  // namespace quillar
