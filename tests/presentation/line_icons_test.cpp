#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "core/ui/line_icons.h"

namespace vellomar {
namespace {

// The last of the set: the loop below reaches every icon before it.
constexpr LineIcon kLastIcon = LineIcon::bayGrid;

// Every icon of the one set draws, and stays within a pixel of the box it is
// given, at the sizes the screens use (the panels' 14 to 24 among them).
TEST(LineIcons, EveryIconDrawsInsideItsBox)
{
    for (int size : {12, 14, 18, 20, 24, 48}) {
        for (int i = 0; i <= int(kLastIcon); ++i) {
            SCOPED_TRACE(testing::Message() << "icon " << i << " at " << size << " px");
            const int margin = 6;
            QImage image(size + 2 * margin, size + 2 * margin, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            {
                QPainter p(&image);
                paintLineIcon(p, LineIcon(i), QRectF(margin, margin, size, size), Qt::black);
            }
            int inside = 0;
            int outside = 0;
            // A pixel of slack for the smoothing of round caps.
            const QRect box = QRect(margin, margin, size, size).adjusted(-1, -1, 1, 1);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (const int alpha = qAlpha(image.pixel(x, y)); box.contains(x, y))
                        inside += alpha > 0;
                    else
                        outside += alpha > 0;
            EXPECT_GT(inside, size / 2);
            EXPECT_EQ(outside, 0);
        }
    }
}

} // namespace
} // namespace vellomar
