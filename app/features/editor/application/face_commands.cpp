/*
 * Implements the face commands on top of SceneEdit: PropFacesCommand runs both execute and undo
 * through updateProps for the props with its id, passing a reverting flag and the scene before the
 * change to changeFaces. SingleFaceCommand narrows that to each face with its id and hands it to
 * changeFace, so each field command writes both directions in one function. The list commands
 * replace, append, insert or remove whole faces.
 */
#include "features/editor/application/face_commands.h"

#include "features/editor/domain/geometry.h"

#include <algorithm>

namespace vellomar {

namespace {

// Erases every face with the id, not only the first, so undoing an add also drops duplicates of
// that id.
void removeFaces(std::vector<TargetFace>& faces, const QString& id)
{
    faces.erase(std::remove_if(faces.begin(), faces.end(), [&id](const TargetFace& f) { return f.id == id; }),
        faces.end());
}

// The first face with the id, or end() when there is none.
std::vector<TargetFace>::iterator findFace(std::vector<TargetFace>& faces, const QString& id)
{
    return std::find_if(faces.begin(), faces.end(), [&id](const TargetFace& f) { return f.id == id; });
}

} // namespace

void PropFacesCommand::executeOn(SceneEdit& edit) const
{
    // The scene is read before updateProps, so changeFaces sees the document as it was before this
    // change.
    const StageScene& scene = edit.scene();
    edit.updateProps(m_propId, [&](PropInstance& prop) { changeFaces(prop.faces, false, scene); });
}

void PropFacesCommand::undoOn(SceneEdit& edit) const
{
    const StageScene& scene = edit.scene();
    edit.updateProps(m_propId, [&](PropInstance& prop) { changeFaces(prop.faces, true, scene); });
}

void SingleFaceCommand::changeFaces(std::vector<TargetFace>& faces, bool reverting, const StageScene& scene) const
{
    // Each face with the matching id is changed, so duplicate ids all take the new value.
    for (TargetFace& face : faces) {
        if (face.id == m_faceId)
            changeFace(face, reverting, scene);
    }
}

void InitFacesCommand::changeFaces(std::vector<TargetFace>& faces, bool reverting, const StageScene&) const
{
    faces = reverting ? m_previous : m_faces;
}

void AddFaceCommand::changeFaces(std::vector<TargetFace>& faces, bool reverting, const StageScene&) const
{
    if (reverting)
        removeFaces(faces, m_face.id);
    else
        faces.push_back(m_face);
}

void DuplicateFaceCommand::changeFaces(std::vector<TargetFace>& faces, bool reverting, const StageScene&) const
{
    if (reverting) {
        removeFaces(faces, m_face.id);
        return;
    }
    // Without the source face the copy goes to the end rather than being dropped.
    auto source = findFace(faces, m_sourceFaceId);
    if (source == faces.end())
        faces.push_back(m_face);
    else
        faces.insert(source + 1, m_face);
}

void RemoveFaceCommand::changeFaces(std::vector<TargetFace>& faces, bool reverting, const StageScene&) const
{
    if (!reverting) {
        // A missing face yields end(), so the index becomes the list's length; for [a, b, c]
        // removing b records 1 and undo gives back [a, b, c].
        m_index = static_cast<std::int64_t>(findFace(faces, m_face.id) - faces.begin());
        removeFaces(faces, m_face.id);
        return;
    }
    // If the list has shrunk since, the face goes to the end: recorded index 3 with one face left
    // inserts at 1.
    const std::int64_t at = std::clamp<std::int64_t>(m_index, 0, static_cast<std::int64_t>(faces.size()));
    faces.insert(faces.begin() + at, m_face);
}

void MoveFaceCommand::changeFace(TargetFace& face, bool reverting, const StageScene&) const
{
    face.heightMeters = reverting ? m_from : m_to;
}

void RotateFaceCommand::changeFace(TargetFace& face, bool reverting, const StageScene& scene) const
{
    // Only the new roll is clamped; undo restores the old value exactly.
    face.faceRotationDegrees = reverting ? m_fromDegrees : clampFaceRoll(scene.sport, m_toDegrees);
}

void SetFaceTypeCommand::changeFace(TargetFace& face, bool reverting, const StageScene&) const
{
    face.type = reverting ? m_from : m_to;
}

void SetFaceRequiredHitsCommand::changeFace(TargetFace& face, bool reverting, const StageScene&) const
{
    face.requiredHits = reverting ? m_from : m_to;
}

void SetFaceHardCoverCommand::changeFace(TargetFace& face, bool reverting, const StageScene&) const
{
    face.hardCoverPattern = reverting ? m_from : m_to;
}

void ReorderFacesCommand::changeFaces(std::vector<TargetFace>& faces, bool reverting, const StageScene&) const
{
    faces = reverting ? m_before : m_after;
}

} // namespace vellomar
