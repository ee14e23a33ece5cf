#pragma once

// Where the 3D view gets its models and pictures: prop models through the
// loader (web addresses through the download cache, everything else from the
// application's assets), face cards and hard-cover pictures from the
// application's assets. Tests put fakes in its place.

#include "core/state/provider_container.h"
#include "render/glb_loader.h"
#include "render/scene_graph.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>

namespace vellomar {

// A model a pass is about to ask loadModel for.
struct ModelSource {
    QString address;
    QString cacheKey;
};

// What a pass is about to ask for: prop models, face cards and pictures.
struct AssetsToPrepare {
    QList<ModelSource> models = {};
    QStringList faceCards = {};
    QStringList pictures = {};

    qsizetype size() const { return models.size() + faceCards.size() + pictures.size(); }
};

class ViewportAssets {
public:
    virtual ~ViewportAssets() = default;

    // Gets `assets` ready ahead of the loadModel, loadFaceCard and
    // loadTexture calls that follow, so that many need not be read one
    // after another; failures are left for those calls to meet. Nothing by
    // default.
    virtual void prepare(const AssetsToPrepare& assets) { Q_UNUSED(assets); }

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
//
// What loaded is kept for the life of this object (the application's, for
// the provider's), so that a stage opened again, or another view, takes its
// models, face cards and pictures without reading, decoding or downloading
// them again; each caller gets its own copy of the node tree (the meshes are
// shared). Pictures of the same pixels are one texture wherever they come
// from (the same face picture is in many target models), so the renderer
// uploads each once. Failures are not kept: the next call tries again.
class BuiltInViewportAssets : public ViewportAssets {
public:
    explicit BuiltInViewportAssets(render::GlbSources sources);
    ~BuiltInViewportAssets() override;

    // Reads and imports what of `assets` is from the application's assets
    // and not kept yet, side by side on the free threads, and keeps it.
    void prepare(const AssetsToPrepare& assets) override;
    QCoro::Task<std::shared_ptr<render::SceneNode>> loadModel(QString address, QString cacheKey) override;
    std::shared_ptr<render::SceneNode> loadFaceCard(const QString& assetPath) override;
    std::shared_ptr<const render::Texture> loadTexture(const QString& assetPath) override;

private:
    // The kept texture with the same pixels and wrapping as `texture`, or
    // `texture` itself, kept from now on.
    std::shared_ptr<const render::Texture> shared(std::shared_ptr<const render::Texture> texture);
    // Every material below `node` takes the shared textures.
    void shareTextures(const render::SceneNode& node);

    render::GlbSources m_sources;
    QHash<QString, std::shared_ptr<render::SceneNode>> m_models;
    // The textures kept in m_textures, by their identity: a texture the
    // models share is found without looking at its pixels.
    QSet<std::uint64_t> m_textureIds;
    QHash<QString, std::shared_ptr<render::SceneNode>> m_faceCards;
    QHash<QString, std::shared_ptr<const render::Texture>> m_pictures;
    // By a hash of some of the pixels; equal hashes are told apart by all of
    // them.
    QMultiHash<std::size_t, std::shared_ptr<const render::Texture>> m_textures;
};

// The application's sources, over downloadCacheProvider.
extern const Provider<ViewportAssets> viewportAssetsProvider;

} // namespace vellomar
