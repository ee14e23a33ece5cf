#pragma once

#include <QImage>

namespace vellomar {

// Blurs the alpha of `mask` (Format_Alpha8) with a Gaussian of `sigma`
// pixels, in place: each pixel the sum of its neighbours along the row, then
// along the column, weighted by the normalised kernel in kernel order and
// rounded to the nearest value.
void blurAlpha(QImage& mask, double sigma);

} // namespace vellomar
