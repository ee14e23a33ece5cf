#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <optional>

#include "core/platform/platform_registry.h"

namespace vellomar {

// Typed calls onto the host's platform channels. Every call throws
// PlatformException when the service fails or is not registered.

// The secure key-value store in the keychain.
class SecureStore {
public:
    explicit SecureStore(PlatformRegistry& registry) : m_registry(registry) {}
    // The stored value, or nullopt when there is none.
    QCoro::Task<std::optional<QString>> read(QString key);
    QCoro::Task<void> write(QString key, QString value);
    // Deleting a key that is not there succeeds.
    QCoro::Task<void> remove(QString key);

private:
    PlatformRegistry& m_registry;
};

struct AppMetadata {
    QString appName;
    QString version;
    QString buildNumber;
    QString osVersion;
};
QCoro::Task<AppMetadata> readAppMetadata(PlatformRegistry& registry);

// Hands PDF bytes to the system's document sharing under `fileName`;
// `origin` (window coordinates) is where a share popover points from, on
// systems that show one. `suggestedName` (without a suffix), when given, is
// the name a saved copy is offered under. Throws PlatformException when the
// sharing or what the user chose in it fails.
QCoro::Task<void> sharePdf(PlatformRegistry& registry, QByteArray pdf, QString fileName,
                           std::optional<QRect> origin = std::nullopt, QString suggestedName = {});

// Offers files to the system share sheet; `suggestedName` as for sharePdf.
QCoro::Task<void> shareFiles(PlatformRegistry& registry, QStringList paths, QString subject = {},
                             QString suggestedName = {});

// Opens `url` in the application the system chooses; false when none could.
QCoro::Task<bool> openUrl(PlatformRegistry& registry, QUrl url);

// The SQLite service. Statements are always prepared with bound arguments.
class SqliteDatabase {
public:
    explicit SqliteDatabase(PlatformRegistry& registry) : m_registry(registry) {}
    // Opens (creating when missing) the database file at `path`; gives a handle.
    QCoro::Task<int> open(QString path);
    // Runs one statement; gives the number of rows it changed.
    QCoro::Task<qint64> execute(int handle, QString sql, QVariantList args = {});
    // Runs one query; gives its rows as column name to value.
    QCoro::Task<QList<QVariantMap>> query(int handle, QString sql, QVariantList args = {});
    QCoro::Task<void> close(int handle);

private:
    PlatformRegistry& m_registry;
};

} // namespace vellomar
