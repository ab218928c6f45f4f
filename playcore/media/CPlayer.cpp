/*
 * Plays one movie file through FFmpeg on a set of pipeline threads behind a locked control
 * interface. OpenFile starts an opener thread that probes the file, opens up to two video decoders
 * and, if possible, sound, then posts ready or failed. Each Play or seek stops any run and starts
 * a new one: a demux thread fills per-stream packet queues, decode threads fill small frame
 * queues, schedule threads present each picture when the clock reaches it, and at ×1 an audio
 * thread writes PCM whose played count is the clock. Pause and Scrub stop the run and decode one
 * still picture. Run threads share state only through atomics, the queues and the stop signal.
 */
#include "playcore/media/CPlayer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "playcore/PlayerEvents.h"
#include "playcore/PresenterControl.h"
#include "playcore/Schedule.h"
#include "playcore/media/FfmpegHandles.h"
#include "playcore/media/VideoFrame.h"

namespace quillar::media {
namespace {

using Clock = std::chrono::steady_clock;
// Positions, durations and the clock are all in these ticks.
constexpr std::int64_t kTicksPerSecond = 10'000'000;  // 100-ns units

struct SwrFreer {
    // swr_free takes the address of the pointer and clears it, so the deleter passes its own local
    // copy.
    void operator()(SwrContext* s) const { swr_free(&s); }
};
using SwrPtr = std::unique_ptr<SwrContext, SwrFreer>;

// A queue between two pipeline threads. Pop waits for an item or for Abort; an empty optional
// means "aborted". Items may be null (end of stream).
template <class T>
class Queue {
  public:
    // Never blocks and has no bound; producers enforce capacity by calling WaitRoom first.
    void Push(T item) {
        {
            std::lock_guard lock(m_);
            q_.push_back(std::move(item));
        }
        // The condition variable is shared by Pop, WaitRoom and SleepFor waiters, so all are woken
        // and each re-checks its own predicate.
        cv_.notify_all();
    }
    // Waits while the queue holds `limit` items or more; false when aborted.
    bool WaitRoom(std::size_t limit) {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return aborted_ || q_.size() < limit; });
        return !aborted_;
    }
    std::optional<T> Pop() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return aborted_ || !q_.empty(); });
        // An abort wins over queued items: nothing more is delivered until Reset.
        if (aborted_) return std::nullopt;
        T item = std::move(q_.front());
        q_.pop_front();
        lock.unlock();
        // Removing an item makes room, so producers blocked in WaitRoom are woken as well.
        cv_.notify_all();
        return item;
    }
    // The front item without removing it (nullptr-like default when empty).
    template <class Fn>
    void Peek(Fn fn) {
        std::lock_guard lock(m_);
        // fn runs under the lock and only when an item exists.
        if (!q_.empty()) fn(q_.front());
    }
    std::size_t Size() {
        std::lock_guard lock(m_);
        return q_.size();
    }
    void Abort() {
        {
            std::lock_guard lock(m_);
            aborted_ = true;
        }
        cv_.notify_all();
    }
    // Clears items and the aborted flag without waking anyone; StartRun and StopRun call it only
    // when no run thread is waiting on the queue.
    void Reset() {
        std::lock_guard lock(m_);
        q_.clear();
        aborted_ = false;
    }
    // Waits up to `d` or until aborted; true when aborted.
    bool SleepFor(std::chrono::microseconds d) {
        std::unique_lock lock(m_);
        // Push and Pop notifications only make the predicate be re-checked, so the sleep ends
        // early solely on Abort; this is how StopRun interrupts every sleep of a run.
        return cv_.wait_for(lock, d, [&] { return aborted_; });
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<T> q_;
    bool aborted_ = false;
};

// A demuxed packet or the end of the stream (null).
using PacketItem = std::shared_ptr<AVPacket>;
std::shared_ptr<AVPacket> Share(PacketPtr p) {
    // Moves the packet out of its unique owner so it can cross threads in a queue; av_packet_free
    // runs when the last holder drops it.
    return std::shared_ptr<AVPacket>(p.release(), [](AVPacket* q) { av_packet_free(&q); });
}

}  // namespace

struct CPlayer::Impl {
    // Fixed at construction.
    int engineIndex;
    VideoSlot slots[2];
    EventSink* events;
    AudioOutputFactory audioFactory;

    // Held for the whole of each public call, including the joins of run threads inside StopRun.
    std::recursive_mutex lock;  // every public operation
    // The opener and EndWatch threads change it without the lock, by compare-exchange from the
    // state they expect.
    std::atomic<PlayerState> state{PlayerState::Closed};
    std::atomic<bool> ready{false};
    // Not owned; copied into the presenters after open and refreshed by ReadDisplayState.
    DisplayState* blocks[2] = {nullptr, nullptr};
    int frameSkip = 0;
    // 0..65535; an output receives volume / 65535.
    int volume = 0;
    float rate = 1.0f;
    bool thinning = false;
    bool combined = false;
    bool hasRear = false;

    // The open file (written by the opener thread before `ready`, read-only afterwards except
    // by the run threads while a run is active).
    FormatContextPtr format;
    struct Video {
        int stream = -1;
        CodecContextPtr codec;
        AVRational timeBase{1, 1};
        std::int64_t frameDuration = 0;  // 100 ns
        StreamInfo info;
        Queue<PacketItem> packets;
        Queue<VideoFramePtr> frames;  // decoded, waiting for their time
        // Atomic because Stats reads them without the lock while run threads count.
        std::atomic<std::int64_t> presented{0}, late{0}, dropped{0}, skipped{0};
        std::atomic<bool> ended{false};
        // -1 until the first picture of the session is presented.
        std::atomic<std::int64_t> lastTime{-1};
        VideoFramePtr shown;  // the picture on screen (last presented)
    } video[2];
    int videoCount = 0;
    struct Audio {
        int stream = -1;
        CodecContextPtr codec;
        AVRational timeBase{1, 1};
        SwrPtr swr;
        std::unique_ptr<AudioOutput> output;
        AudioFormat format;
        Queue<PacketItem> packets;
        std::atomic<bool> ended{false};  // every sample of the run is written
        // Frames handed to the output in the current run; compared with PlayedFrames to tell when
        // the sound has drained.
        std::atomic<std::int64_t> written{0};
    } audio;
    std::int64_t origin = 0;    // presentation time 0, in 100 ns of the file's timestamps
    std::int64_t duration = 0;  // 100 ns

    std::thread opener;

    // The current run.
    std::vector<std::thread> threads;
    std::atomic<bool> stopRun{false};
    Queue<int> stopSignal;  // aborted when the run stops; its SleepFor is an interruptible sleep
    bool running = false;
    // Set by each ScheduleLoop when its first frame queue item arrives; Preroll waits for all of
    // them.
    std::atomic<bool> prerolled[2] = {false, false};
    // True only when there is a sound output and the run's rate is exactly 1; otherwise the steady
    // clock drives the run.
    bool audioClock = false;
    std::int64_t runStart = 0;              // position where the run began
    Clock::time_point runAnchor;            // steady time of runStart
    std::atomic<bool> clockRunning{false};  // false while the run prerolls: the clock stands
    float runRate = 1.0f;
    bool runThinning = false;
    std::int64_t heldPosition = 0;  // position while not running
    std::atomic<bool> presentationEnded{false};
    std::atomic<std::int64_t> endPosition{0};
    // Guards the drained-sound fields, which Position updates although it is const.
    mutable std::mutex clockMutex;
    mutable bool audioDrained = false;
    mutable std::int64_t drainedPosition = 0;
    mutable Clock::time_point drainedAt;

    Impl(int index, VideoSlot s0, VideoSlot s1, EventSink* ev, AudioOutputFactory af)
        : engineIndex(index), slots{s0, s1}, events(ev), audioFactory(std::move(af)) {}

    void Post(int message) {
        if (events) events->Post(PlayerEvent{message, engineIndex, 0, 0});
    }

    // Example: pts 90000 in a 1/90000 time base gives 10,000,000 ticks, and with origin 2,000,000
    // the result is 8,000,000 (0.8 s). A missing timestamp passes through unchanged so callers can
    // test for it.
    std::int64_t ToTicks(std::int64_t ts, AVRational tb) const {
        if (ts == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
        return av_rescale_q(ts, tb, AVRational{1, int(kTicksPerSecond)}) - origin;
    }

    // ---- clock -------------------------------------------------------------------------
    std::int64_t Position() const {
        // Cases are taken in order: not running, ended, sound clock, steady clock; while
        // prerolling both clocks stand at runStart.
        if (!running) return heldPosition;
        if (presentationEnded) return endPosition;
        const auto now = Clock::now();
        if (audioClock && audio.output) {
            if (!clockRunning) return runStart;
            std::lock_guard lk(clockMutex);
            if (audioDrained)
                return drainedPosition +
                       std::chrono::duration_cast<std::chrono::nanoseconds>(now - drainedAt)
                               .count() /
                           100;
            const std::int64_t played = audio.output->PlayedFrames();
            // A device that cannot tell its position makes the whole clock negative; schedule
            // threads then present at once and EndWatch stops waiting.
            if (played < 0) return -1;
            const std::int64_t pos =
                runStart + played * kTicksPerSecond / std::max(1, audio.format.sampleRate);
            if (audio.ended && played >= audio.written) {
                // The sound is over (it may be shorter than the pictures): go on with time.
                audioDrained = true;
                drainedPosition = pos;
                drainedAt = now;
            }
            return pos;
        }
        if (!clockRunning) return runStart;
        const double elapsed = std::chrono::duration<double>(now - runAnchor).count();
        // Example: 1.5 s elapsed at rate 2 adds 30,000,000 ticks.
        return runStart + std::int64_t(elapsed * runRate * double(kTicksPerSecond));
    }

    // ---- opening -----------------------------------------------------------------------
    bool OpenVideoCodec(Video& v, AVStream* st, std::string* why) {
        const AVCodec* dec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!dec) {
            *why = "no decoder";
            return false;
        }
        CodecContextPtr c(avcodec_alloc_context3(dec));
        if (!c || avcodec_parameters_to_context(c.get(), st->codecpar) < 0) return false;
        c->thread_count = 0;  // as many as the machine has
        c->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        c->pkt_timebase = st->time_base;
        if (avcodec_open2(c.get(), dec, nullptr) < 0) {
            *why = "decoder does not open";
            return false;
        }
        v.codec = std::move(c);
        v.stream = st->index;
        v.timeBase = st->time_base;
        AVRational fr = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
        const AVFieldOrder fo = st->codecpar->field_order;
        const bool interlaced = fo != AV_FIELD_PROGRESSIVE && fo != AV_FIELD_UNKNOWN;
        v.frameDuration = FrameDuration100ns(fr.num, fr.den, interlaced);
        v.info.present = true;
        v.info.width = st->codecpar->width;
        v.info.height = st->codecpar->height;
        // Seconds per frame from the frame rate, e.g. 30000/1001 gives about 0.0334; 0 when the
        // rate is unknown.
        v.info.frameDuration = fr.num > 0 && fr.den > 0 ? double(fr.den) / fr.num : 0.0;
        v.info.interlaced = interlaced;
        return true;
    }

    bool OpenAudio(AVStream* st) {
        const AVCodec* dec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!dec || !audioFactory) return false;
        CodecContextPtr c(avcodec_alloc_context3(dec));
        if (!c || avcodec_parameters_to_context(c.get(), st->codecpar) < 0) return false;
        c->pkt_timebase = st->time_base;
        if (avcodec_open2(c.get(), dec, nullptr) < 0) return false;
        AudioFormat fmt;
        fmt.sampleRate = c->sample_rate;
        // At most two output channels: mono stays mono, wider layouts are converted by swresample
        // to stereo.
        fmt.channels = std::min(2, std::max(1, c->ch_layout.nb_channels));
        if (fmt.sampleRate <= 0) return false;
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, fmt.channels);
        SwrContext* raw = nullptr;
        // Converts the decoder's layout and sample format to interleaved signed 16-bit at the same
        // sample rate, so sample counts in and out correspond.
        const int r = swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_S16, fmt.sampleRate,
                                          &c->ch_layout, c->sample_fmt, c->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&outLayout);
        SwrPtr swr(raw);
        if (r < 0 || swr_init(swr.get()) < 0) return false;
        auto out = audioFactory();
        // Every failure returns before the audio member is touched, so the file then opens without
        // sound.
        if (!out || !out->Open(fmt)) return false;
        // volume starts at 0, so sound stays silent until SetVolume raises it.
        out->SetVolume(float(volume) / 65535.0f);
        audio.stream = st->index;
        audio.codec = std::move(c);
        audio.timeBase = st->time_base;
        audio.swr = std::move(swr);
        audio.output = std::move(out);
        audio.format = fmt;
        return true;
    }

    // Runs on the opener thread.
    void OpenWork(std::string path) {
        AVFormatContext* raw = nullptr;
        AVDictionary* opts = nullptr;
        // The MOV/MP4 demuxer then keeps raw timestamps; origin below rebases them to 0.
        av_dict_set(&opts, "ignore_editlist", "1", 0);
        const int r = avformat_open_input(&raw, path.c_str(), nullptr, &opts);
        av_dict_free(&opts);
        if (r < 0) return OpenFailed();
        FormatContextPtr fmt(raw);
        if (avformat_find_stream_info(fmt.get(), nullptr) < 0) return OpenFailed();

        // Streams by type: the first video track is slot 0, the second slot 1.
        std::vector<AVStream*> videos;
        AVStream* sound = nullptr;
        for (unsigned i = 0; i < fmt->nb_streams; ++i) {
            AVStream* st = fmt->streams[i];
            // Every stream starts discarded; only the opened video tracks and the sound are
            // switched back on, so av_read_frame skips all others.
            st->discard = AVDISCARD_ALL;
            if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
                videos.push_back(st);
            else if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && !sound)
                sound = st;
        }
        if (videos.empty()) return OpenFailed();
        std::string why;
        int placed = 0;
        for (int k = 0; k < 2 && k < int(videos.size()); ++k) {
            if (k == 1 && !slots[1].sink && !slots[1].presenter) break;  // nowhere to show it
            // A decoder failing on any placed track fails the whole open.
            if (!OpenVideoCodec(video[k], videos[std::size_t(k)], &why)) return OpenFailed();
            videos[std::size_t(k)]->discard = AVDISCARD_DEFAULT;
            ++placed;
        }
        videoCount = placed;
        format = std::move(fmt);
        origin = 0;
        {
            std::int64_t first = INT64_MAX;
            for (int k = 0; k < placed; ++k) {
                AVStream* st = format->streams[video[k].stream];
                if (st->start_time != AV_NOPTS_VALUE)
                    first = std::min(first, av_rescale_q(st->start_time, st->time_base,
                                                         {1, int(kTicksPerSecond)}));
            }
            // Only a positive earliest video start becomes the origin, e.g. a first picture at 1.4
            // s gives 14,000,000 so its position is 0; missing or negative starts leave 0.
            if (first != INT64_MAX && first > 0) origin = first;
        }
        // Sound: when it cannot be rendered the file is opened without it (the one retry).
        if (sound && OpenAudio(sound)) sound->discard = AVDISCARD_DEFAULT;
        // The presentation lasts as long as its pictures (the sound track may run a little
        // longer); the file's own duration only when the picture tracks do not say.
        duration = 0;
        for (int k = 0; k < placed; ++k) {
            AVStream* st = format->streams[video[k].stream];
            if (st->duration > 0)
                duration = std::max(duration, ToTicks(st->duration, st->time_base));
        }
        // format->duration is in microseconds; × 10 gives ticks.
        if (duration <= 0 && format->duration > 0) duration = format->duration * 10;  // µs
        // A rear picture exists for engine 0 of a combined movie whose file holds two or more
        // video tracks, or for engine 1 of a non-combined open.
        hasRear =
            (combined && engineIndex == 0 && videos.size() >= 2) || (!combined && engineIndex == 1);
        for (int k = 0; k < 2; ++k)
            if (slots[k].presenter && blocks[k] && (k < placed))
                slots[k].presenter->SetDisplayState(*blocks[k]);
        heldPosition = 0;
        PlayerState expect = PlayerState::OpenPending;
        // If Close changed the state during opening, no ready is posted; Close, which is joining
        // this thread, then releases what was opened.
        if (!state.compare_exchange_strong(expect, PlayerState::Stopped))
            return;  // closed meanwhile
        ready = true;
        Post(kMsgPlayerReady);
    }

    void OpenFailed() {
        PlayerState expect = PlayerState::OpenPending;
        // Only a still-pending open reports failure; an open cancelled by Close stays silent.
        if (state.compare_exchange_strong(expect, PlayerState::Closed)) Post(kMsgPlayerFailed);
    }

    // ---- runs --------------------------------------------------------------------------
    // Positions the demuxer and the decoders so that the picture of `position` comes next.
    void SeekTo(std::int64_t position) {
        // Ticks plus origin return to file time, then / 10 gives microseconds, the unit
        // av_seek_frame uses with stream -1. The backward flag lands on a key frame at or before
        // the target, so decoders must decode forward to the wanted picture.
        const std::int64_t ts = (position + origin) / 10;  // µs, AV_TIME_BASE
        av_seek_frame(format.get(), -1, std::max<std::int64_t>(0, ts), AVSEEK_FLAG_BACKWARD);
        for (int k = 0; k < videoCount; ++k) avcodec_flush_buffers(video[k].codec.get());
        if (audio.codec) {
            avcodec_flush_buffers(audio.codec.get());
            // Re-initialising the resampler drops samples it still buffered from before the seek.
            swr_init(audio.swr.get());
        }
    }

    VideoFramePtr MakeFrame(Video& v, AVFrame* decoded) {
        auto vf = std::make_shared<VideoFrame>();
        vf->picture = media::MakeFrame();
        av_frame_move_ref(vf->picture.get(), decoded);
        // The best-effort timestamp is preferred; pts only when the decoder could not estimate
        // one.
        const std::int64_t ts = vf->picture->best_effort_timestamp != AV_NOPTS_VALUE
                                    ? vf->picture->best_effort_timestamp
                                    : vf->picture->pts;
        vf->position100ns = ToTicks(ts, v.timeBase);
        // A picture without any timestamp is placed at 0.
        if (vf->position100ns == AV_NOPTS_VALUE) vf->position100ns = 0;
        vf->duration100ns = v.frameDuration;
        const AVFrame* p = vf->picture.get();
        // BT.709 only when tagged so; every other colour space is treated as BT.601. Full range
        // when tagged JPEG range or the format is yuvj420p.
        vf->matrix = p->colorspace == AVCOL_SPC_BT709 ? ColourMatrix::Bt709 : ColourMatrix::Bt601;
        vf->range = (p->color_range == AVCOL_RANGE_JPEG || p->format == AV_PIX_FMT_YUVJ420P)
                        ? ColourRange::Full
                        : ColourRange::Limited;
        return vf;
    }

    void Present(int k, const VideoFramePtr& frame) {
        Video& v = video[k];
        // Keeps a reference to the picture on screen after the sink has it.
        v.shown = frame;
        if (slots[k].sink) slots[k].sink->Present(frame);
        v.presented++;
        v.lastTime = frame->position100ns;
    }

    // Decodes from the demuxer's position up to the picture of `position` and shows it; used
    // while held (rate 0). Runs on the control thread with no run active.
    void ShowStill(std::int64_t position) {
        SeekTo(position);
        VideoFramePtr best[2];
        VideoFramePtr first[2];
        // Slots without a stream start done, so the loop waits only for the opened ones.
        bool done[2] = {videoCount < 1, videoCount < 2};
        PacketPtr pkt = MakePacket();
        FramePtr frame = media::MakeFrame();
        auto take = [&](int k) {
            Video& v = video[k];
            while (avcodec_receive_frame(v.codec.get(), frame.get()) >= 0) {
                VideoFramePtr vf = MakeFrame(v, frame.get());
                if (!first[k]) first[k] = vf;
                // A picture counts as at the target when it starts no later than three quarters of
                // a frame after it; with 400,000-tick frames and target 1,000,000, pictures up to
                // 1,300,000 qualify. The last qualifying one wins; the first later one ends that
                // stream.
                if (vf->position100ns <= position + 3 * (v.frameDuration / 4)) {
                    best[k] = vf;
                } else {
                    done[k] = true;
                }
            }
        };
        while (!(done[0] && done[1])) {
            const int r = av_read_frame(format.get(), pkt.get());
            // At end of file each unfinished decoder is flushed with a null packet and its
            // remaining pictures taken.
            if (r < 0) {
                for (int k = 0; k < videoCount; ++k) {
                    if (done[k]) continue;
                    avcodec_send_packet(video[k].codec.get(), nullptr);
                    take(k);
                    done[k] = true;
                }
                break;
            }
            for (int k = 0; k < videoCount; ++k) {
                if (pkt->stream_index != video[k].stream || done[k]) continue;
                if (avcodec_send_packet(video[k].codec.get(), pkt.get()) >= 0) take(k);
            }
            av_packet_unref(pkt.get());
        }
        for (int k = 0; k < videoCount; ++k) {
            // Falls back to the first decoded picture when none lies at or before the target, e.g.
            // a target before the first picture.
            VideoFramePtr show = best[k] ? best[k] : first[k];
            if (slots[k].sink) slots[k].sink->Flush();
            if (show) Present(k, show);
        }
        heldPosition = position;
    }

    void StartRun(std::int64_t position, float r, bool thin) {
        // Any previous run is joined first, so SeekTo touches the demuxer with no other thread
        // reading it.
        StopRun();
        SeekTo(position);
        stopRun = false;
        stopSignal.Reset();
        runStart = position;
        runRate = r;
        runThinning = thin;
        // At any other rate the sound is not decoded: audio.ended is preset true, no AudioLoop
        // starts, and the output is muted.
        audioClock = audio.output && r == 1.0f;
        audioDrained = false;
        presentationEnded = false;
        for (int k = 0; k < videoCount; ++k) {
            Video& v = video[k];
            v.packets.Reset();
            v.frames.Reset();
            v.ended = false;
            if (slots[k].sink) slots[k].sink->Flush();
            // When thinning, the decoders skip non-reference pictures.
            v.codec->skip_frame = thin ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
        }
        audio.packets.Reset();
        audio.ended = !audioClock;
        audio.written = 0;
        if (audio.output) {
            audio.output->Stop();
            // Stop and Reset restart PlayedFrames at 0, so the sound clock counts from runStart.
            audio.output->Reset();
            audio.output->SetVolume(audioClock ? float(volume) / 65535.0f : 0.0f);
        }
        // Cleared before the threads start, so Position stands at runStart until Preroll releases
        // it.
        clockRunning = false;
        running = true;
        for (int k = 0; k < videoCount; ++k) prerolled[k] = false;
        threads.emplace_back([this] { DemuxLoop(); });
        for (int k = 0; k < videoCount; ++k) {
            threads.emplace_back([this, k] { DecodeLoop(k); });
            threads.emplace_back([this, k] { ScheduleLoop(k); });
        }
        if (audioClock) threads.emplace_back([this] { AudioLoop(); });
        threads.emplace_back([this] { EndWatch(); });
        threads.emplace_back([this] { Preroll(); });
    }

    // The clock starts once every stream has its first picture ready (or ended), so the
    // decoders' start-up does not make the first pictures late. It runs on a thread of the run
    // so that Play returns at once and two engines started one after the other preroll together.
    void Preroll() {
        // A stream that never yields a picture cannot hold the clock back for more than 2 s.
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        for (;;) {
            bool all = true;
            for (int k = 0; k < videoCount; ++k) all = all && prerolled[k].load();
            if (all || Clock::now() > deadline) break;
            if (stopSignal.SleepFor(std::chrono::milliseconds(1))) return;
        }
        runAnchor = Clock::now();
        // The sound starts at the same moment as the steady anchor, so both clocks begin together.
        if (audioClock) audio.output->Start();
        clockRunning = true;
    }

    // Stops the current run; the held position is where its clock stood.
    void StopRun() {
        if (!running) return;
        // Read before anything stops, since Position needs the run's clock state.
        const std::int64_t pos = Position();
        stopRun = true;
        stopSignal.Abort();
        // Both slots' queues are aborted so every run thread waiting in Pop, WaitRoom or a sleep
        // wakes and returns before the joins.
        for (int k = 0; k < 2; ++k) {
            video[k].packets.Abort();
            video[k].frames.Abort();
        }
        audio.packets.Abort();
        for (auto& t : threads) t.join();
        threads.clear();
        running = false;
        if (audio.output) {
            audio.output->Stop();
            audio.output->Reset();
        }
        for (int k = 0; k < videoCount; ++k) {
            video[k].packets.Reset();
            video[k].frames.Reset();
            if (slots[k].sink) slots[k].sink->Flush();
        }
        audio.packets.Reset();
        // Example: a clock that ran past the end is held at the duration; a negative one at 0.
        heldPosition = std::clamp<std::int64_t>(pos, 0, std::max<std::int64_t>(duration, 0));
    }

    // Reads packets and hands them to the stream threads. It reads ahead while any consumer is
    // short of packets, and stops reading when all have enough (or a hard cap is reached), so a
    // stream whose consumer waits for the clock cannot starve the sound that drives it.
    void DemuxLoop() {
        PacketPtr pkt = MakePacket();
        constexpr std::size_t kEnough = 24, kCap = 400;
        for (;;) {
            if (stopRun) return;
            std::size_t least = SIZE_MAX, total = 0;
            for (int k = 0; k < videoCount; ++k) {
                const std::size_t n = video[k].packets.Size();
                least = std::min(least, n);
                total += n;
            }
            if (audioClock) {
                const std::size_t n = audio.packets.Size();
                least = std::min(least, n);
                total += n;
            }
            // least is the shortest consumer queue: reading goes on while any has fewer than 24
            // packets, unless 400 are queued in total.
            if (least >= kEnough || total >= kCap) {
                if (stopSignal.SleepFor(std::chrono::milliseconds(2))) return;
                continue;
            }
            const int r = av_read_frame(format.get(), pkt.get());
            if (r < 0) {
                // A null item in each queue tells its consumer that the stream has ended.
                for (int k = 0; k < videoCount; ++k) video[k].packets.Push(nullptr);
                if (audioClock) audio.packets.Push(nullptr);
                return;
            }
            bool used = false;
            for (int k = 0; k < videoCount; ++k) {
                if (pkt->stream_index == video[k].stream) {
                    video[k].packets.Push(Share(std::move(pkt)));
                    // The packet was moved into the queue, so a fresh one is needed for the next
                    // read.
                    pkt = MakePacket();
                    used = true;
                    break;
                }
            }
            if (!used && audioClock && pkt->stream_index == audio.stream) {
                audio.packets.Push(Share(std::move(pkt)));
                pkt = MakePacket();
                used = true;
            }
            // Packets of no consumer, such as sound in a run without the audio clock, are dropped.
            if (!used) av_packet_unref(pkt.get());
        }
    }

    void DecodeLoop(int k) {
        Video& v = video[k];
        FramePtr frame = media::MakeFrame();
        // A quarter of a frame, the tolerance used for the start cut and by the schedule decision.
        const std::int64_t q = v.frameDuration / 4;
        bool skipToKey = false;
        auto drain = [&]() -> bool {
            while (avcodec_receive_frame(v.codec.get(), frame.get()) >= 0) {
                VideoFramePtr vf = MakeFrame(v, frame.get());
                // Pictures before the start position: only the one shown at it is kept.
                if (vf->position100ns + v.frameDuration <= runStart + 3 * q) {
                    v.dropped++;
                    continue;
                }
                // At most three pictures wait for their time.
                if (!v.frames.WaitRoom(3)) return false;
                v.frames.Push(std::move(vf));
            }
            return true;
        };
        for (;;) {
            auto item = v.packets.Pop();
            if (!item) return;
            AVPacket* p = item->get();
            if (!p) {
                // A null packet puts the decoder into draining, so its delayed pictures come out
                // before the end marker.
                avcodec_send_packet(v.codec.get(), nullptr);
                if (!drain()) return;
                v.frames.Push(nullptr);
                return;
            }
            if (runThinning) {
                // Fast rates: when decoding falls behind the clock, the pictures up to the next
                // key frame would only be shown late; they are not decoded at all.
                const std::int64_t t =
                    ToTicks(p->pts != AV_NOPTS_VALUE ? p->pts : p->dts, v.timeBase);
                const bool key = p->flags & AV_PKT_FLAG_KEY;
                // Behind means the packet's picture would end before the current clock.
                if (!key && !skipToKey && t != AV_NOPTS_VALUE && t + v.frameDuration < Position())
                    skipToKey = true;
                if (skipToKey && !key) {
                    v.skipped++;
                    continue;
                }
                if (skipToKey && key) {
                    skipToKey = false;
                    // The decoder is flushed at the key frame so it does not decode against
                    // references from the skipped span.
                    avcodec_flush_buffers(v.codec.get());
                }
            }
            const int r = avcodec_send_packet(v.codec.get(), p);
            (void)r;
            if (!drain()) return;
        }
    }

    void ScheduleLoop(int k) {
        Video& v = video[k];
        const std::int64_t q = v.frameDuration / 4;
        for (;;) {
            auto item = v.frames.Pop();
            if (!item) return;
            VideoFramePtr f = std::move(*item);
            // Set even for the end marker, so a stream with no pictures does not hold the preroll.
            prerolled[k] = true;
            if (!f) {
                v.ended = true;
                return;
            }
            for (;;) {
                const std::int64_t now = Position();
                // With no usable clock each picture is presented at once.
                if (now < 0) {
                    Present(k, f);
                    break;
                }
                const ScheduleDecision d = DecideFrame(f->position100ns, now, runRate, q);
                if (d.present) {
                    if (d.late) v.late++;
                    Present(k, f);
                    break;
                }
                // Waits are capped at 20 ms so the clock is re-read often; StopRun ends the wait
                // at once.
                if (stopSignal.SleepFor(
                        std::chrono::milliseconds(std::min<std::int64_t>(d.waitMs, 20))))
                    return;
            }
        }
    }

    void AudioLoop() {
        FramePtr frame = media::MakeFrame();
        const int ch = audio.format.channels;
        const int sr = audio.format.sampleRate;
        std::vector<std::int16_t> buf;
        auto write = [&](const std::int16_t* s, std::size_t frames) -> bool {
            while (frames > 0) {
                if (stopRun) return false;
                // Write may take fewer frames than offered; the rest is retried every 5 ms until
                // all is taken or the run stops.
                const std::size_t n = audio.output->Write(s, frames);
                audio.written += std::int64_t(n);
                s += n * std::size_t(ch);
                frames -= n;
                if (frames > 0 && stopSignal.SleepFor(std::chrono::milliseconds(5))) return false;
            }
            return true;
        };
        auto emit = [&](std::int64_t t, std::vector<std::int16_t>& pcm,
                        std::size_t frames) -> bool {
            // Align the sound to the run's start: cut what lies before it, pad a late start.
            const std::int64_t playedUpTo = runStart + audio.written * kTicksPerSecond / sr;
            std::size_t skip = 0;
            if (t != AV_NOPTS_VALUE) {
                if (t < playedUpTo) {
                    // Example: at 48 kHz a frame starting 100,000 ticks before playedUpTo loses
                    // its first 4,800 sample frames.
                    skip = std::size_t((playedUpTo - t) * sr / kTicksPerSecond);
                } else if (t > playedUpTo + kTicksPerSecond / 100) {
                    std::vector<std::int16_t> silence(
                        std::size_t((t - playedUpTo) * sr / kTicksPerSecond) * std::size_t(ch), 0);
                    if (!write(silence.data(), silence.size() / std::size_t(ch))) return false;
                }
            }
            // A frame that lies wholly before the written position is dropped.
            if (skip >= frames) return true;
            return write(pcm.data() + skip * std::size_t(ch), frames - skip);
        };
        for (;;) {
            auto item = audio.packets.Pop();
            if (!item) return;
            AVPacket* p = item->get();
            // A null packet starts draining, so the loop below also collects the decoder's last
            // frames.
            avcodec_send_packet(audio.codec.get(), p);
            while (avcodec_receive_frame(audio.codec.get(), frame.get()) >= 0) {
                const std::int64_t ts = frame->best_effort_timestamp != AV_NOPTS_VALUE
                                            ? frame->best_effort_timestamp
                                            : frame->pts;
                const std::int64_t t = ToTicks(ts, audio.timeBase);
                const int outMax = swr_get_out_samples(audio.swr.get(), frame->nb_samples);
                // swr_get_out_samples gives an upper bound for the output; at least one frame
                // keeps the buffer non-empty.
                buf.resize(std::size_t(std::max(outMax, 1)) * std::size_t(ch));
                auto* outPtr = reinterpret_cast<std::uint8_t*>(buf.data());
                const int n = swr_convert(audio.swr.get(), &outPtr, outMax,
                                          const_cast<const std::uint8_t**>(frame->extended_data),
                                          frame->nb_samples);
                av_frame_unref(frame.get());
                if (n > 0 && !emit(t, buf, std::size_t(n))) return;
            }
            if (!p) {
                // Set only after the final frames are written, so Position compares PlayedFrames
                // with the complete written count.
                audio.ended = true;
                return;
            }
        }
    }

    // Waits until every stream has shown its last picture and that picture's time has passed;
    // then the presentation has ended: state Stopped, and 200 ms later the end message.
    void EndWatch() {
        for (;;) {
            // With no video stream the watch never finishes and only a stop ends it.
            bool all = videoCount > 0;
            for (int k = 0; k < videoCount; ++k) all = all && video[k].ended;
            if (all) break;
            if (stopSignal.SleepFor(std::chrono::milliseconds(5))) return;
        }
        std::int64_t last = 0;
        // The end is where the latest last picture stops being shown.
        for (int k = 0; k < videoCount; ++k)
            last = std::max(last, video[k].lastTime.load() + video[k].frameDuration);
        // A negative clock ends the wait at once.
        while (Position() >= 0 && Position() < last) {
            if (stopSignal.SleepFor(std::chrono::milliseconds(5))) return;
        }
        endPosition = std::max(last, std::int64_t(0));
        presentationEnded = true;
        PlayerState expect = PlayerState::Started;
        // Only a run still Started becomes Stopped; a state changed by Close or Pause is left
        // alone.
        if (!state.compare_exchange_strong(expect, PlayerState::Stopped)) return;
        // The end message comes 200 ms later unless the run is stopped first.
        if (stopSignal.SleepFor(std::chrono::milliseconds(200))) return;
        Post(kMsgPlayerEnded);
    }

    void Close() {
        if (opener.joinable()) {
            // Setting Closing before the join makes OpenWork's compare-exchange fail, so a
            // cancelled open posts nothing.
            state = PlayerState::Closing;
            opener.join();
        }
        if (state != PlayerState::Closed) state = PlayerState::Closing;
        StopRun();
        ready = false;
        for (int k = 0; k < 2; ++k) {
            Video& v = video[k];
            v.codec.reset();
            v.stream = -1;
            v.info = StreamInfo{};
            v.shown.reset();
            // Counters are cleared so Stats of the next file start from 0.
            v.presented = v.late = v.dropped = v.skipped = 0;
            v.lastTime = -1;
        }
        if (audio.output) audio.output->Close();
        audio.output.reset();
        audio.codec.reset();
        audio.swr.reset();
        audio.stream = -1;
        format.reset();
        videoCount = 0;
        duration = 0;
        heldPosition = 0;
        hasRear = false;
        state = PlayerState::Closed;
    }
};

CPlayer::CPlayer(int engineIndex, VideoSlot slot0, VideoSlot slot1, EventSink* events,
                 AudioOutputFactory audio)
    : impl_(std::make_unique<Impl>(engineIndex, slot0, slot1, events, std::move(audio))) {}

// Closing joins the opener and run threads before Impl is destroyed.
CPlayer::~CPlayer() { CloseSession(); }

void CPlayer::SetDisplayStateBlocks(DisplayState* block0, DisplayState* block1) {
    std::lock_guard lock(impl_->lock);
    impl_->blocks[0] = block0;
    impl_->blocks[1] = block1;
}

PlayerResult CPlayer::OpenFile(const std::string& path, bool combined) {
    std::lock_guard lock(impl_->lock);
    // Any previous file is closed even when the new path is empty.
    impl_->Close();
    if (path.empty()) return PlayerResult::NoTarget;
    impl_->combined = combined;
    impl_->state = PlayerState::Ready;
    impl_->state = PlayerState::OpenPending;
    // The opener works on Impl without the lock; Close joins it before anything is released.
    impl_->opener = std::thread([this, path] { impl_->OpenWork(path); });
    return PlayerResult::Ok;
}

PlayerResult CPlayer::Play() {
    std::lock_guard lock(impl_->lock);
    Impl& m = *impl_;
    const PlayerState s = m.state;
    // Only a Paused or Stopped player may start; Stopped covers both an open file and an ended
    // run.
    if (s != PlayerState::Paused && s != PlayerState::Stopped) return PlayerResult::InvalidRequest;
    if (!m.ready) return PlayerResult::Unexpected;
    // After an end the run is still active, so its held clock position is used.
    const std::int64_t from = m.running ? m.Position() : m.heldPosition;
    m.StopRun();
    m.StartRun(std::max<std::int64_t>(from, 0), m.rate, m.thinning);
    m.state = PlayerState::Started;
    return PlayerResult::Ok;
}

PlayerResult CPlayer::Pause() {
    std::lock_guard lock(impl_->lock);
    Impl& m = *impl_;
    if (m.state != PlayerState::Started) return PlayerResult::InvalidRequest;
    const std::int64_t at = m.Position();
    m.StopRun();
    // A negative clock falls back to the held position; the still is clamped to 0..duration.
    m.ShowStill(std::clamp<std::int64_t>(at < 0 ? m.heldPosition : at, 0,
                                         std::max<std::int64_t>(m.duration, 0)));
    m.state = PlayerState::Paused;
    for (int k = 0; k < m.videoCount; ++k)
        if (m.slots[k].presenter) m.slots[k].presenter->SetFrameSkipMode(m.frameSkip);
    // Restores the level, since a run at another rate muted the output.
    if (m.audio.output) m.audio.output->SetVolume(float(m.volume) / 65535.0f);
    m.Post(kMsgPlayerPaused);
    return PlayerResult::Ok;
}

PlayerResult CPlayer::Scrub(std::int64_t position) {
    std::lock_guard lock(impl_->lock);
    Impl& m = *impl_;
    if (!m.ready) return PlayerResult::Unexpected;
    m.StopRun();
    // Stops any run and shows the clamped position without changing the state.
    m.ShowStill(std::clamp<std::int64_t>(position, 0, std::max<std::int64_t>(m.duration, 0)));
    return PlayerResult::Ok;
}

PlayerResult CPlayer::SeekPlaying(std::int64_t position) {
    std::lock_guard lock(impl_->lock);
    Impl& m = *impl_;
    if (!m.ready) return PlayerResult::Unexpected;
    m.StopRun();
    // Restarts playback at the clamped position whatever the state was.
    m.StartRun(std::clamp<std::int64_t>(position, 0, std::max<std::int64_t>(m.duration, 0)), m.rate,
               m.thinning);
    m.state = PlayerState::Started;
    return PlayerResult::Ok;
}

PlayerResult CPlayer::SetVolume(int level) {
    std::lock_guard lock(impl_->lock);
    Impl& m = *impl_;
    if (!m.ready || !m.audio.output) return PlayerResult::NoTarget;
    level = std::clamp(level, 0, 65535);
    m.volume = level;
    // During a run at another rate the output stays muted; the level is stored and applied at the
    // next Pause or ×1 run.
    if (!m.running || m.audioClock) m.audio.output->SetVolume(float(level) / 65535.0f);
    return PlayerResult::Ok;
}

std::int64_t CPlayer::GetPosition() const {
    std::lock_guard lock(impl_->lock);
    // 0 until the opener has posted ready.
    if (!impl_->ready) return 0;
    return impl_->Position();
}

void CPlayer::CloseSession() {
    std::lock_guard lock(impl_->lock);
    impl_->Close();
}

void CPlayer::SetRate(float rate, bool thinning) {
    std::lock_guard lock(impl_->lock);
    // Takes effect only when the next run starts.
    impl_->rate = rate;
    impl_->thinning = thinning;
}

float CPlayer::Rate() const {
    std::lock_guard lock(impl_->lock);
    return impl_->rate;
}

void CPlayer::SetFrameSkipMode(int mode) {
    std::lock_guard lock(impl_->lock);
    // Stored only; passed to the presenters on Pause.
    impl_->frameSkip = mode;
}

PlayerResult CPlayer::ReadDisplayState(int slot, DisplayState* out) {
    std::lock_guard lock(impl_->lock);
    if (!out) return PlayerResult::NoTarget;
    *out = DisplayState{};
    if (slot < 0 || slot > 1 || !impl_->slots[slot].presenter) return PlayerResult::NoTarget;
    *out = impl_->slots[slot].presenter->GetDisplayState();
    // The block given by SetDisplayStateBlocks is kept in step with the presenter's current state.
    if (impl_->blocks[slot]) *impl_->blocks[slot] = *out;
    return PlayerResult::Ok;
}

PlayerResult CPlayer::RefreshPresenter(int slot) {
    std::lock_guard lock(impl_->lock);
    if (slot < 0 || slot > 1 || !impl_->slots[slot].presenter) return PlayerResult::NoTarget;
    PresenterControl* p = impl_->slots[slot].presenter;
    // A presenter that is not drawing counts as refreshed.
    if (!p->DrawingEnabled()) return PlayerResult::Ok;
    return p->Refresh() ? PlayerResult::Ok : PlayerResult::Failed;
}

PlayerResult CPlayer::GetModelViewRect(ViewRect* out) {
    std::lock_guard lock(impl_->lock);
    if (!out) return PlayerResult::NoTarget;
    *out = ViewRect{};
    if (!impl_->ready) return PlayerResult::NoTarget;
    if (impl_->slots[0].presenter) *out = impl_->slots[0].presenter->GetModelViewRect();
    return PlayerResult::Ok;
}

PlayerResult CPlayer::SetDestinationRect(int slot, const Rect& rect, bool keepAspect) {
    std::lock_guard lock(impl_->lock);
    if (!impl_->ready) return PlayerResult::NoTarget;
    // A slot without a presenter is not an error here.
    if (slot < 0 || slot > 1 || !impl_->slots[slot].presenter) return PlayerResult::Ok;
    impl_->slots[slot].presenter->SetDestinationRect(rect, keepAspect);
    return PlayerResult::Ok;
}

// State and readiness are atomic and read without the lock.
PlayerState CPlayer::State() const { return impl_->state.load(); }
bool CPlayer::IsReady() const { return impl_->ready.load(); }

bool CPlayer::HasRear() const {
    std::lock_guard lock(impl_->lock);
    return impl_->ready && impl_->hasRear;
}

int CPlayer::VideoStreamCount() const {
    std::lock_guard lock(impl_->lock);
    return impl_->ready ? impl_->videoCount : 0;
}

bool CPlayer::HasSound() const {
    std::lock_guard lock(impl_->lock);
    return impl_->ready && impl_->audio.output != nullptr;
}

std::int64_t CPlayer::Duration() const {
    std::lock_guard lock(impl_->lock);
    return impl_->ready ? impl_->duration : 0;
}

StreamInfo CPlayer::Stream(int slot) const {
    std::lock_guard lock(impl_->lock);
    if (slot < 0 || slot > 1 || !impl_->ready) return {};
    return impl_->video[slot].info;
}

SchedulerStats CPlayer::Stats(int slot) const {
    // Reads only the atomic counters, without taking the lock.
    if (slot < 0 || slot > 1) return {};
    const auto& v = impl_->video[slot];
    return SchedulerStats{v.presented.load(), v.late.load(), v.dropped.load(), v.skipped.load()};
}

PresenterControl* CPlayer::Presenter(int slot) const {
    if (slot < 0 || slot > 1) return nullptr;
    return impl_->slots[slot].presenter;
}

}  // namespace quillar::media
