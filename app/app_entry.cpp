/*
 * Starts the app inside a host window and tears it down in a set order. appMain either shows a
 * screen about a misconfigured API address, or builds the provider container, wires it with
 * composeApp and hands the host a VellomarApp root built on it. AppInstance owns the container and
 * follows the root through a QPointer, so the host may delete the root first. Closing first asks
 * the container's close guards whether any exist, then asks them to settle.
 */
#include "app_entry.h"

#include <QApplication>
#include <QPointer>
#include <QStyleFactory>

#include "composition_root.h"
#include "core/state/close_guards.h"
#include "core/state/provider_container.h"
#include "misconfigured_screen.h"
#include "vellomar_app.h"

namespace vellomar {

AppInstance::AppInstance() = default;

AppInstance::~AppInstance()
{
    // The root and its screens use the providers: release them first.
    delete m_rootWidget.data();
    m_container.reset();
}

bool AppInstance::hasWorkBeforeClose() const
{
    // False without a container, as on the misconfigured screen, so nothing holds the window open
    // there.
    return m_container && m_container->get(closeGuardsProvider).hasGuards();
}

QCoro::Task<bool> AppInstance::prepareToClose()
{
    if (!m_container)
        co_return true;
    // Kept while the guards run, whatever happens to the instance meanwhile.
    const std::shared_ptr<CloseGuards> guards = m_container->read(closeGuardsProvider);
    const bool mayClose = co_await guards->settle();
    co_return mayClose;
}

VellomarApp* AppInstance::root() const
{
    return qobject_cast<VellomarApp*>(m_rootWidget.data());
}

std::unique_ptr<AppInstance> appMain(AppEmbedding& embedding, const StartOptions& options)
{
    auto instance = std::make_unique<AppInstance>();
    // The style is set only when the running application is a QApplication, the only kind that has
    // widgets to style.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    if (options.checkMisconfigured && AppConfig::isMisconfiguredAddress(options.apiBaseUrl)) {
        auto* screen = new MisconfiguredScreen(options.apiBaseUrl);
        instance->m_rootWidget = screen;
        embedding.setTitle(QString());
        embedding.setRootWidget(screen);
        return instance;
    }

    instance->m_container = std::make_unique<ProviderContainer>();
    composeApp(*instance->m_container, embedding.platformRegistry(), options.apiBaseUrl);
    auto* root = new VellomarApp(*instance->m_container);
    instance->m_rootWidget = root;
    embedding.setTitle(root->windowTitle());
    embedding.setRootWidget(root);
    return instance;
}

} // namespace vellomar
