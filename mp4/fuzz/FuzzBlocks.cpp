// Fuzz entry over the block reader: the input, stretched to a file of up to 200 KB (the length
// from its last three bytes) so that reads cross its 64 KiB blocks, is read through
// BlockReadSource at offsets and lengths its first bytes choose, and every view is compared with the bytes the file holds. The file is then parsed as
// a movie through the block reader and from memory: both must agree.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mp4/BlockReadSource.h"
#include "mp4/Mp4Reader.h"
#include "mp4/fuzz/FuzzFiles.h"

namespace {

uint64_t Take24(const uint8_t*& p, const uint8_t* end) {
    uint64_t v = 0;
    for (int i = 0; i < 3 && p < end; ++i) v = (v << 8) | *p++;
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quillar;
    if (size < 4) return 0;
    const uint8_t* tail = data + size - 3;
    const uint64_t length = std::max<uint64_t>(size, Take24(tail, data + size) % 200000);
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    std::vector<uint8_t> file(length);
    for (uint64_t i = 0; i < length; ++i)
        file[i] = static_cast<uint8_t>(data[i % size] ^ (i < size ? 0 : (i >> 8)));
    fuzz::MemoryFile memory(file.data(), file.size());
    std::unique_ptr<BlockReadSource> source = BlockReadSource::Open(memory.Path());
    if (!source || source->Size() != length) QUILLAR_FUZZ_FAULT();

    // Up to 16 reads, each an offset and a length from the input.
    for (int k = 0; k < 16 && end - p >= 6; ++k) {
        const uint64_t offset = Take24(p, end) % (length + 70000);
        const uint64_t want = Take24(p, end) % 140000;
        const std::span<const uint8_t> view = source->View(offset, want);
        const uint64_t expect = offset >= length ? 0 : std::min(want, length - offset);
        if (view.size() != expect) QUILLAR_FUZZ_FAULT();
        if (expect && std::memcmp(view.data(), file.data() + offset, expect) != 0) QUILLAR_FUZZ_FAULT();
        const std::span<const uint8_t> exact = source->ViewExact(offset, want);
        if (exact.size() != (offset + want <= length ? want : 0)) QUILLAR_FUZZ_FAULT();
        std::vector<uint8_t> copy(want);
        const bool read = source->Read(offset, copy.data(), copy.size());
        if (read != (want == 0 || offset + want <= length)) QUILLAR_FUZZ_FAULT();
        if (read && want && std::memcmp(copy.data(), file.data() + offset, want) != 0) QUILLAR_FUZZ_FAULT();
    }

    for (Family family : {Family::KV20, Family::KV21}) {
        MoviePtr fromFile = OpenMovie(memory.Path(), family);
        MoviePtr fromMemory = OpenMovie(std::make_unique<MemorySource>(file), family);
        if (!fromFile != !fromMemory) QUILLAR_FUZZ_FAULT();
        if (fromFile && MovieSampleCount(*fromFile) != MovieSampleCount(*fromMemory)) QUILLAR_FUZZ_FAULT();
    }
    return 0;
}
