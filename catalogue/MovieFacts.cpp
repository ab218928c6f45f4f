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

namespace {

// Where a family's slots and hint are kept.
std::size_t FamilyIndex(Family family) { return family == Family::KV20 ? 0 : 1; }

}  // namespace

MovieFactsCache::Slot& MovieFactsCache::At(const std::string& path, Family family,
                                           const std::string** key) {
    auto& slots = slots_[FamilyIndex(family)];
    auto it = slots.try_emplace(path).first;
    if (key) *key = &it->first;
    return it->second;
}

bool MovieFactsCache::IsRecorder(const std::string& path, Family family) {
    Slot& slot = At(path, family);
    if (slot.state.load(std::memory_order_acquire) != kIdle) {
        // Queued or read already: the full answer costs no more than the short one.
        Settle(path, family, slot);
    } else if (!slot.recorderKnown) {
        slot.facts.recorder = IsRecorderMovie(path, family);
        slot.recorderKnown = true;
    }
    return slot.facts.recorder;
}

const MovieFacts& MovieFactsCache::Measure(const std::string& path, Family family) {
    Slot& slot = At(path, family);
    Settle(path, family, slot);
    return slot.facts;
}

void MovieFactsCache::Settle(const std::string& path, Family family, Slot& slot) {
    int state = slot.state.load(std::memory_order_acquire);
    while (state != kDone) {
        if (state == kReading) {
            // Another thread is reading it. Meanwhile this one reads a movie from the far end
            // of the queue, where the reading threads are not.
            if (!ReadFromBack()) std::this_thread::yield();
            state = slot.state.load(std::memory_order_acquire);
            continue;
        }
        if (!slot.state.compare_exchange_weak(state, kReading, std::memory_order_acquire))
            continue;
        try {
            Fill(path, family, slot, &hints_[FamilyIndex(family)]);
        } catch (...) {
            slot.facts = MovieFacts{};
            slot.recorderKnown = false;
            slot.state.store(kIdle, std::memory_order_release);
            throw;
        }
        slot.state.store(kDone, std::memory_order_release);
        return;
    }
}

void MovieFactsCache::Queue(const std::vector<std::string>& paths, Family family) {
    if (!readersStarted_) {
        readersStarted_ = true;
        const unsigned processors = std::thread::hardware_concurrency();
        const unsigned count = processors > 1 ? std::min(processors - 1, 3u) : 0u;
        try {
            for (unsigned i = 0; i < count; ++i) readers_.emplace_back([this] { ReadAhead(); });
        } catch (const std::system_error&) {
            // Fewer threads: the scan reads the rest itself.
        }
    }
    if (readers_.empty()) return;
    std::vector<Job> jobs;
    jobs.reserve(paths.size());
    for (const std::string& path : paths) {
        const std::string* key = nullptr;
        Slot& slot = At(path, family, &key);
        int idle = kIdle;
        if (slot.state.compare_exchange_strong(idle, kQueued, std::memory_order_acq_rel))
            jobs.push_back(Job{key, family, &slot});
    }
    if (jobs.empty()) return;
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        queue_.insert(queue_.end(), jobs.begin(), jobs.end());
    }
    queueReady_.notify_all();
}

bool MovieFactsCache::ReadFromBack() {
    Job job{};
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        if (queue_.empty()) return false;
        job = queue_.back();
        queue_.pop_back();
    }
    Settle(*job.path, job.family, *job.slot);
    return true;
}

void MovieFactsCache::ReadAhead() {
    for (;;) {
        Job job{};
        {
            std::unique_lock<std::mutex> lock(queueLock_);
            queueReady_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            job = queue_.front();
            queue_.pop_front();
        }
        int queued = kQueued;
        if (!job.slot->state.compare_exchange_strong(queued, kReading, std::memory_order_acquire))
            continue;  // the scan got to it first
        try {
            Fill(*job.path, job.family, *job.slot, &hints_[FamilyIndex(job.family)]);
            job.slot->state.store(kDone, std::memory_order_release);
        } catch (const std::bad_alloc&) {
            // Left for the scan, which reads it again when it asks and reports what fails.
            job.slot->facts = MovieFacts{};
            job.slot->state.store(kQueued, std::memory_order_release);
        }
    }
}

void MovieFactsCache::StopReadingAhead() {
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        stopping_ = true;
        queue_.clear();  // slots not taken stay queued and are read when asked about
    }
    queueReady_.notify_all();
    for (std::thread& t : readers_) t.join();
    readers_.clear();
    readersStarted_ = false;
    stopping_ = false;
}

void MovieFactsCache::Fill(const std::string& path, Family family, Slot& slot,
                           HeaderSizeHint* hint) {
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
    // A movie of the usual layout is read without its box tree; any other is opened (the parse
    // borrowing the source, so that it reads nothing twice), which also says why a movie is
    // refused. Either way the acceptance test after it finds the tail the parse read.
    MovieOutline outline;
    bool parsed = OutlineMovie(*file, family, outline, hint);
    if (!parsed) {
        MoviePtr movie = OpenMovie(std::make_unique<Borrowed>(*file), family, &f.error, hint);
        if (movie) outline = OutlineOf(*movie);
        parsed = movie != nullptr;
    }
    if (!slot.recorderKnown) f.recorder = IsRecorderMovie(*file, family);
    slot.recorderKnown = true;
    if (!parsed) return;
    f.parsed = true;
    f.sampleTables = outline.sampleTables;
    f.tables = outline.tables;
    f.sampleCount = outline.sampleCount;
    f.frameRate = outline.frameRate;
    SystemTime t{};
    f.startKnown = RecordingStartTime(*file, family, outline, t) && t.year != 0;
    if (f.startKnown) f.start = t;
}

}  // namespace quillar
