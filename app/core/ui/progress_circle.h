#pragma once

#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace vellomar {

// A small spinning progress circle, drawn in the palette's highlight colour.
class ProgressCircle : public QWidget {
    Q_OBJECT
public:
    explicit ProgressCircle(int diameter = 18, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    int m_diameter;
    int m_angle = 0;
    QTimer m_timer;
};

// A submit button that, while busy, is disabled and shows a small progress
// circle in place of its label.
class BusyButton : public QWidget {
    Q_OBJECT
public:
    explicit BusyButton(const QString& text, QWidget* parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // Enabled state apart from busy: the button is clickable only when
    // enabled and not busy.
    void setActionEnabled(bool enabled);
    QString text() const;
    void click();
    QPushButton* button() const { return m_button; }

Q_SIGNALS:
    void clicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void restyle();
    QPushButton* m_button;
    ProgressCircle* m_circle;
    QString m_text;
    bool m_busy = false;
    bool m_actionEnabled = true;
};

} // namespace vellomar
