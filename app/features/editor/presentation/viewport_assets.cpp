/*
 * Implements the asset sources by forwarding models, face cards and pictures to the render loader
 * with the stored GlbSources; the provider builds one instance whose sources use the container's
 * download cache.
 */
#include "features/editor/presentation/viewport_assets.h"

#include "core/cache/download_cache.h"

namespace vellomar {

QCoro::Task<std::shared_ptr<render::SceneNode>> BuiltInViewportAssets::loadModel(QString address, QString cacheKey)
{
    co_return co_await render::loadGlb(m_sources, std::move(address), std::move(cacheKey));
}

std::shared_ptr<render::SceneNode> BuiltInViewportAssets::loadFaceCard(const QString& assetPath)
{
    return render::loadGlbAsset(m_sources, assetPath);
}

std::shared_ptr<const render::Texture> BuiltInViewportAssets::loadTexture(const QString& assetPath)
{
    return render::loadTextureAsset(m_sources, assetPath);
}

const Provider<ViewportAssets> viewportAssetsProvider{"viewportAssetsProvider", [](ProviderContainer& c) {
    render::GlbSources sources;
    sources.cache = c.read(downloadCacheProvider).get();
    return std::make_shared<BuiltInViewportAssets>(sources);
}};

} // namespace vellomar
