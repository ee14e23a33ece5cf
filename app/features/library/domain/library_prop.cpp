/*
 * Implements LibraryProp's derived names and its value support: the model cache key, the bundled
 * fallback model path, a hash and a debug text. Each is built from the struct's own fields.
 */
#include "features/library/domain/library_prop.h"

namespace vellomar {

QString LibraryProp::glbCacheKey() const
{
    // An id "cone" with asset version "3" keys as "cone@3". With no asset version the key is just
    // the id.
    if (assetVersion.isEmpty())
        return id;
    return id + QLatin1Char('@') + assetVersion;
}

QString LibraryProp::bundledGlbAssetPath() const
{
    // Built from the id alone, whatever glbAssetPath holds.
    return QStringLiteral("assets/props/") + id + QStringLiteral(".glb");
}

std::size_t hashValue(const LibraryProp& v)
{
    // Hashes all seventeen fields, the same ones the defaulted == compares, so equal props hash
    // alike.
    return hashFields(v.id, v.name, v.category, v.sports, v.glbAssetPath, v.widthMeters, v.depthMeters,
        v.heightMeters, v.faceBottomMeters, v.propNumberPrefix, v.hitsRequired, v.scored, v.tags, v.silhouette,
        v.assetVersion, v.thumbnailAssetPath, v.thumbnailUrl);
}

QString toDebugString(const LibraryProp& v)
{
    return DebugText("LibraryProp")
        .field("id", v.id)
        .field("name", v.name)
        .field("category", v.category)
        .field("sports", v.sports)
        .field("glbAssetPath", v.glbAssetPath)
        .field("widthMeters", v.widthMeters)
        .field("depthMeters", v.depthMeters)
        .field("heightMeters", v.heightMeters)
        .field("faceBottomMeters", v.faceBottomMeters)
        .field("propNumberPrefix", v.propNumberPrefix)
        .field("hitsRequired", v.hitsRequired)
        .field("scored", v.scored)
        .field("tags", v.tags)
        .field("silhouette", v.silhouette)
        .field("assetVersion", v.assetVersion)
        .field("thumbnailAssetPath", v.thumbnailAssetPath)
        .field("thumbnailUrl", v.thumbnailUrl)
        .finish();
}

} // namespace vellomar
