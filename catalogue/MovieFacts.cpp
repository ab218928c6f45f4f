#include "catalogue/MovieFacts.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <new>
#include <system_error>
#include <thread>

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

const std::vector<ListedName>* MovieFactsCache::Listing(const std::string& folder) const {
    const auto it = listings_.find(folder);
    return it == listings_.end() ? nullptr : &it->second;
}

const std::vector<ListedName>& MovieFactsCache::KeepListing(const std::string& folder,
                                                            std::vector<ListedName> listing) {
    return listings_[folder] = std::move(listing);
}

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
    if (!slot.measured) Fill(path, family, slot);
    return slot.facts;
}

void MovieFactsCache::MeasureAll(const std::vector<std::string>& paths, Family family,
                                 int threads) {
    // The slots are made here, on this thread; the workers then each fill slots of their own.
    std::vector<std::pair<const std::string*, Slot*>> work;
    work.reserve(paths.size());
    for (const std::string& path : paths) {
        Slot& slot = At(path, family);
        if (!slot.measured) work.emplace_back(&path, &slot);
    }
    if (threads <= 0)
        threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    // A handful of movies is not worth a thread.
    threads = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(threads),
                                                     (work.size() + 3) / 4));
    if (threads <= 1) {
        for (auto& [path, slot] : work) Fill(*path, family, *slot);
        return;
    }
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t i = next.fetch_add(1); i < work.size(); i = next.fetch_add(1)) {
            try {
                Fill(*work[i].first, family, *work[i].second);
            } catch (const std::bad_alloc&) {
                *work[i].second = Slot{};  // Measure tries again and reports it
            }
        }
    };
    std::vector<std::thread> pool;
    try {
        for (int t = 1; t < threads; ++t) pool.emplace_back(worker);
    } catch (const std::system_error&) {
        // Fewer threads than asked for: this one does the rest.
    }
    worker();
    for (std::thread& t : pool) t.join();
}

void MovieFactsCache::Fill(const std::string& path, Family family, Slot& slot) {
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
        return;
    }
    f.sizeKnown = true;
    f.fileSize = file->Size();
    // The parse borrows the source, so that the acceptance test after it finds the tail it read.
    MoviePtr movie = OpenMovie(std::make_unique<Borrowed>(*file), family, &f.error);
    if (!slot.recorderKnown) f.recorder = IsRecorderMovie(*file, family);
    slot.recorderKnown = true;
    if (!movie) return;
    f.parsed = true;
    f.sampleTables = movie->List(kListStsz).size();
    f.tables[0] = TrackSampleBytes(*movie, 0);
    f.tables[1] = TrackSampleBytes(*movie, 1);
    f.sampleCount = MovieSampleCount(*movie);
    f.frameRate = MovieFrameRate(*movie);
    SystemTime t{};
    f.startKnown = RecordingStartTime(*movie, t) && t.year != 0;
    if (f.startKnown) f.start = t;
}

}  // namespace quillar
