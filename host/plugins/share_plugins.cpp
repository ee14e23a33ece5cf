/*
 * Handles file sharing on desktops that have no share sheet. The share sheet and PDF channels
 * check their arguments and pass file paths to a SharePresenter. The dialog presenter asks the
 * user in a modal dialog, then saves copies, opens files with the desktop opener, or puts them on
 * the clipboard. The PDF channel first writes its bytes into a new export folder. openOnDesktop
 * runs xdg-open when it is found and turns its exit status, or a timeout, into whether a program
 * took the address. The presenter remembers the folder of the last saved copy so the next save
 * dialog starts there.
 */
#include "host_plugins.h"

#include "core/platform/export_folder.h"
#include "core/ui/app_dialog.h"
#include "core/ui/button_styles.h"
#include "core/ui/confirm_dialog.h"
#include "core/ui/form_column.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPointer>
#include <QProcess>
#include <QPromise>
#include <QTimer>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

#include <qcoro/qcorofuture.h>

#include <optional>
#include <stdexcept>

namespace vellomar::host {

namespace {

// Longer names are cut in UTF-16 units; a 130-unit suggestion keeps its first 120.
constexpr int kMaxSuggestedNameLength = 120;

// The question of the share dialog, in the application's dialog layout: what
// is shared, then Cancel and the three ways to share, the main one last.
// Each button closes the dialog with its action as the result code; Escape
// and closing the window give ShareAction::cancel (QDialog::Rejected).
class ShareDialog : public AppDialog {
public:
    ShareDialog(const QStringList& paths, const QString& subject, QWidget* parent) : AppDialog(parent)
    {
        // The dialog's result code is used as the action itself. Cancel must therefore equal
        // Rejected, so that Escape and closing the window read as cancel.
        static_assert(int(ShareAction::cancel) == QDialog::Rejected);
        setObjectName(QStringLiteral("shareDialog"));
        setHeading(QStringLiteral("Share"));
        setMinimumWidth(420);
        // The subject line appears only when a subject is given. PlainText shows any markup in it
        // as literal text.
        if (!subject.isEmpty()) {
            auto* about = new QLabel(subject, this);
            about->setObjectName(QStringLiteral("shareSubject"));
            about->setTextFormat(Qt::PlainText);
            content()->addWidget(about);
        }
        const QMimeDatabase types;
        for (const QString& path : paths) {
            const QFileInfo file(path);
            // Each file gets one line: its name, the description of its MIME type, and its size in
            // the locale's units.
            auto* line = new QLabel(QStringLiteral("%1 \u00b7 %2, %3")
                                        .arg(file.fileName(), types.mimeTypeForFile(file).comment(),
                                             QLocale().formattedDataSize(file.size())),
                                    this);
            line->setObjectName(QStringLiteral("shareFile"));
            line->setTextFormat(Qt::PlainText);
            applyTextColor(line, ColorRole::onSurfaceVariant);
            content()->addWidget(line);
        }
        addChoice(QStringLiteral("shareCancel"), QStringLiteral("Cancel"), ShareAction::cancel, ButtonTone::text);
        addChoice(QStringLiteral("shareCopy"), QStringLiteral("Copy to Clipboard"), ShareAction::copyToClipboard,
                  ButtonTone::text);
        addChoice(QStringLiteral("shareOpen"), QStringLiteral("Open"), ShareAction::open, ButtonTone::text);
        QPushButton* save = addChoice(QStringLiteral("shareSaveCopy"), QStringLiteral("Save a Copy\u2026"),
                                      ShareAction::saveCopy, ButtonTone::filled);
        // Save a Copy… is the default button and holds the focus, so pressing Enter picks it.
        save->setDefault(true);
        save->setFocus();
    }

private:
    QPushButton* addChoice(const QString& name, const QString& text, ShareAction action, ButtonTone tone)
    {
        auto* button = new QPushButton(text, this);
        button->setObjectName(name);
        styleButton(button, tone);
        // done() ends the modal loop with the action's int value, and present maps that value back
        // to a ShareAction.
        connect(button, &QPushButton::clicked, this, [this, action] { done(int(action)); });
        buttons()->addWidget(button);
        return button;
    }
};

// `suggested` as a plain file name (no folders, no characters that file
// systems refuse) with `suffix`; `fallback` when nothing is left of it.
QString saveName(QString suggested, const QString& fallback)
{
    // Control characters and characters that file systems reserve become spaces, so "Q3: a/b"
    // becomes "Q3  a b".
    for (QChar& c : suggested) {
        if (c.category() == QChar::Other_Control || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = QLatin1Char(' ');
    }
    // simplified() trims the ends and folds runs of whitespace into one space, turning "Q3  a b"
    // into "Q3 a b".
    suggested = suggested.simplified();
    // No hidden file, and no space that the dots it followed leave first.
    while (suggested.startsWith(QLatin1Char('.')) || suggested.startsWith(QLatin1Char(' ')))
        suggested.remove(0, 1);
    // The cut steps back one unit if it would split a surrogate pair. It then trims any space the
    // cut leaves at the end.
    if (suggested.size() > kMaxSuggestedNameLength) {
        qsizetype end = kMaxSuggestedNameLength;
        if (suggested.at(end - 1).isHighSurrogate())
            --end;
        suggested = suggested.left(end).trimmed();
    }
    // When nothing usable is left, for example "..." loses all its dots, the real file's name is
    // offered instead.
    if (suggested.isEmpty())
        return fallback;
    // The suffix is taken from the real file's name, not the suggestion. Suggested "Report" with
    // fallback "doc.pdf" gives "Report.pdf", and a suggested "a.b" gives "a.b.pdf".
    const QString suffix = QFileInfo(fallback).suffix();
    return suffix.isEmpty() ? suggested : suggested + QLatin1Char('.') + suffix;
}

// The name a saved copy of `path`, one of `paths`, is offered under: the
// suggested one for a single file.
QString offeredName(const QStringList& paths, const QString& path, const QString& suggestedName)
{
    // With several files the suggestion is ignored, and each file is offered under its own name.
    return paths.size() == 1 ? saveName(suggestedName, QFileInfo(path).fileName()) : QFileInfo(path).fileName();
}

// Failures travel as std::runtime_error carrying the message; saveCopy catches them and shows the
// text to the user.
[[noreturn]] void fail(const QString& why)
{
    throw std::runtime_error(why.toStdString());
}

void copyFileTo(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        fail(QStringLiteral("%1 could not be read: %2").arg(QFileInfo(source).fileName(), in.errorString()));
    // QSaveFile writes to a temporary file and replaces the target only on commit. A failed copy
    // therefore leaves any file already at the target unchanged.
    QSaveFile out(target);
    // A short write also counts as failure, because the written count is compared with the
    // source's size.
    if (!out.open(QIODevice::WriteOnly) || out.write(in.readAll()) != in.size() || !out.commit())
        fail(QStringLiteral("%1 could not be written: %2").arg(QDir::toNativeSeparators(target), out.errorString()));
}

void copyToClipboard(const QStringList& paths)
{
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    QByteArray fileManagerList("copy");
    for (const QString& p : paths) {
        urls << QUrl::fromLocalFile(p);
        fileManagerList += '\n' + urls.last().toEncoded();
    }
    mime->setUrls(urls);
    // What the desktop's file managers paste as files.
    mime->setData(QStringLiteral("x-special/gnome-copied-files"), fileManagerList);
    // Picture data is added only for a single file whose contents an image reader recognises and
    // that decodes to an image. Otherwise the clipboard holds only the URLs and the file manager
    // list.
    if (paths.size() == 1 && !QImageReader::imageFormat(paths.first()).isEmpty()) {
        const QImage image(paths.first());
        if (!image.isNull())
            mime->setImageData(image);
    }
    // The clipboard takes ownership of the QMimeData handed to setMimeData.
    QApplication::clipboard()->setMimeData(mime);
}

// Checks the paths and asks the presenter. The result is true when the user did something with the
// files and false when they cancelled.
QCoro::Task<QVariant> share(const std::shared_ptr<SharePresenter>& presenter, QStringList paths, QString subject,
                            QString suggestedName, const QString& channel)
{
    if (paths.isEmpty())
        throw PlatformException(channel, QStringLiteral("bad-args"), QStringLiteral("nothing to share"));
    // Every path must be an existing regular file before any dialog opens; a folder counts as
    // missing.
    for (const QString& p : paths)
        if (!QFileInfo(p).isFile())
            throw PlatformException(channel, QStringLiteral("not-found"), QStringLiteral("a shared file is missing"));
    std::optional<ShareAction> action;
    QString failure;
    // A PlatformException passes through unchanged. Any other std::exception, such as a failed
    // copy, becomes share-failed with its message.
    try {
        action = co_await presenter->present(paths, subject, suggestedName);
    } catch (const PlatformException&) {
        throw;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // action stays empty only when the presenter threw a std::exception that is not a
    // PlatformException.
    if (!action)
        throw PlatformException(channel, QStringLiteral("share-failed"), failure);
    co_return QVariant(*action != ShareAction::cancel);
}

// What a message calls what could not be opened: a file by its name.
QString openerName(const QUrl& url)
{
    // /tmp/a.pdf gives "a.pdf", and a mailto link gives just "mailto:", so the message never shows
    // the full address.
    return url.isLocalFile() ? QFileInfo(url.toLocalFile()).fileName() : url.scheme() + QLatin1Char(':');
}

} // namespace

QCoro::Task<bool> openOnDesktop(QUrl url, std::chrono::milliseconds settle)
{
    // findExecutable searches PATH. When xdg-open is not found, the toolkit's answer is returned
    // at once.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        co_return QDesktopServices::openUrl(url);
    // Parented to the application, so that an opener that waits for its
    // program outlives this call; it goes when it ends.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(opener);
    process->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)});
    // All three standard streams go to the null device, so the opener never waits for input and
    // never writes into this program's output.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Whether a program took it, once known; none while the opener still
    // runs when `settle` is over.
    auto answer = std::make_shared<QPromise<std::optional<bool>>>();
    const QFuture<std::optional<bool>> answered = answer->future();
    answer->start();
    // give keeps only the first answer, whether that is finished, a failed start or the settle
    // timer. Later calls find the future already finished and return.
    const auto give = [answer](std::optional<bool> value) {
        if (answer->future().isFinished())
            return;
        answer->addResult(value);
        answer->finish();
    };
    // Exit code 0 after a normal exit means a program took the address. Any other code, or a
    // crash, means none did.
    QObject::connect(process, &QProcess::finished, process, [process, give](int code, QProcess::ExitStatus status) {
        give(status == QProcess::NormalExit && code == 0);
        process->deleteLater();
    });
    // Only FailedToStart settles the answer here. Other errors are left to finished or to the
    // settle timer.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, give](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        give(false);
        process->deleteLater();
    });
    // The timer's context is the process, so the timer is dropped if the process is deleted first.
    // After an earlier answer, its nullopt is ignored.
    QTimer::singleShot(settle, process, [give] { give(std::nullopt); });
    process->start();
    const std::optional<bool> took = co_await answered;
    // nullopt means the opener was still running when settle ran out, and that counts as a program
    // showing the file: true.
    co_return took.value_or(true);
}

// When no opener is given, openOnDesktop is used with its default settle time.
DialogSharePresenter::DialogSharePresenter(std::function<QWidget*()> parentWindow, DesktopOpener opener)
    : m_parentWindow(std::move(parentWindow)),
      m_opener(opener ? std::move(opener) : DesktopOpener([](QUrl url) { return openOnDesktop(std::move(url)); }))
{
}

QCoro::Task<ShareAction> DialogSharePresenter::present(QStringList paths, QString subject, QString suggestedName)
{
    // A QPointer holds the parent, so a window closed during the dialogs reads as null rather than
    // as a dangling pointer.
    const QPointer<QWidget> parent = m_parentWindow ? m_parentWindow() : QApplication::activeWindow();
    const QPointer<QDialog> dialog = new ShareDialog(paths, subject, parent);
    const std::optional<int> code = co_await openModal(dialog);
    // The dialog is deleted as soon as its modal loop ends. If it was already destroyed, the
    // QPointer is null and the delete does nothing.
    delete dialog.data();
    // A missing result, or a code outside the ShareAction range such as 7, reads as cancel.
    ShareAction chosen = code && *code >= int(ShareAction::cancel) && *code <= int(ShareAction::copyToClipboard)
        ? ShareAction(*code)
        : ShareAction::cancel;

    switch (chosen) {
    case ShareAction::saveCopy:
        // Each file gets its own save dialog in turn. Giving up on any one stops the rest and
        // returns cancel, even if earlier copies were saved.
        for (const QString& path : paths) {
            // A named value: GCC 12 ends temporaries in a co_await operand early.
            const QString offered = offeredName(paths, path, suggestedName);
            if (!co_await saveCopy(parent, path, offered))
                co_return ShareAction::cancel;
        }
        break;
    case ShareAction::open:
        // Files are opened one at a time. For a file no program opens, the user is offered a saved
        // copy instead.
        for (const QString& path : paths) {
            const QUrl url = QUrl::fromLocalFile(path);
            if (co_await m_opener(url))
                continue;
            // The file was made; only opening it failed. Saving a copy
            // still gets it out.
            const QPointer<QDialog> question = new ConfirmDialog(
                QStringLiteral("Not opened"),
                QStringLiteral("No program on this computer opened %1. You can save a copy of it instead.")
                    .arg(openerName(url)),
                QStringLiteral("Save a Copy\u2026"), ButtonTone::filled, parent);
            question->setObjectName(QStringLiteral("openFailed"));
            const std::optional<int> answer = co_await openModal(question);
            delete question.data();
            // Anything but the Save a Copy… button, including closing the question, ends the whole
            // share with cancel.
            if (answer != ConfirmDialog::kYes)
                co_return ShareAction::cancel;
            const QString offered = offeredName(paths, path, suggestedName);
            if (!co_await saveCopy(parent, path, offered))
                co_return ShareAction::cancel;
            // Once a saved copy has replaced an open, the result is saveCopy, even if later files
            // open normally.
            chosen = ShareAction::saveCopy;
        }
        break;
    case ShareAction::copyToClipboard:
        copyToClipboard(paths);
        break;
    case ShareAction::cancel:
        break;
    }
    co_return chosen;
}

QCoro::Task<bool> DialogSharePresenter::saveCopy(QPointer<QWidget> parent, QString path, QString offered)
{
    // folder starts empty, so the first dialog opens in the last copy's folder or the documents
    // folder. After a failure it reopens where the user last chose.
    QString folder;
    for (;;) {
        const QString target = co_await askWhereToSave(parent, offered, folder);
        if (target.isEmpty())
            co_return false;
        QString failure;
        try {
            // The message is only stored inside the handler and shown after it, because co_await
            // may not appear inside a catch handler.
            copyFileTo(path, target);
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        if (failure.isEmpty()) {
            // Only a successful copy updates the remembered folder.
            m_lastFolder = QFileInfo(target).absolutePath();
            co_return true;
        }
        // Why, and the save dialog again: the user picks another place or
        // gives up, and the export goes on either way.
        const QPointer<QDialog> question = new ConfirmDialog(
            QStringLiteral("Copy not saved"), QStringLiteral("The copy could not be saved: ") + failure,
            QStringLiteral("Choose Another Place\u2026"), ButtonTone::filled, parent);
        question->setObjectName(QStringLiteral("saveCopyFailed"));
        const std::optional<int> answer = co_await openModal(question);
        delete question.data();
        if (answer != ConfirmDialog::kYes)
            co_return false;
        // The retry offers the name and folder the user just chose. A failed ~/locked/r.pdf
        // reopens in ~/locked with r.pdf selected.
        offered = QFileInfo(target).fileName();
        folder = QFileInfo(target).absolutePath();
    }
}

QCoro::Task<QString> DialogSharePresenter::askWhereToSave(QPointer<QWidget> parent, QString fileName, QString start)
{
    // The dialog starts in the first of these that is an existing folder: the start folder, the
    // last copy's folder, the documents folder. If none is, it starts in the home folder.
    QString folder = QDir::homePath();
    for (const QString& candidate :
         {start, m_lastFolder, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)}) {
        if (!candidate.isEmpty() && QFileInfo(candidate).isDir()) {
            folder = candidate;
            break;
        }
    }
    const QPointer<QFileDialog> picker = new QFileDialog(parent, QStringLiteral("Save a Copy"));
    picker->setObjectName(QStringLiteral("saveCopyDialog"));
    picker->setAcceptMode(QFileDialog::AcceptSave);
    picker->setFileMode(QFileDialog::AnyFile);
    const QString suffix = QFileInfo(fileName).suffix();
    // With a suffix, the filter shows files of that type, and the suffix is added to a typed name
    // that has none, so "notes" for a PDF becomes notes.pdf.
    if (!suffix.isEmpty()) {
        // MatchExtension finds the type from the name alone, so a file that does not exist yet
        // still gets its filter.
        const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
        picker->setNameFilters({type.filterString(), QStringLiteral("All files (*)")});
        picker->setDefaultSuffix(suffix);
    }
    picker->setDirectory(folder);
    picker->selectFile(fileName);
    // The picker can be destroyed while its modal loop runs, for example along with its parent
    // window. The QPointer check below then yields an empty answer, as if the user had cancelled.
    const std::optional<int> code = co_await openModal(picker.data());
    QString target;
    if (code == QDialog::Accepted && picker && !picker->selectedFiles().isEmpty())
        target = picker->selectedFiles().constFirst();
    delete picker.data();
    co_return target;
}

// Missing or wrongly typed arguments become an empty list or string, so absent paths end as
// bad-args inside share.
QCoro::Task<QVariant> SharePlugin::invoke(const QString& method, const QVariantMap& args)
{
    if (method != QLatin1String("shareFiles"))
        throw PlatformException(channels::shareSheet, QStringLiteral("unknown-method"), method);
    co_return co_await share(m_presenter, args.value(QStringLiteral("paths")).toStringList(),
                             args.value(QStringLiteral("subject")).toString(),
                             args.value(QStringLiteral("suggestedName")).toString(), channels::shareSheet);
}

QCoro::Task<QVariant> PdfSharingPlugin::invoke(const QString& method, const QVariantMap& args)
{
    if (method != QLatin1String("sharePdf"))
        throw PlatformException(channels::pdfSharing, QStringLiteral("unknown-method"), method);
    const QByteArray bytes = args.value(QStringLiteral("bytes")).toByteArray();
    // Only a plain file name is taken from the caller; it never picks a folder.
    QString name = QFileInfo(args.value(QStringLiteral("fileName")).toString()).fileName();
    // An empty name, or one that would make a hidden file, becomes document.pdf. No suffix is
    // added to other names, and "x/../r" keeps only "r".
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        name = QStringLiteral("document.pdf");
    QString folder;
    try {
        // A folder of this export's own: what an earlier export handed to
        // the clipboard or a viewer stays as it was.
        folder = newExportFolder(exportFolder());
    } catch (const ExportFolderError& e) {
        // A failure to make the export folder becomes write-failed, with the folder error's text
        // as the detail.
        throw PlatformException(channels::pdfSharing, QStringLiteral("write-failed"), QString::fromUtf8(e.what()));
    }
    const QString path = QDir(folder).filePath(name);
    QSaveFile out(path);
    // QSaveFile again: the file appears under its name only once all the bytes are written and
    // committed.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw PlatformException(channels::pdfSharing, QStringLiteral("write-failed"),
                                QStringLiteral("%1 could not be written: %2").arg(name, out.errorString()));
    const QStringList paths{path};
    // No subject line is shown for a PDF, but the caller's suggestedName still names a saved copy
    // of it.
    co_return co_await share(m_presenter, paths, QString(), args.value(QStringLiteral("suggestedName")).toString(),
                             channels::pdfSharing);
}

} // namespace vellomar::host
