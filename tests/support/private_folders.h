#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <utility>
#include <vector>

namespace vellomar::test {

// A cache folder and a temporary folder of the test's own (XDG_CACHE_HOME
// and TMPDIR), so that tests running side by side share no export folder
// and plant nothing in the machine's /tmp; the old values come back after.
class PrivateFolders {
public:
    PrivateFolders()
    {
        for (const char* name : {"XDG_CACHE_HOME", "TMPDIR"})
            m_old.emplace_back(name, qgetenv(name));
        QDir().mkpath(cache());
        QDir().mkpath(temporary());
        qputenv("XDG_CACHE_HOME", cache().toLocal8Bit());
        qputenv("TMPDIR", temporary().toLocal8Bit());
    }
    ~PrivateFolders()
    {
        for (const auto& [name, value] : m_old) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }
    PrivateFolders(const PrivateFolders&) = delete;
    PrivateFolders& operator=(const PrivateFolders&) = delete;

    QString cache() const { return m_dir.filePath(QStringLiteral("cache")); }
    // The shared temporary folder, as the program sees it.
    QString temporary() const { return m_dir.filePath(QStringLiteral("tmp")); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    std::vector<std::pair<const char*, QByteArray>> m_old;
};

} // namespace vellomar::test
