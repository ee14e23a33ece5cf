#pragma once

// The pieces both run panels are made of: the header with its title and
// one round icon button, and the action rows (icon and label, greyed out and
// inert while disabled).

#include "core/ui/icon_button.h"

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace vellomar {

// A row with an icon and a label; clicking it runs the action. Disabled,
// both are greyed out and it takes no clicks.
class RunActionRow : public LineIconButtonBase {
    Q_OBJECT
public:
    RunActionRow(LineIcon icon, const QString& label, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The panel's top line: a title and one icon button on the right.
class RunPanelHeader : public QWidget {
    Q_OBJECT
public:
    RunPanelHeader(LineIcon icon, const QString& toolTip, QWidget* parent = nullptr);
    QLabel* title() const { return m_title; }
    IconButton* button() const { return m_button; }

private:
    QLabel* m_title;
    IconButton* m_button;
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
RunPanelFrame buildRunPanelFrame(QWidget* panel, LineIcon icon, const QString& toolTip);

// A line in the texts column: the main line, or a smaller, muted one that
// wraps.
QLabel* addRunPanelLine(QVBoxLayout* texts, QWidget* parent, const QString& objectName, bool small);

// The filled "Done" button with a check icon, at the end of `column`.
QAbstractButton* addRunDoneButton(QVBoxLayout* column, QWidget* parent);

} // namespace vellomar
