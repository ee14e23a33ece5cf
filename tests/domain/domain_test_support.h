/*
 * Gives gtest printers for QString and the document types, so a failed comparison shows readable
 * values. It also builds shared fixtures: a viewpoint with every camera value set, and a scene
 * with every field filled. Two helpers turn ordered JSON into bytes and back. Each document
 * printer writes the type's toDebugString. gtest finds these printers by argument-dependent
 * lookup, which is why the QString printer sits in the global namespace and the rest in vellomar.
 */
#pragma once

// Readable gtest output for the document types, and the full document the
// round-trip, summary and migration tests share.

#include "features/library/domain/library_prop.h"
#include "features/runs/domain/run_kit.h"
#include "features/stages/domain/stage_scene.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <ostream>

// Writes the text between double quotes; quotes inside the value are written as they are.
inline void PrintTo(const QString& value, std::ostream* os) { *os << '"' << value.toStdString() << '"'; }

namespace vellomar {

inline void PrintTo(const StageScene& v, std::ostream* os) { *os << toDebugString(v).toStdString(); }
inline void PrintTo(const PropInstance& v, std::ostream* os) { *os << toDebugString(v).toStdString(); }
inline void PrintTo(const TargetFace& v, std::ostream* os) { *os << toDebugString(v).toStdString(); }
inline void PrintTo(const PropRun& v, std::ostream* os) { *os << toDebugString(v).toStdString(); }
inline void PrintTo(const Bay& v, std::ostream* os) { *os << toDebugString(v).toStdString(); }
inline void PrintTo(const SavedViewpoint& v, std::ostream* os) { *os << toDebugString(v).toStdString(); }
inline void PrintTo(const LibraryProp& v, std::ostream* os) { *os << toDebugString(v).toStdString(); }
inline void PrintTo(const RunKit& v, std::ostream* os) { *os << toDebugString(v).toStdString(); }

// Decodes a UTF-8 C string; the fixtures use it for names, and for every text below that holds
// non-ASCII or control characters.
inline QString u8(const char* utf8) { return QString::fromUtf8(utf8); }

// A saved viewpoint called `name` (its id too) whose ten camera values are
// all set, none to a bay default's or the opening view's.
inline SavedViewpoint viewpointWithEveryValue(const char* name, const char* mode)
{
    SavedViewpoint v;
    v.id = u8(name);
    v.name = u8(name);
    // The mode text is stored as given, so callers can pass texts other than "walk" and "orbit".
    v.cameraMode = u8(mode);
    // Camera tests read these exact numbers back: 2, -3, 5, 170 and -5 for the walk half, and 1,
    // -12, 33, 40 and 35 for the orbit half.
    v.x = 2.0;
    v.y = -3.0;
    v.heightFeet = 5.0;
    v.yawDegrees = 170.0;
    v.pitchDegrees = -5.0;
    v.orbitTargetX = 1.0;
    v.orbitTargetY = -12.0;
    v.orbitDistance = 33.0;
    v.orbitAzimuth = 40.0;
    v.orbitPolar = 35.0;
    return v;
}

// A document that uses every field: faces of both types, a run with
// overrides out of key order, viewpoints, strings of fire, tags, and texts
// with "×", "—", an emoji, quotes, a backslash and control characters.
inline StageScene fullScene()
{
    // defaultScene supplies every field; the lines below overwrite nearly all of them.
    StageScene scene = defaultScene(u8("Stage 7 — El Presidente × 2 🎯"));
    scene.id = QStringLiteral("5f0b8a52-8f57-4d0c-9d7e-1c0f3f1a2b3c");
    scene.sport = StageSport::steelChallenge;
    scene.stageType = StageType::classifier;
    scene.authorName = u8("Zoë \"Z\" O'Neil");
    scene.matchName = u8("Spring \\ Classic\n2024\t—");
    // Designated initialisers must follow declaration order, so width, depth, berm height and unit
    // is Bay's field order; the same holds for the other aggregates built this way.
    scene.bay = Bay{.widthYards = 20.0, .depthYards = 30.5, .bermHeightFeet = 0.0, .unit = QStringLiteral("yards")};
    scene.settings = StageSettings{.gridSize = 0.5, .snapEnabled = false, .showDimensions = true};

    PropInstance target;
    target.id = QStringLiteral("p1");
    target.libraryPropId = QStringLiteral("uspsa-target-brown");
    target.x = -3.25;
    target.y = -12.0;
    target.rotationDegrees = 45.5;
    target.propNumber = QStringLiteral("T1");
    target.hardCoverPattern = QStringLiteral("tuxedo");
    target.requiredHits = 2;
    // The three faces cover both face types, a pattern that is present and ones left empty, and a
    // face at height 0.
    target.faces = {
        TargetFace{.id = QStringLiteral("f1"), .type = TargetFaceType::paper, .heightMeters = 0.762,
            .faceRotationDegrees = 0.0, .requiredHits = 2, .hardCoverPattern = std::nullopt},
        TargetFace{.id = QStringLiteral("f2"), .type = TargetFaceType::noShoot, .heightMeters = 0.381,
            .faceRotationDegrees = -30.0, .requiredHits = 0, .hardCoverPattern = QStringLiteral("head_only")},
        TargetFace{.id = QStringLiteral("f3"), .type = TargetFaceType::paper, .heightMeters = 0.0,
            .faceRotationDegrees = 12.5, .requiredHits = 3, .hardCoverPattern = std::nullopt},
    };

    PropInstance steel;
    steel.id = QStringLiteral("p2");
    steel.libraryPropId = QStringLiteral("steel-popper-standard");
    // A coordinate of 1e-7 here and 123456789.125 further down put values far from ordinary
    // positions into the document.
    steel.x = 1e-7;
    steel.y = -25.125;
    steel.propNumber = QStringLiteral("S1");
    steel.locked = true;
    steel.requiredHits = 1;

    PropInstance wallPiece;
    // This piece belongs to run-1 at index 0, its id is the run id and the index joined by a
    // colon, and its prop number is empty.
    wallPiece.id = QStringLiteral("run-1:0");
    wallPiece.libraryPropId = QStringLiteral("wall-8ft");
    wallPiece.x = 0.1;
    wallPiece.y = -5.0;
    wallPiece.rotationDegrees = 270.0;
    wallPiece.propNumber = QString();
    wallPiece.requiredHits = 0;
    wallPiece.runId = QStringLiteral("run-1");
    wallPiece.runIndex = 0;

    PropInstance unknown;
    unknown.id = QStringLiteral("p4");
    unknown.libraryPropId = QStringLiteral("server-only-prop");
    unknown.x = 123456789.125;
    unknown.y = -0.5;
    unknown.propNumber = QStringLiteral("T2");
    unknown.requiredHits = 4;

    scene.objects = {target, steel, wallPiece, unknown};

    PropRun run;
    run.id = QStringLiteral("run-1");
    run.kitId = QStringLiteral("wall-kit");
    run.vertices = {RunVertex{0.0, -5.0}, RunVertex{4.876, -5.0}, RunVertex{4.876, -9.5}};
    // closed is set so that the flag holds true rather than its default.
    run.closed = true;
    run.overrides = RunOverrides{{5, QStringLiteral("wall-2ft")}, {2, QStringLiteral("wall-4ft-center-24x24")}};
    scene.runs = {run};

    scene.brief.startPosition = u8("Standing in box A, heels touching the rear fault line");
    scene.brief.gunReadyCondition = u8("Loaded and holstered");
    scene.brief.procedure = u8("On signal, engage T1–T2 — then S1 🔔");
    scene.brief.strings = {
        ProcedureString{.name = QStringLiteral("String 1"), .procedure = QStringLiteral("Strong hand only")},
        ProcedureString{.name = QStringLiteral("String 2"), .procedure = u8("Weak hand × 2")},
    };
    scene.brief.scoring = QStringLiteral("Virginia Count");
    scene.brief.roundCount = 12;
    scene.brief.maximumPoints = 60;
    scene.brief.roNotes = u8("Reset steel \u0001 after each string");
    scene.tags = {QStringLiteral("classifier"), u8("night × day"), u8("🎯")};
    // The first viewpoint sets only id, name, x and y and keeps SavedViewpoint's defaults for the
    // rest; the second sets every field.
    scene.savedViewpoints = {
        SavedViewpoint{.id = QStringLiteral("v1"), .name = u8("Shooter’s view"), .x = 0.0, .y = 0.5},
        SavedViewpoint{.id = QStringLiteral("v2"), .name = QStringLiteral("Overview"), .x = 2.5, .y = -20.0,
            .heightFeet = 5.5, .yawDegrees = 90.0, .pitchDegrees = -45.0, .cameraMode = QStringLiteral("orbit"),
            .orbitTargetX = 1.0, .orbitTargetY = -15.0, .orbitDistance = 42.0, .orbitAzimuth = 33.3,
            .orbitPolar = 60.0},
    };
    scene.createdAt = QStringLiteral("2024-03-01T10:00:00.000Z");
    // updatedAt and syncedAt hold six fractional digits, against three in createdAt.
    scene.updatedAt = QStringLiteral("2024-03-02T11:30:15.250125Z");
    scene.remoteId = QStringLiteral("srv-42");
    scene.syncedAt = QStringLiteral("2024-03-02T11:30:15.250125Z");
    return scene;
}

// dump() with no indent gives compact text, which is copied into a QByteArray of exactly that
// length.
inline QByteArray bytesOf(const nlohmann::ordered_json& json)
{
    const std::string text = json.dump();
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Reads exactly size() bytes, so no terminator is needed. nlohmann's parse throws parse_error on
// invalid JSON.
inline nlohmann::ordered_json parseJson(const QByteArray& bytes)
{
    return nlohmann::ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size());
}

} // namespace vellomar
