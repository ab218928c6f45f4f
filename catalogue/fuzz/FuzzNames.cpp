// Fuzz entry over the file-name grammar and pairing: the input is a family byte and a folder
// listing (one name a line). Every name is read by each rule of the grammar, and every camera
// name is paired within the listing as a scan pairs it; a pairing must give the file itself and
// a partner from the listing, and a file once listed is never paired again. (The partner search
// finds names without regard to case and tries flag letters the grammar does not accept, so a
// partner is not always a camera name of the grammar.)
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "catalogue/FileNames.h"
#include "mp4/fuzz/FuzzFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quillar;
    namespace fs = std::filesystem;
    if (size < 1) return 0;
    const Family family = (data[0] & 1) == 0 ? Family::KV20 : Family::KV21;
    std::vector<std::string> names;
    std::string name;
    for (size_t i = 1; i <= size && names.size() < 64; ++i) {
        if (i == size || data[i] == '\n') {
            // Names as a folder can hold them: no "/" or NUL, not empty, "." or "..".
            if (!name.empty() && name != "." && name != ".." &&
                name.find_first_of(std::string("/\0", 2)) == std::string::npos)
                names.push_back(name);
            name.clear();
        } else {
            name += static_cast<char>(data[i]);
        }
    }
    const fs::path folder = "/card/20240101_001";
    const FolderIndex index(folder, names);
    const NameGrammar& grammar = NameGrammar::Of(family);
    const std::set<std::string> listed(names.begin(), names.end());
    EntryVector entries;
    TriggerBits bits = 0;
    for (const std::string& n : names) {
        volatile int sink = grammar.TriggerOfName(n) + grammar.TimeLapseOfName(n) +
                            grammar.SpeedTrapOfName(n) + grammar.TriggerTextNumber(n) +
                            grammar.IsEventName(n) + grammar.IsParkingName(n) +
                            grammar.HasKnownTrigger(n) + grammar.IsNumberedName(n) +
                            grammar.IsPrefixedName(n) + grammar.IsCombinedName(n) +
                            static_cast<int>(RecordingName(n).size());
        (void)sink;
        grammar.AddTriggerBits(n, bits);
        const fs::path path = folder / n;
        fs::path front, rear;
        const bool camera = grammar.IsFrontName(n) || grammar.IsRearName(n);
        const bool paired = PairFile(path, entries, index, front, rear, family);
        if (!camera) {
            if (paired) QUILLAR_FUZZ_FAULT();
            continue;
        }
        if (!paired) continue;  // already listed
        if (front != path && rear != path) QUILLAR_FUZZ_FAULT();
        for (const fs::path* other : {&front, &rear}) {
            if (other->empty() || *other == path) continue;
            if (other->parent_path() != folder || !listed.count(other->filename().string())) QUILLAR_FUZZ_FAULT();
        }
        sMOVIEENTRY e;
        e.family = family;
        e.frontPath = front.string();
        e.rearPath = rear.string();
        for (const sMOVIEENTRY& seen : entries)
            if ((!e.frontPath.empty() && seen.frontPath == e.frontPath) ||
                (!e.rearPath.empty() && seen.rearPath == e.rearPath))
                QUILLAR_FUZZ_FAULT();
        entries.push_back(std::move(e));
    }
    return 0;
}
