#pragma once

// Pieces of the stages the benchmarks draw.

#include "features/stages/domain/stage_scene.h"

#include <vector>

namespace vellomar::bench {

// Two faces stacked on target `n`: a paper face at the usual height and a
// no-shoot below it under a tuxedo hard cover.
inline std::vector<TargetFace> stackedFaces(int n)
{
    return {TargetFace{.id = QStringLiteral("f%1a").arg(n), .heightMeters = 0.762},
        TargetFace{.id = QStringLiteral("f%1b").arg(n), .type = TargetFaceType::noShoot, .heightMeters = 0.381,
            .hardCoverPattern = QStringLiteral("tuxedo")}};
}

// `count` props of 20 built-in models over a 25 x 40 yd bay: targets
// numbered T1.., steel S1.., no-shoots, barrels, walls, boxes and stage
// props; some targets with faces and hard covers.
inline StageScene benchStage(int count)
{
    const char* models[20] = {"uspsa-target-brown", "uspsa-target-white", "ipsc-target-brown", "ipsc-target-white",
        "uspsa-target-double-stack-noshoot", "uspsa-target-noshoot-partial", "ipsc-target-double-stack-noshoot",
        "ipsc-target-noshoot-partial", "steel-popper-standard", "steel-mini-popper", "barrel-55gal",
        "barrel-stack-55gal", "fault-line-4ft", "shooting-box-4x4", "chair-brown", "square-table-brown",
        "start-markers", "wall-4ft", "wall-8ft", "wall-2ft"};
    StageScene scene = defaultScene(QStringLiteral("Open bench %1").arg(count));
    int targets = 0, steel = 0;
    for (int i = 0; i < count; ++i) {
        PropInstance p;
        p.id = QStringLiteral("prop-%1").arg(i);
        const int model = i % 20;
        p.libraryPropId = QString::fromLatin1(models[model]);
        p.x = -11.0 + (i % 25) * 0.9;
        p.y = -1.5 - (i / 25) * (34.0 / ((count + 24) / 25));
        p.rotationDegrees = (i * 37) % 360;
        if (model == 0 || model == 2 || model == 4 || model == 5 || model == 6 || model == 7)
            p.propNumber = QStringLiteral("T%1").arg(++targets);
        else if (model == 8 || model == 9)
            p.propNumber = QStringLiteral("S%1").arg(++steel);
        if (model == 0 && i % 40 == 0)
            p.hardCoverPattern = QStringLiteral("head_only");
        if (model == 2 && i % 60 == 2) {
            p.faces = stackedFaces(i);
        }
        scene.objects.push_back(p);
    }
    return scene;
}

} // namespace vellomar::bench
