#pragma once
// The picture side of a conversion: each decoded front frame is unrolled into a 2:1 panorama
// (1920 × 960) by drawing it on a flat plane whose texture coordinates open up the circular
// image, one third of the picture is covered by a black band, and the user's mask areas are
// pixelated (when writing) or outlined in red (in the preview).
//
// Geometry: the plane spans x 0..0.1801 and y 0..0.0901 (z = 0); plane point (x, y) lands on
// surface pixel (W × (1 − x / 0.1801), H × (1 − y / 0.0901)) for a W × H surface.
//
// Threads: one ConversionRenderer belongs to one worker; masks come from a MaskEditor, which
// may be edited from another thread.
#include <cstdint>
#include <vector>

#include "playcore/CpuRenderer.h"
#include "playcore/Masks.h"
#include "playcore/ModelBase.h"

namespace quillar {

constexpr int kConversionWidth = 1920;
constexpr int kConversionHeight = 960;
constexpr float kPlaneWidth = 0.1801f;
constexpr float kPlaneHeight = 0.0901f;

// Texture coordinate of the plane's grid point (gu, gv), both 0..1, with or without the flip.
void PanoramaTexCoord(double gu, double gv, bool flip, float* u, float* v);

// 128 × 128 cells, four vertices each ((L,D), (L,H), (R,D), (R,H)), triangles (0,3,1), (0,2,3):
// 65,536 vertices and 98,304 indices.
Mesh BuildPanoramaMesh(bool flip);

// World, view and projection that map the plane exactly onto the surface (as stated above).
ModelConstants PanoramaConstants();

// Surface pixel of a plane point on a width × height surface.
void PlaneToPixel(double x, double y, int width, int height, double* px, double* py);

// The quad covering the surface pixels X..X+W, Y..Y+H, texture (0,0) at (X, Y) and (1,1) at
// (X + W, Y + H), six indices.
Mesh PlaneQuadMesh(int X, int Y, int W, int H, int surfaceWidth, int surfaceHeight);

// The program's two overlay pictures: a 400 × 400 transparent picture with a 5-pixel red
// border (mask outline), and an 800 × 600 opaque black picture (band).
RgbaImage MakeMaskOutlinePicture();
RgbaImage MakeBandPicture();

// Draws a picture on the plane over the surface at pixel rectangle (X, Y, W, H).
void DrawPlaneQuad(RgbaImage& surface, int X, int Y, int W, int H, const RgbaImage& picture);

// The texture coordinate each pixel of a width × height conversion surface shows: the panorama
// with the black band (top third, or bottom third with the flip) left uncovered, so that a
// sampling map compiled from it draws band pixels black. Works at any surface size, so the
// chroma planes of a 4:2:0 picture can use a half-size map of the same picture.
CoordinateMap PanoramaCoordinates(int width, int height, bool flip);

enum class RowOrder { kTopDown, kBottomUp };

// Copies the surface into bytes, 4 per pixel, in the given row order.
void ReadBackFrame(const RgbaImage& surface, RowOrder order, std::vector<std::uint8_t>* out);

class ConversionRenderer {
public:
    // write: pixelate masks into the read-back picture; otherwise outline them on the surface.
    // flip: the camera was mounted upside down; the band moves to the bottom.
    void SetUp(int surfaceWidth, int surfaceHeight, bool flip, bool write);

    // Draws one RGBA frame (frameWidth × frameHeight, tightly packed). The sampling map is
    // compiled on the first frame and again whenever the frame size changes. masks may be null.
    // When writing, picture receives the surface bytes in the given order with the masks
    // pixelated. Returns false for an empty frame or a renderer that was not set up.
    bool RenderConversionFrame(const std::uint8_t* frame, int frameWidth, int frameHeight,
                               const MaskEditor* masks, std::vector<std::uint8_t>* picture,
                               RowOrder order = RowOrder::kBottomUp);

    // The last drawn surface (what the preview shows).
    const RgbaImage& Surface() const { return surface_; }
    int BandTop() const { return flip_ ? surfaceHeight_ - surfaceHeight_ / 3 : 0; }
    int BandHeight() const { return surfaceHeight_ / 3; }

private:
    int surfaceWidth_ = 0, surfaceHeight_ = 0;
    bool flip_ = false, write_ = false, ready_ = false;
    SamplingMap map_;
    RgbaImage surface_;
    RgbaImage outline_;
};

}  // namespace quillar
