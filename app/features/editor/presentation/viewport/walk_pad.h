#pragma once

// The on-screen walk pad of the 3D view on touch screens: a square pad with
// a knob that walks the walk camera like the walking keys. Pushing the knob
// to the pad's top edge walks straight ahead at full speed; letting go stops
// at once, and so does a push whose release will not come (a popup or a
// dialog takes the pointer, the focus moves, the window is left).

#include "core/ui/gesture_guard.h"

#include <QPointF>
#include <QWidget>

namespace vellomar {

class ProviderContainer;
class ViewportCameraInput;

class WalkPad : public QWidget {
    Q_OBJECT
public:
    // The view's pad side and its distance from the view's right and bottom
    // edges, logical pixels.
    static constexpr int kViewPadSize = 132;
    static constexpr int kViewPadMargin = 24;

    // A pad of `size` x `size` logical pixels; it takes every mouse and
    // touch event inside it. The knob starts at the centre.
    explicit WalkPad(int size = kViewPadSize, QWidget* parent = nullptr);

    int padSize() const { return m_size; }
    // The knob's vector: x right, y down, length at most 1.
    QPointF knob() const { return m_knob; }

    QSize sizeHint() const override;

    // Whether the system has a touch screen, the only place the view shows
    // the pad.
    static bool touchScreenPresent();

    // Where the view puts its pad: kViewPadSize square, kViewPadMargin in
    // from the right and bottom edges of a view of `viewSize`.
    static QRect geometryInView(const QSize& viewSize);

    // Puts a pad over `view` (as its child) that feeds `input`, kept in the
    // view's bottom-right corner as the view resizes and shown only while
    // the camera is in walk mode, and only when `touch` is true. Returns the
    // pad, owned by `view`.
    static WalkPad* install(QWidget* view, ProviderContainer& container, ViewportCameraInput& input,
                            bool touch = touchScreenPresent());

Q_SIGNALS:
    // After every press, move and release with the knob's new vector (zero
    // on release, cancel and when the pad is hidden while pushed).
    void changed(QPointF vector);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void pushTo(QPointF position);
    void letGo();
    void setKnob(QPointF vector);

    int m_size;
    QPointF m_knob;
    GestureGuard m_pushGuard;
};

} // namespace vellomar
