// Writes the seed corpus of the box-reader fuzz target (mp4/fuzz/corpus): small movies of both
// families named ok-kv20-* / ok-kv21-* (they must open in that family) and malformed ones named
// bad-* (they must fail in both). Movies written by mkcard can be added as further seeds:
//   make_fuzz_seeds <corpus folder> [kv20|kv21 movie.mp4 ...]
// Their media data is cut to 64 bytes so that each seed stays small; their chunk offsets then
// point past the end of the file, which the reader refuses, so they are bad-* seeds that carry a
// real card's box layout.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "mp4/ByteOrder.h"
#include "mp4/MovieBytes.h"

using namespace quillar::test;

namespace {

// Cuts the payload of the first top-level "mdat" to 64 bytes.
Bytes TrimMediaData(const Bytes& in) {
    size_t at = 0;
    while (at + 8 <= in.size()) {
        uint32_t size = quillar::LoadBE32(in.data() + at);
        if (size < 8 || at + size > in.size()) break;
        if (std::memcmp(in.data() + at + 4, "mdat", 4) == 0 && size > 72) {
            Bytes out(in.begin(), in.begin() + static_cast<long>(at + 72));
            SetBE32(out, at, 72);
            out.insert(out.end(), in.begin() + static_cast<long>(at + size), in.end());
            return out;
        }
        at += size;
    }
    return in;
}

}  // namespace

int main(int argc, char** argv) {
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
    one.erase(one.begin() + 1);

    const Bytes kv20 = Movie(small, true, Block(HeaderKV20(), 4, Records(true, 4)));
    const Bytes kv21 = Movie(small, false, Block(HeaderKV21(), 4, Records(false, 4)));
    put("ok-kv20-two-cameras.mp4", kv20);
    put("ok-kv21-two-cameras.mp4", kv21);
    put("ok-kv20-one-camera.mp4", Movie(one, true, Block(HeaderKV20('P'), 2, Records(true, 2))));
    put("ok-kv21-no-block.mp4", Movie(one, false, {}));
    put("ok-kv20-count-too-large.mp4", Movie(one, true, Block(HeaderKV20(), 9000, Records(true, 2))));

    Bytes sizeZero = kv20;
    SetBE32(sizeZero, 96, 0);
    put("bad-size-zero.mp4", sizeZero);
    Bytes sizeOne = kv20;
    SetBE32(sizeOne, 96, 1);
    put("bad-size-64bit.mp4", sizeOne);
    put("bad-truncated.mp4", Bytes(kv20.begin(), kv20.begin() + 400));
    Bytes overrun = kv20;
    SetBE32(overrun, 96 + 8 + 108, 0x00FFFFFF);  // first "trak" larger than "moov"
    put("bad-child-overruns-parent.mp4", overrun);
    Bytes nested = Mvhd(1);
    for (int i = 0; i < 40; ++i) nested = Box("moov", nested);
    put("bad-deep-nesting.mp4", Boxes({Ftyp(), nested}));
    Bytes hugeCount = Boxes({Ftyp(), Box("moov", Boxes({Mvhd(1), Stts({{1, 1}})}))});
    SetBE32(hugeCount, 24 + 8 + 108 + 12, 0xFFFFFFF0);
    put("bad-huge-entry-count.mp4", hugeCount);
    Bytes cutBlock = Boxes({Ftyp(), Moov(one)});
    Append(cutBlock, Box("gps0", {'C', 'S', 'O', 'D', 'A', 'T'}));
    put("bad-telemetry-cut-short.mp4", cutBlock);

    for (int i = 2; i + 1 < argc; i += 2) {
        std::ifstream in(argv[i + 1], std::ios::binary);
        Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string name = std::filesystem::path(argv[i + 1]).filename().string();
        put("bad-" + std::string(argv[i]) + "-card-" + name, TrimMediaData(b));
    }
    return 0;
}
