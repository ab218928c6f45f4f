/*
 * Keeps the newest decoded picture of one stream and draws it through the window's display model
 * with OpenGL. Present runs on a scheduler thread: it only swaps the picture into pending_ under
 * frameLock_ and queues at most one repaint. paintGL and RenderOffscreen run on the UI thread with
 * the context current: they move pending_ into current_, upload its planes into three textures
 * (through swscale when the layout is not directly usable), and draw a model holder snapshot with
 * DrawSnapshot. Still capture draws offscreen with a separate model, or on the CPU when no OpenGL
 * context exists.
 */
#include "playcore/ui/CPresenter.h"

#include "playcore/media/FrameDecoder.h"

#include "playcore/StillImage.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLShaderProgram>
#include <QOpenGLVersionFunctionsFactory>
#include <QResizeEvent>

#include <array>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace quillar::ui {

namespace {

// Positions are row vectors multiplied by world, view, then projection. The projections give a
// depth of 0..w and OpenGL clips -w..w, so z becomes 2z - w: z = 0 maps to -w (near) and z = w
// stays w (far).
const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texcoord;
uniform mat4 world;
uniform mat4 view;
uniform mat4 projection;
out vec2 uv;
void main() {
    // Row vectors, as the models write their matrices.
    vec4 p = vec4(position, 1.0) * world * view * projection;
    // The projections put the visible depth in 0..w; OpenGL clips -w..w.
    gl_Position = vec4(p.x, p.y, 2.0 * p.z - p.w, p.w);
    uv = texcoord;
}
)";

// With interleavedChroma (NV12) the planeU texture holds Cb in red and Cr in green and planeV is
// not read; otherwise Cb and Cr come from separate single-channel textures. The offset is
// subtracted before the matrix, and the result is clamped to 0..1.
const char* kFragmentShader = R"(#version 330 core
in vec2 uv;
uniform sampler2D planeY;
uniform sampler2D planeU;
uniform sampler2D planeV;
uniform bool interleavedChroma;
uniform mat3 yuvToRgb;
uniform vec3 yuvOffset;
out vec4 colour;
void main() {
    float y = texture(planeY, uv).r;
    vec2 c = interleavedChroma ? texture(planeU, uv).rg : vec2(texture(planeU, uv).r, texture(planeV, uv).r);
    vec3 rgb = yuvToRgb * (vec3(y, c) - yuvOffset);
    colour = vec4(clamp(rgb, 0.0, 1.0), 1.0);
}
)";

// Row-major 3 × 3 matrix from normalised (Y, Cb, Cr) minus the offset to RGB.
struct YuvConversion {
    // Rows give R, G and B in turn; DrawSnapshot uploads it with transpose set because OpenGL
    // expects column-major order.
    std::array<float, 9> matrix;
    std::array<float, 3> offset;
};

YuvConversion ConversionFor(media::ColourMatrix m, media::ColourRange r) {
    const double kr = m == media::ColourMatrix::Bt709 ? 0.2126 : 0.299;
    const double kb = m == media::ColourMatrix::Bt709 ? 0.0722 : 0.114;
    const double kg = 1.0 - kr - kb;
    const bool limited = r == media::ColourRange::Limited;
    const double ys = limited ? 255.0 / 219.0 : 1.0;
    const double cs = limited ? 255.0 / 224.0 : 1.0;
    YuvConversion c;
    c.matrix = {float(ys), 0.0f, float(cs * 2 * (1 - kr)),
                float(ys), float(-cs * 2 * kb * (1 - kb) / kg), float(-cs * 2 * kr * (1 - kr) / kg),
                float(ys), float(cs * 2 * (1 - kb)), 0.0f};
    // Only limited range lifts black to 16/255; chroma is centred on 128/255 in both ranges.
    c.offset = {limited ? 16.0f / 255.0f : 0.0f, 128.0f / 255.0f, 128.0f / 255.0f};
    return c;
}

// A model's mesh in GPU buffers.
struct GlMesh {
    // OpenGL names; vao 0 means the buffers have not been created yet.
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLsizei indexCount = 0;
    // The mesh generation last uploaded. The all-ones value, set at construction and by Release,
    // stands for no upload.
    std::uint64_t generation = ~std::uint64_t(0);

    // The three objects are created on the first call only; later calls refill both buffers with
    // glBufferData. The element buffer is bound while the VAO is bound, so the VAO records it.
    // Attributes follow the shader locations: position at byte 0, normal at 12 (after three
    // floats), texcoord at 24. The indices are 16-bit.
    void Upload(QOpenGLFunctions_3_3_Core* f, const Mesh& mesh) {
        if (!vao) {
            f->glGenVertexArrays(1, &vao);
            f->glGenBuffers(1, &vbo);
            f->glGenBuffers(1, &ibo);
        }
        f->glBindVertexArray(vao);
        f->glBindBuffer(GL_ARRAY_BUFFER, vbo);
        f->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mesh.vertices.size() * sizeof(Vertex)), mesh.vertices.data(),
                        GL_STATIC_DRAW);
        f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
        f->glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh.indices.size() * sizeof(std::uint16_t)),
                        mesh.indices.data(), GL_STATIC_DRAW);
        f->glEnableVertexAttribArray(0);
        f->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(0));
        f->glEnableVertexAttribArray(1);
        f->glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(12));
        f->glEnableVertexAttribArray(2);
        f->glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(24));
        f->glBindVertexArray(0);
        indexCount = GLsizei(mesh.indices.size());
    }
    // Does nothing when the buffers were never created, so a mesh that was never drawn can be
    // released without harm.
    void Release(QOpenGLFunctions_3_3_Core* f) {
        if (!vao) return;
        f->glDeleteVertexArrays(1, &vao);
        f->glDeleteBuffers(1, &vbo);
        f->glDeleteBuffers(1, &ibo);
        vao = vbo = ibo = 0;
        indexCount = 0;
        generation = ~std::uint64_t(0);
    }
};

}  // namespace

// Per-widget OpenGL state, created by initializeGL. A null f or a null program leaves paintGL
// clearing to black only.
struct CPresenter::Gl {
    QOpenGLFunctions_3_3_Core* f = nullptr;
    std::unique_ptr<QOpenGLShaderProgram> program;
    GLuint textures[3] = {0, 0, 0};
    // Size and pixel format of each texture's current storage. A frame matching all three updates
    // the texture in place instead of reallocating it.
    int planeWidth[3] = {0, 0, 0}, planeHeight[3] = {0, 0, 0};
    GLenum planeFormat[3] = {0, 0, 0};
    bool interleavedChroma = false;
    bool haveTexture = false;
    // Used until the first frame sets its own conversion.
    YuvConversion conversion = ConversionFor(media::ColourMatrix::Bt601, media::ColourRange::Limited);
    GlMesh mesh;
    // Pictures in formats other than planar 4:2:0 and NV12 are converted first.
    media::SwsContextPtr converter;
    // The reused target of the conversion, reallocated only when the picture size changes.
    media::FramePtr converted;
};

// The depth buffer is needed because DrawSnapshot enables the depth test.
QSurfaceFormat CPresenter::SurfaceFormat() {
    QSurfaceFormat f;
    f.setRenderableType(QSurfaceFormat::OpenGL);
    f.setVersion(3, 3);
    f.setProfile(QSurfaceFormat::CoreProfile);
    f.setDepthBufferSize(24);
    f.setStencilBufferSize(8);
    f.setSwapInterval(0);
    return f;
}

CPresenter::CPresenter(QWidget* parent) : QOpenGLWidget(parent) {
    // A QOpenGLWidget's format must be set before the widget is first shown.
    setFormat(SurfaceFormat());
    // The picture is drawn over the whole client area every time.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// OpenGL objects can only be deleted with their context current. If initializeGL never ran, or the
// context is gone, nothing is deleted. The shader program is reset here too because its destructor
// deletes an OpenGL object.
CPresenter::~CPresenter() {
    if (gl_ && context()) {
        makeCurrent();
        if (gl_->f) {
            gl_->mesh.Release(gl_->f);
            gl_->f->glDeleteTextures(3, gl_->textures);
        }
        gl_->program.reset();
        doneCurrent();
    }
}

void CPresenter::SetDisplayState(const DisplayState& state) {
    holder_.UnpackState(state);
    holder_.SetDisplayModel(holder_.DisplayModel());  // rebuilds the meshes the model needs
    Redraw();
}

void CPresenter::SetDrawingEnabled(bool enabled) { drawingEnabled_ = enabled; }

// A failed model change leaves everything as it was. After a successful one the destination is
// handed to the new model again: the engine's rectangle if the engine placed it, else a new aspect
// fit, or nothing before the first picture.
bool CPresenter::SetDisplayModel(int model) {
    const bool ok = holder_.SetDisplayModel(model);
    if (ok) {
        if (placedByEngine_)
            holder_.SetDestinationRect(destination_);
        else if (pictureWidth_ > 0)
            UpdateDestination(pictureWidth_, pictureHeight_);
        Redraw();
    }
    return ok;
}

int CPresenter::DragModelView(float dx, float dy, float zoom) { return holder_.DragModelView(dx, dy, zoom); }

int CPresenter::ToggleMirror() {
    const int r = holder_.ToggleMirror();
    Redraw();
    return r;
}

// Refuses, and returns false, while the client area is empty, without touching the holder.
bool CPresenter::SetModelAspect(int numerator, int denominator) {
    if (width() <= 0 || height() <= 0) return false;
    holder_.SetModelAspect(numerator, denominator);
    Redraw();
    return true;
}

void CPresenter::ResetSphereView() {
    holder_.ResetSphereView();
    Redraw();
}

// False while hidden or empty; Redraw then did nothing.
bool CPresenter::Refresh() {
    Redraw();
    return drawable_.load();
}

void CPresenter::SurfaceSize(int* width, int* height) const {
    *width = this->width();
    *height = this->height();
}

// keepAspect is ignored. Once called, placedByEngine_ stays set for the widget's lifetime, so
// UpdateDestination stops fitting the picture itself.
void CPresenter::SetDestinationRect(const Rect& rect, bool) {
    placedByEngine_ = true;
    destination_ = rect;
    holder_.SetDestinationRect(rect);
    Redraw();
}

// Needs a frame and a drawable window; the outputs are left untouched when it returns false.
bool CPresenter::GrabImage(std::vector<std::uint8_t>* rgba, int* width, int* height) {
    if (!CurrentFrame() || !drawable_.load()) return false;
    RgbaImage img = GrabCurrentImage();
    if (img.pixels.empty()) return false;
    *width = img.width;
    *height = img.height;
    *rgba = std::move(img.pixels);
    return true;
}

// Runs on the scheduler thread. A newer frame replaces an undrawn pending one, so only the newest
// is drawn. The frame is stored even when it will not be drawn, so CurrentFrame and still capture
// still see it.
void CPresenter::Present(media::VideoFramePtr frame) {
    if (!frame || !frame->picture) return;
    // The frame-skip mode draws only every second frame; the others count as presented.
    if (!holder_.CountFrame()) return;
    {
        std::lock_guard g(frameLock_);
        pending_ = std::move(frame);
    }
    // A hidden or empty window, or a disabled presenter, consumes the frame without drawing.
    if (!drawable_.load() || !drawingEnabled_.load()) return;
    // The exchange keeps at most one repaint queued. The lambda clears the flag before update(),
    // so a frame arriving after that queues a new repaint.
    if (!repaintQueued_.exchange(true)) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                repaintQueued_ = false;
                update();
                emit frameArrived();
            },
            Qt::QueuedConnection);
    }
}

// Drops only the undrawn frame; current_ and the textures keep the picture last shown.
void CPresenter::Flush() {
    std::lock_guard g(frameLock_);
    pending_.reset();
}

media::VideoFramePtr CPresenter::CurrentFrame() const {
    std::lock_guard g(frameLock_);
    // pending_ is newer than the picture in the textures, so it wins.
    return pending_ ? pending_ : current_;
}

void CPresenter::Redraw() {
    if (drawable_.load()) update();
}

// Atomic because Present reads it from the scheduler thread; the show, hide and resize handlers
// keep it current.
void CPresenter::UpdateDrawable() { drawable_ = isVisible() && width() > 0 && height() > 0; }

void CPresenter::showEvent(QShowEvent* e) {
    QOpenGLWidget::showEvent(e);
    UpdateDrawable();
}

void CPresenter::hideEvent(QHideEvent* e) {
    QOpenGLWidget::hideEvent(e);
    UpdateDrawable();
}

void CPresenter::resizeEvent(QResizeEvent* e) {
    QOpenGLWidget::resizeEvent(e);
    UpdateDrawable();
}

// On either failure the widget stays without a program and paints black. Linear filtering with
// edge clamping keeps edge samples from wrapping to the opposite side of the picture.
void CPresenter::initializeGL() {
    gl_ = std::make_unique<Gl>();
    gl_->f = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(context());
    if (!gl_->f) {
        qWarning("movie surface: no OpenGL 3.3 core functions in this context");
        return;
    }
    gl_->f->initializeOpenGLFunctions();
    gl_->program = std::make_unique<QOpenGLShaderProgram>();
    bool ok = gl_->program->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader) &&
              gl_->program->addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader) &&
              gl_->program->link();
    if (!ok) {
        qWarning("movie surface: shader build failed: %s", qPrintable(gl_->program->log()));
        gl_->program.reset();
        return;
    }
    gl_->f->glGenTextures(3, gl_->textures);
    for (GLuint t : gl_->textures) {
        gl_->f->glBindTexture(GL_TEXTURE_2D, t);
        gl_->f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl_->f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl_->f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl_->f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    gl_->f->glBindTexture(GL_TEXTURE_2D, 0);
}

// w and h are device-independent, while the holder's resources are in device pixels: 800 × 600 at
// ratio 1.5 gives 1200 × 900. The fit uses width() and height(), which are device-independent.
void CPresenter::resizeGL(int w, int h) {
    const qreal dpr = devicePixelRatioF();
    const int pw = int(std::lround(w * dpr)), ph = int(std::lround(h * dpr));
    if (pw > 0 && ph > 0) holder_.CreateResources(pw, ph);
    if (pictureWidth_ > 0) UpdateDestination(pictureWidth_, pictureHeight_);
}

// Records the picture size even when the engine places the picture, so later model changes can fit
// again. Example: client 1000 × 500, picture 1920 × 1080. a = 1,080,000 and b = 960,000, so a > b
// and the width is 960000 / 1080 = 888, giving left 56 and right 944 at full height. Equal aspects
// keep the whole client area. The 64-bit products keep large sizes from overflowing int.
void CPresenter::UpdateDestination(int pictureWidth, int pictureHeight) {
    pictureWidth_ = pictureWidth;
    pictureHeight_ = pictureHeight;
    if (placedByEngine_) return;  // the engine's zoom placement decides
    const int cw = width(), ch = height();
    Rect r{0, 0, cw, ch};
    if (cw > 0 && ch > 0 && pictureWidth > 0 && pictureHeight > 0) {
        // Letterbox or pillarbox: the picture's aspect, centred in the client area.
        const long long a = (long long)cw * pictureHeight, b = (long long)ch * pictureWidth;
        if (a > b) {
            int w = int(b / pictureHeight);
            r.left = (cw - w) / 2;
            r.right = r.left + w;
        } else if (a < b) {
            int h = int(a / pictureWidth);
            r.top = (ch - h) / 2;
            r.bottom = r.top + h;
        }
    }
    destination_ = r;
    holder_.SetDestinationRect(r);
}

// Expects gl_->f to be valid. NV12 with an even chroma stride, and YUV420P or YUVJ420P, are
// uploaded directly when all strides are positive. Anything else, negative strides included, is
// converted to YUV420P at the same size with point sampling. YUVJ420P counts as full range
// whatever frame.range says.
bool CPresenter::UploadFrame(const media::VideoFrame& frame) {
    QOpenGLFunctions_3_3_Core* f = gl_->f;
    const AVFrame* pic = frame.picture.get();
    const auto fmt = AVPixelFormat(pic->format);
    const bool nv12 = fmt == AV_PIX_FMT_NV12;
    const bool planar = fmt == AV_PIX_FMT_YUV420P || fmt == AV_PIX_FMT_YUVJ420P;
    bool fullRange = frame.range == media::ColourRange::Full || fmt == AV_PIX_FMT_YUVJ420P;
    if ((!nv12 && !planar) || pic->linesize[0] <= 0 || pic->linesize[1] <= 0 ||
        (planar && pic->linesize[2] <= 0) || (nv12 && pic->linesize[1] % 2 != 0)) {
        // Any other layout becomes planar 4:2:0 first.
        gl_->converter.reset(sws_getCachedContext(gl_->converter.release(), pic->width, pic->height, fmt,
                                                  pic->width, pic->height, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr,
                                                  nullptr, nullptr));
        if (!gl_->converter) return false;
        if (!gl_->converted) gl_->converted = media::MakeFrame();
        AVFrame* out = gl_->converted.get();
        // Only the size is checked, because the output format is always YUV420P.
        if (out->width != pic->width || out->height != pic->height) {
            av_frame_unref(out);
            out->format = AV_PIX_FMT_YUV420P;
            out->width = pic->width;
            out->height = pic->height;
            if (av_frame_get_buffer(out, 0) < 0) return false;
        }
        sws_scale(gl_->converter.get(), pic->data, pic->linesize, 0, pic->height, out->data, out->linesize);
        pic = out;
    }
    // Chroma sizes round up: a width of 1921 gives 961.
    const int cw = (pic->width + 1) / 2, ch = (pic->height + 1) / 2;
    struct Plane {
        const std::uint8_t* data;
        int stride, width, height;
        GLenum format;
        GLint internal;
    } planes[3] = {
        {pic->data[0], pic->linesize[0], pic->width, pic->height, GL_RED, GL_R8},
        {pic->data[1], nv12 && pic == frame.picture.get() ? pic->linesize[1] / 2 : pic->linesize[1], cw, ch,
         nv12 && pic == frame.picture.get() ? GLenum(GL_RG) : GLenum(GL_RED),
         nv12 && pic == frame.picture.get() ? GLint(GL_RG8) : GLint(GL_R8)},
        {pic->data[2], pic->linesize[2], cw, ch, GL_RED, GL_R8},
    };
    gl_->interleavedChroma = nv12 && pic == frame.picture.get();
    // An alignment of 1 allows rows of any byte width, and the row length carries each plane's
    // stride.
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int i = 0; i < (gl_->interleavedChroma ? 2 : 3); ++i) {
        const Plane& p = planes[i];
        f->glActiveTexture(GL_TEXTURE0 + GLenum(i));
        f->glBindTexture(GL_TEXTURE_2D, gl_->textures[i]);
        f->glPixelStorei(GL_UNPACK_ROW_LENGTH, p.stride);
        // Storage is reallocated when the size or format changes, for example unit 1 switching
        // between RG and RED when NV12 and planar pictures alternate. In NV12 mode texture 2 is
        // not uploaded.
        if (gl_->planeWidth[i] != p.width || gl_->planeHeight[i] != p.height || gl_->planeFormat[i] != p.format) {
            f->glTexImage2D(GL_TEXTURE_2D, 0, p.internal, p.width, p.height, 0, p.format, GL_UNSIGNED_BYTE, p.data);
            gl_->planeWidth[i] = p.width;
            gl_->planeHeight[i] = p.height;
            gl_->planeFormat[i] = p.format;
        } else {
            f->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, p.width, p.height, p.format, GL_UNSIGNED_BYTE, p.data);
        }
    }
    f->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    f->glActiveTexture(GL_TEXTURE0);
    gl_->conversion = ConversionFor(frame.matrix, fullRange ? media::ColourRange::Full : media::ColourRange::Limited);
    gl_->haveTexture = true;
    // The destination is fitted again only when the picture size changes.
    if (frame.Width() != pictureWidth_ || frame.Height() != pictureHeight_) UpdateDestination(frame.Width(), frame.Height());
    return true;
}

// The main mesh persists and is uploaded only when the snapshot includes a mesh. Offscreen drawing
// always uploads into a temporary mesh and releases it at the end, so the window's cached mesh and
// its generation are untouched.
void CPresenter::DrawSnapshot(const CSphereModel::Snapshot& snap, int framebufferHeight, bool mainMesh) {
    QOpenGLFunctions_3_3_Core* f = gl_->f;
    GlMesh offscreenMesh;
    GlMesh* mesh = mainMesh ? &gl_->mesh : &offscreenMesh;
    if (snap.meshIncluded || !mainMesh) {
        mesh->Upload(f, snap.mesh);
        mesh->generation = snap.meshGeneration;
    }
    const Viewport& vp = snap.viewport;
    // Snapshot viewports count y from the top, OpenGL from the bottom. Framebuffer height 900 with
    // vp.y 100 and height 600 gives an OpenGL y of 200.
    f->glViewport(GLint(std::lround(vp.x)), GLint(std::lround(framebufferHeight - vp.y - vp.height)), GLsizei(std::lround(vp.width)),
                  GLsizei(std::lround(vp.height)));
    f->glEnable(GL_DEPTH_TEST);
    f->glDepthFunc(GL_LESS);
    f->glDisable(GL_CULL_FACE);
    f->glDisable(GL_BLEND);
    f->glDisable(GL_SCISSOR_TEST);
    f->glDisable(GL_STENCIL_TEST);
    f->glDepthMask(GL_TRUE);
    f->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    QOpenGLShaderProgram& prog = *gl_->program;
    prog.bind();
    // The packed buffer holds the world, view and projection matrices one after another at floats
    // 0, 16 and 32. They are not transposed, which matches the shader's row-vector products.
    const std::array<float, 48> cb = PackConstantBuffer(snap.constants);
    f->glUniformMatrix4fv(prog.uniformLocation("world"), 1, GL_FALSE, cb.data());
    f->glUniformMatrix4fv(prog.uniformLocation("view"), 1, GL_FALSE, cb.data() + 16);
    f->glUniformMatrix4fv(prog.uniformLocation("projection"), 1, GL_FALSE, cb.data() + 32);
    f->glUniformMatrix3fv(prog.uniformLocation("yuvToRgb"), 1, GL_TRUE, gl_->conversion.matrix.data());
    f->glUniform3fv(prog.uniformLocation("yuvOffset"), 1, gl_->conversion.offset.data());
    f->glUniform1i(prog.uniformLocation("interleavedChroma"), gl_->interleavedChroma ? 1 : 0);
    const char* names[3] = {"planeY", "planeU", "planeV"};
    // All three units are bound even for NV12, so every sampler points at a valid texture.
    for (int i = 0; i < 3; ++i) {
        f->glActiveTexture(GL_TEXTURE0 + GLenum(i));
        f->glBindTexture(GL_TEXTURE_2D, gl_->textures[i]);
        f->glUniform1i(prog.uniformLocation(names[i]), i);
    }
    f->glBindVertexArray(mesh->vao);
    // GL_UNSIGNED_SHORT matches the 16-bit index buffer.
    f->glDrawElements(GL_TRIANGLES, mesh->indexCount, GL_UNSIGNED_SHORT, nullptr);
    f->glBindVertexArray(0);
    f->glActiveTexture(GL_TEXTURE0);
    prog.release();
    if (!mainMesh) offscreenMesh.Release(f);
}

// Clears to black before any early return, so a missing program, picture or snapshot shows black.
// If an upload fails, the previous textures, if any, are drawn again.
void CPresenter::paintGL() {
    if (!gl_ || !gl_->f) return;
    QOpenGLFunctions_3_3_Core* f = gl_->f;
    f->glDisable(GL_SCISSOR_TEST);
    f->glDepthMask(GL_TRUE);
    f->glClearColor(0, 0, 0, 1);
    f->glClearDepth(1.0);
    f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!gl_->program) return;
    media::VideoFramePtr next;
    {
        std::lock_guard g(frameLock_);
        next = std::move(pending_);
        pending_.reset();
        if (next) current_ = next;
    }
    if (next && !UploadFrame(*next)) qWarning("movie surface: picture format %d cannot be shown", next->picture->format);
    if (!gl_->haveTexture) return;
    // A view rectangle of width zero gets the destination again before the snapshot is taken.
    if (holder_.GetModelViewRect().width == 0) {
        if (placedByEngine_)
            holder_.SetDestinationRect(destination_);
        else if (pictureWidth_ > 0)
            UpdateDestination(pictureWidth_, pictureHeight_);
    }
    // The cached mesh generation goes with the request for the holder's state.
    CSphereModel::Snapshot snap = holder_.TakeSnapshot(gl_->mesh.generation);
    if (!snap.valid) return;
    // The framebuffer height is in device pixels, the same units as the viewport.
    DrawSnapshot(snap, int(std::lround(height() * devicePixelRatioF())), true);
    // Counts only frames that reached DrawSnapshot.
    ++drawCount_;
}

// QImage scanline 0 is the top row; rows are copied one by one into RgbaImage's own layout.
RgbaImage CPresenter::GrabCurrentImage() {
    QImage img = grabFramebuffer().convertToFormat(QImage::Format_RGBA8888);
    RgbaImage out(img.width(), img.height());
    for (int y = 0; y < img.height(); ++y)
        std::memcpy(out.At(0, y), img.constScanLine(y), std::size_t(img.width()) * 4);
    return out;
}

// Makes the context current itself because it runs outside paintGL, and takes the pending frame
// exactly as paintGL does. A separate CSphereModel draws the still, so the window's view is
// unchanged. Every return after makeCurrent passes doneCurrent.
RgbaImage CPresenter::RenderOffscreen(int width, int height, int model, const DisplayState& view, float sphereZoom) {
    if (width <= 0 || height <= 0 || !context()) return {};
    makeCurrent();
    RgbaImage out;
    if (gl_ && gl_->f && gl_->program) {
        media::VideoFramePtr next;
        {
            std::lock_guard g(frameLock_);
            next = std::move(pending_);
            pending_.reset();
            if (next) current_ = next;
        }
        if (next) UploadFrame(*next);
        if (gl_->haveTexture) {
            CSphereModel still;
            still.UnpackState(view);
            still.sphere().zoom = sphereZoom;
            still.SetDisplayModel(model);
            still.CreateResources(width, height);
            CSphereModel::Snapshot snap = still.TakeSnapshot();
            QOpenGLFramebufferObjectFormat fmt;
            // A depth attachment is needed because DrawSnapshot enables the depth test.
            fmt.setAttachment(QOpenGLFramebufferObject::Depth);
            QOpenGLFramebufferObject fbo(width, height, fmt);
            if (snap.valid && fbo.isValid() && fbo.bind()) {
                gl_->f->glClearColor(0, 0, 0, 1);
                gl_->f->glClearDepth(1.0);
                gl_->f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                DrawSnapshot(snap, height, false);
                QImage img = fbo.toImage().convertToFormat(QImage::Format_RGBA8888);
                fbo.release();
                out = RgbaImage(img.width(), img.height());
                for (int y = 0; y < img.height(); ++y)
                    std::memcpy(out.At(0, y), img.constScanLine(y), std::size_t(img.width()) * 4);
            }
        }
    }
    doneCurrent();
    return out;
}

// Unlike RenderOffscreen, the model comes from view.model. The frame is converted to an RGBA
// texture, the same still model is built, and its snapshot is drawn by RenderModel. Returns an
// empty image when the size is not positive, the conversion fails, or the snapshot is invalid.
RgbaImage CPresenter::RenderOnCpu(const media::VideoFrame& frame, int width, int height, const DisplayState& view,
                                  float sphereZoom) {
    media::RgbaPicture rgba;
    if (width <= 0 || height <= 0 || !media::ConvertToRgba(*frame.picture, &rgba)) return {};
    RgbaImage texture;
    texture.width = rgba.width;
    texture.height = rgba.height;
    texture.pixels = std::move(rgba.pixels);
    CSphereModel still;
    still.UnpackState(view);
    still.sphere().zoom = sphereZoom;
    still.SetDisplayModel(view.model);
    still.CreateResources(width, height);
    const CSphereModel::Snapshot snap = still.TakeSnapshot();
    if (!snap.valid) return {};
    return RenderModel(snap.mesh, snap.constants, snap.viewport, width, height, texture);
}

// The view block and the live sphere zoom are taken from the window's holder, so the still matches
// what the window shows.
bool CPresenter::SaveStill(const std::filesystem::path& out, int quality, std::string* error) {
    const media::VideoFramePtr frame = CurrentFrame();
    if (!frame) {
        if (error) *error = "no picture is shown";
        return false;
    }
    const DisplayState view = holder_.PackState();
    int w = 0, h = 0;
    StillCaptureSize(view.model, frame->Width(), frame->Height(), &w, &h);
    RgbaImage still = RenderOffscreen(w, h, view.model, view, holder_.sphere().zoom);
    // A surface that was never shown (the second camera in single mode) has no OpenGL context:
    // the CPU renderer draws the same picture.
    if (still.pixels.empty()) still = RenderOnCpu(*frame, w, h, view, holder_.sphere().zoom);
    if (still.pixels.empty()) {
        if (error) *error = "the picture could not be drawn";
        return false;
    }
    return WriteJpegFile(still, quality, out, error);
}

}  // namespace quillar::ui
