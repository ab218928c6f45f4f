// The unrolled pictures against reference pictures kept in tests/mp4/golden/unroll: every display
// model drawn through a compiled sampling map (RGBA) and the conversion panorama drawn on 4:2:0
// planes (both flips), from a grainy fisheye picture. Faster sampling may round differently, but
// every plane must stay within 45 dB PSNR of the reference.
//
// QUILLAR_UPDATE_GOLDEN=1 rewrites the references (the test then fails, so that a rewrite is
// never mistaken for a pass). PNG files are written and read with the ffmpeg program.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/TempDir.h"
#include "mp4/convert/YuvPanorama.h"
#include "playcore/CpuRenderer.h"
#include "playcore/SphereModel.h"

namespace quillar {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

fs::path GoldenDir() {
    const char* src = std::getenv("QUILLAR_SOURCE_DIR");
    return fs::path(src ? src : ".") / "tests/mp4/golden/unroll";
}

bool Updating() { return std::getenv("QUILLAR_UPDATE_GOLDEN") != nullptr; }

// A fisheye-like test picture: a bright disc with rings, spokes and sharp blocks, plus a fixed
// pseudo-random grain of a few levels as a recorder's sensor gives it.
std::uint8_t TestSample(int x, int y, int size, int channel) {
    const double c = size / 2.0;
    const double dx = (x + 0.5 - c) / c, dy = (y + 0.5 - c) / c;
    const double r = std::sqrt(dx * dx + dy * dy);
    double v = 118 + 70 * std::cos(9 * r * r * (1 + 0.3 * channel)) * std::cos(std::atan2(dy, dx) * (4 + channel));
    if (((x / 23) + (y / 17)) % 7 == channel) v = 235;
    if (r > 1) v *= 0.25;
    std::uint32_t h = std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u ^ std::uint32_t(channel) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    v += double(int(h % 7) - 3);
    return std::uint8_t(std::lround(std::fmin(255.0, std::fmax(0.0, v))));
}

// Writes or reads an 8-bit picture (gray or rgb24) as PNG through ffmpeg.
bool WritePng(const fs::path& png, const std::vector<std::uint8_t>& pixels, int w, int h, const char* format) {
    TempDir tmp("quillar-unroll-ref");
    const fs::path raw = tmp / "raw";
    std::FILE* f = std::fopen(raw.c_str(), "wb");
    if (!f) return false;
    std::fwrite(pixels.data(), 1, pixels.size(), f);
    std::fclose(f);
    const std::string cmd = "ffmpeg -v error -y -f rawvideo -pix_fmt " + std::string(format) + " -s " +
                            std::to_string(w) + "x" + std::to_string(h) + " -i '" + raw.string() +
                            "' -frames:v 1 -compression_level 9 '" + png.string() + "'";
    return std::system(cmd.c_str()) == 0;
}

std::vector<std::uint8_t> ReadPng(const fs::path& png, const char* format) {
    const std::string cmd = "ffmpeg -v error -i '" + png.string() + "' -f rawvideo -pix_fmt " + format + " -";
    std::vector<std::uint8_t> out;
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    std::uint8_t buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.insert(out.end(), buf, buf + n);
    pclose(p);
    return out;
}

double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

// Compares a picture with its reference (or writes the reference).
void CheckAgainstReference(const std::string& name, const std::vector<std::uint8_t>& pixels, int w, int h,
                           const char* format) {
    const fs::path png = GoldenDir() / (name + ".png");
    if (Updating()) {
        fs::create_directories(png.parent_path());
        ASSERT_TRUE(WritePng(png, pixels, w, h, format)) << png;
        ADD_FAILURE() << "rewrote " << png;
        return;
    }
    ASSERT_TRUE(fs::exists(png)) << png << " missing; run with QUILLAR_UPDATE_GOLDEN=1";
    const std::vector<std::uint8_t> reference = ReadPng(png, format);
    ASSERT_EQ(reference.size(), pixels.size()) << name;
    const double psnr = Psnr(pixels, reference);
    EXPECT_GE(psnr, 45.0) << name;
    std::printf("%-24s PSNR %.2f dB\n", name.c_str(), psnr);
}

TEST(UnrollReference, DisplayModelsStayWithin45dBOfTheReference) {
    const int size = 464, W = 384, H = 216;
    RgbaImage tex(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            std::uint8_t* p = tex.At(x, y);
            for (int ch = 0; ch < 3; ++ch) p[ch] = TestSample(x, y, size, ch);
            p[3] = 255;
        }
    const struct {
        int model;
        const char* name;
    } models[] = {{kModelDivide, "divide"},
                  {kModelRawNormal, "square"},
                  {kModelSphere, "sphere"},
                  {kModelWideScreen, "panorama"},
                  {kModelRawPlain, "flat"}};
    for (const auto& m : models) {
        CSphereModel holder;
        holder.CreateResources(W, H);
        holder.SetDisplayModel(m.model);
        auto snap = holder.TakeSnapshot();
        ASSERT_TRUE(snap.valid) << m.name;
        const CoordinateMap map = RasterizeCoordinates(snap.mesh, snap.constants, snap.viewport, W, H);
        const RgbaImage out = SamplingMap::Compile(map, size, size).Apply(tex, 2);
        std::vector<std::uint8_t> rgb;  // every pixel is opaque; the references keep no alpha
        for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
            ASSERT_EQ(out.pixels[i + 3], 255) << m.name;
            rgb.insert(rgb.end(), out.pixels.begin() + std::ptrdiff_t(i), out.pixels.begin() + std::ptrdiff_t(i + 3));
        }
        CheckAgainstReference(std::string("model-") + m.name, rgb, W, H, "rgb24");
    }
}

TEST(UnrollReference, YuvPanoramaStaysWithin45dBOfTheReference) {
    // Half the recorder's sizes (1856² → 1920 × 960), so the texels per pixel are the same.
    const int size = 928, W = 960, H = 480, cs = size / 2;
    std::vector<std::uint8_t> y(std::size_t(size) * size), u(std::size_t(cs) * cs), v(u.size());
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c) y[std::size_t(r) * size + c] = TestSample(c, r, size, 0);
    for (int r = 0; r < cs; ++r)
        for (int c = 0; c < cs; ++c) {
            u[std::size_t(r) * cs + c] = TestSample(c, r, cs, 1);
            v[std::size_t(r) * cs + c] = TestSample(c, r, cs, 2);
        }
    for (bool flip : {false, true}) {
        YuvPanorama pano;
        ASSERT_TRUE(pano.SetUp(size, size, flip, W, H));
        // Y on top, U and V side by side below it, as one gray picture.
        std::vector<std::uint8_t> out(std::size_t(W) * H * 3 / 2, 0);
        YuvPlanes planes;
        planes.data[0] = out.data();
        planes.stride[0] = W;
        planes.data[1] = out.data() + std::size_t(W) * H;
        planes.data[2] = planes.data[1] + W / 2;
        planes.stride[1] = planes.stride[2] = W;
        ConstYuvPlanes src;
        src.data[0] = y.data();
        src.data[1] = u.data();
        src.data[2] = v.data();
        src.stride[0] = size;
        src.stride[1] = src.stride[2] = cs;
        pano.Render(src, planes, 16, {}, 2);
        const std::string name = flip ? "yuv-panorama-flip" : "yuv-panorama";
        CheckAgainstReference(name, out, W, H * 3 / 2, "gray");
        // Each plane on its own too, so a chroma fault is not hidden by the larger luma plane.
        if (Updating()) continue;
        const std::vector<std::uint8_t> ref = ReadPng(GoldenDir() / (name + ".png"), "gray");
        ASSERT_EQ(ref.size(), out.size());
        std::vector<std::uint8_t> a, b;
        for (int r = 0; r < H / 2; ++r)
            for (int half = 0; half < 2; ++half) {
                const std::size_t at = std::size_t(W) * H + std::size_t(r) * W + std::size_t(half) * (W / 2);
                a.insert(a.end(), out.begin() + std::ptrdiff_t(at), out.begin() + std::ptrdiff_t(at + W / 2));
                b.insert(b.end(), ref.begin() + std::ptrdiff_t(at), ref.begin() + std::ptrdiff_t(at + W / 2));
            }
        EXPECT_GE(Psnr(a, b), 45.0) << name << " chroma";
    }
}

}  // namespace
}  // namespace quillar
