/*
 * Holds the out-of-line parts of the stage document's value types: the clamped hit sums behind the
 * round count, the lazy refresh of a prop's cached turn, the factory values for a new document and
 * the built-in viewpoint, and the field-by-field hash and debug text of each type. Each hashValue
 * and toDebugString walks the fields of its struct in declaration order; PropInstance's cached
 * turn is the one field both leave out, matching an equality that ignores it. A field added to one
 * of these structs belongs in both of its lists.
 */
#include "features/stages/domain/stage_scene.h"

#include <algorithm>

#include <cmath>
#include <limits>
#include <numbers>

namespace vellomar {

namespace {

// Counts come from files, so a hostile one could hold counts whose sum does
// not fit; clamp rather than overflow.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    // The builtin stores the wrapped sum and returns true on overflow; only the non-overflow case
    // returns the sum as is.
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    // An overflow can only run the same way as `b`'s sign, so a positive `b` clamps to the maximum
    // and any other `b` to the minimum; the maximum plus 1 stays the maximum.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

} // namespace

void PropTurn::renew(double rotationDegrees, std::uint64_t bits) const
{
    // Degrees to radians, so 90 gives pi/2; its cosine comes out near 6e-17, not exactly 0.
    const double th = rotationDegrees * std::numbers::pi / 180.0;
    m_value = CosSin{std::cos(th), std::sin(th)};
    // Keeping the raw bits lets `of` tell by exact bit comparison whether a later angle needs a
    // fresh computation.
    m_degreesBits = bits;
    m_known = true;
}

std::int64_t PropInstance::effectiveRequiredHits() const
{
    // A count below zero (only a hostile file holds one) asks for nothing;
    // it must not take hits away from the others.
    if (faces.empty())
        return std::max<std::int64_t>(requiredHits, 0);
    // Only paper faces add, each clamped at 0 first: faces paper 2, paper -1 and no-shoot 3 give 2
    // + 0 = 2.
    std::int64_t sum = 0;
    for (const TargetFace& face : faces) {
        if (face.type == TargetFaceType::paper)
            sum = saturatingAdd(sum, std::max<std::int64_t>(face.requiredHits, 0));
    }
    return sum;
}

std::int64_t StageScene::scoredHitCount() const
{
    // Adds every object's effective hits whatever its category or lock: a faceless prop asking 3
    // and a prop whose paper faces ask 4 give 7.
    std::int64_t sum = 0;
    for (const PropInstance& prop : objects)
        sum = saturatingAdd(sum, prop.effectiveRequiredHits());
    return sum;
}

StageScene defaultScene(const std::optional<QString>& name)
{
    StageScene scene;
    // Each value is set explicitly here, so a new document matches the header's description even
    // if a member default elsewhere changes.
    scene.schemaVersion = QString::fromLatin1(kCurrentSchemaVersion);
    scene.sport = StageSport::uspsa;
    scene.stageType = StageType::fieldCourse;
    // Only a missing name falls back to "Untitled Stage"; an empty name passed in stays empty.
    scene.name = name.value_or(QStringLiteral("Untitled Stage"));
    scene.bay = Bay{.widthYards = 25.0, .depthYards = 40.0, .bermHeightFeet = 8.0, .unit = QStringLiteral("yards")};
    scene.settings = StageSettings{.gridSize = 1.0, .snapEnabled = true, .showDimensions = true};
    // The id, the times, the remote id and all synchronisation bookkeeping are left unset, so the
    // first save is the one that gives them.
    scene.brief = StageBrief{};
    return scene;
}

SavedViewpoint defaultViewpoint()
{
    // A new value is built on each call.
    return SavedViewpoint{
        .id = QStringLiteral("default"),
        .name = QStringLiteral("Bay Opening"),
        .x = 0.0,
        .y = 0.5,
        .heightFeet = 6.0,
        .yawDegrees = 180.0,
        .pitchDegrees = -10.0,
        .cameraMode = QStringLiteral("walk"),
        .orbitTargetX = 0.0,
        .orbitTargetY = -20.0,
        .orbitDistance = 30.0,
        .orbitAzimuth = 0.0,
        .orbitPolar = 15.0,
    };
}

// Bay and settings hash their few fields in declaration order, the same order as their structural
// equality compares them.
std::size_t hashValue(const Bay& v) { return hashFields(v.widthYards, v.depthYards, v.bermHeightFeet, v.unit); }

std::size_t hashValue(const StageSettings& v) { return hashFields(v.gridSize, v.snapEnabled, v.showDimensions); }

std::size_t hashValue(const ProcedureString& v) { return hashFields(v.name, v.procedure); }

std::size_t hashValue(const StageBrief& v)
{
    // The brief's strings vector is hashed through ProcedureString's own hashValue, so equal
    // briefs hash alike.
    return hashFields(v.startPosition, v.pccStartPosition, v.gunReadyCondition, v.procedure, v.strings, v.scoring,
        v.exerciseType, v.roundCount, v.maximumPoints, v.scoredHits, v.startStop, v.penalties, v.rulesName,
        v.designerMemberNumber, v.setupNotes, v.roNotes);
}

std::size_t hashValue(const SavedViewpoint& v)
{
    return hashFields(v.id, v.name, v.x, v.y, v.heightFeet, v.yawDegrees, v.pitchDegrees, v.cameraMode,
        v.orbitTargetX, v.orbitTargetY, v.orbitDistance, v.orbitAzimuth, v.orbitPolar);
}

std::size_t hashValue(const TargetFace& v)
{
    // Type is hashed along with the counts, so a paper face and a no-shoot face that are otherwise
    // alike hash differently.
    return hashFields(v.id, v.type, v.heightMeters, v.faceRotationDegrees, v.requiredHits, v.hardCoverPattern);
}

std::size_t hashValue(const PropInstance& v)
{
    // `turn` is skipped, as equality skips it, so two props differing only in whether their turn
    // was computed still hash alike.
    return hashFields(v.id, v.libraryPropId, v.x, v.y, v.rotationDegrees, v.propNumber, v.hardCoverPattern, v.locked,
        v.requiredHits, v.runId, v.runIndex, v.faces);
}

std::size_t hashValue(const StageScene& v)
{
    // Every bookkeeping field is included, so two copies that differ only in synchronisation state
    // are unequal and hash apart.
    return hashFields(v.id, v.schemaVersion, v.sport, v.stageType, v.name, v.authorName, v.matchName, v.bay,
        v.settings, v.objects, v.runs, v.brief, v.tags, v.savedViewpoints, v.createdAt, v.updatedAt, v.remoteId,
        v.syncedAt, v.syncedUpdatedAt, v.updatedAtServerClock, v.updatedAtServerClockFrom, v.ownerUserId,
        v.tooLargeUpdatedAt);
}

QString toDebugString(const Bay& v)
{
    return DebugText("Bay")
        .field("widthYards", v.widthYards)
        .field("depthYards", v.depthYards)
        .field("bermHeightFeet", v.bermHeightFeet)
        .field("unit", v.unit)
        .finish();
}

QString toDebugString(const StageSettings& v)
{
    return DebugText("StageSettings")
        .field("gridSize", v.gridSize)
        .field("snapEnabled", v.snapEnabled)
        .field("showDimensions", v.showDimensions)
        .finish();
}

QString toDebugString(const ProcedureString& v)
{
    return DebugText("ProcedureString").field("name", v.name).field("procedure", v.procedure).finish();
}

QString toDebugString(const StageBrief& v)
{
    return DebugText("StageBrief")
        .field("startPosition", v.startPosition)
        .field("pccStartPosition", v.pccStartPosition)
        .field("gunReadyCondition", v.gunReadyCondition)
        .field("procedure", v.procedure)
        .field("strings", v.strings)
        .field("scoring", v.scoring)
        .field("exerciseType", v.exerciseType)
        .field("roundCount", v.roundCount)
        .field("maximumPoints", v.maximumPoints)
        .field("scoredHits", v.scoredHits)
        .field("startStop", v.startStop)
        .field("penalties", v.penalties)
        .field("rulesName", v.rulesName)
        .field("designerMemberNumber", v.designerMemberNumber)
        .field("setupNotes", v.setupNotes)
        .field("roNotes", v.roNotes)
        .finish();
}

QString toDebugString(const SavedViewpoint& v)
{
    return DebugText("SavedViewpoint")
        .field("id", v.id)
        .field("name", v.name)
        .field("x", v.x)
        .field("y", v.y)
        .field("heightFeet", v.heightFeet)
        .field("yawDegrees", v.yawDegrees)
        .field("pitchDegrees", v.pitchDegrees)
        .field("cameraMode", v.cameraMode)
        .field("orbitTargetX", v.orbitTargetX)
        .field("orbitTargetY", v.orbitTargetY)
        .field("orbitDistance", v.orbitDistance)
        .field("orbitAzimuth", v.orbitAzimuth)
        .field("orbitPolar", v.orbitPolar)
        .finish();
}

QString toDebugString(const TargetFace& v)
{
    return DebugText("TargetFace")
        .field("id", v.id)
        .field("type", v.type)
        .field("heightMeters", v.heightMeters)
        .field("faceRotationDegrees", v.faceRotationDegrees)
        .field("requiredHits", v.requiredHits)
        .field("hardCoverPattern", v.hardCoverPattern)
        .finish();
}

QString toDebugString(const PropInstance& v)
{
    return DebugText("PropInstance")
        .field("id", v.id)
        .field("libraryPropId", v.libraryPropId)
        .field("x", v.x)
        .field("y", v.y)
        .field("rotationDegrees", v.rotationDegrees)
        .field("propNumber", v.propNumber)
        .field("hardCoverPattern", v.hardCoverPattern)
        .field("locked", v.locked)
        .field("requiredHits", v.requiredHits)
        .field("runId", v.runId)
        .field("runIndex", v.runIndex)
        .field("faces", v.faces)
        .finish();
}

QString toDebugString(const StageScene& v)
{
    // Lists the fields in the same order as hashValue does, with nested values written through
    // their own toDebugString overloads.
    return DebugText("StageScene")
        .field("id", v.id)
        .field("schemaVersion", v.schemaVersion)
        .field("sport", v.sport)
        .field("stageType", v.stageType)
        .field("name", v.name)
        .field("authorName", v.authorName)
        .field("matchName", v.matchName)
        .field("bay", v.bay)
        .field("settings", v.settings)
        .field("objects", v.objects)
        .field("runs", v.runs)
        .field("brief", v.brief)
        .field("tags", v.tags)
        .field("savedViewpoints", v.savedViewpoints)
        .field("createdAt", v.createdAt)
        .field("updatedAt", v.updatedAt)
        .field("remoteId", v.remoteId)
        .field("syncedAt", v.syncedAt)
        .field("syncedUpdatedAt", v.syncedUpdatedAt)
        .field("updatedAtServerClock", v.updatedAtServerClock)
        .field("updatedAtServerClockFrom", v.updatedAtServerClockFrom)
        .field("ownerUserId", v.ownerUserId)
        .field("tooLargeUpdatedAt", v.tooLargeUpdatedAt)
        .finish();
}

} // namespace vellomar
