#pragma once

// Small builders for the editor tests; the readable gtest output of the
// document types is the domain tests' own.

#include "domain/domain_test_support.h"
#include "features/library/domain/local_prop_library.h"
#include "features/stages/domain/stage_scene.h"

#include <gtest/gtest.h>

#include <QString>

#include <vector>

namespace vellomar {

namespace test {

inline QString qs(const char* text) { return QString::fromUtf8(text); }

// A prop of the built-in brown USPSA target (prefix "T") unless told.
inline PropInstance makeProp(const QString& id, double x = 0.0, double y = 0.0,
    const QString& libraryPropId = QStringLiteral("uspsa-target-brown"), const QString& number = {})
{
    PropInstance p;
    p.id = id;
    p.libraryPropId = libraryPropId;
    p.x = x;
    p.y = y;
    p.propNumber = number;
    return p;
}

// makeProp in the order the view and picking tests name a prop: which
// library prop, where (5 m downrange unless told) and turned by `rotation`
// degrees.
inline PropInstance placed(const QString& id, const QString& libraryPropId, double x = 0.0, double y = -5.0,
    double rotation = 0.0, const QString& number = {})
{
    PropInstance p = makeProp(id, x, y, libraryPropId, number);
    p.rotationDegrees = rotation;
    return p;
}

// The built-in catalogue's prop `id`; fails the test when there is none.
inline LibraryProp builtIn(const char* id)
{
    if (const LibraryProp* prop = findLocalLibraryProp(qs(id)))
        return *prop;
    ADD_FAILURE() << "no built-in prop " << id;
    return {};
}

inline TargetFace makeFace(const char* id, double height = 0.762, TargetFaceType type = TargetFaceType::paper)
{
    return TargetFace{.id = qs(id), .type = type, .heightMeters = height};
}

inline StageScene sceneWith(std::vector<PropInstance> props)
{
    StageScene scene = defaultScene();
    scene.objects = std::move(props);
    return scene;
}

// A brief of `count` procedure strings, "String 1" on, more than the
// printed sheet has room for when `count` is above eight.
inline void addProcedureStrings(StageScene& scene, int count)
{
    for (int i = 1; i <= count; ++i)
        scene.brief.strings.push_back(
            {QStringLiteral("String %1").arg(i),
             QStringLiteral("From the box engage T%1 and T%2 with two rounds each, then the steel.").arg(i).arg(i + 1)});
}

inline std::vector<QString> idsOf(const std::vector<PropInstance>& props)
{
    std::vector<QString> ids;
    ids.reserve(props.size());
    for (const PropInstance& p : props)
        ids.push_back(p.id);
    return ids;
}

inline std::vector<QString> faceIdsOf(const PropInstance& prop)
{
    std::vector<QString> ids;
    for (const TargetFace& f : prop.faces)
        ids.push_back(f.id);
    return ids;
}

inline std::vector<QString> ids(std::initializer_list<const char*> texts)
{
    std::vector<QString> out;
    for (const char* t : texts)
        out.push_back(qs(t));
    return out;
}

} // namespace test
} // namespace vellomar
