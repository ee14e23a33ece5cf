#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include "core/state/provider_container.h"
#include "core/theme/app_theme.h"

class QStackedLayout;

namespace vellomar {

class SystemAppearance;

// The application root: applies the theme that follows the system's
// appearance, shows the current screen, and starts a stage synchronisation
// after the first frame and on every return of the application to the
// foreground.
class VellomarApp : public QWidget {
    Q_OBJECT
public:
    explicit VellomarApp(ProviderContainer& container, QWidget* parent = nullptr);
    ~VellomarApp() override;

    ProviderContainer& container() { return m_container; }
    SystemAppearance& appearance() { return *m_appearance; }

    // Replaces the screen shown by the root.
    void setScreen(QWidget* screen);
    QWidget* screen() const { return m_screen; }

    // Reacts to the application's lifecycle; only a return to the active
    // state after the first activation starts a synchronisation.
    void onApplicationStateChanged(Qt::ApplicationState state);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void afterFirstFrame();
    void startSync();
    // The server refused the session: to the sign-in screen, saying why,
    // once no dialog of the screen shown is open any more.
    void onSessionRefused();
    void applyScheme(const ColorScheme& scheme);
    void animateTo(const ColorScheme& target);

    ProviderContainer& m_container;
    SystemAppearance* m_appearance = nullptr;
    QStackedLayout* m_stack = nullptr;
    QPointer<QWidget> m_screen;
    QVariantAnimation m_themeAnimation;
    ColorScheme m_fromScheme;
    ColorScheme m_toScheme;
    bool m_firstFrameScheduled = false;
    bool m_seenActive = false;
    Qt::ApplicationState m_lastState = Qt::ApplicationInactive;
};

} // namespace vellomar
