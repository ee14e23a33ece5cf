#include "render/glb_loader.h"

#include "core/cache/cached_file_trial.h"
#include "core/files/file_access.h"

#include <QFile>
#include <QFuture>
#include <QImage>
#include <QPromise>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>

#include <glm/gtc/matrix_transform.hpp>

#include <exception>
#include <optional>

#include "core/log/dev_log.h"

namespace vellomar::render {

namespace {

QByteArray readFileBytes(const QString& path, qint64 maxBytes, const QString& shownName)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AssetLoadError(("cannot read " + shownName + ": " + file.errorString()).toStdString());
    if (file.size() > maxBytes)
        throw AssetLoadError(QStringLiteral("%1 is larger than %2 bytes").arg(shownName).arg(maxBytes).toStdString());
    QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes)
        throw AssetLoadError(QStringLiteral("%1 is larger than %2 bytes").arg(shownName).arg(maxBytes).toStdString());
    return bytes;
}

// A downloaded model in the cache folder, where anything may stand in its
// place: only a regular file under the cap is read.
QByteArray readCachedFileBytes(const QString& path, qint64 maxBytes, const QString& shownName)
{
    try {
        return readRegularFile(path, maxBytes);
    } catch (const FileAccessError& e) {
        throw AssetLoadError(("cannot read the downloaded " + shownName + ": " + e.message()).toStdString());
    }
}

// What an import on the thread pool gave.
struct ImportOutcome {
    std::shared_ptr<SceneNode> model;
    std::exception_ptr error;
};

// Imports on the shared thread pool, so a large downloaded model keeps the
// window drawing and answering; the import uses only what it is given.
QFuture<ImportOutcome> importInBackground(QByteArray bytes, GlbImportLimits limits)
{
    auto promise = std::make_shared<QPromise<ImportOutcome>>();
    QFuture<ImportOutcome> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, bytes = std::move(bytes), limits] {
        ImportOutcome outcome;
        try {
            outcome.model = importGlb(bytes, limits);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        promise->addResult(std::move(outcome));
        promise->finish();
    });
    return future;
}

std::shared_ptr<SceneNode> wrap(std::shared_ptr<SceneNode> model)
{
    auto orientation = SceneNode::create(QStringLiteral("gltf_orientation"));
    orientation->setLocalTransform(gltfOrientationTransform());
    orientation->addChild(std::move(model));
    auto wrapper = SceneNode::create(QStringLiteral("glb_wrapper"));
    wrapper->addChild(std::move(orientation));
    return wrapper;
}

} // namespace

glm::mat4 gltfOrientationTransform()
{
    const glm::mat4 halfTurn = glm::rotate(glm::mat4(1.0f), glm::pi<float>(), glm::vec3(0.0f, 1.0f, 0.0f));
    return glm::scale(halfTurn, glm::vec3(-1.0f, 1.0f, 1.0f));
}

bool isWebAddress(const QString& address)
{
    return address.startsWith(QLatin1String("http"));
}

QByteArray readAssetBytes(const GlbSources& sources, const QString& assetPath)
{
    return readFileBytes(sources.assetRoot + assetPath, sources.limits.maxFileBytes, assetPath);
}

std::shared_ptr<SceneNode> loadGlbAsset(const GlbSources& sources, const QString& assetPath)
{
    return importGlb(readAssetBytes(sources, assetPath), sources.limits);
}

std::shared_ptr<SceneNode> loadWrappedGlbAsset(const GlbSources& sources, const QString& assetPath)
{
    return wrap(loadGlbAsset(sources, assetPath));
}

std::shared_ptr<const Texture> loadTextureAsset(const GlbSources& sources, const QString& assetPath)
{
    QImage image;
    if (!image.loadFromData(readAssetBytes(sources, assetPath)) || image.isNull())
        throw AssetLoadError(("the picture " + assetPath + " cannot be decoded").toStdString());
    return std::make_shared<const Texture>(image, Texture::Wrap::clampToEdge, Texture::Wrap::clampToEdge);
}

QCoro::Task<std::shared_ptr<SceneNode>> loadGlb(GlbSources sources, QString address, QString cacheKey)
{
    std::shared_ptr<SceneNode> model;
    if (isWebAddress(address)) {
        if (!sources.cache)
            throw DownloadError("no download cache to fetch " + loggableAddress(address).toStdString());
        const QString path = co_await sources.cache->getFile(address, cacheKey);
        std::exception_ptr unusable;
        std::optional<CachedFileTrial> trial;
        QByteArray bytes;
        try {
            bytes = readCachedFileBytes(path, sources.limits.maxFileBytes, loggableAddress(address));
            // Until one import of these bytes has gone well, one that takes
            // the program down is recorded, and they are not imported again.
            trial.emplace(CachedFileTrial::begin(path, bytes));
        } catch (const CachedFileRefused& refused) {
            unusable = std::make_exception_ptr(AssetLoadError(
                ("the downloaded " + loggableAddress(address) + ": ").toStdString() + refused.what()));
        } catch (...) {
            unusable = std::current_exception();
        }
        if (!unusable) {
            const ImportOutcome imported = co_await importInBackground(std::move(bytes), sources.limits);
            if (imported.error) {
                unusable = imported.error;
            } else {
                model = imported.model;
                trial->succeeded();
            }
        }
        trial.reset();
        if (unusable) {
            // A server that answered with something else than a model must
            // not keep the prop without one until its version changes: the
            // next load downloads it again.
            co_await sources.cache->forget(address, cacheKey);
            std::rethrow_exception(unusable);
        }
        co_return wrap(std::move(model));
    }
    co_return loadWrappedGlbAsset(sources, address);
}

} // namespace vellomar::render
