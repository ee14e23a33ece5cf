#pragma once

// The stage document: the one value that the editor edits, the repositories
// store and synchronise, and the PDF prints. Every type here is a plain
// value: copy it and assign fields to make a changed copy; equality is
// structural and the hash agrees with it.
//
// Members without a default value carry `{}`, so a designated initializer
// may leave them out without a -Wextra warning.
//
// Units: prop, face and run positions in metres (x across the bay, 0 on its
// centre line; y along it, 0 at the front line and negative downrange); the
// bay in yards with its berm in feet; saved viewpoints in the camera's units
// (yards, eye height in feet, degrees).

#include "core/values/value_support.h"
#include "features/stages/domain/prop_run.h"
#include "features/stages/domain/stage_enums.h"

#include <QByteArray>
#include <QString>

#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

namespace vellomar {

// The schema version that documents are written in and migrated to.
inline constexpr const char* kCurrentSchemaVersion = "3.7";

struct Bay {
    double widthYards = 25.0;
    double depthYards = 40.0;
    // 0 means no berm.
    double bermHeightFeet = 8.0;
    // Always "yards"; stored and compared only.
    QString unit = QStringLiteral("yards");

    bool operator==(const Bay&) const = default;
};

// Grid and snap settings stored with a stage. No edit changes them; the
// editor's own grid settings are separate.
struct StageSettings {
    double gridSize = 1.0;
    bool snapEnabled = true;
    bool showDimensions = true;

    bool operator==(const StageSettings&) const = default;
};

// A named string of fire with its own procedure.
struct ProcedureString {
    QString name{};
    QString procedure{};

    bool operator==(const ProcedureString&) const = default;
};

// The written stage brief.
struct StageBrief {
    QString startPosition{};
    QString pccStartPosition{};
    QString gunReadyCondition{};
    QString procedure{};
    std::vector<ProcedureString> strings{};
    QString scoring = QStringLiteral("Comstock");
    QString exerciseType{};
    // When above 0 the PDF prints it instead of the computed count.
    std::int64_t roundCount = 0;
    std::int64_t maximumPoints = 0;
    QString scoredHits{};
    QString startStop{};
    QString penalties{};
    QString rulesName{};
    QString designerMemberNumber{};
    QString setupNotes{};
    QString roNotes{};

    bool operator==(const StageBrief&) const = default;
};

// A camera viewpoint saved by the user, in the camera's units.
struct SavedViewpoint {
    QString id{};
    QString name{};
    double x = 0.0;
    double y = 0.0;
    double heightFeet = 6.0;
    double yawDegrees = 0.0;
    double pitchDegrees = -10.0;
    // "walk" or "orbit"; readers treat every text other than "orbit" as walk.
    QString cameraMode = QStringLiteral("walk");
    double orbitTargetX = 0.0;
    double orbitTargetY = -20.0;
    double orbitDistance = 30.0;
    double orbitAzimuth = 0.0;
    double orbitPolar = 15.0;

    bool operator==(const SavedViewpoint&) const = default;
};

// A face stacked on a target prop, placed by the height of its bottom edge.
struct TargetFace {
    QString id{};
    TargetFaceType type = TargetFaceType::paper;
    double heightMeters = 0.0;
    double faceRotationDegrees = 0.0;
    std::int64_t requiredHits = 2;
    std::optional<QString> hardCoverPattern{};

    bool operator==(const TargetFace&) const = default;
};

// A prop's turn about the vertical axis as its cosine and sine, worked out
// the first time they are asked for and kept with the prop, so that hit
// testing, which runs on every pointer move, does not take them afresh for
// every prop. Copies carry it along; a turn worked out for another angle is
// renewed. It is no part of the prop's value: equality, hashing and the
// stored form leave it out. Filled on the thread that asks, which for the
// editor's documents is the user-interface thread.
class PropTurn {
public:
    struct CosSin {
        double cos = 1.0;
        double sin = 0.0;
    };

    // std::cos and std::sin of `rotationDegrees` in radians.
    const CosSin& of(double rotationDegrees) const
    {
        const auto bits = std::bit_cast<std::uint64_t>(rotationDegrees);
        if (!m_known || bits != m_degreesBits)
            renew(rotationDegrees, bits);
        return m_value;
    }

    bool operator==(const PropTurn&) const { return true; }

private:
    void renew(double rotationDegrees, std::uint64_t bits) const;

    // The angle's bits, so that -0 and NaN are angles of their own.
    mutable std::uint64_t m_degreesBits = 0;
    mutable bool m_known = false;
    mutable CosSin m_value;
};

// One placed prop.
struct PropInstance {
    QString id{};
    // May name a prop that the catalogue does not know.
    QString libraryPropId{};
    double x = 0.0;
    double y = 0.0;
    double rotationDegrees = 0.0;
    // The turn of `rotationDegrees`, worked out once; not part of the value.
    PropTurn turn{};
    // "" for props without a number.
    QString propNumber{};
    std::optional<QString> hardCoverPattern{};
    bool locked = false;
    // Hits required when the prop has no faces.
    std::int64_t requiredHits = 2;
    std::optional<QString> runId{};
    std::int64_t runIndex = 0;
    std::vector<TargetFace> faces{};

    bool operator==(const PropInstance&) const = default;

    // Without faces the prop's own `requiredHits`; with faces the sum over
    // its paper faces (no-shoots add nothing). A count below zero counts as
    // zero; saturates instead of overflowing on absurd counts.
    std::int64_t effectiveRequiredHits() const;
};

// The stage document.
struct StageScene {
    // Given by the local repository at the first save.
    std::optional<QString> id{};
    QString schemaVersion = QString::fromLatin1(kCurrentSchemaVersion);
    StageSport sport = StageSport::uspsa;
    StageType stageType = StageType::fieldCourse;
    QString name{};
    QString authorName{};
    std::optional<QString> matchName{};
    Bay bay;
    StageSettings settings;
    // In the order in which they were added.
    std::vector<PropInstance> objects{};
    // Their props are also in `objects`.
    std::vector<PropRun> runs{};
    StageBrief brief;
    std::vector<QString> tags{};
    std::vector<SavedViewpoint> savedViewpoints{};
    std::optional<QString> createdAt{};
    std::optional<QString> updatedAt{};
    std::optional<QString> remoteId{};
    // The server's time of the last exchange with it (its clock).
    std::optional<QString> syncedAt{};
    // The synchronisation's bookkeeping, kept in the file (written only when
    // set, so files without it read as before):
    // - `syncedUpdatedAt`: the `updatedAt` this copy had at its last exchange
    //   with the server; an `updatedAt` other than it is a change made here.
    // - `updatedAtServerClock`: the time of the edit that `updatedAt` stamps,
    //   brought to the server's clock when the copy was pushed, so that other
    //   computers compare it with their own edits on one clock;
    //   `updatedAtServerClockFrom` is the `updatedAt` it was brought from. A
    //   copy edited since by a program that kept the first and not the
    //   second (or stamped another `updatedAt`) is told by the two differing.
    // - `ownerUserId`: the account the stage belongs to on this computer.
    // - `tooLargeUpdatedAt`: the `updatedAt` of a copy the server refused as
    //   too large; it is sent again only once the stage has changed.
    std::optional<QString> syncedUpdatedAt{};
    std::optional<QString> updatedAtServerClock{};
    std::optional<QString> updatedAtServerClockFrom{};
    std::optional<QString> ownerUserId{};
    std::optional<QString> tooLargeUpdatedAt{};

    bool operator==(const StageScene&) const = default;

    // The stage's round count: the sum of `effectiveRequiredHits` over all
    // objects, any category, locked or not. Saturates instead of overflowing.
    std::int64_t scoredHitCount() const;
};

// A new document: schema "3.7", USPSA field course named `name` (or
// "Untitled Stage"), a 25 x 40 yd bay with an 8 ft berm, default settings
// and brief, nothing placed, and none of the storage fields set.
StageScene defaultScene(const std::optional<QString>& name = std::nullopt);

// The built-in viewpoint "Bay Opening" (id "default"); never stored.
SavedViewpoint defaultViewpoint();

// The stage file form: compact UTF-8 JSON with every key in table order.
// Throws DocumentFormatError when a real is not finite (it could not be read
// back), naming the field, and DocumentTooLargeError when the text would be
// larger than a stage file may be (checkStageFileSize).
QByteArray encodeStageScene(const StageScene& scene);

// Throws DocumentTooLargeError, saying what is too large and by how much,
// when a stage file of `values` JSON values and `bytes` bytes would break
// the limits its readers read under (core/json/document_limits.h): such a
// file is never written.
void checkStageFileSize(std::size_t values, std::int64_t bytes);

// Parses `bytes` as JSON, brings it to the current schema and reads it.
// Throws DocumentFormatError, naming the key and what was expected, when the
// text is not a JSON object or breaks a reading rule; nothing partial is
// returned.
StageScene decodeStageScene(const QByteArray& bytes);

std::size_t hashValue(const Bay& value);
std::size_t hashValue(const StageSettings& value);
std::size_t hashValue(const ProcedureString& value);
std::size_t hashValue(const StageBrief& value);
std::size_t hashValue(const SavedViewpoint& value);
std::size_t hashValue(const TargetFace& value);
std::size_t hashValue(const PropInstance& value);
std::size_t hashValue(const StageScene& value);

// "Bay(widthYards: 25.0, depthYards: 40.0, ...)"; for logs and test output.
QString toDebugString(const Bay& value);
QString toDebugString(const StageSettings& value);
QString toDebugString(const ProcedureString& value);
QString toDebugString(const StageBrief& value);
QString toDebugString(const SavedViewpoint& value);
QString toDebugString(const TargetFace& value);
QString toDebugString(const PropInstance& value);
QString toDebugString(const StageScene& value);

} // namespace vellomar

VELLOMAR_DECLARE_STD_HASH(Bay)
VELLOMAR_DECLARE_STD_HASH(StageSettings)
VELLOMAR_DECLARE_STD_HASH(ProcedureString)
VELLOMAR_DECLARE_STD_HASH(StageBrief)
VELLOMAR_DECLARE_STD_HASH(SavedViewpoint)
VELLOMAR_DECLARE_STD_HASH(TargetFace)
VELLOMAR_DECLARE_STD_HASH(PropInstance)
VELLOMAR_DECLARE_STD_HASH(StageScene)
