#pragma once

#include <QDialog>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <optional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace vellomar {

// A dialog laid out like every dialog of the application: a heading, the
// content, and a row of buttons at the bottom right.
class AppDialog : public QDialog {
    Q_OBJECT
public:
    explicit AppDialog(QWidget* parent = nullptr);

    // The heading inside the dialog, also used as its window title.
    void setHeading(const QString& heading);
    QString heading() const;

    QVBoxLayout* content() const { return m_content; }
    // Right-aligned; add buttons in reading order, the main action last.
    QHBoxLayout* buttons() const { return m_buttons; }

private:
    QLabel* m_heading;
    QVBoxLayout* m_content;
    QHBoxLayout* m_buttons;
};

// Opens `dialog` window-modally and completes, on a later turn of the event
// loop, when it closes: with its result code, or with nullopt when the dialog
// was destroyed first (its parent went). The caller owns the dialog and reads
// what it holds before deleting it; a dialog that deletes itself on closing
// (WA_DeleteOnClose) still gives its result code.
QCoro::Task<std::optional<int>> openModal(QPointer<QDialog> dialog);

} // namespace vellomar
