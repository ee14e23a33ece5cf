/*
 * Implements the preferences and URL opener channels and registers all seven host channels. The
 * preferences channel maps get, set and remove onto one QSettings store. The URL opener checks the
 * address first and passes launch to its DesktopOpener. Registration builds one share presenter,
 * which the PDF and share sheet channels both use.
 */
#include "host_plugins.h"

#include <QUrl>

namespace vellomar::host {

QCoro::Task<QVariant> PreferencesPlugin::invoke(const QString& method, const QVariantMap& args)
{
    // The key is not checked here. For a key never set, get returns a null QVariant.
    const QString key = args.value(QStringLiteral("key")).toString();
    if (method == QLatin1String("get"))
        co_return m_settings.value(key);
    if (method == QLatin1String("set")) {
        m_settings.setValue(key, args.value(QStringLiteral("value")));
        co_return QVariant(true);
    }
    if (method == QLatin1String("remove")) {
        m_settings.remove(key);
        co_return QVariant(true);
    }
    throw PlatformException(channels::preferences, QStringLiteral("unknown-method"), method);
}

UrlOpenerPlugin::UrlOpenerPlugin(DesktopOpener opener)
    : m_opener(opener ? std::move(opener) : DesktopOpener([](QUrl url) { return openOnDesktop(std::move(url)); }))
{
}

QCoro::Task<QVariant> UrlOpenerPlugin::invoke(const QString& method, const QVariantMap& args)
{
    const QUrl url = args.value(QStringLiteral("url")).toUrl();
    // The address is checked before the method name, so an unknown method with a bad address
    // throws bad-url.
    if (!url.isValid() || url.scheme().isEmpty())
        throw PlatformException(channels::urlOpener, QStringLiteral("bad-url"), QStringLiteral("not an address"));
    // canLaunch answers true for any valid address with a scheme. Whether a program actually takes
    // the address shows only in launch.
    if (method == QLatin1String("canLaunch"))
        co_return QVariant(true);
    if (method == QLatin1String("launch"))
        co_return QVariant(co_await m_opener(url));
    throw PlatformException(channels::urlOpener, QStringLiteral("unknown-method"), method);
}

void registerPlatformServices(PlatformRegistry& registry, HostPluginOptions options)
{
    // Both sharing channels get the same presenter, so the folder remembered from a saved copy
    // carries over between them. With no presenter given, a dialog presenter without a parent
    // getter is made, which then parents its dialogs to the active window.
    auto presenter = options.sharePresenter ? options.sharePresenter
                                            : std::make_shared<DialogSharePresenter>(std::function<QWidget*()>(), options.opener);
    registry.registerChannel(channels::secureStorage, std::make_shared<SecureStoragePlugin>(options.secureStorageService));
    registry.registerChannel(channels::appMetadata, std::make_shared<AppMetadataPlugin>());
    registry.registerChannel(channels::pdfSharing, std::make_shared<PdfSharingPlugin>(presenter));
    registry.registerChannel(channels::shareSheet, std::make_shared<SharePlugin>(presenter));
    registry.registerChannel(channels::preferences, std::make_shared<PreferencesPlugin>());
    registry.registerChannel(channels::sqlite, std::make_shared<SqlitePlugin>());
    // The URL opener receives the same opener option as the presenter, or openOnDesktop when that
    // option is empty.
    registry.registerChannel(channels::urlOpener, std::make_shared<UrlOpenerPlugin>(options.opener));
}

} // namespace vellomar::host
