/*
 * Builds a yes/no question on the AppDialog frame: a word-wrapped message in the content area and
 * two styled buttons in the button row. Each button ends the dialog through done with kNo or kYes.
 * Those codes differ from Rejected (0) and Accepted (1), so a dismissal is told apart from either
 * answer.
 */
#include "core/ui/confirm_dialog.h"

#include "core/ui/form_column.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vellomar {

ConfirmDialog::ConfirmDialog(const QString& heading, const QString& message, const QString& confirmText,
                             ButtonTone confirmTone, QWidget* parent)
    : AppDialog(parent)
{
    setHeading(heading);
    auto* text = new QLabel(message, this);
    text->setObjectName(QStringLiteral("message"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    // The width is kept between 320 and 440 px, so a long message wraps rather than widening the
    // dialog.
    text->setMinimumWidth(320);
    text->setMaximumWidth(440);
    applyTextColor(text, ColorRole::onSurfaceVariant);
    content()->addWidget(text);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    // With autoDefault off, neither button becomes a default button that Enter presses.
    m_cancel->setAutoDefault(false);
    styleButton(m_cancel, ButtonTone::text);
    m_confirm = new QPushButton(confirmText, this);
    m_confirm->setObjectName(QStringLiteral("confirm"));
    m_confirm->setAutoDefault(false);
    styleButton(m_confirm, confirmTone);
    buttons()->addWidget(m_cancel);
    buttons()->addWidget(m_confirm);
    connect(m_cancel, &QPushButton::clicked, this, [this] { done(kNo); });
    connect(m_confirm, &QPushButton::clicked, this, [this] { done(kYes); });
    m_cancel->setFocus();
}

} // namespace vellomar
