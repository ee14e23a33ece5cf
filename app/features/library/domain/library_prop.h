#pragma once

// One entry of the prop catalogue: what a placed PropInstance is an instance
// of. Entries come from the built-in table and from the server.

#include "core/values/value_support.h"
#include "features/library/domain/sport.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vellomar {

// Kind of prop; only targets carry target faces.
enum class PropCategory { target, steel, wall, barrel, faultLine, shootingBox, visionBarrier, stageProp, bayTemplate };

// Outline of a target's faces: ipsc faces are 0.57 m high, all others 0.762 m.
enum class TargetSilhouette { uspsa, ipsc };

template <>
struct EnumTraits<PropCategory> {
    static constexpr std::string_view typeName = "PropCategory";
    static constexpr std::array<std::string_view, 9> names{"target", "steel", "wall", "barrel", "faultLine",
        "shootingBox", "visionBarrier", "stageProp", "bayTemplate"};
};

template <>
struct EnumTraits<TargetSilhouette> {
    static constexpr std::string_view typeName = "TargetSilhouette";
    static constexpr std::array<std::string_view, 2> names{"uspsa", "ipsc"};
};

struct LibraryProp {
    QString id{};
    QString name{};
    PropCategory category = PropCategory::target;
    std::vector<StageSport> sports{};
    // A built-in asset path ("assets/props/chair-brown.glb") or the
    // server's download address.
    QString glbAssetPath{};
    double widthMeters = 0.61;
    double depthMeters = 0.61;
    double heightMeters = 1.68;
    // Kept and stored only.
    double faceBottomMeters = 0.0;
    // "" for props that get no number.
    QString propNumberPrefix{};
    // Given to a newly placed instance.
    std::int64_t hitsRequired = 0;
    bool scored = false;
    std::vector<QString> tags{};
    TargetSilhouette silhouette = TargetSilhouette::uspsa;
    QString assetVersion{};
    std::optional<QString> thumbnailAssetPath{};
    std::optional<QString> thumbnailUrl{};

    bool operator==(const LibraryProp&) const = default;

    // Cache key of the downloaded model: the id, plus "@" and the asset
    // version when there is one (a new version is a new cache entry).
    QString glbCacheKey() const;

    // The application's own model tried when `glbAssetPath` cannot be
    // loaded: "assets/props/<id>.glb".
    QString bundledGlbAssetPath() const;
};

// The catalogue-cache form as compact JSON text. Throws DocumentFormatError
// for a real that is not finite.
QByteArray encodeLibraryProp(const LibraryProp& prop);

// Reads the catalogue-cache form. Throws DocumentFormatError, naming the key
// and the expected type, on any broken rule.
LibraryProp decodeLibraryProp(const QByteArray& bytes);

std::size_t hashValue(const LibraryProp& value);
QString toDebugString(const LibraryProp& value);

} // namespace vellomar

VELLOMAR_DECLARE_STD_HASH(LibraryProp)
