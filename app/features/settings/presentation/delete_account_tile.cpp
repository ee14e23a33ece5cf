/*
 * Implements the account deletion flow behind the last About row. A modal dialog enables its
 * delete button only while the typed text, trimmed, equals "DELETE". A coroutine wraps that dialog
 * and yields true only for an Accepted result. The tile's run() awaits that coroutine, reads the
 * stored session's user id, deletes the account on the server and then that user's local stages,
 * and finally either navigates to the login route or restores the row and shows a notice.
 * m_confirming and m_deleting together keep a second tap from starting another run while the
 * dialog is open or a deletion is under way.
 */
#include "features/settings/presentation/delete_account_tile.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/routing/app_router.h"
#include "core/state/clock.h"
#include "core/ui/button_styles.h"
#include "core/ui/failure_text.h"
#include "core/ui/short_notice.h"
#include "features/auth/data/auth_repository.h"
#include "features/auth/data/auth_token_storage.h"
#include "features/stages/data/stage_local_repository.h"
#include "core/files/storage_error.h"

namespace vellomar {

namespace {

// Plain text, so markup-like characters in the warnings show literally; word wrap lets the long
// sentences fit the dialog's minimum width.
QLabel* paragraph(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

DeleteAccountDialog::DeleteAccountDialog(QWidget* parent) : AppDialog(parent)
{
    setObjectName(QStringLiteral("deleteAccountDialog"));
    setHeading(QStringLiteral("Delete your account?"));
    setMinimumWidth(440);
    content()->addWidget(paragraph(
        QStringLiteral("This permanently deletes your account, every stage you have saved, their thumbnails, and any "
                       "share links you created. Share links stop working immediately."),
        this));
    content()->addWidget(
        paragraph(QStringLiteral("This cannot be undone. Export anything you want to keep before continuing."), this));
    auto* prompt = paragraph(QStringLiteral("Type DELETE to confirm:"), this);
    content()->addWidget(prompt);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("confirmText"));
    // At most 16 characters; "DELETE" with up to ten surrounding spaces still fits, and confirms()
    // trims those spaces away.
    m_field->setMaxLength(16);
    m_field->setMinimumHeight(32);
    m_field->setInputMethodHints(Qt::ImhPreferUppercase | Qt::ImhNoPredictiveText);
    prompt->setBuddy(m_field);
    content()->addWidget(m_field);

    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    // With autoDefault off on both buttons, Return in the text field does not press either of
    // them.
    cancel->setAutoDefault(false);
    styleButton(cancel, ButtonTone::text);
    m_delete = new QPushButton(QStringLiteral("Delete my account"), this);
    m_delete->setObjectName(QStringLiteral("deleteAccount"));
    m_delete->setAutoDefault(false);
    m_delete->setEnabled(false);
    styleButton(m_delete, ButtonTone::filledError);
    buttons()->addWidget(cancel);
    buttons()->addWidget(m_delete);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Accepts only while the typed text confirms; this check and the button's enabled state both
    // follow m_confirmed.
    connect(m_delete, &QPushButton::clicked, this, [this] {
        if (m_confirmed)
            accept();
    });
    connect(m_field, &QLineEdit::textChanged, this, &DeleteAccountDialog::textChanged);
    m_field->setFocus();
}

bool DeleteAccountDialog::confirms(const QString& typed)
{
    return typed.trimmed() == QLatin1String("DELETE");
}

void DeleteAccountDialog::textChanged(const QString& text)
{
    // Reacts only when the confirmed state flips: typing "DELET" then "E" turns it from false to
    // true and enables the button, while " DELETE " confirms as well.
    const bool confirmed = confirms(text);
    if (confirmed == m_confirmed)
        return;
    m_confirmed = confirmed;
    m_delete->setEnabled(confirmed);
}

QCoro::Task<bool> showDeleteAccountConfirmation(QWidget* parent)
{
    // Held through a QPointer, so that if the dialog is destroyed while the await is pending, the
    // delete below acts on null and does nothing.
    QPointer<QDialog> dialog = new DeleteAccountDialog(parent);
    const std::optional<int> result = co_await openModal(dialog);
    // An empty result counts as not confirmed, as does any result other than Accepted.
    const bool confirmed = result && *result == QDialog::Accepted;
    delete dialog.data();
    co_return confirmed;
}

DeleteAccountTile::DeleteAccountTile(ProviderContainer& container, QWidget* parent)
    : SettingsRow(QStringLiteral("Delete account"), QStringLiteral("Permanently erases your account and every stage"),
                  parent),
      m_container(container)
{
    setObjectName(QStringLiteral("deleteAccountTile"));
    setDestructive(true);
    setTrailingArrow();
    connect(this, &SettingsRow::tapped, this, &DeleteAccountTile::start);
}

void DeleteAccountTile::start()
{
    // A tap during the confirmation or during the deletion is ignored, so at most one run is
    // active per tile.
    if (m_deleting || m_confirming)
        return;
    run();
}

void DeleteAccountTile::setDeleting(bool deleting)
{
    m_deleting = deleting;
    setBusy(deleting);
}

QCoro::Task<void> DeleteAccountTile::run()
{
    // The tile can be destroyed during either await, so members are touched only after self is
    // checked.
    QPointer<DeleteAccountTile> self = this;
    m_confirming = true;
    const bool confirmed = co_await showDeleteAccountConfirmation(this);
    if (!self)
        co_return;
    m_confirming = false;
    if (!confirmed)
        co_return;
    setDeleting(true);
    auto account = m_container.read(authRepositoryProvider);
    auto stages = m_container.read(stageLocalRepositoryProvider);
    std::exception_ptr failure;
    auto session = m_container.read(authTokenStorageProvider);
    try {
        // Whose stages go, read before the session is cleared: only that
        // account's, never those another account keeps on this computer.
        const std::optional<QString> userId = co_await session->userId();
        // A missing or empty id throws into the catch below before anything is deleted, so the
        // server account and the local stages are both left alone.
        if (!userId || userId->isEmpty())
            throw StorageError(QStringLiteral("the stored session names no account"));
        // Local stages go only once the server has let the account go.
        co_await account->deleteAccount();
        // Uses the id read before the server call. If deleteAccount throws, this line is skipped
        // and the local stages stay.
        co_await stages->deleteLocalDataOf(*userId);
    } catch (...) {
        // The exception is captured rather than rethrown, so the self check and the restore below
        // run on every failure.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        // On success the row is left busy and the route changes.
        navigate(m_container, QStringLiteral("login"));
        co_return;
    }
    // On failure busy is cleared so the row takes taps again, and the notice joins the fixed
    // prefix with describeFailure's description.
    setDeleting(false);
    showShortNotice(this, QStringLiteral("Could not delete your account: ") + describeFailure(failure).description,
                    6000, m_container.read(clockProvider));
}

} // namespace vellomar
