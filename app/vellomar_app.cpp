#include "vellomar_app.h"

#include <QApplication>
#include <QDialog>
#include <QEasingCurve>
#include <QLocale>
#include <QStackedLayout>
#include <QThreadPool>
#include <QTimer>

#include "app_routes.h"
#include "core/platform/export_folder.h"
#include "core/routing/app_router.h"
#include "core/theme/system_appearance.h"
#include "core/ui/keyboard_conventions.h"
#include "features/auth/data/auth_token_storage.h"
#include "features/auth/presentation/session_notice.h"
#include "features/editor/presentation/viewport/gl_window.h"
#include "features/stages/data/stage_sync_service.h"

namespace vellomar {

VellomarApp::VellomarApp(ProviderContainer& container, QWidget* parent) : QWidget(parent), m_container(container)
{
    setObjectName(QStringLiteral("vellomarApp"));
    setWindowTitle(QStringLiteral("Vellomar"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    // The editor's 3D view comes later, into the window shown by then.
    prepareWindowForGlViews(*this);
    // The focus ring and Enter on buttons, for every screen and dialog.
    new KeyboardConventions(this);

    m_appearance = new SystemAppearance(this);
    applyScheme(m_appearance->prefersDark() ? AppTheme::dark() : AppTheme::light());
    connect(m_appearance, &SystemAppearance::changed, this,
            [this](bool dark) { animateTo(dark ? AppTheme::dark() : AppTheme::light()); });

    m_themeAnimation.setDuration(200);
    m_themeAnimation.setEasingCurve(QEasingCurve::Linear);
    m_themeAnimation.setStartValue(0.0);
    m_themeAnimation.setEndValue(1.0);
    connect(&m_themeAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        applyScheme(ColorScheme::lerp(m_fromScheme, m_toScheme, v.toDouble()));
    });

    connect(qApp, &QGuiApplication::applicationStateChanged, this, &VellomarApp::onApplicationStateChanged);
    connect(m_container.read(authTokenStorageProvider).get(), &AuthTokenStorage::refused, this,
            &VellomarApp::onSessionRefused);

    // The router drives the screens, starting at the stage list; its
    // redirect decides where the user really lands.
    auto router = m_container.read(appRouterProvider);
    setScreen(router->view());
    router->go(QStringLiteral("/stages"));
}

VellomarApp::~VellomarApp() = default;

void VellomarApp::setScreen(QWidget* screen)
{
    QWidget* old = m_screen;
    m_screen = screen;
    m_stack->addWidget(screen);
    m_stack->setCurrentWidget(screen);
    if (old && old != screen) {
        m_stack->removeWidget(old);
        old->deleteLater();
    }
}

void VellomarApp::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_firstFrameScheduled) {
        m_firstFrameScheduled = true;
        QTimer::singleShot(0, this, &VellomarApp::afterFirstFrame);
    }
}

void VellomarApp::afterFirstFrame()
{
    startSync();
    // The files earlier runs exported, off the user interface thread; those
    // of a copy still running stay.
    QThreadPool::globalInstance()->start([folder = exportFolder()] { clearEndedExports(folder); });
}

void VellomarApp::onApplicationStateChanged(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive) {
        if (m_seenActive && m_lastState != Qt::ApplicationActive)
            startSync();
        m_seenActive = true;
    }
    m_lastState = state;
}

void VellomarApp::onSessionRefused()
{
    // At once, not at the next change of screen: whatever is shown was the
    // ended session's. A sign-in screen (a refused sign-in) stays as it is.
    const std::optional<RouteMatch> match = m_container.read(appRouterProvider)->currentMatch();
    if (match && signInRoutePaths().contains(match->path))
        return;
    // Only once the dialog open now has closed: it acts on the screen under
    // it (the editor's stage information), which writes what it takes only
    // while it is there.
    if (QWidget* dialog = QApplication::activeModalWidget()) {
        const auto again = [this] { QTimer::singleShot(0, this, &VellomarApp::onSessionRefused); };
        connect(dialog, &QObject::destroyed, this, again, Qt::SingleShotConnection);
        if (auto* closing = qobject_cast<QDialog*>(dialog))
            connect(closing, &QDialog::finished, this, again, Qt::SingleShotConnection);
        return;
    }
    m_container.get(sessionNoticeProvider).setState(sessionEndedNotice());
    navigate(m_container, QStringLiteral("login"));
}

void VellomarApp::startSync()
{
    // Not awaited: the service logs its own failures and guards against
    // overlapping runs.
    m_container.get(stageSyncServiceProvider).syncAll();
}

void VellomarApp::applyScheme(const ColorScheme& scheme)
{
    setCurrentColorScheme(scheme);
    QApplication::setPalette(scheme.palette());
}

void VellomarApp::animateTo(const ColorScheme& target)
{
    m_fromScheme = currentColorScheme();
    m_toScheme = target;
    m_themeAnimation.stop();
    m_themeAnimation.start();
}

} // namespace vellomar
