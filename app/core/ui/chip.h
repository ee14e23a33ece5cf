#pragma once

#include <QAbstractButton>

namespace vellomar {

// A compact, rounded chip in the theme's colours.
// - choice: one of a set; choosing the selected chip again keeps it selected.
// - filter: toggles on each choice and shows a check mark while selected.
// - display: shows a text only; it takes no clicks and no focus.
class Chip : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { choice, filter, display };

    // `pixelSize` is the text size in logical pixels.
    Chip(const QString& text, Kind kind, int pixelSize = 12, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;

private:
    int checkWidth() const;

    Kind m_kind;
};

} // namespace vellomar
