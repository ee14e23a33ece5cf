#include <gtest/gtest.h>

#include "features/editor/domain/view_geometry.h"
#include "features/editor/presentation/viewport/horizon_background.h"
#include "features/editor/presentation/viewport/prop_label_overlay.h"
#include "features/editor/presentation/viewport/view_overlay_painters.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <functional>

namespace vellomar {
namespace {

const QSize kView(320, 240);

QImage paint(const std::function<void(QPainter&)>& draw, QColor background = Qt::black)
{
    QImage image(kView, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    draw(painter);
    return image;
}

bool near(QColor a, QColor b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

QColor at(const QImage& image, QPointF p)
{
    return image.pixelColor(int(p.x()), int(p.y()));
}

CameraState walk(double pitch)
{
    CameraState s;
    s.mode = CameraMode::walk;
    s.pitchDegrees = pitch;
    return s;
}

TEST(HorizonBackground, SkyAboveAndGroundBelowTheHorizon)
{
    struct Case {
        const char* name;
        CameraState state;
        QColor top, bottom;
    };
    CameraState overhead = CameraState::overheadForBay(40, 25);
    const Case cases[] = {
        {"straight down", overhead, HorizonBackground::kGroundTop, HorizonBackground::kGroundBottom},
        {"looking up", walk(60.0), HorizonBackground::kSkyTop, HorizonBackground::kSkyBottom},
    };
    for (const Case& c : cases) {
        const QImage image = paint([&](QPainter& p) { HorizonBackground::paint(p, buildCamera(c.state), QSizeF(kView)); });
        EXPECT_TRUE(near(image.pixelColor(5, 0), c.top)) << c.name;
        EXPECT_TRUE(near(image.pixelColor(5, kView.height() - 1), c.bottom)) << c.name;
    }
    // Level: sky from the top to the middle, ground from the middle down.
    const QImage level = paint([&](QPainter& p) { HorizonBackground::paint(p, buildCamera(walk(0.0)), QSizeF(kView)); });
    EXPECT_TRUE(near(level.pixelColor(5, 0), HorizonBackground::kSkyTop));
    EXPECT_TRUE(near(level.pixelColor(5, 119), HorizonBackground::kSkyBottom));
    EXPECT_TRUE(near(level.pixelColor(5, 120), HorizonBackground::kGroundTop));
}

class LabelOverlayTest : public ::testing::Test {
protected:
    LabelOverlayTest()
    {
        target.id = QStringLiteral("target");
        target.category = PropCategory::target;
        target.scored = true;
        target.heightMeters = 1.5;
        barrel.id = QStringLiteral("barrel");
        barrel.category = PropCategory::barrel;
        barrel.heightMeters = 1.0;
        library = {{target.id, target}, {barrel.id, barrel}};
        props = {prop("t1", "target", -1.5, "T1"), prop("b1", "barrel", 1.5, "B1")};
    }

    static PropInstance prop(const char* id, const char* lib, double x, const char* number)
    {
        PropInstance p;
        p.id = QString::fromLatin1(id);
        p.libraryPropId = QString::fromLatin1(lib);
        p.x = x;
        p.y = -6.0;
        p.propNumber = QString::fromLatin1(number);
        return p;
    }

    QImage draw(const SelectionSet& selected)
    {
        return paint([&](QPainter& p) { overlay.paint(p, props, camera, QSizeF(kView), selected, library); },
            QColor(128, 128, 128));
    }

    // Pixels around a label point darker or lighter than the grey.
    int pixelsNear(const QImage& image, QPointF p, const std::function<bool(int)>& lightness)
    {
        int n = 0;
        for (int y = int(p.y()) - 16; y < int(p.y()) + 2; ++y)
            for (int x = int(p.x()) - 14; x < int(p.x()) + 14; ++x)
                n += image.rect().contains(x, y) && lightness(image.pixelColor(x, y).lightness());
        return n;
    }
    int darkPixelsNear(const QImage& image, QPointF p)
    {
        return pixelsNear(image, p, [](int l) { return l < 60; });
    }

    LibraryProp target, barrel;
    QHash<QString, LibraryProp> library;
    std::vector<PropInstance> props;
    SceneCamera camera = buildCamera(walk(-10.0));
    PropLabelOverlay overlay;
};

TEST_F(LabelOverlayTest, LabelsOnlyOnScoredTargetsAndSteel)
{
    const QImage image = draw({});
    const ScreenProjection projection(camera, QSizeF(kView));
    const auto targetLabel = propLabelScreenPos(props[0], target, projection);
    const auto barrelLabel = propLabelScreenPos(props[1], barrel, projection);
    EXPECT_GT(darkPixelsNear(image, *targetLabel), 10);
    EXPECT_EQ(darkPixelsNear(image, *barrelLabel), 0);
    // The white glow lightens the grey around the text.
    EXPECT_GT(pixelsNear(image, *targetLabel, [](int l) { return l > 170; }), 20);
    EXPECT_EQ(pixelsNear(image, *barrelLabel, [](int l) { return l > 170; }), 0);
}

TEST_F(LabelOverlayTest, OneSelectedPropHasARingAndTheHandleTwoHaveRingsOnly)
{
    const ScreenProjection projection(camera, QSizeF(kView));
    const QImage one = draw(SelectionSet{QStringLiteral("b1")});
    const QPointF handle = *propRotateHandleScreenPos(props[1], projection);
    const QPointF anchor = *propAnchorScreenPos(props[1], projection);
    EXPECT_TRUE(near(at(one, handle), QColor(0x00, 0xE5, 0xFF).lighter(100), 40)) << "the handle's disc";
    // Inside the ring, the grey is tinted cyan at a quarter.
    const QColor inside = at(one, anchor + QPointF(0, 2));
    EXPECT_GT(inside.blue(), 150);
    EXPECT_LT(inside.red(), 110);

    const QImage two = draw(SelectionSet{QStringLiteral("b1"), QStringLiteral("t1")});
    EXPECT_TRUE(near(at(two, handle), QColor(128, 128, 128), 3)) << "no handle with two selected";
    EXPECT_GT(at(two, *propAnchorScreenPos(props[0], projection) + QPointF(0, 2)).blue(), 150);
}

TEST_F(LabelOverlayTest, LabelPicturesAreDrawnOncePerText)
{
    const auto& first = overlay.labelPicture(QStringLiteral("T1 HC"), 2.0);
    const qint64 key = first.image.cacheKey();
    EXPECT_EQ(first.image.devicePixelRatio(), 2.0);
    EXPECT_EQ(overlay.labelPicture(QStringLiteral("T1 HC"), 2.0).image.cacheKey(), key);
    EXPECT_NE(overlay.labelPicture(QStringLiteral("T1 HC"), 1.0).image.cacheKey(), key);
    // A thumbnail at another ratio does not throw away the screen's pictures.
    EXPECT_EQ(overlay.labelPicture(QStringLiteral("T1 HC"), 2.0).image.cacheKey(), key);
    // Another overlay (a stage opened anew, another view) takes the same
    // picture instead of drawing its own.
    PropLabelOverlay other;
    EXPECT_EQ(other.labelPicture(QStringLiteral("T1 HC"), 2.0).image.cacheKey(), key);
    // Another font draws its own, and the two stay apart.
    const QFont previous = QGuiApplication::font();
    QFont serif(QStringLiteral("DejaVu Serif"));
    serif.setPointSize(previous.pointSize() + 3);
    QGuiApplication::setFont(serif);
    PropLabelOverlay restyled;
    QGuiApplication::setFont(previous);
    ASSERT_NE(restyled.font().key(), overlay.font().key());
    const PropLabelOverlay::LabelPicture serifPicture = restyled.labelPicture(QStringLiteral("T1 HC"), 2.0);
    EXPECT_NE(serifPicture.image.cacheKey(), key);
    EXPECT_EQ(restyled.labelPicture(QStringLiteral("T1 HC"), 2.0).image.cacheKey(), serifPicture.image.cacheKey());
    EXPECT_EQ(other.labelPicture(QStringLiteral("T1 HC"), 2.0).image.cacheKey(), key);
}

TEST(ViewOverlayPainters, FootprintMarkerAndSelectionBox)
{
    const CameraState state = CameraState::overheadForBay(40, 25);
    const SceneCamera camera = buildCamera(state);
    LibraryProp wall;
    wall.widthMeters = 4.0;
    wall.depthMeters = 1.0;
    const QImage footprint = paint([&](QPainter& p) { paintPlacementFootprint(p, wall, QPointF(160, 120), state, camera, QSizeF(kView)); });
    EXPECT_NEAR(footprint.pixelColor(160, 120).red(), 68, 2) << "white at alpha 68 over black";
    EXPECT_EQ(footprint.pixelColor(5, 5), QColor(Qt::black));

    const QImage marker = paint([&](QPainter& p) { paintOrbitTarget(p, camera, state, QSizeF(kView)); });
    const auto centre = orbitTargetScreenPos(state, ScreenProjection(camera, QSizeF(kView)));
    ASSERT_TRUE(centre);
    EXPECT_GT(at(marker, *centre + QPointF(8, 0)).red(), 100) << "the cross";
    EXPECT_EQ(at(marker, *centre + QPointF(12, 12)), QColor(Qt::black));

    const QImage box = paint([&](QPainter& p) { paintSelectionBox(p, QRectF(20, 20, 100, 50)); });
    EXPECT_NEAR(box.pixelColor(70, 45).green(), 27, 2) << "cyan at 12 %";
    EXPECT_GT(box.pixelColor(70, 20).green(), 100) << "the outline";
}

} // namespace
} // namespace vellomar
