#include "core/ui/app_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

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
    // The watch belongs to this coroutine, not to the dialog, so it is still
    // there to wake us when the dialog is destroyed.
    auto watch = std::make_shared<detail::DialogWatch>();
    auto outcome = std::make_shared<std::optional<int>>();
    auto settled = std::make_shared<bool>(false);
    detail::DialogWatch* w = watch.get();
    auto settle = [w, outcome, settled](std::optional<int> code) {
        if (*settled)
            return;
        *settled = true;
        *outcome = code;
        Q_EMIT w->settled();
    };
    // Queued, so the waiting code resumes after the dialog has finished
    // closing rather than inside its `done`.
    QObject::connect(dialog.data(), &QDialog::finished, w, [settle](int code) { settle(code); }, Qt::QueuedConnection);
    QObject::connect(dialog.data(), &QObject::destroyed, w, [settle] { settle(std::nullopt); }, Qt::QueuedConnection);
    dialog->open();
    if (!*settled)
        co_await qCoro(w, &detail::DialogWatch::settled);
    co_return *outcome;
}

} // namespace vellomar
