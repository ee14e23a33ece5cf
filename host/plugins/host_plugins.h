#pragma once

#include <QPointer>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

#include "core/platform/platform_registry.h"

class QWidget;

namespace vellomar::host {

// Secure key-value store on the system keychain (the Secret Service on Linux).
// Never falls back to storing secrets in the clear.
class SecureStoragePlugin : public PlatformChannel {
public:
    explicit SecureStoragePlugin(QString service = QStringLiteral("Vellomar")) : m_service(std::move(service)) {}
    QCoro::Task<QVariant> invoke(const QString& method, const QVariantMap& args) override;

private:
    QString m_service;
};

// The application's name, version and build number, and the system's version.
class AppMetadataPlugin : public PlatformChannel {
public:
    QCoro::Task<QVariant> invoke(const QString& method, const QVariantMap& args) override;
};

// Opens an address (a file, a mailto link) with the desktop's program for it
// and gives whether one did.
using DesktopOpener = std::function<QCoro::Task<bool>(QUrl)>;

// The desktop's own opener. Where xdg-open is found it is run and its exit
// status read: the toolkit's QDesktopServices only reports that an opener
// started, also when it then finds no program for the file; an opener still
// running after `settle` is taken as the program showing it (xdg-open waits
// for the program on some desktops). Elsewhere the toolkit's answer.
QCoro::Task<bool> openOnDesktop(QUrl url, std::chrono::milliseconds settle = std::chrono::seconds(2));

// What the user can do with a shared file on a desktop without a share sheet.
enum class ShareAction { cancel, saveCopy, open, copyToClipboard };

// Asks the user what to do with shared files and does it. Replaceable so
// tests can answer without a dialog.
class SharePresenter {
public:
    virtual ~SharePresenter() = default;
    // Offers `paths` to the user and does what they choose; returns the
    // action taken, cancel included. `suggestedName` (may be empty) is the
    // name, without suffix, a saved copy of a single file is offered under.
    // Throws std::exception with the reason when the chosen action fails.
    virtual QCoro::Task<ShareAction> present(QStringList paths, QString subject, QString suggestedName) = 0;
};

// Shows the share dialog in the application's dialog style: Save a Copy…
// (the desktop's save dialog; when the copy cannot be written, the reason
// and the save dialog again), Open (the desktop's program for the file's
// type, `opener`; when no program opens it, that, and Save a Copy… from
// there), Copy to Clipboard (the file, and for a picture the picture too),
// or Cancel. Every way out of the dialog returns.
class DialogSharePresenter : public SharePresenter {
public:
    explicit DialogSharePresenter(std::function<QWidget*()> parentWindow = {}, DesktopOpener opener = {});
    QCoro::Task<ShareAction> present(QStringList paths, QString subject, QString suggestedName) override;

private:
    // The file the user chose in the save dialog, offered as `fileName` in
    // `folder` (the last copy's or the documents folder when empty); empty
    // when they cancelled.
    QCoro::Task<QString> askWhereToSave(QPointer<QWidget> parent, QString fileName, QString folder = {});
    // Saves a copy of `path`, asking again where after a copy that fails;
    // false when the user gave up.
    QCoro::Task<bool> saveCopy(QPointer<QWidget> parent, QString path, QString offered);

    std::function<QWidget*()> m_parentWindow;
    DesktopOpener m_opener;
    // Where the last copy was saved; the next save dialog starts there.
    QString m_lastFolder;
};

// Hands PDF bytes to the system's document sharing: the bytes go to a file in
// a new folder of its own in the private export folder (newExportFolder),
// which is then offered like any shared file.
class PdfSharingPlugin : public PlatformChannel {
public:
    explicit PdfSharingPlugin(std::shared_ptr<SharePresenter> presenter) : m_presenter(std::move(presenter)) {}
    QCoro::Task<QVariant> invoke(const QString& method, const QVariantMap& args) override;

private:
    std::shared_ptr<SharePresenter> m_presenter;
};

// The share sheet for files.
class SharePlugin : public PlatformChannel {
public:
    explicit SharePlugin(std::shared_ptr<SharePresenter> presenter) : m_presenter(std::move(presenter)) {}
    QCoro::Task<QVariant> invoke(const QString& method, const QVariantMap& args) override;

private:
    std::shared_ptr<SharePresenter> m_presenter;
};

// User preferences in QSettings. Registered for completeness; App does not
// call it.
class PreferencesPlugin : public PlatformChannel {
public:
    PreferencesPlugin() : m_settings(QStringLiteral("Vellomar"), QStringLiteral("Vellomar")) {}
    QCoro::Task<QVariant> invoke(const QString& method, const QVariantMap& args) override;

private:
    QSettings m_settings;
};

// SQLite databases through Qt SQL. Only prepared statements with bound
// arguments are run.
class SqlitePlugin : public PlatformChannel {
public:
    ~SqlitePlugin() override;
    QCoro::Task<QVariant> invoke(const QString& method, const QVariantMap& args) override;

private:
    QString connectionFor(const QVariantMap& args) const;
    std::map<int, QString> m_connections;
    int m_nextHandle = 1;
};

// Opens addresses (mailto links among them) with the system's handler;
// "launch" answers whether a program took the address.
class UrlOpenerPlugin : public PlatformChannel {
public:
    explicit UrlOpenerPlugin(DesktopOpener opener = {});
    QCoro::Task<QVariant> invoke(const QString& method, const QVariantMap& args) override;

private:
    DesktopOpener m_opener;
};

struct HostPluginOptions {
    std::shared_ptr<SharePresenter> sharePresenter;
    QString secureStorageService = QStringLiteral("Vellomar");
    // How files and addresses are opened; openOnDesktop when empty.
    DesktopOpener opener;
};

// Registers the seven platform services in their fixed order: secure key
// store, application metadata, PDF sharing, share sheet, preferences store,
// SQLite database, URL opener.
void registerPlatformServices(PlatformRegistry& registry, HostPluginOptions options = {});

} // namespace vellomar::host
