#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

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

// What the user can do with a shared file on a desktop without a share sheet.
enum class ShareAction { cancel, saveCopy, open, copyToClipboard };

// Asks the user what to do with shared files and does it. Replaceable so
// tests can answer without a dialog.
class SharePresenter {
public:
    virtual ~SharePresenter() = default;
    // Offers `paths` to the user; returns the action taken.
    virtual QCoro::Task<ShareAction> present(QStringList paths, QString subject) = 0;
};

// Shows a small dialog: save a copy, open with the default application, or
// copy to the clipboard.
class DialogSharePresenter : public SharePresenter {
public:
    explicit DialogSharePresenter(std::function<QWidget*()> parentWindow = {}) : m_parentWindow(std::move(parentWindow)) {}
    QCoro::Task<ShareAction> present(QStringList paths, QString subject) override;

private:
    std::function<QWidget*()> m_parentWindow;
};

// Hands PDF bytes to the system's document sharing: the bytes go to a file in
// the temporary folder, which is then offered like any shared file.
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

// Opens addresses (mailto links among them) with the system's handler.
class UrlOpenerPlugin : public PlatformChannel {
public:
    QCoro::Task<QVariant> invoke(const QString& method, const QVariantMap& args) override;
};

struct HostPluginOptions {
    std::shared_ptr<SharePresenter> sharePresenter;
    QString secureStorageService = QStringLiteral("Vellomar");
};

// Registers the seven platform services in their fixed order: secure key
// store, application metadata, PDF sharing, share sheet, preferences store,
// SQLite database, URL opener.
void registerGeneratedPlugins(PlatformRegistry& registry, HostPluginOptions options = {});

} // namespace vellomar::host
