#pragma once

// Pieces of the stages the benchmarks draw.

#include "features/stages/domain/stage_scene.h"
#include "features/stages/domain/stage_scene_json.h"

#include <QString>
#include <QUuid>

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

// Prop `i` of a listed stage: a wall every fourth, else a numbered target
// with a face.
inline PropInstance listedProp(int i)
{
    PropInstance prop;
    prop.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    prop.libraryPropId = i % 4 == 0 ? QStringLiteral("wall-4ft") : QStringLiteral("uspsa-target-brown");
    prop.x = -10.0 + (i % 40) * 0.513;
    prop.y = -1.5 - (i / 40) * 1.737;
    prop.propNumber = i % 4 == 0 ? QString() : QStringLiteral("T%1").arg(i);
    if (i % 4 != 0) {
        TargetFace face;
        face.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        face.heightMeters = 0.762;
        prop.faces.push_back(face);
    }
    return prop;
}

// Stage `n` of a listing: targets with faces and walls, about `bytes` large
// as a file (the props are grown once and shared by every stage), with a
// name, tags and a time of its own; the times are spread over a year, some
// from the server with an offset.
inline StageScene listedStage(int n, qsizetype bytes = 50 * 1024)
{
    static std::vector<PropInstance> props;
    static qsizetype grownTo = 0;
    StageScene scene = defaultScene(QStringLiteral("Bench stage %1").arg(n));
    if (grownTo != bytes) {
        props.clear();
        for (int i = 0; encodeStageScene(scene).size() < bytes; ++i) {
            for (int batch = 0; batch < 10; ++batch, ++i) {
                PropInstance prop = listedProp(i);
                prop.rotationDegrees = (i * 37) % 360 + 0.25;
                scene.objects.push_back(prop);
            }
        }
        props = scene.objects;
        grownTo = bytes;
    }
    scene.objects = props;
    scene.authorName = QStringLiteral("Bench Designer");
    scene.matchName = QStringLiteral("Bench Match");
    scene.tags = {QStringLiteral("speed"), QStringLiteral("steel"), QStringLiteral("classifier")};
    scene.createdAt = QStringLiteral("2024-01-01T00:00:00.000Z");
    scene.updatedAt = n % 7 == 0 ? QStringLiteral("2024-03-%1T10:00:00+02:00").arg(1 + n % 28, 2, 10, QLatin1Char('0'))
                                 : QStringLiteral("2024-%1-%2T%3:00:00.%4Z")
                                       .arg(1 + n % 12, 2, 10, QLatin1Char('0'))
                                       .arg(1 + n % 28, 2, 10, QLatin1Char('0'))
                                       .arg(n % 24, 2, 10, QLatin1Char('0'))
                                       .arg(n % 1000, 3, 10, QLatin1Char('0'));
    return scene;
}

} // namespace vellomar::bench
