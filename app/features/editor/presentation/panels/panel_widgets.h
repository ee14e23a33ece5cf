#pragma once

// Small pieces shared by the editor's side panels: compact bordered
// buttons, segmented choices, icon buttons, rows with an icon and a text,
// icon spots and hairline dividers, their icons line icons. Each paints
// itself from the current colour scheme, so a theme change shows on the
// next paint.

#include "core/ui/icon_button.h"
#include "core/ui/line_icons.h"

#include <QAbstractButton>
#include <QColor>
#include <QLineEdit>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QButtonGroup;
class QLabel;

namespace vellomar {

struct ColorScheme;

// A colour of the scheme, read when painting.
using SchemeColor = std::function<QColor(const ColorScheme&)>;

// The text colour of a disabled control.
QColor disabledColor(const ColorScheme& scheme);

// A small bordered text button of a fixed width (0: as wide as its text),
// 26 pixels high.
class SmallButton : public QAbstractButton {
    Q_OBJECT
public:
    SmallButton(const QString& text, int width, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // An icon before the text.
    void setLeadingIcon(LineIcon icon);
    // The colour of the text and the icon (on-surface unless set).
    void setInk(SchemeColor ink);
    // Without a border: a small text button.
    void setFramed(bool framed);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_width;
    std::optional<LineIcon> m_icon;
    SchemeColor m_ink;
    bool m_framed = true;
};

// A compact round button showing one icon in a colour of the scheme, with
// a tooltip: 30 pixels, the icon at 60 %, a soft layer under the pointer.
class PanelIconButton : public LineIconButtonBase {
    Q_OBJECT
public:
    PanelIconButton(LineIcon icon, const QString& toolTip, SchemeColor color, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {30, 30}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SchemeColor m_color;
};

// A full-width row of an icon and a text, in one colour (the disabled colour
// while disabled): the lock and delete rows, the array header.
class IconTextRow : public LineIconButtonBase {
    Q_OBJECT
public:
    IconTextRow(LineIcon icon, const QString& text, SchemeColor color, QWidget* parent = nullptr);
    void setColor(SchemeColor color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SchemeColor m_color;
};

// A fixed square of `size` pixels showing one icon in a colour of the scheme.
class IconSpot : public QWidget {
public:
    IconSpot(LineIcon icon, int size, SchemeColor color, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LineIcon m_icon;
    SchemeColor m_color;
};

// Two or more joined segments of which one is chosen. A click on another
// segment emits `chosen`; the shown choice changes only through
// setCurrent, so it always mirrors the state it stands for.
class SegmentedChoice : public QWidget {
    Q_OBJECT
public:
    SegmentedChoice(const QStringList& labels, QWidget* parent = nullptr);
    int current() const { return m_current; }
    void setCurrent(int index);
    QAbstractButton* segment(int index) const { return m_segments.at(std::size_t(index)); }
    int count() const { return int(m_segments.size()); }

Q_SIGNALS:
    void chosen(int index);

private:
    std::vector<QAbstractButton*> m_segments;
    int m_current = 0;
};

// A full-width button: outlined (a border in the outline colour, text in
// the primary colour) or tonal (filled in the secondary container colour),
// with an optional icon before the text.
class PanelButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Look { outlined, tonal };
    PanelButton(const QString& text, Look look, std::optional<LineIcon> icon = std::nullopt,
        QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look m_look;
    std::optional<LineIcon> m_icon;
};

// A panel's text field. Its committed text is settled: in a field just
// committed, undo by key undoes the stage (as in every text field of the
// editor screen, see EditorToolbar).
class PanelLineEdit : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

    // Shows `text` as what the field now holds: the typing before it can
    // no longer be undone in the field.
    void settle(const QString& text);
};

// A hairline across the panel in the divider colour.
class PanelDivider : public QWidget {
public:
    explicit PanelDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A label in the panels' type: `pixelSize`, bold or not, in `color`
// (kept across theme changes).
QLabel* panelLabel(const QString& text, int pixelSize, bool bold, SchemeColor color, QWidget* parent);

// Text in the theme's on-surface colour on at most `maxLines` lines, broken
// between words (inside a word too long for a line); the last line is cut
// with an ellipsis when the rest does not fit. With more than one line its
// height follows the lines its width needs.
class ElidedText : public QWidget {
public:
    ElidedText(const QString& text, int pixelSize, QWidget* parent, int maxLines = 1);
    const QString& text() const { return m_text; }
    // The lines shown at the present width.
    QStringList shownLines() const;

    bool hasHeightForWidth() const override { return m_maxLines > 1; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList linesFor(int width) const;

    QString m_text;
    int m_maxLines;
};

// The label of a button that turns by `degrees`: "+5°", "−15°" (a true
// minus sign, as every panel writes a negative turn).
QString turnLabel(int degrees);

} // namespace vellomar
