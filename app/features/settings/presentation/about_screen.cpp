/*
 * Builds the About screen and its two dialogs. AboutScreen lays out a scrolling, width-capped list
 * of settings rows and starts loadVersion from its constructor to fill m_info and the version row
 * later. Row taps go to feedback, the eula route and the licences dialog. The feedback coroutine
 * builds a mailto link from m_info as it stood at the tap and, when the link does not open, shows
 * NoMailAppDialog. Both coroutines check a QPointer after each wait because the screen may be
 * destroyed meanwhile.
 */
#include "features/settings/presentation/about_screen.h"

#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSysInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/platform/platform_registry.h"
#include "core/platform/platform_services.h"
#include "core/routing/app_router.h"
#include "core/ui/button_styles.h"
#include "core/ui/title_bar.h"
#include "features/settings/domain/feedback_mailto.h"
#include "features/settings/presentation/delete_account_tile.h"
#include "features/settings/presentation/settings_row.h"

namespace vellomar {

namespace {

// Formats "version (build)", putting `missing` in place of either absent part; with version 2.1,
// no build and missing "?" it gives "2.1 (?)".
QString versionWithBuild(const VersionInfo& info, const QString& missing)
{
    return info.version.value_or(missing) + QStringLiteral(" (") + info.buildNumber.value_or(missing) +
           QLatin1Char(')');
}

} // namespace

NoMailAppDialog::NoMailAppDialog(const VersionInfo& info, QWidget* parent) : AppDialog(parent)
{
    setObjectName(QStringLiteral("noMailAppDialog"));
    setHeading(QStringLiteral("No mail app configured"));
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("noMailText"));
    // Plain text, so the version strings are never read as rich text; selectable, so the address
    // can be copied by hand.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setText(QStringLiteral("Send your feedback to:\n\n") + feedbackAddress() +
                    QStringLiteral("\n\nPlease include the app version: ") +
                    versionWithBuild(info, QStringLiteral("?")) + QLatin1Char('.'));
    content()->addWidget(m_text);
    auto* copy = new QPushButton(QStringLiteral("Copy address"), this);
    copy->setObjectName(QStringLiteral("copyAddress"));
    // Only Close is the default button, so Enter closes the dialog rather than copying.
    copy->setAutoDefault(false);
    styleButton(copy, ButtonTone::text);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("close"));
    close->setDefault(true);
    styleButton(close, ButtonTone::filled);
    buttons()->addWidget(copy);
    buttons()->addWidget(close);
    // Copying also accepts the dialog, while Close rejects it, so the two outcomes differ in the
    // dialog's result.
    connect(copy, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(feedbackAddress());
        accept();
    });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

QString NoMailAppDialog::contentText() const
{
    return m_text->text();
}

namespace {

// One row of the licences table, held as UTF-8 literals and converted when the table is filled.
struct Component {
    const char* name;
    const char* licence;
    const char* use;
};

// What the application is built from, as shipped by the system's packages.
const Component kComponents[] = {
    {"Qt 6", "GNU LGPL 3.0", "user interface, networking, files"},
    {"QCoro", "MIT", "coroutines on the Qt event loop"},
    {"QtKeychain", "Modified BSD", "the system keychain"},
    {"nlohmann/json", "MIT", "JSON"},
    {"tinygltf", "MIT", "3D models"},
    {"stb_image", "MIT or public domain", "pictures inside 3D models"},
    {"GLM", "MIT (Happy Bunny)", "vector mathematics"},
    {"SQLite", "Public domain", "the download cache"},
    {"URW base 35 fonts", "GNU AGPL 3.0 with font exception", "PDF fonts"},
};

} // namespace

LicensesDialog::LicensesDialog(const std::optional<QString>& version, QWidget* parent) : AppDialog(parent)
{
    setObjectName(QStringLiteral("licensesDialog"));
    setHeading(QStringLiteral("Open source licenses"));
    setMinimumSize(680, 440);
    auto* title = new QLabel(version ? QStringLiteral("Vellomar ") + *version : QStringLiteral("Vellomar"), this);
    title->setObjectName(QStringLiteral("licensesTitle"));
    title->setTextFormat(Qt::PlainText);
    QFont f = title->font();
    f.setPointSizeF(13);
    f.setWeight(QFont::Medium);
    title->setFont(f);
    content()->addWidget(title);
    auto* intro = new QLabel(QStringLiteral("Vellomar is built with these open-source libraries, each under its own "
                                            "license:"),
                             this);
    intro->setWordWrap(true);
    content()->addWidget(intro);
    auto* list = new QTreeWidget(this);
    list->setObjectName(QStringLiteral("licensesList"));
    list->setColumnCount(3);
    list->setHeaderLabels({QStringLiteral("Library"), QStringLiteral("License"), QStringLiteral("Used for")});
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    // One row per kComponents entry, in array order.
    for (const Component& c : kComponents)
        list->addTopLevelItem(new QTreeWidgetItem(
            {QString::fromUtf8(c.name), QString::fromUtf8(c.licence), QString::fromUtf8(c.use)}));
    // The first two columns fit their contents, and the last stretches to fill the rest.
    for (int column = 0; column < 2; ++column)
        list->resizeColumnToContents(column);
    list->header()->setStretchLastSection(true);
    content()->addWidget(list, 1);
    auto* aboutQt = new QPushButton(QStringLiteral("About Qt"), this);
    aboutQt->setObjectName(QStringLiteral("aboutQt"));
    aboutQt->setAutoDefault(false);
    styleButton(aboutQt, ButtonTone::text);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("close"));
    close->setDefault(true);
    styleButton(close, ButtonTone::filled);
    buttons()->addWidget(aboutQt);
    buttons()->addWidget(close);
    // Opens Qt's own About box as a child of this dialog.
    connect(aboutQt, &QPushButton::clicked, this, [this] { QMessageBox::aboutQt(this); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

AboutScreen::AboutScreen(ProviderContainer& container, QWidget* parent) : QWidget(parent), m_container(container)
{
    setObjectName(QStringLiteral("aboutScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    addRouterTitleBar(outer, this, QStringLiteral("About"), container);

    auto* scroll = new QScrollArea(this);
    // What it holds takes the focus; the area itself is no Tab stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll, 1);
    // The list keeps a readable width on a wide window.
    auto* canvas = new QWidget;
    auto* centre = new QHBoxLayout(canvas);
    centre->setContentsMargins(0, 8, 0, 24);
    auto* list = new QWidget(canvas);
    list->setObjectName(QStringLiteral("aboutList"));
    // Capped at 720 px; the stretch factors 1:100:1 keep it centred when the window is wider.
    list->setMaximumWidth(720);
    centre->addStretch(1);
    centre->addWidget(list, 100);
    centre->addStretch(1);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    m_versionRow = new SettingsRow(QStringLiteral("Version"), {}, list);
    m_versionRow->setObjectName(QStringLiteral("versionRow"));
    m_versionRow->setTrailingText(versionText());
    rows->addWidget(m_versionRow);
    rows->addWidget(settingsDivider(list));
    // The year is read once, when the screen is built.
    auto* rights = new SettingsRow(QStringLiteral("\u00A9 %1 Vellomar. All rights reserved.")
                                       .arg(QDate::currentDate().year()),
                                   {}, list);
    rights->setObjectName(QStringLiteral("rightsRow"));
    rows->addWidget(rights);
    rows->addWidget(settingsDivider(list));
    auto* feedbackRow =
        new SettingsRow(QStringLiteral("Send feedback"), QStringLiteral("Opens an email with a few questions"), list);
    feedbackRow->setObjectName(QStringLiteral("feedbackRow"));
    feedbackRow->setLeadingIcon(LineIcon::feedback);
    feedbackRow->setTrailingArrow();
    rows->addWidget(feedbackRow);
    rows->addWidget(settingsDivider(list));
    auto* eulaRow = new SettingsRow(QStringLiteral("End User License Agreement"), {}, list);
    eulaRow->setObjectName(QStringLiteral("eulaRow"));
    eulaRow->setTrailingArrow();
    rows->addWidget(eulaRow);
    auto* licensesRow = new SettingsRow(QStringLiteral("Open source licenses"), {}, list);
    licensesRow->setObjectName(QStringLiteral("licensesRow"));
    licensesRow->setTrailingArrow();
    rows->addWidget(licensesRow);
    rows->addWidget(settingsDivider(list, 32));
    rows->addWidget(new DeleteAccountTile(container, list));
    rows->addStretch(1);
    // Set after filling; with widgetResizable the canvas follows the viewport's width.
    scroll->setWidget(canvas);

    connect(feedbackRow, &SettingsRow::tapped, this, &AboutScreen::sendFeedback);
    connect(eulaRow, &SettingsRow::tapped, this,
            [this] { navigate(m_container, QStringLiteral("eula"), {}, {}, /*push=*/true); });
    connect(licensesRow, &SettingsRow::tapped, this, &AboutScreen::openLicenses);
    // The task is not awaited; until it finishes, the row shows the dash from versionText.
    loadVersion();
}

QString AboutScreen::versionText() const
{
    // Shows a dash unless both version and build are known, so a partial result still shows the
    // dash.
    if (!m_info.version || !m_info.buildNumber)
        return QStringLiteral("\u2014");
    return versionWithBuild(m_info, QString());
}

QCoro::Task<void> AboutScreen::loadVersion()
{
    QPointer<AboutScreen> self = this;
    // The registry is read before the first suspension, while `this` is certainly alive.
    auto registry = m_container.read(platformRegistryProvider);
    VersionInfo info;
    try {
        const AppMetadata metadata = co_await readAppMetadata(*registry);
        info.version = metadata.version;
        info.buildNumber = metadata.buildNumber;
        // An empty OS version stays unset, so feedback falls back to the system's product name.
        if (!metadata.osVersion.isEmpty())
            info.osVersion = metadata.osVersion;
    } catch (const std::exception&) {
        // The row keeps its dash; feedback says "unknown".
    }
    // The screen may have been destroyed during the await; touching its members then would be
    // invalid.
    if (!self)
        co_return;
    // Assigned even after a failure, with empty fields, so versionText still gives the dash.
    m_info = info;
    m_versionRow->setTrailingText(versionText());
}

void AboutScreen::sendFeedback()
{
    // Passes a copy of m_info as it is at the tap; the task is not awaited.
    feedback(m_info);
}

QCoro::Task<void> AboutScreen::feedback(VersionInfo info)
{
    QPointer<AboutScreen> self = this;
    // Falls back to QSysInfo's product name when the metadata gave no OS version.
    const QString osVersion = info.osVersion.value_or(QSysInfo::prettyProductName());
    // A missing version or build becomes "unknown" in the subject and body.
    const QUrl link = buildFeedbackMailto(info.version.value_or(QStringLiteral("unknown")),
                                          info.buildNumber.value_or(QStringLiteral("unknown")), osVersion);
    auto registry = m_container.read(platformRegistryProvider);
    bool opened = false;
    try {
        // A thrown error counts as not opened and leads to the dialog.
        opened = co_await openUrl(*registry, link);
    } catch (const std::exception&) {
        opened = false;
    }
    // Stops if the link opened or the screen is gone.
    if (opened || !self)
        co_return;
    // Parented to the screen and deleted explicitly once the modal ends. If the screen's
    // destruction has already removed it, the QPointer is null and the delete does nothing.
    QPointer<QDialog> dialog = new NoMailAppDialog(info, this);
    co_await openModal(dialog);
    delete dialog.data();
}

void AboutScreen::openLicenses()
{
    // WA_DeleteOnClose frees the dialog when it closes; open() shows it window-modal and returns
    // at once.
    QPointer<QDialog> dialog = new LicensesDialog(m_info.version, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

} // namespace vellomar
