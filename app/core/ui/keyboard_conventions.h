#pragma once

// The application's keyboard conventions, for every window and screen at
// once: a focus ring in the theme's colour around the control that has the
// keyboard focus, and Enter activating a focused button as Space does.
// The application root installs them for as long as it lives.

#include <QObject>
#include <QPointer>
#include <QRect>

class QWidget;

namespace vellomar {

class FocusRingWidget;

// Draws one ring, in the theme's primary colour, around the widget that has
// the keyboard focus: outside its edges, with a small gap, or just inside
// them for a widget that asks for it with the dynamic property
// "focusRingInside" (the 3D view, which fills its area). A widget can give
// the corner radius of its own shape in "focusRingRadius"; square widgets
// get a round ring, others slightly rounded corners.
//
// The ring shows while the user works with the keyboard: it appears when
// the focus moves by Tab, Shift+Tab or a shortcut, and for focus moved by
// the application (a screen opening with its first field focused) unless
// the last input was a pointer press; a pointer press hides it until the
// next Tab. It follows the widget as it moves, is clipped to the scroll
// area the widget sits in, and takes new colours with the theme.
class FocusRing : public QObject {
    Q_OBJECT
public:
    explicit FocusRing(QObject* parent = nullptr);
    ~FocusRing() override;

    // Gap between a widget's edge and an outside ring, and the ring's width
    // (logical pixels).
    static constexpr int kGap = 2;
    static constexpr int kWidth = 3;

    // The widget the ring is drawn around, or null while none shows.
    QWidget* target() const;
    // The ring's outer edge in the target's window, or an empty rectangle
    // while none shows.
    QRect ringRect() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onFocusChanged(QWidget* now);
    void setKeyboardMode(bool keyboard);
    // Places the ring around the focus widget on the next turn of the event
    // loop (moves and resizes come in bursts during layout).
    void schedulePlace();
    void place();

    QPointer<QWidget> m_focus;
    QPointer<FocusRingWidget> m_ring;
    bool m_keyboard = true;
    bool m_placeScheduled = false;
};

// Enter and the keypad's Enter click the focused button (any
// QAbstractButton), as Space does; a held Enter clicks once unless the
// button repeats.
class EnterClicksButtons : public QObject {
    Q_OBJECT
public:
    explicit EnterClicksButtons(QObject* parent = nullptr);
    ~EnterClicksButtons() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// A held key repeats: the window system sends further presses, each after a
// release at the very same moment, and marks both as repeats. Now and then
// it misses the mark (on X11 when the press has not yet come in as the
// release is read), and the repeat arrives as a release and a fresh press.
// Such a press, of the key just released at the same instant (a hand cannot
// do that), is handed on as the repeat it is, so that a held key other than
// those meant to repeat acts once. Only events from the window system carry
// a time; the others are left alone.
class KeyRepeatMarking : public QObject {
    Q_OBJECT
public:
    explicit KeyRepeatMarking(QObject* parent = nullptr);
    ~KeyRepeatMarking() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The key last released and when.
    quint32 m_releasedKey = 0;
    quint64 m_releasedAt = 0;
};

// The conventions, installed for the application while this object lives.
class KeyboardConventions : public QObject {
    Q_OBJECT
public:
    explicit KeyboardConventions(QObject* parent = nullptr);
    FocusRing& focusRing() { return *m_ring; }

private:
    FocusRing* m_ring;
};

} // namespace vellomar
