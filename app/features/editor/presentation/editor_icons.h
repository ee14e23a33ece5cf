#pragma once

// The editor screen's icons, drawn as vector shapes on a 24-unit grid so
// they stay sharp at any pixel ratio and take the theme's colours.

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace vellomar {

enum class EditorIcon {
    back,
    sidebarFilled,
    sidebarOutlined,
    walk,
    rotate3d,
    info,
    check,
    cloudOff,
    undo,
    redo,
    copy,
    navigation,
    navigationOff,
    selectAll,
    boxSelect,
    doubleCheck,
    category,
    polyline,
    wall,
    cameraFilled,
    cameraOutlined,
    settings,
    swap,
    label,
    labelOff,
    grid,
    gridOff,
    ruler,
    share,
    close,
};

// Draws `icon` filling `box` (a square works best) in `color`.
void paintEditorIcon(QPainter& painter, EditorIcon icon, const QRectF& box, const QColor& color);
// The icon as a QIcon of `size` logical pixels in `color`, sharp at pixel
// ratios 1 and 2 (menu entries).
QIcon editorIconSet(EditorIcon icon, const QColor& color, int size = 20);

// A round icon button of the app bar: a 20-pixel icon in a 36-pixel target,
// a soft circle under the pointer, and a tonal circle while selected.
class EditorIconButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit EditorIconButton(EditorIcon icon, const QString& toolTip, QWidget* parent = nullptr);

    EditorIcon editorIcon() const { return m_icon; }
    void setEditorIcon(EditorIcon icon);
    // Drawn selected: a tonal circle behind the icon.
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    // A small dot on the icon's upper right that asks for attention.
    bool hasBadge() const { return m_badge; }
    void setBadge(bool badge);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    EditorIcon m_icon;
    bool m_selected = false;
    bool m_badge = false;
    bool m_hovered = false;
};

} // namespace vellomar
