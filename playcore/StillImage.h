#pragma once
// Still pictures of a movie as a display model shows them, written as JPEG files: the same
// picture a movie window of that size would show, without a window.
#include <cstdint>
#include <filesystem>
#include <string>

#include "playcore/DisplayState.h"

namespace quillar {

struct StillOptions {
    int model = kModelRawNormal;  // 1..5
    int width = 0;                // size of the picture (the window's client size)
    int height = 0;
    int videoTrack = 0;           // 0 front (main) picture, 1 the rear picture of a combined movie
    int quality = 90;             // JPEG quality 1..100
    // The window's view (zoom, offsets, mirror, sphere orientation); defaults when null. Its
    // model number is replaced by `model`.
    const DisplayState* view = nullptr;
};

// The capture size of a display model for a still: 2-split 960 × 720, sphere 1280 × 720,
// panorama 2469 × 720, square and flat the movie's own picture size.
void StillCaptureSize(int model, int movieWidth, int movieHeight, int* width, int* height);

struct RgbaImage;

// Encodes an RGBA picture as JPEG (quality 1..100) and writes it to `out`: first to a hidden
// temporary file in the same folder, which is renamed over `out` only when complete, so a
// failure never leaves a partial JPEG under either name. False with a reason in *error.
bool WriteJpegFile(const RgbaImage& picture, int quality, const std::filesystem::path& out, std::string* error);

// Decodes picture `frame` (0-based) of the movie, draws it through the model and writes the
// JPEG to `out` (replacing an existing file only once the new one is complete). Returns false
// with a reason in *error on bad arguments, unreadable movies, frames out of range or write
// failures.
bool WriteStillJpeg(const std::filesystem::path& movie, std::int64_t frame, const StillOptions& options,
                    const std::filesystem::path& out, std::string* error);

inline bool WriteStillJpeg(const std::filesystem::path& movie, std::int64_t frame, int model, int width, int height,
                           const std::filesystem::path& out, std::string* error) {
    StillOptions o;
    o.model = model;
    o.width = width;
    o.height = height;
    return WriteStillJpeg(movie, frame, o, out, error);
}

}  // namespace quillar
