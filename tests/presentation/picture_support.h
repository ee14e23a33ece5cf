#pragma once
// Pictures of screens for a person to look at.

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QWidget>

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

} // namespace vellomar::test
