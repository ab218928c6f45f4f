/*
 * Unwraps the circular image into a panorama and puts the mask rectangles on it. SetUp fixes the
 * surface size and the mode. RenderConversionFrame compiles a SamplingMap from the panorama mesh
 * rasterised through PanoramaConstants whenever the frame size or surface width changes, and
 * samples each frame into the surface. Preview mode then draws mask outlines on the surface; write
 * mode copies it out and pixelates the masked areas. Plane coordinates fall from kPlaneWidth at
 * the left pixel edge to 0 at the right, and from kPlaneHeight at the top to 0 at the bottom.
 */
#include "playcore/ConversionRenderer.h"

#include <cmath>
#include <cstring>

namespace quillar {

void PanoramaTexCoord(double gu, double gv, bool flip, float* u, float* v) {
    const float pi = 3.1415927f;
    double a, b;
    // Unflipped, column gu gives the azimuth aπ from π down to −π, and row gv gives b from 0.5 (gv
    // 0) to 0 (gv 1); by sum-to-product, u = 0.5 + 0.572·cos(bπ)·sin(aπ) and v = 0.5 −
    // 0.572·cos(bπ)·cos(aπ).
    if (!flip) {
        a = (gu - 0.5) * -2;
        b = 0.25 - (gv - 0.5) * 0.5;
    } else {
        // Flipped, the azimuth runs the other way, mirroring u about 0.5, and the rows are
        // reversed, so gv 0 is the outer radius and gv 1 the centre.
        a = (-gu - 0.5) * -2;
        b = 0.25 - (1 - gv - 0.5) * 0.5;
    }
    // Example: gu 0.5 and gv 0 give a 0, b 0.5, t1 = t2 = 1.5π and (u, v) = (0.5, 0.5), the image
    // centre; gv 0.5 gives the radius 0.572·cos(π/4) ≈ 0.4045.
    double t1 = (a + b) * pi + pi;
    double t2 = (b - a) * pi + pi;
    *u = float(0.5 - (std::sin(t1) - std::sin(t2)) * 0.286);
    *v = float(0.5 + (std::cos(t1) + std::cos(t2)) * 0.286);
}

Mesh BuildPanoramaMesh(bool flip) {
    Mesh mesh;
    // 128 × 128 cells with four unshared vertices each make 65 536 vertices, so the last base, 65
    // 532, plus 3 is exactly the largest 16-bit index.
    mesh.vertices.reserve(128 * 128 * 4);
    mesh.indices.reserve(128 * 128 * 6);
    auto vertex = [flip](double gu, double gv) {
        float u, v;
        PanoramaTexCoord(gu, gv, flip, &u, &v);
        return MakeVertex(float(gu * kPlaneWidth), float(gv * kPlaneHeight), 0, u, v);
    };
    for (int i = 0; i < 128; ++i) {
        for (int j = 0; j < 128; ++j) {
            double L = j / 128.0, R = (j + 1) / 128.0, D = i / 128.0, H = (i + 1) / 128.0;
            auto base = static_cast<std::uint16_t>(mesh.vertices.size());
            mesh.vertices.push_back(vertex(L, D));
            mesh.vertices.push_back(vertex(L, H));
            mesh.vertices.push_back(vertex(R, D));
            mesh.vertices.push_back(vertex(R, H));
            // Corners are pushed as LD, LH, RD, RH, so 0-3-1 and 0-2-3 split each cell along its
            // LD–RH diagonal.
            for (int k : {0, 3, 1, 0, 2, 3}) mesh.indices.push_back(static_cast<std::uint16_t>(base + k));
        }
    }
    return mesh;
}

ModelConstants PanoramaConstants() {
    // NDC x = 1 − 2x / 0.1801 (x = 0 at the right edge), NDC y = 2y / 0.0901 − 1 (y = 0 at the
    // bottom), depth unchanged.
    ModelConstants c;
    Mat4 p;
    p.m[0][0] = -2.0f / kPlaneWidth;
    p.m[3][0] = 1.0f;
    p.m[1][1] = 2.0f / kPlaneHeight;
    p.m[3][1] = -1.0f;
    p.m[2][2] = 1.0f;
    p.m[3][3] = 1.0f;
    c.projection = p;
    return c;
}

void PlaneToPixel(double x, double y, int width, int height, double* px, double* py) {
    *px = width * (1 - x / kPlaneWidth);
    *py = height * (1 - y / kPlaneHeight);
}

Mesh PlaneQuadMesh(int X, int Y, int W, int H, int sw, int sh) {
    // Pixel X maps to (sw − X)/sw · kPlaneWidth, which PlaneToPixel turns back into X; the extents
    // are negative because plane x and y fall to the right and downwards.
    float x0 = float(double(sw - X) / sw * kPlaneWidth);
    float y0 = float(double(sh - Y) / sh * kPlaneHeight);
    float ex = float(-double(W) / sw * kPlaneWidth);
    float ey = float(-double(H) / sh * kPlaneHeight);
    Mesh m;
    // Texture (0, 0) lands at pixel corner (X, Y) and (1, 1) at (X + W, Y + H).
    m.vertices = {MakeVertex(x0, y0, 0, 0, 0), MakeVertex(x0 + ex, y0, 0, 1, 0), MakeVertex(x0, y0 + ey, 0, 0, 1),
                  MakeVertex(x0 + ex, y0 + ey, 0, 1, 1)};
    m.indices = {0, 1, 3, 0, 3, 2};
    return m;
}

RgbaImage MakeMaskOutlinePicture() {
    // A 5-pixel border with channels 255, 0, 0, 255 around a zero inside; DrawPlaneQuad stretches
    // it over each mask rectangle, so the border scales with the rectangle.
    RgbaImage p(400, 400);  // all zero: transparent
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x)
            if (x < 5 || y < 5 || x >= 395 || y >= 395) {
                std::uint8_t* d = p.At(x, y);
                d[0] = 255;
                d[1] = 0;
                d[2] = 0;
                d[3] = 255;
            }
    return p;
}

RgbaImage MakeBandPicture() {
    RgbaImage p(800, 600);
    p.Fill(0, 0, 0, 255);
    return p;
}

void DrawPlaneQuad(RgbaImage& surface, int X, int Y, int W, int H, const RgbaImage& picture) {
    if (surface.width <= 0 || surface.height <= 0) return;
    Viewport vp{0, 0, float(surface.width), float(surface.height), 0, 1};
    DrawTexturedMeshOver(surface, PlaneQuadMesh(X, Y, W, H, surface.width, surface.height), PanoramaConstants(), vp,
                         picture);
}

void ReadBackFrame(const RgbaImage& surface, RowOrder order, std::vector<std::uint8_t>* out) {
    const std::size_t stride = std::size_t(surface.width) * 4;
    out->resize(stride * std::size_t(surface.height));
    for (int y = 0; y < surface.height; ++y) {
        // Bottom-up order writes source row 0 into the last output row; rows are packed at width ×
        // 4 bytes with no padding.
        int dst = order == RowOrder::kBottomUp ? surface.height - 1 - y : y;
        std::memcpy(out->data() + std::size_t(dst) * stride, surface.pixels.data() + std::size_t(y) * stride, stride);
    }
}

CoordinateMap PanoramaCoordinates(int width, int height, bool flip) {
    Viewport vp{0, 0, float(width), float(height), 0, 1};
    CoordinateMap coords = RasterizeCoordinates(BuildPanoramaMesh(flip), PanoramaConstants(), vp, width, height);
    // The black band is opaque and drawn over the panorama on every frame: the pixels it covers
    // are left uncovered in the map, which draws them black.
    const int bandHeight = height / 3;
    const int bandTop = flip ? height - bandHeight : 0;
    CoordinateMap band = RasterizeCoordinates(PlaneQuadMesh(0, bandTop, width, bandHeight, width, height),
                                              PanoramaConstants(), vp, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (band.Covered(x, y)) {
                std::size_t i = (std::size_t(y) * width + x) * 2;
                coords.uv[i] = coords.uv[i + 1] = std::nanf("");
            }
    return coords;
}

void ConversionRenderer::SetUp(int surfaceWidth, int surfaceHeight, bool flip, bool write) {
    surfaceWidth_ = surfaceWidth;
    surfaceHeight_ = surfaceHeight;
    flip_ = flip;
    write_ = write;
    // Drops any compiled map. A non-positive size leaves ready_ false, and then every
    // RenderConversionFrame returns false.
    map_ = SamplingMap{};
    surface_ = RgbaImage(surfaceWidth, surfaceHeight);
    outline_ = MakeMaskOutlinePicture();
    ready_ = surfaceWidth > 0 && surfaceHeight > 0;
}

bool ConversionRenderer::RenderConversionFrame(const std::uint8_t* frame, int fw, int fh, const MaskEditor* masks,
                                               std::vector<std::uint8_t>* picture, RowOrder order) {
    if (!ready_ || !frame || fw <= 0 || fh <= 0) return false;
    if (map_.TextureWidth() != fw || map_.TextureHeight() != fh || map_.Width() != surfaceWidth_) {
        CoordinateMap coords = PanoramaCoordinates(surfaceWidth_, surfaceHeight_, flip_);
        map_ = SamplingMap::Compile(coords, fw, fh);
    }
    map_.Apply(frame, surface_.pixels.data());

    MaskEditor::State state;
    // A null editor means no areas; one snapshot gives a consistent list, and a rectangle still
    // being dragged is added normalised.
    if (masks) state = masks->Snapshot();
    std::vector<MaskArea> areas = state.areas;
    if (state.dragging) areas.push_back(Normalized(state.rect));

    // Preview mode draws the outlines into surface_ itself and leaves picture unfilled.
    if (!write_) {
        for (const MaskArea& a : areas)
            DrawPlaneQuad(surface_, a.left, a.top, a.right - a.left, a.bottom - a.top, outline_);
        return true;
    }
    // Write mode leaves surface_ unmasked and pixelates only the copy, passing the bottom-up flag
    // so each area lands on its own rows; a null picture still returns true.
    if (picture) {
        ReadBackFrame(surface_, order, picture);
        for (const MaskArea& a : areas)
            PixelateArea(picture->data(), surfaceWidth_, surfaceHeight_, order == RowOrder::kBottomUp, a);
    }
    return true;
}

}  // namespace quillar
