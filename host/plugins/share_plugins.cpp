#include "host_plugins.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

namespace vellomar::host {

namespace {

void copyFileTo(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw PlatformException(channels::shareSheet, QStringLiteral("read-failed"), in.errorString());
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly) || out.write(in.readAll()) < 0 || !out.commit())
        throw PlatformException(channels::shareSheet, QStringLiteral("write-failed"), out.errorString());
}

void copyToClipboard(const QStringList& paths)
{
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    mime->setUrls(urls);
    if (paths.size() == 1) {
        QImage image(paths.first());
        if (!image.isNull())
            mime->setImageData(image);
    }
    QApplication::clipboard()->setMimeData(mime);
}

QCoro::Task<QVariant> share(const std::shared_ptr<SharePresenter>& presenter, QStringList paths, QString subject,
                            const QString& channel)
{
    if (paths.isEmpty())
        throw PlatformException(channel, QStringLiteral("bad-args"), QStringLiteral("nothing to share"));
    for (const QString& p : paths)
        if (!QFileInfo(p).isFile())
            throw PlatformException(channel, QStringLiteral("not-found"), QStringLiteral("a shared file is missing"));
    ShareAction action = co_await presenter->present(paths, subject);
    co_return QVariant(action != ShareAction::cancel);
}

} // namespace

QCoro::Task<ShareAction> DialogSharePresenter::present(QStringList paths, QString subject)
{
    QWidget* parent = m_parentWindow ? m_parentWindow() : QApplication::activeWindow();
    QPointer<QDialog> dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Share"));
    auto* layout = new QVBoxLayout(dialog);
    QString names;
    for (const QString& p : paths)
        names += (names.isEmpty() ? QString() : QStringLiteral(", ")) + QFileInfo(p).fileName();
    auto* label = new QLabel(subject.isEmpty() ? names : subject + QStringLiteral("\n") + names, dialog);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    auto* buttons = new QDialogButtonBox(dialog);
    ShareAction chosen = ShareAction::cancel;
    auto add = [&](const QString& text, ShareAction action) {
        QPushButton* b = buttons->addButton(text, QDialogButtonBox::ActionRole);
        QObject::connect(b, &QPushButton::clicked, dialog, [&chosen, action, d = dialog.data()] {
            chosen = action;
            d->accept();
        });
    };
    add(QStringLiteral("Save a Copy…"), ShareAction::saveCopy);
    add(QStringLiteral("Open"), ShareAction::open);
    add(QStringLiteral("Copy to Clipboard"), ShareAction::copyToClipboard);
    buttons->addButton(QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog->open();
    co_await qCoro(dialog.data(), &QDialog::finished);

    switch (chosen) {
    case ShareAction::saveCopy: {
        for (const QString& p : paths) {
            QString target = QFileDialog::getSaveFileName(
                parent, QStringLiteral("Save a Copy"),
                QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(QFileInfo(p).fileName()));
            if (target.isEmpty())
                co_return ShareAction::cancel;
            copyFileTo(p, target);
        }
        break;
    }
    case ShareAction::open:
        for (const QString& p : paths)
            QDesktopServices::openUrl(QUrl::fromLocalFile(p));
        break;
    case ShareAction::copyToClipboard:
        copyToClipboard(paths);
        break;
    case ShareAction::cancel:
        break;
    }
    co_return chosen;
}

QCoro::Task<QVariant> SharePlugin::invoke(const QString& method, const QVariantMap& args)
{
    if (method != QLatin1String("shareFiles"))
        throw PlatformException(channels::shareSheet, QStringLiteral("unknown-method"), method);
    co_return co_await share(m_presenter, args.value(QStringLiteral("paths")).toStringList(),
                             args.value(QStringLiteral("subject")).toString(), channels::shareSheet);
}

QCoro::Task<QVariant> PdfSharingPlugin::invoke(const QString& method, const QVariantMap& args)
{
    if (method != QLatin1String("sharePdf"))
        throw PlatformException(channels::pdfSharing, QStringLiteral("unknown-method"), method);
    const QByteArray bytes = args.value(QStringLiteral("bytes")).toByteArray();
    // Only a plain file name is taken from the caller; it never picks a folder.
    QString name = QFileInfo(args.value(QStringLiteral("fileName")).toString()).fileName();
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        name = QStringLiteral("document.pdf");
    QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation)).filePath(name);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw PlatformException(channels::pdfSharing, QStringLiteral("write-failed"), out.errorString());
    const QStringList paths{path};
    co_return co_await share(m_presenter, paths, QString(), channels::pdfSharing);
}

} // namespace vellomar::host
