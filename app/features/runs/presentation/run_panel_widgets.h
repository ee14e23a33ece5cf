#pragma once

// The pieces both run panels are made of: the header with its title and
// one round icon button, the action rows (icon and label, greyed out and
// inert while disabled) and the icons they use.

#include <QAbstractButton>
#include <QWidget>

class QLabel;
class QPainter;
class QVBoxLayout;

namespace vellomar {

enum class RunIcon {
    undo,       // a curved arrow back
    square,     // an outlined square: close the loop
    openFrame,  // a square with a gap: open the loop
    close,      // a cross
    check,      // a check mark
    minusCircle,
    scissors,
    splitArrows, // arrows pointing apart: explode
    touch,       // a pointing finger tip: tap
};

// Draws `icon` into `box` in `color` with a pen, like the other line icons.
void paintRunIcon(QPainter& painter, RunIcon icon, const QRectF& box, const QColor& color);

// A button drawn with one of the icons, that knows whether the pointer is
// over it.
class RunIconButtonBase : public QAbstractButton {
    Q_OBJECT
public:
    RunIconButtonBase(RunIcon icon, QWidget* parent);
    RunIcon icon() const { return m_icon; }
    void setRunIcon(RunIcon icon);

protected:
    bool isHovered() const { return m_hovered; }
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    RunIcon m_icon;
    bool m_hovered = false;
};

// A row with an icon and a label; clicking it runs the action. Disabled,
// both are greyed out and it takes no clicks.
class RunActionRow : public RunIconButtonBase {
    Q_OBJECT
public:
    RunActionRow(RunIcon icon, const QString& label, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A round 36-pixel button showing one icon, with a tooltip.
class RunIconButton : public RunIconButtonBase {
    Q_OBJECT
public:
    RunIconButton(RunIcon icon, const QString& toolTip, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The panel's top line: a title and one icon button on the right.
class RunPanelHeader : public QWidget {
    Q_OBJECT
public:
    RunPanelHeader(RunIcon icon, const QString& toolTip, QWidget* parent = nullptr);
    QLabel* title() const { return m_title; }
    RunIconButton* button() const { return m_button; }

private:
    QLabel* m_title;
    RunIconButton* m_button;
};

// What both panels are built on: `panel` holds a content box (hidden while
// the panel shows nothing) over a stretch; the content starts with the
// header and a column for the text lines.
struct RunPanelFrame {
    QWidget* content;
    QVBoxLayout* column;
    RunPanelHeader* header;
    QVBoxLayout* texts;
};
RunPanelFrame buildRunPanelFrame(QWidget* panel, RunIcon icon, const QString& toolTip);

// A line in the texts column: the main line, or a smaller, muted one that
// wraps.
QLabel* addRunPanelLine(QVBoxLayout* texts, QWidget* parent, const QString& objectName, bool small);

// The filled "Done" button with a check icon, at the end of `column`.
QAbstractButton* addRunDoneButton(QVBoxLayout* column, QWidget* parent);

} // namespace vellomar
