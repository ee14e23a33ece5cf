// The labels of the 3D view laid over a frame with OpenGL, as the view lays
// them, against the same labels drawn into an image, as pictures and
// exports draw them.
#include <gtest/gtest.h>

#include "features/editor/domain/camera_state.h"
#include "features/editor/presentation/viewport/prop_label_overlay.h"
#include "features/editor/presentation/viewport/view_overlay_layer.h"
#include "features/library/data/prop_library_repository.h"
#include "render/gl_renderer.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace vellomar {
namespace {

// The largest difference of any channel of any pixel.
int largestDifference(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int largest = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            largest = std::max({largest, std::abs(qRed(p[col]) - qRed(q[col])),
                std::abs(qGreen(p[col]) - qGreen(q[col])), std::abs(qBlue(p[col]) - qBlue(q[col])),
                std::abs(qAlpha(p[col]) - qAlpha(q[col]))});
    }
    return largest;
}

// Thousands of labels, up to ten over one another, at the ratios of
// screens, frame after frame as the camera moves and props go: what the view shows (the
// labels painted into its overlay layer, which the renderer lays over the
// frame) is what its picture shows, each label on the same pixels. Only the
// rounding differs where glows overlap: the picture lays each label over
// the scene in turn, the view lays them over one another first.
TEST(LabelOverlayGl, TheViewShowsTheLabelsOfItsPicture)
{
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    ASSERT_TRUE(context.create());
    ASSERT_TRUE(context.makeCurrent(&surface));
    PropLibraryRepository library;
    std::vector<PropInstance> props;
    for (int i = 0; i < 3000; ++i) {
        PropInstance p;
        p.id = QStringLiteral("p%1").arg(i);
        p.libraryPropId = QStringLiteral("uspsa-target-brown");
        p.x = -11.0 + (i % 100) * 0.22;
        p.y = -1.5 - (i / 100) * 1.1;
        p.propNumber = QStringLiteral("T%1").arg(i + 1);
        props.push_back(p);
    }
    CameraState turned = CameraState::defaultForBay(40, 25);
    turned.orbitAzimuth += 25.0;
    turned.orbitDistance *= 0.6;
    const std::vector<PropInstance> few(props.begin(), props.begin() + 30);
    struct Frame {
        SceneCamera camera;
        const std::vector<PropInstance>* props;
    };
    // The last shows a few labels after thousands: only their corner is sent.
    const Frame frames[] = {{buildCamera(CameraState::defaultForBay(40, 25)), &props}, {buildCamera(turned), &props},
        {buildCamera(CameraState::defaultForBay(40, 25)), &few}};
    const QSizeF size(640, 400);
    const QColor ground(90, 120, 150);
    render::GlRenderer renderer;
    for (const double ratio : {1.0, 1.5, 2.0}) {
        const QSize pixels = (size * ratio).toSize();
        QOpenGLFramebufferObject fbo(pixels);
        PropLabelOverlay shownLabels;
        ViewOverlayLayer layer;
        for (const Frame& frame : frames) {
            SCOPED_TRACE(testing::Message() << "ratio " << ratio << ", frame " << (&frame - frames));
            const SceneCamera& camera = frame.camera;
            QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
            picture.setDevicePixelRatio(ratio);
            picture.fill(ground);
            {
                PropLabelOverlay overlay;
                QPainter painter(&picture);
                overlay.paint(painter, *frame.props, camera, size, {}, library.byId());
            }
            ASSERT_TRUE(fbo.bind());
            context.functions()->glClearColor(ground.redF(), ground.greenF(), ground.blueF(), 1.0f);
            context.functions()->glClear(GL_COLOR_BUFFER_BIT);
            const QRect painted = layer.paint(pixels, ratio,
                [&](QPainter& painter) { return shownLabels.paint(painter, *frame.props, camera, size, {}, library.byId()); });
            renderer.drawLayer(layer.image(), painted, fbo.handle());
            const QImage shown = fbo.toImage();
            ASSERT_EQ(shown.size(), picture.size());
            EXPECT_LE(largestDifference(shown, picture), 12);
            QImage bare(pixels, QImage::Format_ARGB32_Premultiplied);
            bare.fill(ground);
            EXPECT_GT(largestDifference(shown, bare), 100) << "labels are drawn";
        }
    }
}

} // namespace
} // namespace vellomar
