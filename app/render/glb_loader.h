#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <stdexcept>

#include "core/cache/remote_file_cache.h"
#include "render/glb_import.h"
#include "render/scene_graph.h"

namespace vellomar::render {

// Raised when a model or picture asset cannot be read.
class AssetLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where models come from: the download cache for web addresses and the
// application's own assets (Qt resources under `assetRoot`) for the rest.
struct GlbSources {
    RemoteFileCache* cache = nullptr;
    QString assetRoot = QStringLiteral(":/");
    GlbImportLimits limits;
};

// Whether `address` names a web address: it starts with "http" (which covers
// "https" too).
bool isWebAddress(const QString& address);

// The transform of "gltf_orientation": the model mirrored about its own
// left-right (x) axis, then turned half round about the vertical. The view's
// camera shows the world mirrored (scene +x on the screen's left looking
// downrange, which stored stages were laid out in); mirroring each model
// once more shows it, its faces and its pictures the right way round inside
// that view. The renderer keeps the front faces of mirrored nodes.
glm::mat4 gltfOrientationTransform();

// A prop model ready to be cloned and placed: a node "glb_wrapper" holding a
// node "gltf_orientation" (gltfOrientationTransform) holding the imported
// model's root. A web address is fetched through the download cache
// under `cacheKey` (the address when empty); anything else is an asset path
// such as "assets/props/chair-brown.glb". A downloaded file that cannot be
// read or imported is dropped from the cache, so the next call fetches it
// anew. Until one import of a downloaded file has succeeded its import is a
// trial (core/cache/cached_file_trial.h): bytes whose import took the program
// down are refused (AssetLoadError) and dropped instead of being imported
// again. A downloaded model is imported on the thread pool. Throws
// DownloadError, AssetLoadError or GlbImportError; neither logs nor retries.
QCoro::Task<std::shared_ptr<SceneNode>> loadGlb(GlbSources sources, QString address, QString cacheKey = {});

// The bytes of an asset, at most `maxBytes`. Throws AssetLoadError.
QByteArray readAssetBytes(const GlbSources& sources, const QString& assetPath);

// The model of an asset as imported, without the wrapper nodes. Throws
// AssetLoadError or GlbImportError.
std::shared_ptr<SceneNode> loadGlbAsset(const GlbSources& sources, const QString& assetPath);

// The model of an asset with the wrapper nodes, as loadGlb gives it. Any
// thread. Throws as loadGlbAsset.
std::shared_ptr<SceneNode> loadWrappedGlbAsset(const GlbSources& sources, const QString& assetPath);

// A picture asset (PNG) as a texture clamped at its edges. Throws
// AssetLoadError.
std::shared_ptr<const Texture> loadTextureAsset(const GlbSources& sources, const QString& assetPath);

} // namespace vellomar::render
