#pragma once

#include "core/ui/line_icons.h"

#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;

namespace vellomar {

class ProgressCircle;

// A row of a settings list: an optional leading icon, a title with an
// optional second line, and something at the end (a value, an arrow or a
// progress circle). A row with a tap action reacts to the mouse and to
// Space and Enter while it has the focus.
class SettingsRow : public QWidget {
    Q_OBJECT
public:
    explicit SettingsRow(const QString& title, const QString& subtitle = {}, QWidget* parent = nullptr);

    void setLeadingIcon(LineIcon icon);
    // Shows `text` at the end of the row.
    void setTrailingText(const QString& text);
    QString trailingText() const;
    // Shows an arrow at the end of the row, which then takes taps.
    void setTrailingArrow();
    // Shows a small progress circle in place of the arrow while `busy`.
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // Draws the title and the arrow in the error colour.
    void setDestructive(bool destructive);
    void setTappable(bool tappable);
    QString title() const;

Q_SIGNALS:
    void tapped();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void recolor();

    QLabel* m_leading;
    QLabel* m_title;
    QLabel* m_subtitle;
    QLabel* m_trailingText;
    QLabel* m_arrow;
    ProgressCircle* m_progress;
    std::optional<LineIcon> m_icon;
    bool m_hasArrow = false;
    bool m_busy = false;
    bool m_destructive = false;
    bool m_tappable = false;
    bool m_hovered = false;
    bool m_pressed = false;
};

// A horizontal divider line in the middle of `height` logical pixels.
QWidget* settingsDivider(QWidget* parent, int height = 1);

} // namespace vellomar
