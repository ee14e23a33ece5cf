#pragma once

// The buttons drawn with a line icon.

#include "core/ui/line_icons.h"

#include <QAbstractButton>

namespace vellomar {

// What every button drawn with a line icon shares: the icon, a pointing
// hand, and knowing whether the pointer is over it. Subclasses paint.
class LineIconButtonBase : public QAbstractButton {
    Q_OBJECT
public:
    LineIcon lineIcon() const { return m_icon; }
    void setLineIcon(LineIcon icon);

protected:
    LineIconButtonBase(LineIcon icon, QWidget* parent);

    bool isHovered() const { return m_hovered; }
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    LineIcon m_icon;
    bool m_hovered = false;
};

// A round icon button (app bars, panel headers, dialog corners): a 20-pixel
// icon in a 36-pixel target, a soft circle under the pointer or with the
// keyboard focus, a tonal circle while selected; reached with Tab, named by
// its tooltip.
class IconButton : public LineIconButtonBase {
    Q_OBJECT
public:
    explicit IconButton(LineIcon icon, const QString& toolTip, QWidget* parent = nullptr);

    // Drawn selected: a tonal circle behind the icon.
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    // A small dot on the icon's upper right that asks for attention.
    bool hasBadge() const { return m_badge; }
    void setBadge(bool badge);

    QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_selected = false;
    bool m_badge = false;
};

} // namespace vellomar
