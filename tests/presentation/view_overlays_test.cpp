/*
 * Pixel tests for the editor viewport's overlays: the horizon background, prop labels and their
 * glow, selection rings and the rotate handle, the placement footprint, the orbit marker, the
 * selection box, and the layer that lays them over the scene. Each test paints into a small
 * premultiplied image and then either samples pixels or compares the whole image with a reference.
 * One reference is a new overlay's frame; the other is a picture rebuilt here from its definition.
 * directBlur and definedLabel give the glow and the label picture that second way, so the
 * overlay's cached and faster output can be checked bit for bit. Label pictures are shared between
 * overlays, so tests that count or compare them first drop the shared pictures.
 */
#include <gtest/gtest.h>

#include "features/editor/domain/view_geometry.h"
#include "features/editor/presentation/viewport/horizon_background.h"
#include "features/editor/presentation/viewport/prop_label_overlay.h"
#include "features/editor/presentation/viewport/view_overlay_layer.h"
#include "features/editor/presentation/viewport/view_overlay_painters.h"

#include "core/ui/alpha_blur.h"

#include <QGuiApplication>
#include <QImage>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace vellomar {
namespace {

// Logical size of every test frame; the level-horizon check expects the split between rows 119 and
// 120, half of its 240-pixel height.
const QSize kView(320, 240);

// Fills the frame with a known background first, so any pixel the drawing leaves untouched reads
// back as that colour.
QImage paint(const std::function<void(QPainter&)>& draw, QColor background = Qt::black)
{
    QImage image(kView, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    draw(painter);
    return image;
}

// Compares red, green and blue only, ignoring alpha; at the default tolerance (128, 128, 128) and
// (130, 126, 128) match but (128, 128, 132) does not.
bool near(QColor a, QColor b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

QColor at(const QImage& image, QPointF p)
{
    // Coordinates are truncated, not rounded, so (10.9, 4.2) samples pixel (10, 4).
    return image.pixelColor(int(p.x()), int(p.y()));
}

CameraState walk(double pitch)
{
    // Only mode and pitch are set; every other field keeps CameraState's default.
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
    // The overhead framing looks straight down, so both sampled rows must be ground; pitching 60
    // degrees up must show sky at both.
    CameraState overhead = CameraState::overheadForBay(40, 25);
    const Case cases[] = {
        {"straight down", overhead, HorizonBackground::kGroundTop, HorizonBackground::kGroundBottom},
        {"looking up", walk(60.0), HorizonBackground::kSkyTop, HorizonBackground::kSkyBottom},
    };
    for (const Case& c : cases) {
        const QImage image = paint([&](QPainter& p) { HorizonBackground::paint(p, buildCamera(c.state), QSizeF(kView)); });
        // Column 5 is sampled at the first and last rows, where the gradient must reach its end
        // colours within the default tolerance.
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
    // The library holds a target marked scored and a barrel left with its default flags; the two
    // instances stand either side of x 0 at y -6, seen from a walk camera pitched 10 degrees down.
    LabelOverlayTest()
    {
        target.id = QStringLiteral("target");
        target.category = PropCategory::target;
        target.scored = true;
        target.heightMeters = 1.5;
        barrel.id = QStringLiteral("barrel");
        barrel.category = PropCategory::barrel;
        barrel.heightMeters = 1.0;
        // Keyed by library id, which is what each instance's libraryPropId names, so paint can
        // find each prop's model.
        library = {{target.id, target}, {barrel.id, barrel}};
        props = {prop("t1", "target", -1.5, "T1"), prop("b1", "barrel", 1.5, "B1")};
    }

    static PropInstance prop(const char* id, const char* lib, double x, const char* number)
    {
        PropInstance p;
        p.id = QString::fromLatin1(id);
        p.libraryPropId = QString::fromLatin1(lib);
        p.x = x;
        // Every fixture prop stands at the same depth, so their labels differ only in side and
        // text.
        p.y = -6.0;
        p.propNumber = QString::fromLatin1(number);
        return p;
    }

    QImage draw(const SelectionSet& selected)
    {
        // Mid grey (128) lets both the dark text and the lighter glow stand out from the
        // background.
        return paint([&](QPainter& p) { overlay.paint(p, props, camera, QSizeF(kView), selected, library); },
            QColor(128, 128, 128));
    }

    // Pixels around a label point darker or lighter than the grey.
    int pixelsNear(const QImage& image, QPointF p, const std::function<bool(int)>& lightness)
    {
        int n = 0;
        // The window runs from 16 rows above to one row below the point and 14 columns each side,
        // clipped to the image, because a label's text sits above its point.
        for (int y = int(p.y()) - 16; y < int(p.y()) + 2; ++y)
            for (int x = int(p.x()) - 14; x < int(p.x()) + 14; ++x)
                n += image.rect().contains(x, y) && lightness(image.pixelColor(x, y).lightness());
        return n;
    }
    int darkPixelsNear(const QImage& image, QPointF p)
    {
        // Lightness below 60 counts as text, far darker than the grey's 128.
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
    // Made from the same camera and view size as the frame, so these are the positions the drawn
    // labels should sit at.
    const ScreenProjection projection(camera, QSizeF(kView));
    // The results are dereferenced unchecked below, so both props must have a position in this
    // view.
    const auto targetLabel = propLabelScreenPos(props[0], target, projection);
    const auto barrelLabel = propLabelScreenPos(props[1], barrel, projection);
    // More than ten dark pixels near the target's point means its number was drawn; the barrel
    // must have none, nor any glow.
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
    // With one prop selected its rotate handle is drawn; the disc must be within 40 of cyan (00,
    // E5, FF) on each channel.
    const QPointF handle = *propRotateHandleScreenPos(props[1], projection);
    const QPointF anchor = *propAnchorScreenPos(props[1], projection);
    EXPECT_TRUE(near(at(one, handle), QColor(0x00, 0xE5, 0xFF).lighter(100), 40)) << "the handle's disc";
    // Inside the ring, the grey is tinted cyan at a quarter.
    const QColor inside = at(one, anchor + QPointF(0, 2));
    // A quarter of cyan (0, 229, 255) over grey 128 gives red 96 and blue about 160, so blue above
    // 150 and red below 110 show the tint.
    EXPECT_GT(inside.blue(), 150);
    EXPECT_LT(inside.red(), 110);

    const QImage two = draw(SelectionSet{QStringLiteral("b1"), QStringLiteral("t1")});
    // The same point reads plain grey with two props selected, so the handle is drawn only for a
    // single selection, while t1's ring below is still tinted.
    EXPECT_TRUE(near(at(two, handle), QColor(128, 128, 128), 3)) << "no handle with two selected";
    EXPECT_GT(at(two, *propAnchorScreenPos(props[0], projection) + QPointF(0, 2)).blue(), 150);
}

TEST_F(LabelOverlayTest, LabelPicturesAreDrawnOncePerText)
{
    const auto& first = overlay.labelPicture(QStringLiteral("T1 HC"), 2.0);
    // cacheKey follows the image data, so equal keys mean the same picture was handed back rather
    // than drawn again.
    const qint64 key = first.image.cacheKey();
    // The picture carries the requested ratio, so a painter draws it at its logical size.
    EXPECT_EQ(first.image.devicePixelRatio(), 2.0);
    EXPECT_EQ(overlay.labelPicture(QStringLiteral("T1 HC"), 2.0).image.cacheKey(), key);
    // The ratio is part of what identifies a picture: the same text at 1.0 gets a picture of its
    // own.
    EXPECT_NE(overlay.labelPicture(QStringLiteral("T1 HC"), 1.0).image.cacheKey(), key);
    // A thumbnail at another ratio does not throw away the screen's pictures.
    EXPECT_EQ(overlay.labelPicture(QStringLiteral("T1 HC"), 2.0).image.cacheKey(), key);
    // Another overlay (a stage opened anew, another view) takes the same
    // picture instead of drawing its own.
    PropLabelOverlay other;
    // A separate overlay gets the very same key, so pictures are kept in storage shared by
    // overlays rather than in each instance.
    EXPECT_EQ(other.labelPicture(QStringLiteral("T1 HC"), 2.0).image.cacheKey(), key);
    // Another font draws its own, and the two stay apart.
    const QFont previous = QGuiApplication::font();
    QFont serif(QStringLiteral("DejaVu Serif"));
    serif.setPointSize(previous.pointSize() + 3);
    // The application font is changed only while the overlay is constructed; the assertion below
    // shows the overlay kept that font after the default came back, and restoring it at once keeps
    // later tests on the default font.
    QGuiApplication::setFont(serif);
    PropLabelOverlay restyled;
    QGuiApplication::setFont(previous);
    // If the serif font resolved to the same key, the checks that follow would prove nothing, so
    // the test stops here.
    ASSERT_NE(restyled.font().key(), overlay.font().key());
    const PropLabelOverlay::LabelPicture serifPicture = restyled.labelPicture(QStringLiteral("T1 HC"), 2.0);
    EXPECT_NE(serifPicture.image.cacheKey(), key);
    // The serif picture is cached in its own right, and the default font's picture is left
    // untouched by it.
    EXPECT_EQ(restyled.labelPicture(QStringLiteral("T1 HC"), 2.0).image.cacheKey(), serifPicture.image.cacheKey());
    EXPECT_EQ(other.labelPicture(QStringLiteral("T1 HC"), 2.0).image.cacheKey(), key);
}

// The glow as its definition gives it: each pixel the sum of its neighbours
// along the row, then along the column, in kernel order, rounded.
QImage directBlur(const QImage& mask, double sigma)
{
    // Three sigmas each side: sigma 1.943 gives radius ceil(5.83) = 6 and a 13-tap kernel.
    const int radius = int(std::ceil(sigma * 3.0));
    std::vector<float> kernel(std::size_t(2 * radius + 1));
    float sum = 0.0f;
    for (int i = -radius; i <= radius; ++i) {
        kernel[std::size_t(i + radius)] = float(std::exp(-(i * i) / (2.0 * sigma * sigma)));
        sum += kernel[std::size_t(i + radius)];
    }
    // Normalising makes the weights sum to one, so a uniform region keeps its value up to
    // rounding.
    for (float& v : kernel)
        v /= sum;
    const int w = mask.width(), h = mask.height();
    // The row pass is kept in float so the column pass sums unrounded values; only the final value
    // is rounded.
    std::vector<float> across(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float acc = 0.0f;
            for (int k = -radius; k <= radius; ++k)
                if (x + k >= 0 && x + k < w)
                    acc += float(mask.constScanLine(y)[x + k]) * kernel[std::size_t(k + radius)];
            across[std::size_t(y) * w + x] = acc;
        }
    // The copy gives the result the mask's size and format; every byte is then overwritten.
    QImage out = mask.copy();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float acc = 0.0f;
            for (int k = -radius; k <= radius; ++k)
                if (y + k >= 0 && y + k < h)
                    acc += across[std::size_t(y + k) * w + x] * kernel[std::size_t(k + radius)];
            // Rounded to the nearest integer, then clamped to the byte range.
            out.scanLine(y)[x] = uchar(std::clamp(int(std::lround(acc)), 0, 255));
        }
    return out;
}

TEST(LabelGlow, TheBlurIsTheDirectSumBitForBit)
{
    // About 1.943 logical pixels, the same sigma definedLabel uses. Each case scales it by its
    // ratio so the glow keeps its logical width; at ratio 2 that is 3.886, with radius 12.
    const double glowSigma = 2.5 * 0.57735 + 0.5;
    auto mask = [](QSize size, const std::function<int(int, int)>& value) {
        QImage m(size, QImage::Format_Alpha8);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                m.scanLine(y)[x] = uchar(value(x, y));
        return m;
    };
    auto text = [](const QString& t, double ratio) {
        QFont font;
        font.setPixelSize(12);
        font.setWeight(QFont::Bold);
        // The mask is sized in device pixels and given the ratio, so text drawn at logical (7, 19)
        // lands scaled, as in a label picture at that ratio.
        QImage m(QSize(int(70 * ratio), int(30 * ratio)), QImage::Format_Alpha8);
        m.fill(0);
        m.setDevicePixelRatio(ratio);
        QPainter p(&m);
        p.setFont(font);
        p.drawText(QPointF(7, 19), t);
        return m;
    };
    // The cases include masks smaller than the kernel, an empty one, dense and sparse patterns and
    // real text at three ratios, so edge handling and rounding are compared everywhere.
    const struct {
        const char* name;
        QImage mask;
        double ratio;
    } cases[] = {
        {"one pixel", mask({1, 1}, [](int, int) { return 255; }), 1.0},
        {"narrower than a vector", mask({3, 9}, [](int x, int y) { return (x + y) % 2 ? 200 : 0; }), 1.0},
        {"nothing", mask({20, 12}, [](int, int) { return 0; }), 1.0},
        {"dense", mask({37, 23}, [](int x, int y) { return (x * 97 + y * 31) % 256; }), 1.0},
        {"sparse", mask({61, 29}, [](int x, int y) { return (x * 7 + y * 13) % 23 == 0 ? 255 : 0; }), 2.0},
        {"text", text(QStringLiteral("T12 HC"), 1.0), 1.0},
        {"text at 1.5", text(QStringLiteral("S7"), 1.5), 1.5},
        {"text at 2", text(QStringLiteral("T3"), 2.0), 2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage fast = c.mask.copy();
        // blurAlpha works in place, hence the copy of the case's mask.
        blurAlpha(fast, glowSigma * c.ratio);
        const QImage direct = directBlur(c.mask, glowSigma * c.ratio);
        ASSERT_EQ(fast.size(), direct.size());
        for (int y = 0; y < fast.height(); ++y)
            ASSERT_EQ(0, std::memcmp(fast.constScanLine(y), direct.constScanLine(y), std::size_t(fast.width())))
                << "row " << y;
    }
}

// A frame of `count` labelled targets numbered T1..T<count> apart.
std::vector<PropInstance> numberedTargets(int count, const QString& prefix = QStringLiteral("T"))
{
    std::vector<PropInstance> props;
    for (int i = 0; i < count; ++i) {
        PropInstance p;
        p.id = QStringLiteral("p%1").arg(i);
        p.libraryPropId = QStringLiteral("target");
        // Forty to a row, 0.4 apart from x -8 to 7.6, each row of 40 a further 0.2 back; index 45
        // stands at (-6.0, -4.2), numbered T46.
        p.x = -8.0 + (i % 40) * 0.4;
        p.y = -4.0 - (i / 40) * 0.2;
        p.propNumber = prefix + QString::number(i + 1);
        props.push_back(p);
    }
    return props;
}

TEST_F(LabelOverlayTest, FramesOfThousandsOfLabelsDrawNoneAnewAndOthersAreLetGo)
{
    // The shared store is emptied first, so the byte count below reflects only this test's
    // pictures.
    PropLabelOverlay::dropSharedPictures();
    const std::vector<PropInstance> many = numberedTargets(6000);
    QImage frame(kView, QImage::Format_ARGB32_Premultiplied);
    auto paintFrame = [&](const std::vector<PropInstance>& shown) {
        QPainter p(&frame);
        overlay.paint(p, shown, camera, QSizeF(kView), {}, library);
    };
    auto keys = [&] {
        std::vector<qint64> out;
        // Samples from the first label to the last; asking for a picture hands back the stored one
        // when there is one.
        for (const char* text : {"T1", "T2000", "T4097", "T6000"})
            out.push_back(overlay.labelPicture(QString::fromLatin1(text), 1.0).image.cacheKey());
        return out;
    };
    paintFrame(many);
    // Taken after the first frame; the next two frames must leave these same pictures in place, so
    // none was drawn again.
    const std::vector<qint64> first = keys();
    paintFrame(many);
    paintFrame(many);
    EXPECT_EQ(keys(), first) << "more labels than ever fitted before are kept from frame to frame";

    // Frames of other labels: what the first ones took is given back, but
    // for a share.
    const std::vector<PropInstance> others = numberedTargets(6000, QStringLiteral("S"));
    paintFrame(others);
    paintFrame(others);
    qint64 othersBytes = 0;
    for (const PropInstance& p : others)
        othersBytes += overlay.labelPicture(p.propNumber, 1.0).image.sizeInBytes();
    // The store may hold at most 32 MiB more than the second set needs, so most of the first set
    // was released, but it must hold more than that, so some of it was kept.
    EXPECT_LE(PropLabelOverlay::sharedPictureBytes(), othersBytes + 32ll * 1024 * 1024);
    EXPECT_GT(PropLabelOverlay::sharedPictureBytes(), othersBytes);
}

// Frames after a change show the change, however the props were changed:
// each frame equals the one a new overlay paints.
TEST_F(LabelOverlayTest, EachFrameShowsThePropsAsTheyAreNow)
{
    // The changes touch each input a label depends on: its text, replaced or edited in place, its
    // position, its hard cover, its model, the library's scored flag, and the number of props.
    // Whatever the overlay keeps between frames must follow each of them.
    const struct {
        const char* name;
        std::function<void(std::vector<PropInstance>&, QHash<QString, LibraryProp>&)> change;
    } cases[] = {
        {"number changed in place", [](auto& p, auto&) { p[0].propNumber = QStringLiteral("T9"); }},
        {"number edited in place", [](auto& p, auto&) { p[0].propNumber[0] = u'S'; }},
        {"moved", [](auto& p, auto&) { p[0].x += 0.7; }},
        {"moved and renumbered", [](auto& p, auto&) {
             p[0].y -= 0.4;
             p[0].propNumber = QStringLiteral("T8");
         }},
        {"hard cover added", [](auto& p, auto&) { p[0].hardCoverPattern = QStringLiteral("head_only"); }},
        {"another model", [](auto& p, auto&) { p[0].libraryPropId = QStringLiteral("barrel"); }},
        {"no longer scored", [](auto&, auto& l) { l[QStringLiteral("target")].scored = false; }},
        {"one more", [](auto& p, auto&) { p.push_back(prop("t2", "target", 0.5, "T2")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Copies, so every case starts from the fixture's props and library.
        std::vector<PropInstance> shown = props;
        QHash<QString, LibraryProp> known = library;
        // This overlay paints both before and after the change; the new one below paints only
        // after it, with nothing carried over.
        PropLabelOverlay kept;
        auto frame = [&](PropLabelOverlay& by) {
            return paint([&](QPainter& p) { by.paint(p, shown, camera, QSizeF(kView), {}, known); }, QColor(128, 128, 128));
        };
        const QImage before = frame(kept);
        c.change(shown, known);
        const QImage after = frame(kept);
        PropLabelOverlay fresh;
        EXPECT_EQ(after, frame(fresh));
        // The change must show at all; otherwise equality with the new overlay's frame would prove
        // nothing.
        EXPECT_NE(after, before);
    }
}

// A label's picture as its definition gives it, at `ratio`, with the text
// box's top-left corner `pad` logical pixels from its own: the text's
// coverage (as the painter draws it) blurred into two white glows, and the
// text over them.
QImage definedLabel(const QString& text, const QFont& font, double ratio, double pad)
{
    const double glowSigma = 2.5 * 0.57735 + 0.5;
    const QFontMetricsF metrics(font);
    const QSizeF textSize(metrics.horizontalAdvance(text), metrics.height());
    // Device-pixel size rounded up from the text plus pad on both sides: a 20 by 15 text with pad
    // 7 at ratio 1.5 gives 51 by ceil(43.5) = 44.
    const QSize pixels(int(std::ceil((textSize.width() + 2 * pad) * ratio)),
        int(std::ceil((textSize.height() + 2 * pad) * ratio)));
    QImage mask(pixels, QImage::Format_Alpha8);
    mask.fill(0);
    mask.setDevicePixelRatio(ratio);
    {
        QPainter m(&mask);
        m.setFont(font);
        // A baseline at pad plus ascent puts the top of the text box pad below the picture's top,
        // and pad in from its left edge.
        m.drawText(QPointF(pad, pad + metrics.ascent()), text);
    }
    // The blur works on the device-pixel mask, so sigma is scaled by the ratio to keep the glow's
    // logical width.
    mask = directBlur(mask, glowSigma * ratio);
    QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x) {
            const double c = mask.constScanLine(y)[x] / 255.0;
            // Two white glows at 230/255 and 128/255 of coverage c, combined as screens. Full
            // coverage gives 1 - 0.098 × 0.498 ≈ 0.951, so v = 243; zero coverage gives v = 0.
            const int v = int(std::lround((1.0 - (1.0 - 230.0 / 255.0 * c) * (1.0 - 128.0 / 255.0 * c)) * 255.0));
            // White premultiplied at alpha v has every channel equal to v.
            reinterpret_cast<QRgb*>(picture.scanLine(y))[x] = qRgba(v, v, v, v);
        }
    picture.setDevicePixelRatio(ratio);
    {
        QPainter t(&picture);
        t.setFont(font);
        t.setPen(Qt::black);
        // Black text is drawn over the glow at the same baseline as the mask's text.
        t.drawText(QPointF(pad, pad + metrics.ascent()), text);
    }
    return picture;
}

// The blur radius at ratio 1 plus one pixel: ceil(1.943 × 3) + 1 = 7 logical pixels of padding.
const double kLabelPad = std::ceil((2.5 * 0.57735 + 0.5) * 3.0) + 1.0;

// While props are dragged, every frame is the one a new overlay paints of the
// props as they stand.
TEST_F(LabelOverlayTest, LabelsFollowTheirPropsFrameByFrame)
{
    // Twelve targets in view, side by side, and a barrel.
    std::vector<PropInstance> shown;
    for (int i = 0; i < 12; ++i) {
        // Twelve targets 0.4 apart from x -2.2 to 2.2, with ids t0 to t11 and numbers T1 to T12.
        shown.push_back(prop("t", "target", -2.2 + i * 0.4, "T"));
        shown.back().id += QString::number(i);
        shown.back().propNumber += QString::number(i + 1);
    }
    shown.push_back(prop("b1", "barrel", 1.5, "B1"));
    PropLabelOverlay kept;
    auto frame = [&](PropLabelOverlay& by) {
        return paint([&](QPainter& p) { by.paint(p, shown, camera, QSizeF(kView), {}, library); }, QColor(128, 128, 128));
    };
    QImage last = frame(kept);
    for (int step = 0; step < 4; ++step) {
        SCOPED_TRACE(step);
        // Each step moves T5 0.3 to the right and the barrel 0.2 back; on step 2 T8 moves too, so
        // two labels change in one frame.
        shown[4].x += 0.3;
        shown.back().y -= 0.2; // unlabelled
        if (step == 2)
            shown[7].y -= 0.5;
        const QImage now = frame(kept);
        PropLabelOverlay fresh;
        // The kept overlay's frame must equal what a new overlay paints of the same props.
        EXPECT_EQ(now, frame(fresh));
        EXPECT_NE(now, last) << "the label moved";
        last = now;
    }
}

// The labels of a frame are the pictures their definition gives, drawn where
// the label's text is centred over its point.
TEST_F(LabelOverlayTest, LabelsAreTheGlowOfTheirDefinition)
{
    for (const double ratio : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(ratio);
        // Emptied for each ratio, so each run draws its pictures from nothing.
        PropLabelOverlay::dropSharedPictures();
        const std::vector<PropInstance> shown = numberedTargets(30);
        auto frameAt = [&](const std::function<void(QPainter&)>& draw) {
            // The image is in device pixels with the ratio set, so painting uses the same logical
            // coordinates at every ratio.
            QImage image(kView * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(QColor(128, 128, 128));
            QPainter p(&image);
            draw(p);
            return image;
        };
        const QImage drawn = frameAt([&](QPainter& p) { overlay.paint(p, shown, camera, QSizeF(kView), {}, library); });
        const QImage expected = frameAt([&](QPainter& p) {
            const ScreenProjection projection(camera, QSizeF(kView));
            const QFontMetricsF metrics(overlay.font());
            for (const PropInstance& prop : shown) {
                const QString text = prop.propNumber;
                const QSizeF textSize(metrics.horizontalAdvance(text), metrics.height());
                // Every prop here uses the target model, so the fixture's target is the library
                // prop for each.
                const QPointF at = *propLabelScreenPos(prop, target, projection);
                // The text is centred on the point horizontally with its bottom at the point, and
                // the picture starts kLabelPad up and left of the text box; a 20 by 15 text at
                // (100, 80) puts the picture at (83, 58).
                p.drawImage(QPointF(at.x() - textSize.width() / 2.0, at.y() - textSize.height()) - QPointF(kLabelPad, kLabelPad),
                    definedLabel(text, overlay.font(), ratio, kLabelPad));
            }
        });
        // The whole frame must match exactly, pixel for pixel.
        EXPECT_EQ(drawn, expected);
    }
}

// Whatever the user numbers a prop, its label is the text as the painter
// draws it on one line: spaces, other scripts, right to left, marks,
// pictographs, a line separator, nothing at all.
TEST_F(LabelOverlayTest, AnyNumberIsLabelledAsThePainterDrawsIt)
{
    const char16_t* texts[] = {u"T1", u"T12 HC", u"T10000", u"  W 3 ", u"\u00dc9\u00e9", u"e\u0301\u0308",
        u"\u0661\u0662\u0663", u"\u05e9\u05dc\u05d5\u05dd 4", u"T\u4e2d7", u"\U0001F600 3", u"\t7", u"T5\u2028T6",
        u""};
    for (const double ratio : {1.0, 1.25, 1.5, 2.0}) {
        for (const char16_t* t : texts) {
            const QString text = QString::fromUtf16(t);
            SCOPED_TRACE(testing::Message() << text.toStdString() << " at " << ratio);
            // Fetched from the overlay at this ratio.
            const PropLabelOverlay::LabelPicture picture = overlay.labelPicture(text, ratio);
            const QImage defined = definedLabel(text, overlay.font(), ratio, kLabelPad);
            // The text size is the font metrics' advance and line height, unrounded, whatever the
            // crop.
            EXPECT_EQ(picture.textSize, QSizeF(QFontMetricsF(overlay.font()).horizontalAdvance(text),
                QFontMetricsF(overlay.font()).height()));
            // Both laid at the same place: the label's picture is cropped to
            // what shows, the defined one is not.
            QImage a(defined.size(), QImage::Format_ARGB32_Premultiplied);
            // An opaque coloured background makes any difference in colour or alpha between the
            // two pictures show in the composite.
            a.fill(QColor(90, 120, 150));
            a.setDevicePixelRatio(ratio);
            QImage b = a.copy();
            {
                QPainter p(&a);
                // textOrigin places the text box within the cropped picture, so drawing at the pad
                // minus it puts the text box at (pad, pad), where definedLabel puts its text.
                p.drawImage(QPointF(kLabelPad, kLabelPad) - picture.textOrigin, picture.image);
            }
            {
                QPainter p(&b);
                p.drawImage(QPointF(0, 0), defined);
            }
            // Exact equality is required for every text, the empty one and the line separator
            // included.
            EXPECT_EQ(a, b);
        }
    }
}

TEST(ViewOverlayPainters, FootprintMarkerAndSelectionBox)
{
    const CameraState state = CameraState::overheadForBay(40, 25);
    const SceneCamera camera = buildCamera(state);
    LibraryProp wall;
    wall.widthMeters = 4.0;
    wall.depthMeters = 1.0;
    // The footprint is laid at the view centre over an overhead view of a 40 by 25 bay; a corner
    // pixel far from it must stay black.
    const QImage footprint = paint([&](QPainter& p) { paintPlacementFootprint(p, wall, QPointF(160, 120), state, camera, QSizeF(kView)); });
    EXPECT_NEAR(footprint.pixelColor(160, 120).red(), 68, 2) << "white at alpha 68 over black";
    EXPECT_EQ(footprint.pixelColor(5, 5), QColor(Qt::black));

    const QImage marker = paint([&](QPainter& p) { paintOrbitTarget(p, camera, state, QSizeF(kView)); });
    const auto centre = orbitTargetScreenPos(state, ScreenProjection(camera, QSizeF(kView)));
    ASSERT_TRUE(centre);
    // Eight pixels right of the target lies on the cross's arm; 12 pixels down and right lies off
    // it.
    EXPECT_GT(at(marker, *centre + QPointF(8, 0)).red(), 100) << "the cross";
    EXPECT_EQ(at(marker, *centre + QPointF(12, 12)), QColor(Qt::black));

    const QImage box = paint([&](QPainter& p) { paintSelectionBox(p, QRectF(20, 20, 100, 50)); });
    // The interior is sampled at the box's centre; a pixel on its top edge must be far brighter,
    // as the outline.
    EXPECT_NEAR(box.pixelColor(70, 45).green(), 27, 2) << "cyan at 12 %";
    EXPECT_GT(box.pixelColor(70, 20).green(), 100) << "the outline";
}

// The view lays only the rectangle an overlay gives over the scene: each
// overlay paints within it at the ratios of screens, also cut by the view's
// edge, and a layer painted frame after frame holds what a new one would,
// nothing left behind from the frame before.
TEST_F(LabelOverlayTest, OverlaysPaintWithinTheRectangleTheyGiveAndLeaveNothingBehind)
{
    const CameraState overhead = CameraState::overheadForBay(40, 25);
    const SceneCamera above = buildCamera(overhead);
    LibraryProp wall;
    wall.widthMeters = 4.0;
    wall.depthMeters = 1.0;
    const QSizeF size(kView);
    struct Case {
        const char* name;
        // Each case paints and returns the rectangle it says it covered, in logical pixels.
        std::function<QRectF(QPainter&)> paint;
    };
    const Case cases[] = {
        {"labels", [&](QPainter& p) { return overlay.paint(p, props, camera, size, {}, library); }},
        {"a ring and the handle",
            [&](QPainter& p) { return overlay.paint(p, props, camera, size, SelectionSet{QStringLiteral("b1")}, library); }},
        {"two rings", [&](QPainter& p) {
             return overlay.paint(p, props, camera, size, SelectionSet{QStringLiteral("b1"), QStringLiteral("t1")}, library);
         }},
        {"a footprint", [&](QPainter& p) { return paintPlacementFootprint(p, wall, QPointF(160, 120), overhead, above, size); }},
        {"a footprint over the edge",
            [&](QPainter& p) { return paintPlacementFootprint(p, wall, QPointF(315, 3), overhead, above, size); }},
        {"the orbit target", [&](QPainter& p) { return paintOrbitTarget(p, above, overhead, size); }},
        {"a selection box", [&](QPainter& p) { return paintSelectionBox(p, QRectF(20.3, 20.6, 100, 50)); }},
        {"a box drawn up and left", [&](QPainter& p) { return paintSelectionBox(p, QRectF(200.5, 150, -120, -90.7)); }},
    };
    for (const double ratio : {1.0, 1.5, 2.0}) {
        // The layer's size in device pixels, e.g. 480 by 360 at ratio 1.5.
        const QSize pixels = (size * ratio).toSize();
        // One layer is reused across every case at this ratio, so each of its frames follows
        // another case's frame.
        ViewOverlayLayer kept;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << ratio);
            ViewOverlayLayer fresh;
            // The returned rectangle is in device pixels, matching the image coordinates it is
            // checked against.
            const QRect painted = fresh.paint(pixels, ratio, c.paint);
            ASSERT_FALSE(painted.isEmpty());
            const QImage& image = fresh.image();
            int inside = 0;
            int outside = 0;
            for (int y = 0; y < image.height(); ++y) {
                const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
                for (int x = 0; x < image.width(); ++x)
                    (painted.contains(x, y) ? inside : outside) += row[x] != 0;
            }
            EXPECT_GT(inside, 20);
            EXPECT_EQ(outside, 0) << "pixels painted outside " << painted.x() << "," << painted.y() << " "
                                  << painted.width() << "x" << painted.height();
            // The reused layer must report the same rectangle and hold the same pixels as the new
            // one.
            EXPECT_EQ(kept.paint(pixels, ratio, c.paint), painted);
            EXPECT_TRUE(kept.image() == image) << "what the frame before painted is gone";
        }
        // An overlay that returns an empty rectangle gets an empty rectangle back from the layer.
        EXPECT_TRUE(kept.paint(pixels, ratio, [](QPainter&) { return QRectF(); }).isEmpty());
        EXPECT_TRUE(kept.image() == [&] {
            QImage clear(pixels, QImage::Format_ARGB32_Premultiplied);
            clear.fill(Qt::transparent);
            return clear;
        }()) << "a frame that paints nothing leaves the layer clear";
    }
}

} // namespace
} // namespace vellomar
