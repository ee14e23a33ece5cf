/*
 * Builds the common dialog frame and awaits a dialog's closing as a coroutine. The constructor
 * stacks a plain-text heading, a stretching content layout and a button row. openModal opens a
 * dialog and resumes when finished fires or when the dialog is destroyed.
 */
#include "core/ui/app_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/state/signal_wait.h"

#include <memory>

namespace vellomar {

AppDialog::AppDialog(QWidget* parent) : QDialog(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 22, 24, 18);
    outer->setSpacing(16);
    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("dialogHeading"));
    QFont f = m_heading->font();
    f.setPointSizeF(15);
    m_heading->setFont(f);
    m_heading->setTextFormat(Qt::PlainText);
    outer->addWidget(m_heading);
    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(12);
    outer->addLayout(m_content, 1);
    m_buttons = new QHBoxLayout;
    m_buttons->setSpacing(8);
    // The stretch is added before any button, so every button added later is pushed to the right.
    m_buttons->addStretch(1);
    outer->addSpacing(4);
    outer->addLayout(m_buttons);
}

void AppDialog::setHeading(const QString& heading)
{
    m_heading->setText(heading);
    setWindowTitle(heading);
}

QString AppDialog::heading() const
{
    return m_heading->text();
}

QCoro::Task<std::optional<int>> openModal(QPointer<QDialog> dialog)
{
    if (!dialog)
        co_return std::nullopt;
    // Recorded by a connection made before the wait's own, so it runs first.
    auto code = std::make_shared<int>(QDialog::Rejected);
    // Shared ownership keeps the recorded code readable after a WA_DeleteOnClose dialog and this
    // connection are gone.
    QObject::connect(dialog.data(), &QDialog::finished, dialog.data(), [code](int result) { *code = result; });
    dialog->open();
    // A false result means the dialog was destroyed before it finished.
    if (!co_await signalOrDestroyed(dialog.data(), &QDialog::finished))
        co_return std::nullopt;
    co_return *code;
}

} // namespace vellomar
