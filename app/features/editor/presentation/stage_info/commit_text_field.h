#pragma once

// A labelled text field that reports its text only when the user is done
// with it: on Enter in a one-line field and whenever it loses the focus,
// and then only when the text differs from what it last reported. Its text
// is set when it is made, and by its owner after a report (showCommitted).

#include <QString>
#include <QWidget>

#include <functional>

class QLineEdit;
class QPlainTextEdit;

namespace vellomar {

class CommitTextField : public QWidget {
    Q_OBJECT
public:
    enum class Keyboard { text, number };

    CommitTextField(const QString& label, const QString& initial, int lines,
                    std::function<void(const QString&)> onCommit, Keyboard keyboard = Keyboard::text,
                    QWidget* parent = nullptr);

    QString label() const { return m_label; }
    QString text() const;
    // One of the two is set: one line, or several.
    QLineEdit* lineEdit() const { return m_line; }
    QPlainTextEdit* textEdit() const { return m_multi; }
    // Reports the text when it changed since the last report.
    void commit();
    // Shows `text` as what the field now holds, without reporting it: a
    // field whose typing was stored in another form shows what was stored.
    void showCommitted(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString m_label;
    QString m_committed;
    std::function<void(const QString&)> m_onCommit;
    QLineEdit* m_line = nullptr;
    QPlainTextEdit* m_multi = nullptr;
};

} // namespace vellomar
