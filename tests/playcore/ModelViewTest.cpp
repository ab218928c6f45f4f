// Cameras, drags, mirror, aspect, model switching and the DisplayState round trip.
#include <gtest/gtest.h>

#include <cmath>

#include "playcore/SphereModel.h"

namespace quillar {
namespace {

// Normalised device coordinates of a world point through a model's matrices.
Vec3 Ndc(const ModelConstants& c, Vec3 p) {
    Vec4 r = TransformPoint(p, c.world * c.view * c.projection);
    return {r.x / r.w, r.y / r.w, r.z / r.w};
}

// Angle in degrees between +y and the most distant view corner under the sphere's orientation.
double WorstCornerAngle(const CSphere& s) {
    auto m = QuatToRowMatrix(s.orientation.current);
    double worst = 0;
    for (const auto& c : s.corners) {
        double y = c[0] * m[1] + c[1] * m[5] + c[2] * m[9];
        worst = std::max(worst, std::acos(std::clamp(y, -1.0, 1.0)) * 180 / kPi);
    }
    return worst;
}

TEST(ModelView, FlatCamerasFrameTheQuad) {
    const float halfHeight = 1.1f * std::tan(DegToRad(42.0f));  // visible half-height at zoom 1
    RawNormal n;
    n.CreateResources(1000, 1000);
    Vec3 p = Ndc(n.UpdateConstants(), {halfHeight, halfHeight, 0});
    EXPECT_NEAR(p.x, 1, 1e-5);
    EXPECT_NEAR(p.y, 1, 1e-5);
    EXPECT_GT(p.z, 0);
    EXPECT_LT(p.z, 1);
    // Zoom 2 halves the field of view: the same point lies further out.
    n.zoom = 2;
    EXPECT_NEAR(Ndc(n.UpdateConstants(), {halfHeight, 0, 0}).x, 1 / std::tan(DegToRad(21.0f)) * std::tan(DegToRad(42.0f)), 1e-4);

    // Divide looks at x = offset + 0.5; WideScreen at x = 2 × (offset + pan).
    Divide d;
    d.offsetX = 0.25f;
    EXPECT_NEAR(Ndc(d.UpdateConstants(), {0.75f, 0, 0}).x, 0, 1e-6);
    WideScreen w;
    w.pan = 2;
    w.offsetX = 0.5f;
    EXPECT_NEAR(Ndc(w.UpdateConstants(), {5, 0, 0}).x, 0, 1e-6);

    // The constant buffer holds each matrix transposed.
    ModelConstants c = n.UpdateConstants();
    auto cb = PackConstantBuffer(c);
    EXPECT_EQ(cb[16 + 1 * 4 + 3], c.view.m[3][1]);
    EXPECT_EQ(cb[32 + 3 * 4 + 2], c.projection.m[2][3]);
}

TEST(ModelView, MirrorTurnsFlatModelsAndMirrorsThePlainOne) {
    const float h = 1.1f * std::tan(DegToRad(42.0f));
    CSphereModel holder;
    holder.CreateResources(1000, 1000);
    // s < 0 turns the picture upside down (both axes reverse); RawPlain seen from behind mirrors x.
    Vec3 before = Ndc(holder.rawNormal().UpdateConstants(), {h / 2, h / 4, 0});
    Vec3 plainBefore = Ndc(holder.rawPlain().UpdateConstants(), {h / 2, h / 4, 0});
    EXPECT_EQ(holder.ToggleMirror(), 1);
    Vec3 after = Ndc(holder.rawNormal().UpdateConstants(), {h / 2, h / 4, 0});
    Vec3 plainAfter = Ndc(holder.rawPlain().UpdateConstants(), {h / 2, h / 4, 0});
    EXPECT_NEAR(after.x, -before.x, 1e-5);
    EXPECT_NEAR(after.y, -before.y, 1e-5);
    EXPECT_NEAR(plainAfter.x, -plainBefore.x, 1e-5);
    EXPECT_NEAR(plainAfter.y, plainBefore.y, 1e-5);
    EXPECT_FLOAT_EQ(holder.rawPlain().eyeDepth, 1.1f);
    EXPECT_FLOAT_EQ(holder.sphere().s, -0.1f);
    EXPECT_FLOAT_EQ(holder.wideScreen().s, -0.1f);
    EXPECT_FLOAT_EQ(holder.divide().s, -0.1f);
    // The toggle reports the sphere's state; twice restores everything.
    EXPECT_EQ(holder.ToggleMirror(), 0);
    DisplayState defaults;
    DisplayState now = holder.PackState();
    EXPECT_EQ(now.sphereS, defaults.sphereS);
    EXPECT_EQ(now.rawPlain.eyeDepth, defaults.rawPlain.eyeDepth);
    EXPECT_EQ(now.rawNormal.s, defaults.rawNormal.s);
    EXPECT_EQ(now.divide.s, defaults.divide.s);
    EXPECT_EQ(now.wideScreen.s, defaults.wideScreen.s);
    Vec3 again = Ndc(holder.rawNormal().UpdateConstants(), {h / 2, h / 4, 0});
    EXPECT_NEAR(again.x, before.x, 1e-6);
    EXPECT_NEAR(again.y, before.y, 1e-6);
}

TEST(ModelView, FlatDragsMoveAndZoomOneRecentres) {
    struct Case {
        int model;
        float kx, ky;  // offset x change per −dx, offset y change per dy
    } cases[] = {
        {kModelRawPlain, 14.137167f, 14.137167f},
        {kModelRawNormal, 13.163274f, 13.163274f},
        {kModelDivide, 9.424778f, 13.163274f},
        {kModelWideScreen, float(2 * kPi), 14.137167f},  // first drag after a zoom change
    };
    for (bool mirrored : {false, true}) {
        for (const Case& c : cases) {
            CSphereModel holder;
            holder.CreateResources(640, 480);
            if (mirrored) holder.ToggleMirror();
            ASSERT_TRUE(holder.SetDisplayModel(c.model));
            auto* m = static_cast<CFlatModel*>(holder.ActiveModel());
            // RawPlain keeps s > 0 under the mirror (its mirror is the eye depth), so its drag
            // signs stay; the other flat models reverse them.
            float sign = (mirrored && c.model != kModelRawPlain) ? -1.0f : 1.0f;
            EXPECT_EQ(holder.DragModelView(0.01f, 0.02f, 2.0f), 1);
            EXPECT_NEAR(m->offsetX, -sign * c.kx * 0.01f, 1e-6) << c.model << " mirrored " << mirrored;
            EXPECT_NEAR(m->offsetY, sign * c.ky * 0.02f, 1e-6) << c.model << " mirrored " << mirrored;
            EXPECT_FLOAT_EQ(m->zoom, 2.0f);
            // Zoom back to 1: the picture is centred again.
            holder.DragModelView(0.03f, -0.05f, 1.0f);
            EXPECT_EQ(m->offsetX, 0.0f) << c.model;
            EXPECT_EQ(m->offsetY, 0.0f) << c.model;
        }
    }
}

TEST(ModelView, PanoramaPanWrapsIntoTheMiddle) {
    CSphereModel holder;
    holder.CreateResources(640, 480);
    holder.SetDisplayModel(kModelWideScreen);
    WideScreen& w = holder.wideScreen();
    ASSERT_FLOAT_EQ(w.pan, 1.0f);
    struct Step {
        float dx;
        float pan;
    } steps[] = {
        {0.1f, 2.0f},    // 1 − 0.2 = 0.8 < 1 → 2
        {0.4f, 1.2f},    // stays within 1..3
        {-0.5f, 2.2f},
        {-0.45f, 2.0f},  // 3.1 > 3 → 2
        {0.0f, 2.0f},
    };
    for (const Step& s : steps) {
        holder.DragModelView(s.dx, 0, 1.0f);
        EXPECT_NEAR(w.pan, s.pan, 1e-5) << s.dx;
    }
    // Far to the right keeps wrapping: the pan never leaves 1..3.
    for (int i = 0; i < 50; ++i) {
        holder.DragModelView(-0.37f, 0, 1.0f);
        EXPECT_GE(w.pan, 1.0f);
        EXPECT_LE(w.pan, 3.0f);
    }
    // With the zoom unchanged a drag pans, whatever the zoom.
    holder.DragModelView(0, 0, 1.5f);
    float pan = w.pan, ox = w.offsetX;
    holder.DragModelView(0.05f, 0, 1.5f);
    EXPECT_EQ(w.offsetX, ox);
    EXPECT_NE(w.pan, pan);
}

TEST(ModelView, SphereTurnsWithinTheLimit) {
    CSphereModel holder;
    holder.CreateResources(1280, 720);
    holder.SetDisplayModel(kModelSphere);
    CSphere& s = holder.sphere();
    // A small vertical drag tilts about x by 2π × |dy| and is applied as asked.
    EXPECT_EQ(holder.DragModelView(0, 0.05f, 1.0f), 1);
    double half = kPi * 0.05;
    EXPECT_NEAR(s.orientation.current[0], std::cos(half), 1e-6);
    EXPECT_NEAR(s.orientation.current[1], -std::sin(half), 1e-6);
    EXPECT_NEAR(s.orientation.current[2], 0, 1e-9);
    EXPECT_EQ(s.orientation.base, (Quat{1, 0, 0, 0}));  // the base moves only at the end of a drag
    EXPECT_EQ(s.saved.current, s.orientation.current);
    // A horizontal drag spins about the image axis: never limited.
    EXPECT_EQ(holder.DragModelView(0.4f, 0, 1.0f), 1);
    EXPECT_NEAR(WorstCornerAngle(s), 45.0, 1e-3);

    // A tilt of 126° would show beyond 135°: the turn bends towards the nearest allowed
    // direction, shorter than asked, and ends within the limit.
    EXPECT_EQ(holder.DragModelView(0, 0.35f, 1.0f), 0);
    EXPECT_LE(WorstCornerAngle(s), 135.0);
    double turned = 2 * std::acos(std::min(1.0, std::abs(s.orientation.current[0]))) * 180 / kPi;
    EXPECT_GT(turned, 0.0);
    EXPECT_LT(turned, 126.0);

    // Commit, then reset.
    holder.CommitSphereDrag();
    EXPECT_EQ(s.orientation.base, s.orientation.current);
    holder.ResetSphereView();
    EXPECT_EQ(s.orientation.base, (Quat{1, 0, 0, 0}));
    EXPECT_EQ(s.orientation.current, (Quat{1, 0, 0, 0}));
    EXPECT_DOUBLE_EQ(s.orientation.matrix[0], 1.0);
    EXPECT_DOUBLE_EQ(s.orientation.matrix[5], 1.0);
}

TEST(ModelView, SphereDragSignFollowsTheMirrorAndBadBaseIsRefused) {
    CSphereModel a, b;
    for (CSphereModel* h : {&a, &b}) {
        h->CreateResources(800, 600);
        h->SetDisplayModel(kModelSphere);
    }
    b.ToggleMirror();
    a.DragModelView(0.03f, 0.02f, 1.0f);
    b.DragModelView(-0.03f, -0.02f, 1.0f);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(a.sphere().orientation.current[i], b.sphere().orientation.current[i], 1e-12);

    // A base that already shows beyond the limit (turned 180° about x) allows no direction:
    // nothing changes.
    CSphereModel c;
    DisplayState st;
    st.model = kModelSphere;
    st.orientation.base = st.orientation.current = {0, 1, 0, 0};
    c.UnpackState(st);
    c.CreateResources(800, 600);
    EXPECT_EQ(c.DragModelView(0.01f, 0.01f, 1.0f), 0);
    EXPECT_EQ(c.sphere().orientation.current, (Quat{0, 1, 0, 0}));
    // ResetSphereView only acts with the sphere shown.
    c.SetDisplayModel(kModelRawNormal);
    c.ResetSphereView();
    EXPECT_EQ(c.sphere().orientation.current, (Quat{0, 1, 0, 0}));
}

TEST(ModelView, ResourcesFollowTheActiveModel) {
    CSphereModel holder;
    holder.CreateResources(640, 360);
    EXPECT_TRUE(holder.sphere().HasResources());
    EXPECT_FALSE(holder.rawPlain().HasResources());
    EXPECT_FLOAT_EQ(holder.sphere().aspect, 640.0f / 360);
    ASSERT_TRUE(holder.SetDisplayModel(kModelRawPlain));
    EXPECT_TRUE(holder.rawPlain().HasResources());
    for (int n : {1, 2, 3, 4}) EXPECT_FALSE(holder.Model(n)->HasResources()) << n;
    // Aspect changes are ignored while the flat 16:9 model is shown, and for a zero denominator.
    holder.SetModelAspect(4, 3);
    EXPECT_FLOAT_EQ(holder.sphere().aspect, 640.0f / 360);
    ASSERT_TRUE(holder.SetDisplayModel(kModelSphere));
    for (int n : {1, 2, 3, 4}) EXPECT_TRUE(holder.Model(n)->HasResources()) << n;
    EXPECT_FALSE(holder.rawPlain().HasResources());
    holder.SetModelAspect(1280, 720);
    EXPECT_FLOAT_EQ(holder.sphere().aspect, 1280.0f / 720);
    holder.SetModelAspect(4, 0);
    EXPECT_FLOAT_EQ(holder.sphere().aspect, 1280.0f / 720);
    EXPECT_FALSE(holder.SetDisplayModel(6));
    EXPECT_FALSE(holder.SetDisplayModel(0));
    EXPECT_EQ(holder.DisplayModel(), kModelSphere);
    // The destination rectangle is kept; the viewport stays the client area.
    holder.SetDestinationRect(Rect{10, 20, 330, 200});
    ViewRect r = holder.GetModelViewRect();
    EXPECT_EQ(r.x, 10);
    EXPECT_EQ(r.y, 20);
    EXPECT_EQ(r.width, 320);
    EXPECT_EQ(r.height, 180);
    EXPECT_EQ(holder.sphere().GetViewport().width, 640);
    EXPECT_EQ(holder.sphere().GetViewport().height, 360);

    // A drawer gets the mesh once per rebuild, the matrices every time.
    auto first = holder.TakeSnapshot();
    ASSERT_TRUE(first.valid);
    EXPECT_TRUE(first.meshIncluded);
    EXPECT_EQ(first.mesh.vertices.size(), 4753u);
    holder.DragModelView(0.01f, 0, 1.0f);
    auto next = holder.TakeSnapshot(first.meshGeneration);
    EXPECT_FALSE(next.meshIncluded);
    EXPECT_TRUE(next.mesh.vertices.empty());
    EXPECT_NE(PackConstantBuffer(next.constants), PackConstantBuffer(first.constants));
    holder.CreateResources(800, 600);
    auto resized = holder.TakeSnapshot(first.meshGeneration);
    EXPECT_TRUE(resized.meshIncluded);
    EXPECT_NE(resized.meshGeneration, first.meshGeneration);
    holder.ReleaseResources();
    EXPECT_FALSE(holder.TakeSnapshot().valid);
}

TEST(ModelView, FrameSkipDivisor) {
    CSphereModel holder;
    std::string drawn;
    for (int i = 0; i < 4; ++i) drawn += holder.CountFrame() ? 'D' : '-';
    holder.SetFrameSkipMode(2);
    EXPECT_EQ(holder.FrameDivisor(), 2);
    for (int i = 0; i < 4; ++i) drawn += holder.CountFrame() ? 'D' : '-';
    holder.SetFrameSkipMode(1);
    for (int i = 0; i < 2; ++i) drawn += holder.CountFrame() ? 'D' : '-';
    EXPECT_EQ(drawn, "DDDDD-D-DD");
}

TEST(ModelView, DisplayStateDefaultsAndRoundTrip) {
    DisplayState d;
    EXPECT_EQ(d.model, 2);
    EXPECT_FLOAT_EQ(d.sphereS, 0.1f);
    EXPECT_EQ(d.orientation.current, (Quat{1, 0, 0, 0}));
    for (double m : d.orientation.matrix) EXPECT_EQ(m, 0.0);
    EXPECT_FLOAT_EQ(d.corners[0][1], std::sqrt(0.5f));
    EXPECT_FLOAT_EQ(d.corners[7][0], 0.5f);
    EXPECT_FLOAT_EQ(d.wideScreen.pan, 1.0f);
    EXPECT_FLOAT_EQ(d.rawPlain.eyeDepth, -1.1f);
    for (const auto& c : d.corners) EXPECT_NEAR(c[0] * c[0] + c[1] * c[1] + c[2] * c[2], 1.0f, 1e-6);

    // A window's view survives closing and reopening a file (packed, then unpacked elsewhere).
    CSphereModel first;
    first.CreateResources(800, 600);
    first.SetDisplayModel(kModelWideScreen);
    first.DragModelView(0.2f, 0, 1.0f);
    first.DragModelView(0.01f, 0.01f, 2.0f);
    first.ToggleMirror();
    first.SetDisplayModel(kModelSphere);
    first.DragModelView(0.02f, 0.03f, 1.5f);
    first.CommitSphereDrag();
    first.SetDisplayModel(kModelDivide);
    first.DragModelView(0.02f, 0.03f, 3.0f);
    DisplayState packed = first.PackState();
    EXPECT_EQ(packed.model, kModelDivide);

    CSphereModel second;
    second.UnpackState(packed);
    second.CreateResources(800, 600);
    DisplayState again = second.PackState();
    EXPECT_EQ(again.model, packed.model);
    EXPECT_EQ(again.sphereS, packed.sphereS);
    EXPECT_EQ(again.orientation.base, packed.orientation.base);
    EXPECT_EQ(again.orientation.current, packed.orientation.current);
    EXPECT_EQ(again.savedOrientation.current, packed.savedOrientation.current);
    EXPECT_EQ(again.wideScreen.pan, packed.wideScreen.pan);
    EXPECT_EQ(again.wideScreen.offsetX, packed.wideScreen.offsetX);
    EXPECT_EQ(again.wideScreen.zoom, packed.wideScreen.zoom);
    EXPECT_EQ(again.divide.offsetX, packed.divide.offsetX);
    EXPECT_EQ(again.divide.offsetY, packed.divide.offsetY);
    EXPECT_EQ(again.divide.zoom, packed.divide.zoom);
    EXPECT_EQ(again.rawPlain.eyeDepth, 1.1f);
    EXPECT_EQ(second.sphere().zoom, 1.0f);  // the sphere zoom starts at 1 for every file
    // The same matrices come out of both.
    ModelConstants a = first.divide().UpdateConstants(), b = second.divide().UpdateConstants();
    EXPECT_EQ(PackConstantBuffer(a), PackConstantBuffer(b));
}

}  // namespace
}  // namespace quillar
