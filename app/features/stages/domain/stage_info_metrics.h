#pragma once

// Facts about a stage that the stage information dialog and the editor's
// Stage Info button show.

#include "features/library/domain/library_prop.h"
#include "features/stages/domain/stage_scene.h"

#include <QHash>
#include <QString>

namespace vellomar {

// True when the designer's name is blank, or when the brief's procedure is
// blank and so is every procedure string's (no strings counts as blank).
bool stageBriefIncomplete(const StageScene& scene);

// The targets line, e.g. "4 USPSA, 1 Steel, 2 No-Shoot": faces are counted
// one by one (no-shoot faces as No-Shoot, paper faces as IPSC or USPSA by
// the library prop's silhouette); a prop without faces counts once: an
// unscored target or steel as No-Shoot, a target by silhouette, steel as
// Steel. Props whose library prop `library` lacks are skipped. "-" when
// nothing counts.
QString stageTargetsSummary(const StageScene& scene, const QHash<QString, LibraryProp>& library);

} // namespace vellomar
