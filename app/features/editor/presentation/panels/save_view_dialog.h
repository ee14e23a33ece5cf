#pragma once

// The "Save View" dialog: one name field, filled with the proposed name and
// focused; Enter or "Save" answers yes, "Cancel" or closing answers no.

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace vellomar {

// "View " and the number the next saved viewpoint gets: one more than
// `savedCount`.
QString proposedViewName(std::size_t savedCount);

class SaveViewDialog : public QDialog {
    Q_OBJECT
public:
    SaveViewDialog(QString proposedName, QWidget* parent = nullptr);

    // The name to save under: the field's text trimmed, or the proposed name
    // when that is empty.
    QString chosenName() const;
    QLineEdit* nameField() const { return m_field; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    QString m_proposed;
    QLineEdit* m_field;
    QPushButton* m_save;
    QPushButton* m_cancel;
};

} // namespace vellomar
