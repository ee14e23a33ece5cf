#pragma once

// The 3D view's per-frame ticker: while running it emits `tick` about once
// per display frame with the time since start(). Walking integrates the
// measured frame times, so the ticker reads a time source (which tests
// replace, to run frames without waiting) rather than counting timer shots.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

namespace vellomar {

class FrameTicker : public QObject {
    Q_OBJECT
public:
    // Monotonic seconds from any origin.
    using TimeSource = std::function<double()>;

    // Frames are this far apart (60 per second).
    static constexpr int kFrameIntervalMs = 16;

    // Uses a steady clock of its own when `now` is empty. Not running.
    explicit FrameTicker(QObject* parent = nullptr, TimeSource now = {});

    // Notes the start time and starts the frames; again while running,
    // starts over from zero.
    void start();
    void stop();
    bool isActive() const { return m_timer.isActive(); }

    // Reads the time source and emits `tick` with the seconds since start(); the
    // frame timer calls it, tests call it directly. Nothing when stopped.
    void step();

Q_SIGNALS:
    void tick(double elapsedSeconds);

private:
    QTimer m_timer;
    QElapsedTimer m_steady;
    TimeSource m_now;
    double m_startedAt = 0.0;
    bool m_running = false;
};

} // namespace vellomar
