#pragma once

// Where the 3D view gets its models and pictures: prop models through the
// loader (web addresses through the download cache, everything else from the
// application's assets), face cards and hard-cover pictures from the
// application's assets. Tests put fakes in its place.

#include "core/state/provider_container.h"
#include "render/glb_loader.h"
#include "render/scene_graph.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace vellomar {

class ViewportAssets {
public:
    virtual ~ViewportAssets() = default;

    // A prop model as loadGlb gives it ("glb_wrapper" > "gltf_orientation" >
    // the model). Throws what loadGlb throws.
    virtual QCoro::Task<std::shared_ptr<render::SceneNode>> loadModel(QString address, QString cacheKey) = 0;
    // A face card model from the application's assets, without the wrapper.
    // Throws render::AssetLoadError or render::GlbImportError.
    virtual std::shared_ptr<render::SceneNode> loadFaceCard(const QString& assetPath) = 0;
    // A picture from the application's assets. Throws render::AssetLoadError.
    virtual std::shared_ptr<const render::Texture> loadTexture(const QString& assetPath) = 0;
};

// The real sources: the built-in assets and the given download cache.
class BuiltInViewportAssets : public ViewportAssets {
public:
    explicit BuiltInViewportAssets(render::GlbSources sources) : m_sources(std::move(sources)) {}

    QCoro::Task<std::shared_ptr<render::SceneNode>> loadModel(QString address, QString cacheKey) override;
    std::shared_ptr<render::SceneNode> loadFaceCard(const QString& assetPath) override;
    std::shared_ptr<const render::Texture> loadTexture(const QString& assetPath) override;

private:
    render::GlbSources m_sources;
};

// The application's sources, over downloadCacheProvider.
extern const Provider<ViewportAssets> viewportAssetsProvider;

} // namespace vellomar
