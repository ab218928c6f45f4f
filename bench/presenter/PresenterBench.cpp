// Time per frame of the OpenGL presenter: full-size pictures (1856 × 1856 front through the
// sphere into a 1280 × 720 window, 1920 × 1080 rear through the flat model) handed in one after
// the other, each drawn and finished before the next. Under Mesa this is a software rasteriser,
// so there is no goal; the CPU renderer's time for the same drawing (a compiled sampling map
// on RGBA pictures, every core) is printed beside it for scale.
//
//   bench_presenter [--frames N]        (needs a display: run under xvfb-run)
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/common/BenchSupport.h"
#include "playcore/CpuRenderer.h"
#include "playcore/SphereModel.h"
#include "playcore/media/FrameDecoder.h"
#include "playcore/ui/CPresenter.h"
#include "tools/mkcard/MkCard.h"

using namespace quillar;
using Clock = std::chrono::steady_clock;

namespace {

struct Result {
    double presenterMs = 0, cpuMs = 0;
};

Result Measure(const std::filesystem::path& movie, int frames, int model, int w, int h) {
    media::FrameDecoder d;
    std::string error;
    if (!d.Open(movie, 0, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    std::vector<media::VideoFramePtr> pictures;
    std::vector<RgbaImage> textures;
    for (int n = 0; n < frames && n < d.FrameCount(); ++n) {
        d.DecodeFrame(n);
        auto f = std::make_shared<media::VideoFrame>();
        f->picture.reset(av_frame_clone(d.Frame()));
        pictures.push_back(f);
        media::RgbaPicture rgba;
        d.ToRgba(&rgba);
        RgbaImage t;
        t.width = rgba.width;
        t.height = rgba.height;
        t.pixels = std::move(rgba.pixels);
        textures.push_back(std::move(t));
    }
    DisplayState view;
    view.model = model;
    ui::CPresenter p;
    p.resize(w, h);
    p.show();
    if (!QTest::qWaitForWindowExposed(&p)) std::fprintf(stderr, "the window was not shown\n");
    p.SetDisplayState(view);
    auto waitDrawn = [&](std::uint64_t before) {
        while (p.DrawCount() <= before) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    };
    // First frame outside the timing: texture allocation and mesh upload.
    std::uint64_t before = p.DrawCount();
    p.Present(pictures[0]);
    waitDrawn(before);
    auto t0 = Clock::now();
    for (const auto& f : pictures) {
        before = p.DrawCount();
        p.Present(f);
        waitDrawn(before);
    }
    auto t1 = Clock::now();
    Result r;
    r.presenterMs = std::chrono::duration<double, std::milli>(t1 - t0).count() / double(pictures.size());

    CSphereModel holder;
    holder.UnpackState(view);
    holder.SetDisplayModel(model);
    holder.CreateResources(w, h);
    auto snap = holder.TakeSnapshot();
    SamplingMap map = SamplingMap::Compile(RasterizeCoordinates(snap.mesh, snap.constants, snap.viewport, w, h),
                                           textures[0].width, textures[0].height);
    auto c0 = Clock::now();
    for (const RgbaImage& t : textures) (void)map.Apply(t);
    auto c1 = Clock::now();
    r.cpuMs = std::chrono::duration<double, std::milli>(c1 - c0).count() / double(textures.size());
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    quillar::bench::AnswerHelp(argc, argv,
                               "usage: bench_presenter [--frames N]   (needs a display: run under xvfb-run)\n"
                               "Draws N (default 60) full-size pictures through the OpenGL presenter, beside\n"
                               "the CPU renderer's time for the same drawing.\n");
    const std::filesystem::path dir = quillar::bench::TemporaryFolder("presenter");
    QApplication app(argc, argv);
    int frames = 60;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--frames") == 0) frames = std::max(2, std::atoi(argv[i + 1]));
    mkcard::MovieSpec front;
    front.width = front.height = 1856;
    front.frames = frames;
    front.audio = false;
    mkcard::WriteMovie(front, dir / "front.mp4");
    mkcard::MovieSpec rear = front;
    rear.camera = mkcard::Camera::Rear;
    rear.width = 1920;
    rear.height = 1080;
    mkcard::WriteMovie(rear, dir / "rear.mp4");

    std::printf("%-44s %12s %12s %8s\n", "drawing", "presenter", "CPU", "ratio");
    struct Case {
        const char* name;
        std::filesystem::path movie;
        int model, w, h;
    } cases[] = {
        {"1856x1856 front, sphere, 1280x720 window", dir / "front.mp4", kModelSphere, 1280, 720},
        {"1856x1856 front, panorama, 1280x720 window", dir / "front.mp4", kModelWideScreen, 1280, 720},
        {"1920x1080 rear, flat, 960x540 window", dir / "rear.mp4", kModelRawPlain, 960, 540},
    };
    for (const Case& c : cases) {
        Result r = Measure(c.movie, frames, c.model, c.w, c.h);
        std::printf("%-44s %9.2f ms %9.2f ms %7.2fx\n", c.name, r.presenterMs, r.cpuMs, r.presenterMs / r.cpuMs);
    }

    return 0;
}
