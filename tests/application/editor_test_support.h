#pragma once

// Small builders and readable gtest output for the editor tests.

#include "features/stages/domain/stage_scene.h"

#include <QString>

#include <ostream>
#include <vector>

inline void PrintTo(const QString& value, std::ostream* os) { *os << '"' << value.toStdString() << '"'; }

namespace vellomar {

inline void PrintTo(const StageScene& v, std::ostream* os) { *os << toDebugString(v).toStdString(); }
inline void PrintTo(const PropInstance& v, std::ostream* os) { *os << toDebugString(v).toStdString(); }
inline void PrintTo(const TargetFace& v, std::ostream* os) { *os << toDebugString(v).toStdString(); }
inline void PrintTo(const SavedViewpoint& v, std::ostream* os) { *os << toDebugString(v).toStdString(); }
inline void PrintTo(const Bay& v, std::ostream* os) { *os << toDebugString(v).toStdString(); }

namespace test {

inline QString qs(const char* text) { return QString::fromUtf8(text); }

// A prop of the built-in brown USPSA target (prefix "T") unless told.
inline PropInstance makeProp(const char* id, double x = 0.0, double y = 0.0,
    const char* libraryPropId = "uspsa-target-brown", const char* number = "")
{
    PropInstance p;
    p.id = qs(id);
    p.libraryPropId = qs(libraryPropId);
    p.x = x;
    p.y = y;
    p.propNumber = qs(number);
    return p;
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
