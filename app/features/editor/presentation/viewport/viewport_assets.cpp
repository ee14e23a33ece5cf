/*
 * Keeps built-in assets in memory: models by address and cache key, face cards and pictures by
 * path. Nodes are handed out as deep clones and pictures as the same shared object. prepare loads
 * what is not kept yet side by side, ahead of use, and each single load fills the same caches on a
 * miss. Every kept texture passes through shared, which folds pictures with equal pixels and wrap
 * modes into one object, so nodes loaded separately point at the same texture.
 */
#include "features/editor/presentation/viewport/viewport_assets.h"

#include "features/editor/presentation/viewport/side_by_side.h"

#include "core/cache/download_cache.h"

#include <QHashFunctions>

#include <algorithm>

#include <vector>

namespace vellomar {

BuiltInViewportAssets::BuiltInViewportAssets(render::GlbSources sources) : m_sources(std::move(sources)) {}

BuiltInViewportAssets::~BuiltInViewportAssets() = default;

namespace {

QString modelKey(const QString& address, const QString& cacheKey)
{
    // A null character separates the parts, so that different splits of the same text give
    // different keys.
    return address + QChar(0) + cacheKey;
}

} // namespace

void BuiltInViewportAssets::prepare(const AssetsToPrepare& assets)
{
    QStringList modelKeys, modelAddresses;
    for (const ModelSource& source : assets.models) {
        const QString key = modelKey(source.address, source.cacheKey);
        // Web addresses are not fetched here, and a model asked for twice in one call is queued
        // once.
        if (render::isWebAddress(source.address) || m_models.contains(key) || modelKeys.contains(key))
            continue;
        modelKeys.append(key);
        modelAddresses.append(source.address);
    }
    // Each path not yet kept, once, in the order asked.
    const auto missing = [](const QStringList& paths, const auto& kept) {
        QStringList out;
        for (const QString& path : paths)
            if (!kept.contains(path) && !out.contains(path))
                out.append(path);
        return out;
    };
    const QStringList faceCards = missing(assets.faceCards, m_faceCards);
    const QStringList pictures = missing(assets.pictures, m_pictures);

    // Reading and importing uses only what it is given; what it gives is kept
    // here, on the caller's thread. Items are models, then face cards, then
    // pictures.
    const qsizetype models = modelAddresses.size(), cards = faceCards.size();
    // One slot per item, each filled only by its own index, so no two loads write the same
    // element.
    std::vector<std::shared_ptr<render::SceneNode>> nodes(std::size_t(models + cards));
    std::vector<std::shared_ptr<const render::Texture>> textures(std::size_t(pictures.size()));
    runSideBySide(models + cards + pictures.size(), 2, [&](bool) {
        return [&](qsizetype i) {
            try {
                if (i < models)
                    nodes[std::size_t(i)] = render::loadWrappedGlbAsset(m_sources, modelAddresses[i]);
                else if (i < models + cards)
                    nodes[std::size_t(i)] = render::loadGlbAsset(m_sources, faceCards[i - models]);
                else
                    textures[std::size_t(i - models - cards)] =
                        render::loadTextureAsset(m_sources, pictures[i - models - cards]);
            } catch (...) {
                // Left for the load that asks for it, which tries again and
                // throws.
            }
        };
    });
    // Only filled slots are kept, after their textures are folded into the shared set on this
    // thread.
    for (qsizetype i = 0; i < models + cards; ++i) {
        if (const std::shared_ptr<render::SceneNode>& node = nodes[std::size_t(i)]) {
            shareTextures(*node);
            if (i < models)
                m_models.insert(modelKeys[i], node);
            else
                m_faceCards.insert(faceCards[i - models], node);
        }
    }
    for (qsizetype i = 0; i < pictures.size(); ++i)
        if (std::shared_ptr<const render::Texture>& picture = textures[std::size_t(i)])
            m_pictures.insert(pictures[i], shared(std::move(picture)));
}

QCoro::Task<std::shared_ptr<render::SceneNode>> BuiltInViewportAssets::loadModel(QString address, QString cacheKey)
{
    const QString key = modelKey(address, cacheKey);
    // A kept model is never handed out itself: each caller gets its own deep clone.
    if (const auto kept = m_models.value(key))
        co_return kept->deepClone();
    std::shared_ptr<render::SceneNode> model = co_await render::loadGlb(m_sources, address, cacheKey);
    // A null result is not kept, so the next call loads again.
    if (!model)
        co_return model;
    // Another load of the same model may have ended while this one waited.
    if (const auto kept = m_models.value(key))
        co_return kept->deepClone();
    shareTextures(*model);
    m_models.insert(key, model);
    co_return model->deepClone();
}

std::shared_ptr<render::SceneNode> BuiltInViewportAssets::loadFaceCard(const QString& assetPath)
{
    if (const auto kept = m_faceCards.value(assetPath))
        return kept->deepClone();
    std::shared_ptr<render::SceneNode> card = render::loadGlbAsset(m_sources, assetPath);
    if (!card)
        return card;
    shareTextures(*card);
    m_faceCards.insert(assetPath, card);
    return card->deepClone();
}

std::shared_ptr<const render::Texture> BuiltInViewportAssets::loadTexture(const QString& assetPath)
{
    // Pictures are shared, not cloned: every caller gets the same texture object.
    if (const auto kept = m_pictures.value(assetPath))
        return kept;
    std::shared_ptr<const render::Texture> picture = render::loadTextureAsset(m_sources, assetPath);
    if (!picture)
        return picture;
    picture = shared(std::move(picture));
    m_pictures.insert(assetPath, picture);
    return picture;
}

std::shared_ptr<const render::Texture> BuiltInViewportAssets::shared(std::shared_ptr<const render::Texture> texture)
{
    // A texture already kept is returned at once, found by its id, without hashing.
    if (m_textureIds.contains(texture->id()))
        return texture;
    const QImage& image = texture->image();
    // A few rows spread over the picture: equal pictures give equal hashes,
    // and the pixels tell apart the rare others, at a fraction of hashing
    // every pixel of a large picture.
    std::size_t hash = qHashMulti(0, image.width(), image.height(), int(image.format()), int(texture->wrapS()),
        int(texture->wrapT()));
    // For a picture 1000 rows high the step is 62: rows 0, 62 … 992, so 17 rows. Under 16 rows
    // high, every row is hashed.
    const int step = std::max(1, image.height() / 16);
    // The bytes of pixel data in one row, leaving out any padding at the end of the scan line.
    const auto rowBytes = qsizetype(image.width()) * image.depth() / 8;
    for (int y = 0; y < image.height(); y += step)
        hash = qHashMulti(hash, QByteArrayView(reinterpret_cast<const char*>(image.constScanLine(y)), rowBytes));
    // Each kept texture with this hash is compared in full, so a hash match alone never merges two
    // pictures.
    for (auto it = m_textures.constFind(hash); it != m_textures.constEnd() && it.key() == hash; ++it) {
        const render::Texture& kept = **it;
        if (kept.wrapS() == texture->wrapS() && kept.wrapT() == texture->wrapT() && kept.image() == image)
            return *it;
    }
    // A picture seen for the first time becomes the kept one for its content, and its id marks it
    // as already shared.
    m_textures.insert(hash, texture);
    m_textureIds.insert(texture->id());
    return texture;
}

void BuiltInViewportAssets::shareTextures(const render::SceneNode& node)
{
    // Only each primitive's base-colour texture is replaced.
    const auto share = [this](const render::SceneNode& n) {
        if (!n.mesh())
            return;
        for (render::MeshPrimitive& primitive : n.mesh()->primitives) {
            if (primitive.material && primitive.material->baseColorTexture)
                primitive.material->baseColorTexture = shared(primitive.material->baseColorTexture);
        }
    };
    share(node);
    node.forEachDescendant([&share](render::SceneNode& n) {
        share(n);
        return true;
    });
}

// The sources read through the download cache that the container provides.
const Provider<ViewportAssets> viewportAssetsProvider{"viewportAssetsProvider", [](ProviderContainer& c) {
    render::GlbSources sources;
    sources.cache = c.read(downloadCacheProvider).get();
    return std::make_shared<BuiltInViewportAssets>(sources);
}};

} // namespace vellomar
