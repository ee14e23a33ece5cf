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
