#include "catalogue/MovieFacts.h"

#include <filesystem>
#include <system_error>

#include "mp4/BlockReadSource.h"

namespace quillar {

namespace {

// A source that reads through another one, owned elsewhere.
class Borrowed final : public ByteSource {
  public:
    explicit Borrowed(const ByteSource& source) : source_(source) {}
    uint64_t Size() const override { return source_.Size(); }
    std::span<const uint8_t> View(uint64_t offset, uint64_t length) const override {
        return source_.View(offset, length);
    }
    const std::string& Path() const override { return source_.Path(); }
    void Prefetch(uint64_t offset, uint64_t length) const override { source_.Prefetch(offset, length); }

  private:
    const ByteSource& source_;
};

}  // namespace

MovieFactsCache::Slot& MovieFactsCache::At(const std::string& path, Family family) {
    return slots_[family == Family::KV20 ? 0 : 1][path];
}

bool MovieFactsCache::IsRecorder(const std::string& path, Family family) {
    Slot& slot = At(path, family);
    if (!slot.recorderKnown) {
        slot.facts.recorder = IsRecorderMovie(path, family);
        slot.recorderKnown = true;
    }
    return slot.facts.recorder;
}

const MovieFacts& MovieFactsCache::Measure(const std::string& path, Family family) {
    Slot& slot = At(path, family);
    if (slot.measured) return slot.facts;
    slot.measured = true;
    MovieFacts& f = slot.facts;
    std::unique_ptr<BlockReadSource> file = BlockReadSource::Open(path);
    if (!file) {
        // Not readable; its size may still be known.
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        f.sizeKnown = !ec;
        f.fileSize = ec ? 0 : static_cast<std::uint64_t>(size);
        if (!slot.recorderKnown) f.recorder = false;
        slot.recorderKnown = true;
        return f;
    }
    f.sizeKnown = true;
    f.fileSize = file->Size();
    // The parse borrows the source, so that the acceptance test after it finds the tail it read.
    MoviePtr movie = OpenMovie(std::make_unique<Borrowed>(*file), family, &f.error);
    if (!slot.recorderKnown) f.recorder = IsRecorderMovie(*file, family);
    slot.recorderKnown = true;
    if (!movie) return f;
    f.parsed = true;
    f.sampleTables = movie->List(kListStsz).size();
    f.tables[0] = TrackSampleBytes(*movie, 0);
    f.tables[1] = TrackSampleBytes(*movie, 1);
    f.sampleCount = MovieSampleCount(*movie);
    f.frameRate = MovieFrameRate(*movie);
    SystemTime t{};
    f.startKnown = RecordingStartTime(*movie, t) && t.year != 0;
    if (f.startKnown) f.start = t;
    return f;
}

}  // namespace quillar
