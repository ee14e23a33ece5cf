#pragma once

#include <QFuture>
#include <QImage>

#include <optional>

namespace vellomar {

// A capture source (see CaptureSource) that also gives its picture drawn
// rather than encoded. An export lays the picture out anew (a JPEG, a PDF
// page): a PNG made for it and read back would only cost time.
class PictureSource {
public:
    virtual ~PictureSource() = default;
    // The picture capturePng would encode, with the same errors.
    virtual std::optional<QFuture<QImage>> capturePicture(double pixelRatio) = 0;
};

} // namespace vellomar
