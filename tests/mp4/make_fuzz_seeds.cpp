// Writes the seed corpus of the box-reader fuzz target (mp4/fuzz/corpus): small movies of both
// families named ok-kv20-* / ok-kv21-* (they must open in that family) and malformed ones named
// bad-* (they must fail in both). Movies written by mkcard can be added as further seeds:
//   make_fuzz_seeds <corpus folder> [kv20|kv21 movie.mp4 ...]
// With --others SOURCE_ROOT it writes the seeds of the other fuzz targets instead: blocks,
// telemetry and round trip (mp4/fuzz/corpus-*) and the name grammar (catalogue/fuzz/corpus).
// Their media data is cut to 64 bytes so that each seed stays small; their chunk offsets then
// point past the end of the file, which the reader refuses, so they are bad-* seeds that carry a
// real card's box layout.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "mp4/ByteOrder.h"
#include "mp4/MovieBytes.h"
#include "tools/mkcard/MkCard.h"

using namespace quillar::test;
namespace mkcard = quillar::mkcard;

namespace {

// Cuts the payload of the first top-level "mdat" to 64 bytes.
Bytes TrimMediaData(const Bytes& in) {
    // Walks the top-level boxes from the start of the file by their 32-bit sizes; each loop step
    // moves `at` to the next box.
    size_t at = 0;
    while (at + 8 <= in.size()) {
        uint32_t size = quillar::LoadBE32(in.data() + at);
        // A size of 0 or 1, any size below 8, or a box that runs past the end stops the walk, and
        // the bytes come back unchanged.
        if (size < 8 || at + size > in.size()) break;
        // Only an "mdat" whose payload exceeds 64 bytes (a size above 8 + 64) is cut.
        if (std::memcmp(in.data() + at + 4, "mdat", 4) == 0 && size > 72) {
            // Keeps everything up to this box's 8-byte header plus the first 64 bytes of its
            // payload. For an "mdat" at 24 of size 1000, bytes 0 to 95 are kept.
            Bytes out(in.begin(), in.begin() + static_cast<long>(at + 72));
            // The kept box is declared as 72 bytes so that the walk over the output still steps
            // onto the box that followed.
            SetBE32(out, at, 72);
            // The boxes after the original "mdat" follow unchanged. In the example, bytes from
            // 1024 on are appended and the file shrinks by 928 bytes.
            out.insert(out.end(), in.begin() + static_cast<long>(at + size), in.end());
            return out;
        }
        at += size;
    }
    // No "mdat" longer than 72 bytes was found before the walk stopped, so the movie is returned
    // whole.
    return in;
}

// A name-grammar seed: the first byte is the family (0 for KV20, 1 for KV21), then each name's
// text ends with a newline.
Bytes Text(uint8_t family, std::initializer_list<std::string_view> names) {
    Bytes b{family};
    for (std::string_view n : names) {
        PutText(b, n);
        b.push_back('\n');
    }
    return b;
}

Bytes ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int WriteOtherSeeds(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    // Creates the target folder before each write, so the seeds can be written into a fresh source
    // tree.
    auto put = [](const fs::path& dir, const std::string& name, const Bytes& b) {
        fs::create_directories(dir);
        WriteFile(dir / name, b);
    };
    // Each track is cut to 30 samples so that the byte-built movies stay small.
    std::vector<TrackSpec> small = TwoCameras();
    for (TrackSpec& t : small) t.samples = 30;
    const fs::path blocks = root / "mp4/fuzz/corpus-blocks";
    // Movie's second argument chooses the family layout: true for KV20, false for KV21, each with
    // a block of its own header and 4 records.
    put(blocks, "kv20-movie", Movie(small, true, Block(HeaderKV20(), 4, Records(true, 4))));
    put(blocks, "kv21-movie", Movie(small, false, Block(HeaderKV21(), 4, Records(false, 4))));
    Bytes cross(64, 0x11);
    for (uint8_t v : {0x00, 0xFF, 0xF0, 0x00, 0x10, 0x00, 0x01, 0x20, 0x00}) cross.push_back(v);
    put(blocks, "reads-across-blocks", cross);
    put(blocks, "short", {0x01, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x10});

    const fs::path telemetry = root / "mp4/fuzz/corpus-telemetry";
    // Telemetry seed layout: family byte, then the frame count as a 16-bit big-endian number, then
    // the block. For example, 30 frames give 0x00 0x1E.
    auto seed = [](char family, uint16_t frames, const Bytes& block) {
        Bytes b{static_cast<uint8_t>(family), static_cast<uint8_t>(frames >> 8),
                static_cast<uint8_t>(frames)};
        Append(b, block);
        return b;
    };
    put(telemetry, "kv20-30-frames", seed(0, 30, Block(HeaderKV20(), 4, Records(true, 4))));
    put(telemetry, "kv21-30-frames", seed(1, 30, Block(HeaderKV21(), 4, Records(false, 4))));
    // 2 frames against 9 records.
    put(telemetry, "kv20-fewer-frames-than-records", seed(0, 2, Block(HeaderKV20('P'), 9, Records(true, 9))));
    // The header's count of 900 is far beyond the 3 records present.
    put(telemetry, "kv21-count-beyond-block", seed(1, 100, Block(HeaderKV21(), 900, Records(false, 3))));
    put(telemetry, "kv21-no-block", seed(1, 10, {}));

    // Small real movies for the writers.
    const fs::path roundTrip = root / "mp4/fuzz/corpus-roundtrip";
    // WriteMovie writes to a file, so each movie is made in a scratch folder and read back. Every
    // round reuses the same m.mp4.
    const fs::path scratch = fs::temp_directory_path() / "quillar-fuzz-seeds";
    fs::create_directories(scratch);
    struct Spec {
        const char* name;
        mkcard::Family family;
        mkcard::Camera camera;
    };
    for (const Spec& s : {Spec{"kv20-combined", mkcard::Family::KV20, mkcard::Camera::Combined},
                          Spec{"kv20-front", mkcard::Family::KV20, mkcard::Camera::Front},
                          Spec{"kv21-front", mkcard::Family::KV21, mkcard::Camera::Front}}) {
        mkcard::MovieSpec m;
        m.family = s.family;
        m.camera = s.camera;
        // A 64x64 picture, 6 frames and 3 records keep each round-trip seed small.
        m.width = m.height = 64;
        m.rearWidth = 64;
        m.rearHeight = 64;
        m.frames = 6;
        m.records = 3;
        m.crf = 51;
        mkcard::WriteMovie(m, scratch / "m.mp4");
        // Same leading family byte as the telemetry and name seeds: 0 for KV20, 1 for KV21.
        Bytes b{static_cast<uint8_t>(s.family == mkcard::Family::KV20 ? 0 : 1)};
        Append(b, ReadAll(scratch / "m.mp4"));
        put(roundTrip, s.name, b);
    }
    // The scratch folder is removed only after all three movies are written.
    fs::remove_all(scratch);

    const fs::path names = root / "catalogue/fuzz/corpus";
    put(names, "kv20-card", Text(0, {"001_093000A_M.MP4", "001_093002A_R.MP4", "002_093100_G.MP4",
                                            "003_093011_M.MP4", "004_093200P_r.mp4", "JM01_005_093300A_M.MP4",
                                            "memo.txt"}));
    put(names, "kv21-card", Text(1, {"001_093000ANN_F.MP4", "001_093002ANN_R.MP4", "002_130000PNN_F.MP4",
                                            "002_130000PNN_F.DAT", "003_140003MNN_R.MP4", "003_140000GNN_f.mp4",
                                            "JM01_004_150000ANN_F.MP4", "005_160000_TN_F.MP4"}));
    // The same name listed twice.
    put(names, "kv21-lone-rear", Text(1, {"009_235959ONR_R.MP4", "009_235959ONR_R.MP4"}));
    // Lower- and upper-case variants of one name, including a lower-case extension.
    put(names, "kv20-case", Text(0, {"001_093000a_m.mp4", "001_093002A_R.MP4", "001_093002a_r.MP4"}));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Only exactly three arguments select the other targets' seeds. Any other count goes on to the
    // box-reader corpus.
    if (argc == 3 && std::string(argv[1]) == "--others") return WriteOtherSeeds(argv[2]);
    // Without a corpus folder, the tool prints its usage and exits with 2.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <corpus folder> [kv20|kv21 movie ...]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    auto put = [&](const std::string& name, const Bytes& b) { WriteFile(dir / name, b); };

    std::vector<TrackSpec> small = TwoCameras();
    for (TrackSpec& t : small) t.samples = 30;
    std::vector<TrackSpec> one = small;
    // `one` keeps only the first camera track of `small`.
    one.erase(one.begin() + 1);

    const Bytes kv20 = Movie(small, true, Block(HeaderKV20(), 4, Records(true, 4)));
    const Bytes kv21 = Movie(small, false, Block(HeaderKV21(), 4, Records(false, 4)));
    put("ok-kv20-two-cameras.mp4", kv20);
    put("ok-kv21-two-cameras.mp4", kv21);
    put("ok-kv20-one-camera.mp4", Movie(one, true, Block(HeaderKV20('P'), 2, Records(true, 2))));
    put("ok-kv21-no-block.mp4", Movie(one, false, {}));
    // The count of 9000 against 2 records is still expected to open; the reader cuts the count to
    // the records present.
    put("ok-kv20-count-too-large.mp4", Movie(one, true, Block(HeaderKV20(), 9000, Records(true, 2))));

    Bytes sizeZero = kv20;
    // Offset 96 is the size field of "moov": 24 bytes of ftyp, 8 of mdat header and 64 of media
    // data. In ISO BMFF a size of 0 means "to the end of the file", and a size of 1 announces a
    // 64-bit size.
    SetBE32(sizeZero, 96, 0);
    put("bad-size-zero.mp4", sizeZero);
    Bytes sizeOne = kv20;
    SetBE32(sizeOne, 96, 1);
    put("bad-size-64bit.mp4", sizeOne);
    // Cut at 400 bytes, partway into the header box.
    put("bad-truncated.mp4", Bytes(kv20.begin(), kv20.begin() + 400));
    Bytes overrun = kv20;
    // 96 + 8 (moov header) + 108 (a version 0 "mvhd") is the size field of the first "trak".
    SetBE32(overrun, 96 + 8 + 108, 0x00FFFFFF);  // first "trak" larger than "moov"
    put("bad-child-overruns-parent.mp4", overrun);
    Bytes nested = Mvhd(1);
    // Wraps the "mvhd" in 40 levels of "moov".
    for (int i = 0; i < 40; ++i) nested = Box("moov", nested);
    put("bad-deep-nesting.mp4", Boxes({Ftyp(), nested}));
    Bytes hugeCount = Boxes({Ftyp(), Box("moov", Boxes({Mvhd(1), Stts({{1, 1}})}))});
    // 24 (ftyp) + 8 (moov header) + 108 (mvhd) + 12 (stts header plus version and flags) lands on
    // the stts entry count.
    SetBE32(hugeCount, 24 + 8 + 108 + 12, 0xFFFFFFF0);
    put("bad-huge-entry-count.mp4", hugeCount);
    Bytes cutBlock = Boxes({Ftyp(), Moov(one)});
    // The "gps0" payload ends right after its marker, so nothing of the block's header follows.
    Append(cutBlock, Box("gps0", {'C', 'S', 'O', 'D', 'A', 'T'}));
    put("bad-telemetry-cut-short.mp4", cutBlock);

    // Arguments after the folder are read in family/path pairs. A trailing family without a path
    // is ignored.
    for (int i = 2; i + 1 < argc; i += 2) {
        std::ifstream in(argv[i + 1], std::ios::binary);
        Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string name = std::filesystem::path(argv[i + 1]).filename().string();
        put("bad-" + std::string(argv[i]) + "-card-" + name, TrimMediaData(b));
    }
    return 0;
}
