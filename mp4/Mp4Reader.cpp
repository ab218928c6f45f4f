#include "mp4/Mp4Reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <new>
#include <optional>

#include "mp4/BlockReadSource.h"
#include "mp4/ByteOrder.h"
#include "mp4/TableScan.h"
#include "mp4/Telemetry.h"

namespace quillar {

namespace {

// The known box types, in their stored order.
constexpr std::string_view kKnownTypes[] = {
    "ainf", "avcn", "bloc", "bpcc", "buff", "bxml", "ccid", "cdef", "clip", "cmap", "co64", "colr",
    "crgn", "crhd", "cslg", "ctab", "ctts", "cvru", "dinf", "dref", "dsgd", "dstg", "edts", "elst",
    "fdel", "feci", "fecr", "fiin", "fire", "fpar", "free", "frma", "ftyp", "gitn", "grpi", "hdlr",
    "hmhd", "hpix", "icnu", "ID32", "idat", "ihdr", "iinf", "iloc", "imap", "imif", "infe", "infu",
    "iods", "iphd", "ipmc", "ipro", "iref", "jP  ", "jp2c", "jp2h", "jp2i", "kmat", "leva", "load",
    "lrcu", "m7hd", "matt", "mdat", "mdhd", "mdia", "mdri", "meco", "mehd", "mere", "meta", "mfhd",
    "mfra", "mfro", "minf", "mjhd", "moof", "moov", "mvcg", "mvci", "mvex", "mvhd", "mvra", "nmhd",
    "ochd", "odaf", "odda", "odhd", "odhe", "odrb", "odrm", "odtt", "ohdr", "padb", "paen", "pclr",
    "pdin", "pitm", "pnot", "prft", "res ", "resc", "resd", "rinf", "saio", "saiz", "sbgp", "schi",
    "schm", "sdep", "sdhd", "sdtp", "sdvp", "segr", "senc", "sgpd", "sidx", "sinf", "skip", "smhd",
    "srmb", "srmc", "srpp", "ssix", "stbl", "stco", "stdp", "sthd", "strd", "stri", "stsc", "stsd",
    "stsg", "stsh", "stss", "stsz", "stts", "styp", "stz2", "subs", "swtc", "tfad", "tfdt", "tfhd",
    "tfma", "tfra", "tibr", "tiri", "tkhd", "traf", "trak", "tref", "trex", "trgr", "trik", "trun",
    "udta", "uinf", "UITS", "ulst", "url ", "uuid", "vmhd", "vwdi", "xml ", "xml ", "udat", "gpsa",
    "gps0", "ICAT", "IDIT", "Xtra",
};
static_assert(std::size(kKnownTypes) == 172);

constexpr std::string_view kListTypes[kBoxListCount] = {
    "mdat", "gps0", "stsc", "stsz", "stco", "stss", "stts", "mdhd", "mvhd", "tkhd", "elst", "stsd",
};

uint32_t TypeKey(const uint8_t* p) { return LoadBE32(p); }
uint32_t TypeKey(std::string_view t) {
    return TypeKey(reinterpret_cast<const uint8_t*>(t.data()));
}

// The known types' keys in an open-addressed table, built once: a parse asks twice per box.
constexpr size_t kKnownSlots = 1024;
constexpr size_t KnownSlot(uint32_t key) { return (key * 0x9E3779B1u) >> 22; }
const std::array<uint32_t, kKnownSlots>& KnownTable() {
    static const std::array<uint32_t, kKnownSlots> slots = [] {
        std::array<uint32_t, kKnownSlots> t{};  // 0 is no box type's key: an empty slot
        for (std::string_view type : kKnownTypes) {
            const uint32_t key = TypeKey(type);
            size_t i = KnownSlot(key);
            while (t[i] != 0 && t[i] != key) i = (i + 1) % kKnownSlots;
            t[i] = key;
        }
        return t;
    }();
    return slots;
}

bool Is(const uint8_t* p, std::string_view text) {
    return std::memcmp(p, text.data(), text.size()) == 0;
}

// The telemetry box: its payload is the telemetry block, either right at the payload or, when
// the payload does not start with "CSODAT", the fixed-size block at the end of the file.
bool MakeTelemetryNode(const ByteSource& file, uint64_t offset, Family family, sTAGNODE& node) {
    const bool kv20 = family == Family::KV20;
    const uint64_t fileSize = file.Size();
    const uint64_t recordSize = kv20 ? kKV20RecordSize : kKV21RecordSize;
    const uint64_t overhead = kv20 ? kKV20BlockOverhead : kKV21BlockOverhead;
    const uint64_t countOffset = kv20 ? kKV20CountOffset : kKV21CountOffset;
    const uint64_t recordsOffset = kv20 ? kKV20RecordsOffset : kKV21RecordsOffset;
    const uint64_t fixedSize = kv20 ? kKV20FixedBlockSize : kKV21FixedBlockSize;

    if (!MakeNode(file, "gps0", offset + 8, 0, node)) return false;
    std::span<const uint8_t> magic = file.ViewExact(offset + 8, 6);
    const bool inBox = magic.size() == 6 && Is(magic.data(), "CSODAT");
    uint64_t blockStart = 0;
    if (inBox) {
        blockStart = offset + 8;
    } else {
        if (fileSize < fixedSize) return false;
        blockStart = fileSize - fixedSize;
    }
    const uint64_t available = fileSize - blockStart;
    std::span<const uint8_t> count = file.ViewExact(blockStart + countOffset, 2);
    if (count.size() != 2) return false;
    // A count larger than the block holds is cut to the records that are there.
    uint64_t records = LoadBE16(count.data());
    records = std::min(records, (available - recordsOffset) / recordSize);

    node.payloadSize = inBox ? fileSize - offset - 8 : overhead + recordSize * records;
    node.sourcePayloadSize = node.payloadSize;
    node.recordCount = records;
    node.telemetryBytes = records * recordSize;
    node.telemetryPayloadSize = records * recordSize + overhead;
    node.telemetryFamily = family;
    node.leaf = 1;
    return true;
}

// A leaf's payload as the checks and the queries read it: the tree's copy or a view of the file.
struct Payload {
    std::span<const uint8_t> data;
    bool leaf = false;
};
Payload PayloadOf(const sTAGNODE& node) { return {node.data, node.leaf != 0}; }

bool FitsEntries(Payload box, uint64_t headerBytes, uint64_t countAt, uint64_t entryBytes) {
    if (!box.leaf || box.data.size() < headerBytes) return false;
    uint64_t count = LoadBE32(box.data.data() + countAt);
    return headerBytes + count * entryBytes <= box.data.size();
}

std::string Refusal(std::string_view type, uint64_t track, const std::string& what) {
    return "the \"" + std::string(type) + "\" table of track " + std::to_string(track) + " " + what;
}

const sTAGNODE* ChildOf(const sTAGNODE& node, std::string_view type) {
    for (const sTAGNODE& c : node.children)
        if (c.IsType(type)) return &c;
    return nullptr;
}

void CollectStbl(const sTAGNODE& node, std::vector<const sTAGNODE*>& out) {
    for (const sTAGNODE& c : node.children) {
        if (c.IsType("stbl")) out.push_back(&c);
        else CollectStbl(c, out);
    }
}

// A track's sample tables: the payload of the first of each type in its "stbl", null when the
// track has none.
struct TrackTables {
    const uint8_t* stsz = nullptr;
    const uint8_t* stts = nullptr;
    const uint8_t* stsc = nullptr;
    const uint8_t* stco = nullptr;
    const uint8_t* stss = nullptr;
};

// The counts of one track's sample tables, checked against each other and against the bytes of
// the file: a sample takes at least one byte of the file and a chunk at least one sample, so no
// count can exceed what the file holds. The tables' own sizes were checked before. Empty when
// the counts agree, else what lies.
std::string CheckTrackCounts(const TrackTables& t, uint64_t track, uint64_t fileSize) {
    // Samples of the track: what "stsz" declares, else at most one per byte of the file.
    uint64_t samples = fileSize;
    if (t.stsz) {
        const uint8_t* p = t.stsz;
        samples = LoadBE32(p + 8);
        const uint64_t constant = LoadBE32(p + 4);
        if (constant != 0 && samples * constant > fileSize)
            return Refusal("stsz", track, "declares " + std::to_string(samples) + " samples of " +
                                              std::to_string(constant) + " bytes; the file holds " +
                                              std::to_string(fileSize) + " bytes");
        // The largest entry first (a whole-table pass, eight entries at a time); the offender is
        // looked for only when there is one.
        if (constant == 0 && LargestBE32(p + 12, samples) > fileSize) {
            for (uint64_t i = 0; i < samples; ++i)
                if (LoadBE32(p + 12 + 4 * i) > fileSize)
                    return Refusal("stsz", track, "gives sample " + std::to_string(i + 1) +
                                                      " more bytes than the file holds");
        }
    }
    if (t.stts) {
        const uint8_t* p = t.stts;
        const uint64_t entries = LoadBE32(p + 4);
        uint64_t total = 0;
        for (uint64_t i = 0; i < entries; ++i) total += LoadBE32(p + 8 + 8 * i);
        if (total > samples)
            return Refusal("stts", track, "times " + std::to_string(total) + " samples; the track has " +
                                              std::to_string(samples));
    }
    uint64_t chunks = 0;
    if (t.stco) {
        const uint8_t* p = t.stco;
        chunks = LoadBE32(p + 4);
        if (chunks > samples)
            return Refusal("stco", track, "lists " + std::to_string(chunks) + " chunks for " +
                                              std::to_string(samples) + " samples");
        if (chunks > 0 && LargestBE32(p + 8, chunks) >= fileSize) {
            for (uint64_t i = 0; i < chunks; ++i)
                if (LoadBE32(p + 8 + 4 * i) >= fileSize)
                    return Refusal("stco", track, "places chunk " + std::to_string(i + 1) +
                                                      " past the end of the file");
        }
    }
    if (t.stsc) {
        const uint8_t* p = t.stsc;
        const uint64_t entries = LoadBE32(p + 4);
        uint64_t previous = 0;
        uint64_t mapped = 0;  // samples the entries give to the chunks
        for (uint64_t j = 0; j < entries; ++j) {
            const uint64_t first = LoadBE32(p + 8 + 12 * j);
            const uint64_t perChunk = LoadBE32(p + 12 + 12 * j);
            const uint64_t next = j + 1 < entries ? LoadBE32(p + 8 + 12 * (j + 1)) : chunks + 1;
            if (first <= previous || (j == 0 && first != 1) || (t.stco && first > chunks) ||
                perChunk > samples)
                return Refusal("stsc", track, "entry " + std::to_string(j + 1) +
                                                  " does not fit the track's chunks and samples");
            if (next > first) mapped += (next - first) * perChunk;
            if (mapped > samples)
                return Refusal("stsc", track, "puts more samples in chunks than the track has (" +
                                                  std::to_string(samples) + ")");
            previous = first;
        }
    }
    if (t.stss) {
        const uint8_t* p = t.stss;
        const uint64_t entries = LoadBE32(p + 4);
        if (entries > samples)
            return Refusal("stss", track, "lists more key frames than the track has samples");
        for (uint64_t i = 0; i < entries; ++i) {
            const uint64_t n = LoadBE32(p + 8 + 4 * i);
            if (n == 0 || n > samples)
                return Refusal("stss", track, "names sample " + std::to_string(n) + " of " +
                                                  std::to_string(samples));
        }
    }
    return {};
}

// The lists whose boxes must hold what their counts and layouts say, in the order they are
// checked.
constexpr BoxList kCheckedLists[] = {kListStts, kListStsc, kListStco, kListStss,
                                     kListStsz, kListStsd, kListTkhd, kListMvhd};
constexpr BoxList kSampleTables[] = {kListStts, kListStsz, kListStsc, kListStco, kListStss};

// What is wrong with one box of a checked list; empty when nothing is.
std::string_view BoxFault(BoxList list, Payload box) {
    const std::span<const uint8_t> d = box.data;
    switch (list) {
        case kListStts:
            return FitsEntries(box, 8, 4, 8) ? "" : "an \"stts\" table is shorter than its entry count";
        case kListStsc:
            return FitsEntries(box, 8, 4, 12) ? "" : "an \"stsc\" table is shorter than its entry count";
        case kListStco:
            return FitsEntries(box, 8, 4, 4) ? "" : "an \"stco\" table is shorter than its entry count";
        case kListStss:
            return FitsEntries(box, 8, 4, 4) ? "" : "an \"stss\" table is shorter than its entry count";
        case kListStsz:
            if (!box.leaf || d.size() < 12) return "an \"stsz\" table is too short";
            // A constant sample size (bytes 4-7 not 0) has no per-sample table.
            if (LoadBE32(d.data() + 4) == 0 && !FitsEntries(box, 12, 8, 4))
                return "an \"stsz\" table is shorter than its sample count";
            return "";
        case kListStsd: {
            if (!box.leaf || d.size() < 8) return "an \"stsd\" box is too short";
            const uint64_t count = LoadBE32(d.data() + 4);
            uint64_t at = 8;
            for (uint64_t i = 0; i < count; ++i) {
                if (at + 8 > d.size()) return "an \"stsd\" box is shorter than its entry count";
                const uint64_t size = LoadBE32(d.data() + at);
                if (size < 8 || size > d.size() - at) return "an \"stsd\" entry overruns its box";
                at += size;
            }
            return "";
        }
        // Version-0 header layouts.
        case kListTkhd:
            return box.leaf && d.size() >= 84 ? "" : "a \"tkhd\" box is too short";
        case kListMvhd:
            return box.leaf && d.size() >= 100 ? "" : "the \"mvhd\" box is too short";
        default:
            return "";
    }
}

// Every table the queries, the joining and the splitting read must hold what its entry count
// says, and every count must fit what the file's bytes can hold; otherwise the movie is refused
// rather than read past a payload or sized from a lie. Empty when the tables fit, else why not.
std::string CheckTables(const sMP4MOVIE& movie) {
    for (BoxList list : kCheckedLists)
        for (const sTAGNODE* n : movie.List(list))
            if (std::string_view fault = BoxFault(list, PayloadOf(*n)); !fault.empty())
                return std::string(fault);
    std::vector<const sTAGNODE*> tables;
    CollectStbl(movie.root, tables);
    // Every sample table belongs to a track's "stbl", where its counts are checked together;
    // the queries read the first table of each type, wherever it lies.
    size_t inTracks = 0, listed = 0;
    for (const sTAGNODE* stbl : tables)
        for (const sTAGNODE& c : stbl->children)
            for (BoxList l : kSampleTables)
                if (c.IsType(BoxListType(l))) ++inTracks;
    for (BoxList l : kSampleTables) listed += movie.List(l).size();
    if (inTracks != listed) return "a sample table lies outside a track's \"stbl\" box";
    for (size_t i = 0; i < tables.size(); ++i) {
        auto first = [&](std::string_view type) {
            const sTAGNODE* c = ChildOf(*tables[i], type);
            return c ? c->data.data() : nullptr;
        };
        const TrackTables track{first("stsz"), first("stts"), first("stsc"), first("stco"), first("stss")};
        if (std::string why = CheckTrackCounts(track, i + 1, movie.fileSize); !why.empty()) return why;
    }
    return {};
}

// The KV21 telemetry block after the boxes that end at `boxesEnd`, as views: the file's last
// bytes, and the block's header and records when it has one. False when one of them cannot be
// read.
struct KV21BlockViews {
    std::span<const uint8_t> tail;
    std::optional<TelemetryBlock> block;
    std::span<const uint8_t> header, records;
};
bool ViewKV21Block(const ByteSource& file, uint64_t boxesEnd, KV21BlockViews& out) {
    const uint64_t size = file.Size();
    if (size < kFileTailBytes) return false;
    out.tail = file.ViewExact(size - kFileTailBytes, kFileTailBytes);
    if (out.tail.size() != kFileTailBytes) return false;
    out.block = FindTrailingBlock(file, boxesEnd);
    if (!out.block) return true;  // a movie without a telemetry block
    out.header = file.ViewExact(out.block->offset, kKV21HeaderBytes);
    if (out.header.size() != kKV21HeaderBytes) return false;
    const uint64_t records = uint64_t{out.block->recordCount} * kKV21RecordSize;
    out.records = file.ViewExact(out.block->offset + kKV21HeaderBytes, records);
    return out.records.size() == records;
}

bool ReadKV21Block(sMP4MOVIE& movie) {
    KV21BlockViews views;
    if (!ViewKV21Block(*movie.file, BoxesEnd(movie.root), views)) return false;
    std::copy(views.tail.begin(), views.tail.end(), movie.fileTail.begin());
    if (!views.block) return true;
    std::copy(views.header.begin(), views.header.end(), movie.kv21Header.begin());
    movie.kv21RecordCount = static_cast<uint16_t>(views.block->recordCount);
    movie.kv21Records.assign(views.records.begin(), views.records.end());
    movie.kv21BlockFound = true;
    return true;
}

// A top-level box is read in one piece before its parts are: the header box of a recorder
// movie is then one read (with the end of the file when little follows it). The media data is
// skipped; once the walk is past it and little of the file remains, that rest is read at once.
constexpr uint64_t kPrefetchLimit = 16ull << 20;
constexpr uint64_t kRestLimit = BlockReadSource::kTailSpan;
// What follows the media data is first read this far in one go: a recorder's header box fits,
// so that its header and its body are one read, not two. Once a movie of the card has shown
// how large its header box is, that much and a little more.
constexpr uint64_t kAfterMediaWindow = 32 * 1024;
constexpr uint64_t kHintMargin = 2 * 1024;

void PrefetchTopLevel(const ByteSource& file, std::string_view type, uint64_t offset, uint64_t size,
                      const HeaderSizeHint* hint) {
    const uint64_t fileSize = file.Size();
    if (type == "mdat") {
        const uint64_t next = offset + size;
        const uint64_t learnt = hint ? hint->bytes.load(std::memory_order_relaxed) : 0;
        const uint64_t window = learnt > 0 ? learnt + kHintMargin : kAfterMediaWindow;
        if (next < fileSize) file.Prefetch(next, fileSize - next <= kRestLimit ? fileSize - next : window);
        return;
    }
    if (size <= kPrefetchLimit) file.Prefetch(offset, size);
}

// The keys of the box lists' types, in BoxList order.
const std::array<uint32_t, kBoxListCount>& ListKeys() {
    static const std::array<uint32_t, kBoxListCount> keys = [] {
        std::array<uint32_t, kBoxListCount> k{};
        for (int i = 0; i < kBoxListCount; ++i) k[static_cast<size_t>(i)] = TypeKey(kListTypes[i]);
        return k;
    }();
    return keys;
}

void IndexNode(sMP4MOVIE& movie, sTAGNODE& node, const std::array<uint32_t, kBoxListCount>& keys) {
    const uint32_t key = TypeKey(reinterpret_cast<const uint8_t*>(node.type));
    for (int i = 0; i < kBoxListCount; ++i)
        if (key == keys[static_cast<size_t>(i)]) movie.lists[i].push_back(&node);
    for (sTAGNODE& child : node.children) IndexNode(movie, child, keys);
}

}  // namespace

std::span<const std::string_view> KnownBoxTypes() { return kKnownTypes; }

bool IsKnownBoxType(const uint8_t* type4) {
    const std::array<uint32_t, kKnownSlots>& slots = KnownTable();
    const uint32_t key = TypeKey(type4);
    if (key == 0) return false;
    for (size_t i = KnownSlot(key);; i = (i + 1) % kKnownSlots) {
        if (slots[i] == key) return true;
        if (slots[i] == 0) return false;
    }
}

std::string_view BoxListType(int list) {
    return list >= 0 && list < kBoxListCount ? kListTypes[list] : std::string_view();
}

const std::string& sMP4MOVIE::Path() const {
    static const std::string kNone;
    return file ? file->Path() : kNone;
}

bool MakeNode(const ByteSource& file, std::string_view type, uint64_t payloadOffset,
              uint64_t payloadSize, sTAGNODE& node) {
    node = sTAGNODE();
    std::memcpy(node.type, type.data(), std::min<size_t>(type.size(), 4));
    node.source = &file.Path();
    node.payloadOffset = node.sourcePayloadOffset = payloadOffset;
    node.payloadSize = node.sourcePayloadSize = payloadSize;
    if (payloadOffset > file.Size() || payloadSize > file.Size() - payloadOffset) return false;
    // Media data and telemetry are streamed from the file when written, never copied.
    if (type == "mdat" || type == "gps0") {
        node.leaf = 1;
        return true;
    }
    if (payloadSize >= 8) {
        std::span<const uint8_t> next = file.ViewExact(payloadOffset + 4, 4);
        if (next.size() == 4 && IsKnownBoxType(next.data())) return true;  // container candidate
    }
    std::span<const uint8_t> payload = file.ViewExact(payloadOffset, payloadSize);
    if (payload.size() != payloadSize) return false;
    node.data.assign(payload.begin(), payload.end());
    node.dataSize = payloadSize;
    node.leaf = 1;
    return true;
}

bool ParseChildren(const ByteSource& file, sTAGNODE& parent, int depth, Family family,
                   HeaderSizeHint* hint) {
    if (depth >= kMaxBoxDepth) return false;
    const uint64_t fileSize = file.Size();
    const uint64_t start = parent.payloadOffset;
    if (start > fileSize || parent.payloadSize > fileSize - start) return false;
    const uint64_t end = start + parent.payloadSize;
    // Room for the usual number of children at once (a sample table has six or seven).
    parent.children.reserve(8);

    uint64_t offset = start;
    for (;;) {
        std::span<const uint8_t> header = file.ViewExact(offset, 8);
        if (header.size() != 8) return false;  // the header does not fit before the end
        const uint64_t size = LoadBE32(header.data());
        const uint8_t* type = header.data() + 4;

        sTAGNODE node;
        uint64_t next = 0;
        if (Is(type, "gps0")) {
            if (!MakeTelemetryNode(file, offset, family, node)) return false;
            next = offset + node.payloadSize;
        } else {
            // Bytes that are not a known box end the walk: the parent holds no further boxes.
            if (!IsKnownBoxType(type)) {
                parent.leaf = 1;
                return true;
            }
            // Sizes 0 (to the end of the file) and 1 (64-bit size) are not recorder layouts.
            if (size < 8) return false;
            if (size > end - offset) return false;  // overruns the parent or the file
            std::string_view typeName(reinterpret_cast<const char*>(type), 4);
            if (depth == 0) {
                // The box right after the media data teaches the next movie's first read.
                if (hint && !parent.children.empty() && parent.children.back().IsType("mdat"))
                    hint->bytes.store(size, std::memory_order_relaxed);
                PrefetchTopLevel(file, typeName, offset, size, hint);
            }
            if (!MakeNode(file, typeName, offset + 8, size - 8, node)) return false;
            if (size > 12 && !node.leaf && !ParseChildren(file, node, depth + 1, family)) return false;
            next = offset + size;
        }
        node.depth = depth + 1;
        if (next > end) return false;
        parent.children.push_back(std::move(node));
        if (next == fileSize || next == end) return true;
        offset = next;
    }
}

uint64_t BoxesEnd(const sTAGNODE& root) {
    uint64_t end = 0;
    for (const sTAGNODE& box : root.children) end += box.payloadSize + 8;
    return end;
}

void IndexBoxes(sMP4MOVIE& movie) {
    for (auto& list : movie.lists) list.clear();
    IndexNode(movie, movie.root, ListKeys());
}

MoviePtr OpenMovie(const std::string& path, Family family, std::string* error) {
    std::unique_ptr<BlockReadSource> file = BlockReadSource::Open(path);
    if (!file) {
        if (error) *error = std::strerror(errno);
        return nullptr;
    }
    return OpenMovie(std::move(file), family, error);
}

MoviePtr OpenMovie(std::unique_ptr<ByteSource> source, Family family, std::string* error,
                   HeaderSizeHint* hint) {
    auto refuse = [error](std::string why) -> MoviePtr {
        if (error) *error = std::move(why);
        return nullptr;
    };
    if (!source) return refuse("cannot be read");
    try {
        auto movie = std::make_unique<sMP4MOVIE>();
        movie->file = std::move(source);
        movie->family = family;
        const ByteSource& file = *movie->file;
        movie->fileSize = file.Size();

        sTAGNODE& root = movie->root;
        root.source = &file.Path();
        root.payloadOffset = root.sourcePayloadOffset = 0;
        root.payloadSize = root.sourcePayloadSize = movie->fileSize;
        if (!ParseChildren(file, root, 0, family, hint))
            return refuse("not an MP4 movie of the recorder's layout (a box is damaged or cut short)");

        IndexBoxes(*movie);
        if (std::string why = CheckTables(*movie); !why.empty()) return refuse(std::move(why));
        const sTAGNODE* mvhd = movie->First(kListMvhd);
        if (!mvhd) return refuse("the movie has no \"mvhd\" box");
        movie->movieDuration = LoadBE32(mvhd->data.data() + 16);

        if (family == Family::KV21 && !ReadKV21Block(*movie))
            return refuse("the telemetry block after the last box cannot be read");
        return movie;
    } catch (const std::bad_alloc&) {
        return refuse("not enough memory to read the movie");
    }
}

void CloseMovie(MoviePtr& movie) { movie.reset(); }

int64_t MovieFrameCount(const std::string& path, Family family) {
    MoviePtr movie = OpenMovie(path, family);
    if (!movie) return 0;
    const auto& tables = movie->List(kListStsz);
    // Every table but the last (the sound track's); the first of them is the picture's.
    if (tables.size() < 2) return 0;
    return LoadBE32(tables.front()->data.data() + 8);
}

int MovieWidthFromTrackHeader(const std::string& path, Family family) {
    MoviePtr movie = OpenMovie(path, family);
    if (!movie) return -1;
    const auto& headers = movie->List(kListTkhd);
    if (headers.size() < 3) return -1;
    return LoadBE16(headers.front()->data.data() + 76);
}

int64_t MovieVideoSize(const sMP4MOVIE& movie) {
    const sTAGNODE* stsd = movie.First(kListStsd);
    if (!stsd || stsd->data.size() < 44) return -1;
    const uint8_t* p = stsd->data.data();
    uint64_t width = LoadBE16(p + 40);
    uint64_t height = LoadBE16(p + 42);
    return static_cast<int64_t>(width | (height << 32));
}

namespace {

int64_t SampleCountOf(std::span<const uint8_t> stsz) {
    return stsz.size() < 12 ? -1 : int64_t{LoadBE32(stsz.data() + 8)};
}

float FrameRateOf(std::span<const uint8_t> stts) {
    if (stts.size() < 8) return -1.0f;
    const uint8_t* p = stts.data();
    uint64_t entries = LoadBE32(p + 4);
    entries = std::min<uint64_t>(entries, (stts.size() - 8) / 8);
    uint64_t total = 0;
    uint64_t samples = 0;
    for (uint64_t i = 0; i < entries; ++i) {
        uint64_t count = LoadBE32(p + 8 + 8 * i);
        uint64_t delta = LoadBE32(p + 12 + 8 * i);
        total += count * delta;
        samples += count;
    }
    if (samples == 0) return -1.0f;
    uint64_t average = total / samples;
    if (average == 0) return -1.0f;
    return static_cast<float>(1000000.0 / static_cast<double>(average));
}

// Table k of `tables` "stsz" tables (index 1 needs at least three).
TrackBytes SampleBytesOf(std::span<const uint8_t> stsz, int k, size_t tables) {
    if (k < 0 || static_cast<size_t>(k) >= tables) return {};
    if (k == 1 && tables < 3) return {};
    if (stsz.size() < 12) return {};
    const uint8_t* p = stsz.data();
    TrackBytes result;
    result.sampleCount = LoadBE32(p + 8);
    const uint64_t count = result.sampleCount;
    if (count == 0 || count >= (uint64_t{1} << 31)) return result;
    const uint64_t constant = LoadBE32(p + 4);
    if (constant != 0) {
        result.bytes = constant * count;
        return result;
    }
    const uint64_t present = std::min<uint64_t>(count, (stsz.size() - 12) / 4);
    result.bytes = SumBE32(p + 12, present);
    return result;
}

}  // namespace

int64_t MovieSampleCount(const sMP4MOVIE& movie) {
    const sTAGNODE* stsz = movie.First(kListStsz);
    return stsz ? SampleCountOf(stsz->data) : -1;
}

float MovieFrameRate(const sMP4MOVIE& movie) {
    const sTAGNODE* stts = movie.First(kListStts);
    return stts ? FrameRateOf(stts->data) : -1.0f;
}

TrackBytes TrackSampleBytes(const sMP4MOVIE& movie, int k) {
    const auto& tables = movie.List(kListStsz);
    if (k < 0 || static_cast<size_t>(k) >= tables.size()) return {};
    return SampleBytesOf(tables[static_cast<size_t>(k)]->data, k, tables.size());
}

TrackBytes TrackSampleBytes(const std::string& path, int k, Family family) {
    MoviePtr movie = OpenMovie(path, family);
    if (!movie) return {};
    return TrackSampleBytes(*movie, k);
}

namespace {

// The boxes of a movie as the outline reads them, depth first in file order (the order of the
// box lists), each with its parent. A recorder movie has about forty.
struct OutlineBox {
    uint32_t key = 0;  // the four type bytes
    int parent = -1;   // index of the parent box; -1 at the top level
    Payload payload;   // a leaf's payload; empty for containers, "mdat" and "gps0"
};
constexpr size_t kOutlineBoxes = 256;

struct OutlineWalk {
    const ByteSource& file;
    Family family;
    std::array<OutlineBox, kOutlineBoxes> boxes;
    size_t count = 0;
    uint64_t boxesEnd = 0;
    bool hasGps0 = false;
    uint64_t gps0Payload = 0;
    // The top-level box being walked, once read in one piece: its parts are taken from here.
    std::span<const uint8_t> window{};
    uint64_t windowOffset = 0;

    // The file's bytes [offset, offset + length), as ByteSource::ViewExact gives them.
    std::span<const uint8_t> View(uint64_t offset, uint64_t length) const {
        if (offset >= windowOffset && offset - windowOffset <= window.size() &&
            length <= window.size() - (offset - windowOffset))
            return window.subspan(static_cast<size_t>(offset - windowOffset), static_cast<size_t>(length));
        return file.ViewExact(offset, length);
    }
};

// ParseChildren's walk, recording views instead of building nodes. False for what ParseChildren
// refuses and for what the outline leaves to it (see OutlineMovie).
bool OutlineChildren(OutlineWalk& walk, int parent, uint64_t start, uint64_t payloadSize, int depth,
                     HeaderSizeHint* hint) {
    if (depth >= kMaxBoxDepth) return false;
    const ByteSource& file = walk.file;
    const uint64_t fileSize = file.Size();
    if (start > fileSize || payloadSize > fileSize - start) return false;
    const uint64_t end = start + payloadSize;
    static const uint32_t kMdat = TypeKey("mdat"), kGps0 = TypeKey("gps0");
    bool afterMdat = false;  // the previous box at this level was "mdat"

    uint64_t offset = start;
    for (;;) {
        std::span<const uint8_t> header = walk.View(offset, 8);
        if (header.size() != 8) return false;
        const uint64_t size = LoadBE32(header.data());
        const uint8_t* type = header.data() + 4;
        const uint32_t key = TypeKey(type);
        if (walk.count == kOutlineBoxes) return false;
        const int index = static_cast<int>(walk.count);
        OutlineBox& box = walk.boxes[walk.count];
        box = OutlineBox{key, parent, {}};
        uint64_t next = 0;
        if (key == kGps0) {
            sTAGNODE node;  // no payload is copied for "gps0"
            if (!MakeTelemetryNode(file, offset, walk.family, node)) return false;
            ++walk.count;
            box.payload.leaf = true;
            if (!walk.hasGps0) {
                walk.hasGps0 = true;
                walk.gps0Payload = node.payloadOffset;
            }
            if (depth == 0) walk.boxesEnd += node.payloadSize + 8;
            next = offset + node.payloadSize;
        } else {
            if (!IsKnownBoxType(type)) {
                // The walk of the file ends here as ParseChildren's does; inside a box, where
                // the tree would keep a container without its payload, OpenMovie reads it.
                return depth == 0;
            }
            if (size < 8) return false;
            if (size > end - offset) return false;
            std::string_view typeName(reinterpret_cast<const char*>(type), 4);
            if (depth == 0) {
                if (hint && afterMdat) hint->bytes.store(size, std::memory_order_relaxed);
                PrefetchTopLevel(file, typeName, offset, size, hint);
                walk.boxesEnd += size;
                // Read in one piece by the prefetch (the media data is never read).
                walk.window = {};
                if (key != kMdat && size <= kPrefetchLimit) {
                    walk.window = file.ViewExact(offset, size);
                    walk.windowOffset = offset;
                }
            }
            ++walk.count;
            const uint64_t payloadOffset = offset + 8;
            const uint64_t length = size - 8;
            bool container = false;
            if (key == kMdat) {
                box.payload.leaf = true;
            } else {
                if (length >= 8) {
                    std::span<const uint8_t> inner = walk.View(payloadOffset + 4, 4);
                    container = inner.size() == 4 && IsKnownBoxType(inner.data());
                }
                if (!container) {
                    std::span<const uint8_t> payload = walk.View(payloadOffset, length);
                    if (payload.size() != length) return false;
                    box.payload = {payload, true};
                }
            }
            if (container && !OutlineChildren(walk, index, payloadOffset, length, depth + 1, nullptr))
                return false;
            next = offset + size;
        }
        if (next > end) return false;
        afterMdat = key == kMdat;
        if (next == fileSize || next == end) return true;
        offset = next;
    }
}

// The box list a type belongs to, or -1.
int ListOf(uint32_t key) {
    const std::array<uint32_t, kBoxListCount>& keys = ListKeys();
    for (int i = 0; i < kBoxListCount; ++i)
        if (key == keys[static_cast<size_t>(i)]) return i;
    return -1;
}

}  // namespace

MovieOutline OutlineOf(const sMP4MOVIE& movie) {
    MovieOutline out;
    out.sampleTables = movie.List(kListStsz).size();
    out.tables = {TrackSampleBytes(movie, 0), TrackSampleBytes(movie, 1)};
    out.sampleCount = MovieSampleCount(movie);
    out.frameRate = MovieFrameRate(movie);
    if (const sTAGNODE* gps0 = movie.First(kListGps0)) {
        out.hasGps0 = true;
        out.gps0Payload = gps0->payloadOffset;
    }
    out.boxesEnd = BoxesEnd(movie.root);
    return out;
}

bool OutlineMovie(const ByteSource& file, Family family, MovieOutline& result, HeaderSizeHint* hint) {
    MovieOutline out;
    OutlineWalk walk{file, family, {}};
    if (!OutlineChildren(walk, -1, 0, file.Size(), 0, hint)) return false;
    static const uint32_t kStbl = TypeKey("stbl");
    const auto boxes = std::span(walk.boxes).first(walk.count);

    // The checks of CheckTables, box by box; a table's track is its parent "stbl".
    std::array<const OutlineBox*, 3> stsz{};
    const OutlineBox* stts = nullptr;
    bool mvhd = false;
    for (const OutlineBox& box : boxes) {
        const int list = ListOf(box.key);
        if (list < 0) {
            // An "stbl" inside another is not a track of its own: left to OpenMovie.
            if (box.key == kStbl)
                for (int up = box.parent; up >= 0; up = boxes[static_cast<size_t>(up)].parent)
                    if (boxes[static_cast<size_t>(up)].key == kStbl) return false;
            continue;
        }
        if (!BoxFault(static_cast<BoxList>(list), box.payload).empty()) return false;
        if (std::find(std::begin(kSampleTables), std::end(kSampleTables), list) != std::end(kSampleTables) &&
            (box.parent < 0 || boxes[static_cast<size_t>(box.parent)].key != kStbl))
            return false;  // a sample table outside a track
        if (list == kListStsz) {
            if (out.sampleTables < stsz.size()) stsz[out.sampleTables] = &box;
            ++out.sampleTables;
        }
        if (list == kListStts && !stts) stts = &box;
        if (list == kListMvhd) mvhd = true;
    }
    uint64_t track = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (boxes[i].key != kStbl) continue;
        TrackTables tables;
        for (size_t j = i + 1; j < boxes.size() && boxes[j].parent >= static_cast<int>(i); ++j) {
            if (boxes[j].parent != static_cast<int>(i)) continue;
            const uint8_t* data = boxes[j].payload.data.data();
            const int list = ListOf(boxes[j].key);
            const uint8_t** slot = list == kListStsz ? &tables.stsz : list == kListStts ? &tables.stts
                                 : list == kListStsc ? &tables.stsc : list == kListStco ? &tables.stco
                                 : list == kListStss ? &tables.stss : nullptr;
            if (slot && !*slot) *slot = data;
        }
        if (!CheckTrackCounts(tables, ++track, file.Size()).empty()) return false;
    }
    if (!mvhd) return false;
    KV21BlockViews kv21;
    if (family == Family::KV21 && !ViewKV21Block(file, walk.boxesEnd, kv21)) return false;

    out.sampleCount = stsz[0] ? SampleCountOf(stsz[0]->payload.data) : -1;
    out.frameRate = stts ? FrameRateOf(stts->payload.data) : -1.0f;
    for (int k = 0; k < 2; ++k) {
        const OutlineBox* table = stsz[static_cast<size_t>(k)];
        out.tables[static_cast<size_t>(k)] =
            table ? SampleBytesOf(table->payload.data, k, out.sampleTables) : TrackBytes{};
    }
    out.hasGps0 = walk.hasGps0;
    out.gps0Payload = walk.gps0Payload;
    out.boxesEnd = walk.boxesEnd;
    result = out;
    return true;
}

}  // namespace quillar
