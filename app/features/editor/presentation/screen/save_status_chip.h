#pragma once

// The save status of the editor's app bar: "Saving…" while a save is
// scheduled or written, "Saved" once it is on disk, "Unsaved" when the
// document is dirty and no save is under way (a save failed), and nothing
// otherwise.

#include "features/editor/application/stage_autosave.h"

#include <QTimer>
#include <QWidget>

namespace vellomar {

// The chip's text; empty when it is hidden.
QString saveChipText(SaveStatus status, bool isDirty);

class SaveStatusChip : public QWidget {
    Q_OBJECT
public:
    explicit SaveStatusChip(QWidget* parent = nullptr);

    // Shows the chip for `status` (hidden when there is nothing to say).
    void setState(SaveStatus status, bool isDirty);
    QString text() const { return m_text; }
    SaveStatus status() const { return m_status; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateSpinner();

    SaveStatus m_status = SaveStatus::idle;
    QString m_text;
    QTimer m_spin;
    int m_angle = 0;
};

} // namespace vellomar
