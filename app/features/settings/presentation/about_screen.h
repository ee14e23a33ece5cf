#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

#include "core/state/provider_container.h"
#include "core/ui/app_dialog.h"

class QLabel;

namespace vellomar {

class DeleteAccountTile;
class SettingsRow;

// The application's version and build number; each absent until known.
struct VersionInfo {
    std::optional<QString> version;
    std::optional<QString> buildNumber;
    std::optional<QString> osVersion;
};

// Shown when no mail program took the feedback link: the address to write
// to and the version to mention, with a button that copies the address.
class NoMailAppDialog : public AppDialog {
    Q_OBJECT
public:
    NoMailAppDialog(const VersionInfo& info, QWidget* parent = nullptr);
    QString contentText() const;

private:
    QLabel* m_text;
};

// The libraries in the application and their licences, headed with the
// application's title and version.
class LicensesDialog : public AppDialog {
    Q_OBJECT
public:
    LicensesDialog(const std::optional<QString>& version, QWidget* parent = nullptr);
};

// "/about": the version, feedback by e-mail, the licence agreement, the
// licences of the libraries, and account deletion.
class AboutScreen : public QWidget {
    Q_OBJECT
public:
    explicit AboutScreen(ProviderContainer& container, QWidget* parent = nullptr);

    const VersionInfo& versionInfo() const { return m_info; }
    // The text at the end of the version row.
    QString versionText() const;
    // Composes the feedback e-mail and hands it to the mail program; shows
    // the fallback dialog when there is none.
    void sendFeedback();
    void openLicenses();

private:
    QCoro::Task<void> loadVersion();
    QCoro::Task<void> feedback(VersionInfo info);

    ProviderContainer& m_container;
    VersionInfo m_info;
    SettingsRow* m_versionRow;
};

} // namespace vellomar
