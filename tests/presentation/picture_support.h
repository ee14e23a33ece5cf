#pragma once
// Pictures of screens for a person to look at.

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "support/task_helpers.h"

namespace vellomar::test {

// VELLOMAR_PICTURE_DIR when set, else the temporary folder.
inline QString pictureDir()
{
    return qEnvironmentVariableIsSet("VELLOMAR_PICTURE_DIR") ? qEnvironmentVariable("VELLOMAR_PICTURE_DIR")
                                                              : QDir::tempPath();
}

// Shows `widget` (at `size` when that is valid), saves what it draws as
// <name>.png in pictureDir(), and fails when fewer than `minDrawn` of the
// sampled pixels differ from the background, that is when it looks blank.
inline void savePicture(QWidget& widget, const char* name, QSize size = QSize(900, 640), int minDrawn = 200)
{
    if (size.isValid())
        widget.resize(size);
    widget.show();
    spin(40);
    const QImage image = widget.grab().toImage();
    EXPECT_TRUE(image.save(pictureDir() + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png")));
    const QRgb background = image.pixel(2, 2);
    int drawn = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            drawn += image.pixel(x, y) != background;
    EXPECT_GT(drawn, minDrawn) << name;
}

// How many pixels of `picture` (of `w`'s window, at one pixel per logical
// pixel) have `colour`, give or take a little for smoothing, in the band
// from `outside` pixels outside `w`'s edges to `inside` pixels inside them:
// how much of a focus ring in that colour is seen around `w`.
inline int pixelsAroundEdges(const QImage& picture, const QWidget* w, const QColor& colour, int outside, int inside)
{
    const QRect box(w->mapTo(w->window(), QPoint(0, 0)), w->size());
    const QRect outer = box.adjusted(-outside, -outside, outside, outside);
    const QRect middle = box.adjusted(inside, inside, -inside, -inside);
    int count = 0;
    for (int y = outer.top(); y <= outer.bottom(); ++y)
        for (int x = outer.left(); x <= outer.right(); ++x) {
            if (middle.contains(x, y) || !picture.rect().contains(x, y))
                continue;
            const QColor c = picture.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) < 40)
                ++count;
        }
    return count;
}

// `top` laid over the opaque `under`.
inline QColor over(const QColor& top, const QColor& under)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + under.redF() * (1 - a)),
                            float(top.greenF() * a + under.greenF() * (1 - a)),
                            float(top.blueF() * a + under.blueF() * (1 - a)));
}

// The contrast ratio of two colours as the accessibility guidelines define
// it, from 1 (the same) to 21 (black on white); `front` is laid over `back`
// first when it is translucent.
inline double contrast(QColor front, const QColor& back)
{
    front = over(front, back);
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double l1 = luminance(front);
    const double l2 = luminance(back);
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

// The strongest contrast against `back` of any pixel of `picture` in `area`:
// how well what is drawn there stands out from it.
inline double strongestContrast(const QImage& picture, const QRect& area, const QColor& back)
{
    double strongest = 1.0;
    const QRect inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            strongest = std::max(strongest, contrast(picture.pixelColor(x, y), back));
    return strongest;
}

} // namespace vellomar::test
