#pragma once

#include <QLabel>

namespace vellomar {

// One line of text cut with an ellipsis when it does not fit, drawn in the
// label's alignment and its palette's window text colour. It asks for no
// width of its own, so a layout may make it as narrow as it likes.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vellomar
