/*
 * Builds a captioned text field whose text reaches the owner's callback only when editing ends.
 * The one-line QLineEdit reports through its editingFinished signal. The several-line
 * QPlainTextEdit reports through a FocusOut event filter. commit compares the text with
 * m_committed, the last text reported or shown, so an unchanged field reports nothing.
 * showCommitted moves that baseline without making a report.
 */
#include "features/editor/presentation/stage_info/commit_text_field.h"

#include "core/ui/form_column.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace vellomar {

CommitTextField::CommitTextField(const QString& label, const QString& initial, int lines,
                                 std::function<void(const QString&)> onCommit, Keyboard keyboard, QWidget* parent)
    : QWidget(parent), m_label(label), m_committed(initial), m_onCommit(std::move(onCommit))
{
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 6, 0, 6);
    box->setSpacing(3);
    QLabel* title = fieldCaption(label, this);
    box->addWidget(title);
    // Any count of 1 or less, including 0 and negative counts, gives the one-line editor.
    if (lines <= 1) {
        m_line = new QLineEdit(initial, this);
        m_line->setMinimumHeight(32);
        if (keyboard == Keyboard::number)
            m_line->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        title->setBuddy(m_line);
        box->addWidget(m_line);
        // Enter, and the loss of focus (Qt reports both as finished).
        connect(m_line, &QLineEdit::editingFinished, this, &CommitTextField::commit);
    } else {
        m_multi = new QPlainTextEdit(initial, this);
        m_multi->setTabChangesFocus(true);
        const int lineHeight = m_multi->fontMetrics().lineSpacing();
        // The height fits exactly `lines` lines plus 14 px for frame and margins. At a 16 px line
        // spacing, 5 lines give 16 * 5 + 14 = 94 px.
        m_multi->setFixedHeight(lineHeight * lines + 14);
        title->setBuddy(m_multi);
        // QPlainTextEdit has no editingFinished signal, so its loss of focus is caught in
        // eventFilter instead.
        m_multi->installEventFilter(this);
        box->addWidget(m_multi);
    }
}

QString CommitTextField::text() const
{
    return m_line ? m_line->text() : m_multi->toPlainText();
}

void CommitTextField::commit()
{
    const QString now = text();
    // A second loss of focus with no typing in between reports nothing.
    if (now == m_committed)
        return;
    m_committed = now;
    m_onCommit(now);
}

void CommitTextField::showCommitted(const QString& text)
{
    // The baseline moves first, even when the shown text already matches, so a later commit of
    // this same text reports nothing.
    m_committed = text;
    if (text == this->text())
        return;
    if (m_line)
        m_line->setText(text);
    else
        m_multi->setPlainText(text);
}

bool CommitTextField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_multi && event->type() == QEvent::FocusOut)
        commit();
    return QWidget::eventFilter(watched, event);
}

} // namespace vellomar
