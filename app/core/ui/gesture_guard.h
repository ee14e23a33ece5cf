#pragma once

// A press whose release a widget waits for (a drag, a turn, a selection
// box) can lose the pointer or the keyboard without that release ever
// reaching the widget: a popup or a modal dialog opens and takes them, the
// keyboard focus moves (Tab, a shortcut), the window stops being the active
// one, the widget is hidden. GestureGuard watches one such press and tells
// its owner soon after it happened (on the next turn of the event loop, out
// of the focus and show handling that noticed it), so that the owner ends the
// gesture as its release would have ended it: the screen then never shows a
// change that was not recorded.
//
// Everything runs on the UI thread.

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>

class QWidget;

namespace vellomar {

class GestureGuard : public QObject {
    Q_OBJECT
public:
    // `lost` is called once per armed press that lost its pointer or focus,
    // after the guard has been disarmed.
    explicit GestureGuard(std::function<void()> lost, QObject* parent = nullptr);
    ~GestureGuard() override;

    // A press on `widget` began.
    void arm(QWidget* widget);
    // Its release came, or its owner ended it: nothing more is told.
    void disarm();
    bool isArmed() const { return m_armed; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void lose();

    std::function<void()> m_lost;
    QPointer<QWidget> m_widget;
    bool m_armed = false;
    // Counts the presses armed, so that a loss noticed for one press is not
    // told for the next.
    std::uint64_t m_press = 0;
    bool m_lossQueued = false;
};

} // namespace vellomar
