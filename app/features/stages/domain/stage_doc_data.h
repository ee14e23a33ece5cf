#pragma once

// The texts of the printable one-page stage brief, resolved from a stage
// document before anything is laid out. Empty brief fields get defaults that
// depend on the sport and the stage type, so a new stage already prints a
// complete page.

#include "features/library/domain/library_prop.h"
#include "features/stages/domain/stage_scene.h"

#include <QHash>
#include <QString>

#include <vector>

namespace vellomar {

// Every known prop by id (PropLibraryRepository::byId).
using LibraryById = QHash<QString, LibraryProp>;

struct StageDocData {
    QString name;
    QString rules;
    // Empty when the stage has no author.
    QString designer;
    QString startPosition;
    QString pccStartPosition;
    std::vector<ProcedureString> strings;
    QString scoringLine;
    QString targets;
    QString scoredHits;
    QString startStop;
    QString penalties;
    QString setupNotes;
    QString roNotes;

    bool operator==(const StageDocData&) const = default;
};

// "USPSA Competition Rules", "IDPA Rulebook", "IPSC Rules" or
// "Steel Challenge Rules".
QString defaultRuleBook(StageSport sport);

// "Field Course", "Standard Exercise", "Short Course", "Medium Course" or
// "Classifier".
QString defaultExerciseType(StageType type);

// The exercise type, scoring method, rounds and points joined with ", ",
// e.g. "Field Course, Comstock, 8 rounds, 40 points". Without a round count
// of its own the brief prints the scored hit count; without maximum points,
// five points per scored hit (clamped, never overflowing).
QString scoringLine(const StageScene& scene);

// The counted targets by kind, e.g. "2 USPSA, 1 Steel, 2 No-Shoot"; "-" when
// there are none. Props whose library prop is unknown are skipped.
QString targetsSummary(const StageScene& scene, const LibraryById& library);

// All texts of the page for `scene`.
StageDocData resolveStageDoc(const StageScene& scene, const LibraryById& library);

} // namespace vellomar
