#pragma once

// The commands that change the stack of target faces of one prop. Each
// changes the `faces` of the props whose id is `propId`; faces are found by
// their id. A prop or face that is gone changes nothing, except where noted.

#include "features/editor/application/editor_command.h"
#include "features/stages/domain/stage_scene.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vellomar {

// A command that changes the face list of the props with one id.
class PropFacesCommand : public EditorCommand {
public:
    const QString& propId() const { return m_propId; }

    void executeOn(SceneEdit& edit) const final;
    void undoOn(SceneEdit& edit) const final;

protected:
    explicit PropFacesCommand(QString propId) : m_propId(std::move(propId)) {}
    // `scene` is the document the command runs on, before this change.
    virtual void changeFaces(std::vector<TargetFace>& faces, bool reverting, const StageScene& scene) const = 0;

private:
    QString m_propId;
};

// A command that changes one field of the faces with one id.
class SingleFaceCommand : public PropFacesCommand {
public:
    const QString& faceId() const { return m_faceId; }

protected:
    SingleFaceCommand(QString propId, QString faceId) : PropFacesCommand(std::move(propId)), m_faceId(std::move(faceId))
    {
    }
    virtual void changeFace(TargetFace& face, bool reverting, const StageScene& scene) const = 0;

private:
    void changeFaces(std::vector<TargetFace>& faces, bool reverting, const StageScene& scene) const final;

    QString m_faceId;
};

// The first faces of a target: the faces become `faces`; undo gives back
// `previous`.
class InitFacesCommand final : public PropFacesCommand {
public:
    InitFacesCommand(QString propId, std::vector<TargetFace> faces, std::vector<TargetFace> previous)
        : PropFacesCommand(std::move(propId)), m_faces(std::move(faces)), m_previous(std::move(previous))
    {
    }
    const std::vector<TargetFace>& faces() const { return m_faces; }
    const std::vector<TargetFace>& previous() const { return m_previous; }

protected:
    void changeFaces(std::vector<TargetFace>& faces, bool reverting, const StageScene& scene) const override;

private:
    std::vector<TargetFace> m_faces;
    std::vector<TargetFace> m_previous;
};

// Appends `face` whatever the list holds; undo removes the faces with its id.
class AddFaceCommand final : public PropFacesCommand {
public:
    AddFaceCommand(QString propId, TargetFace face) : PropFacesCommand(std::move(propId)), m_face(std::move(face)) {}
    const TargetFace& face() const { return m_face; }

protected:
    void changeFaces(std::vector<TargetFace>& faces, bool reverting, const StageScene& scene) const override;

private:
    TargetFace m_face;
};

// Inserts `face` right after the first face with id `sourceFaceId`, or at
// the end when there is none; undo removes the faces with its id.
class DuplicateFaceCommand final : public PropFacesCommand {
public:
    DuplicateFaceCommand(QString propId, QString sourceFaceId, TargetFace face)
        : PropFacesCommand(std::move(propId)), m_sourceFaceId(std::move(sourceFaceId)), m_face(std::move(face))
    {
    }
    const QString& sourceFaceId() const { return m_sourceFaceId; }
    const TargetFace& face() const { return m_face; }

protected:
    void changeFaces(std::vector<TargetFace>& faces, bool reverting, const StageScene& scene) const override;

private:
    QString m_sourceFaceId;
    TargetFace m_face;
};

// Removes every face with the id of `face`. The one command that changes
// itself: execute records the position of the first such face (the list's
// length when there is none) in `index`, and undo inserts `face` there,
// limited to the list's present length.
class RemoveFaceCommand final : public PropFacesCommand {
public:
    RemoveFaceCommand(QString propId, TargetFace face, std::int64_t index = 0)
        : PropFacesCommand(std::move(propId)), m_face(std::move(face)), m_index(index)
    {
    }
    const TargetFace& face() const { return m_face; }
    std::int64_t index() const { return m_index; }

protected:
    void changeFaces(std::vector<TargetFace>& faces, bool reverting, const StageScene& scene) const override;

private:
    TargetFace m_face;
    mutable std::int64_t m_index;
};

// Moves a face to a new bottom height (metres).
class MoveFaceCommand final : public SingleFaceCommand {
public:
    MoveFaceCommand(QString propId, QString faceId, double from, double to)
        : SingleFaceCommand(std::move(propId), std::move(faceId)), m_from(from), m_to(to)
    {
    }
    double from() const { return m_from; }
    double to() const { return m_to; }

protected:
    void changeFace(TargetFace& face, bool reverting, const StageScene& scene) const override;

private:
    double m_from;
    double m_to;
};

// Rolls a face. The roll written is limited by the sport of the document it
// runs on (ipsc: -45 to 45 degrees); undo writes `fromDegrees` unclamped.
class RotateFaceCommand final : public SingleFaceCommand {
public:
    RotateFaceCommand(QString propId, QString faceId, double fromDegrees, double toDegrees)
        : SingleFaceCommand(std::move(propId), std::move(faceId)), m_fromDegrees(fromDegrees), m_toDegrees(toDegrees)
    {
    }
    double fromDegrees() const { return m_fromDegrees; }
    double toDegrees() const { return m_toDegrees; }

protected:
    void changeFace(TargetFace& face, bool reverting, const StageScene& scene) const override;

private:
    double m_fromDegrees;
    double m_toDegrees;
};

class SetFaceTypeCommand final : public SingleFaceCommand {
public:
    SetFaceTypeCommand(QString propId, QString faceId, TargetFaceType from, TargetFaceType to)
        : SingleFaceCommand(std::move(propId), std::move(faceId)), m_from(from), m_to(to)
    {
    }
    TargetFaceType from() const { return m_from; }
    TargetFaceType to() const { return m_to; }

protected:
    void changeFace(TargetFace& face, bool reverting, const StageScene& scene) const override;

private:
    TargetFaceType m_from;
    TargetFaceType m_to;
};

class SetFaceRequiredHitsCommand final : public SingleFaceCommand {
public:
    SetFaceRequiredHitsCommand(QString propId, QString faceId, std::int64_t from, std::int64_t to)
        : SingleFaceCommand(std::move(propId), std::move(faceId)), m_from(from), m_to(to)
    {
    }
    std::int64_t from() const { return m_from; }
    std::int64_t to() const { return m_to; }

protected:
    void changeFace(TargetFace& face, bool reverting, const StageScene& scene) const override;

private:
    std::int64_t m_from;
    std::int64_t m_to;
};

// Pattern ids; none clears the face's hard cover.
class SetFaceHardCoverCommand final : public SingleFaceCommand {
public:
    SetFaceHardCoverCommand(QString propId, QString faceId, std::optional<QString> from, std::optional<QString> to)
        : SingleFaceCommand(std::move(propId), std::move(faceId)), m_from(std::move(from)), m_to(std::move(to))
    {
    }
    const std::optional<QString>& from() const { return m_from; }
    const std::optional<QString>& to() const { return m_to; }

protected:
    void changeFace(TargetFace& face, bool reverting, const StageScene& scene) const override;

private:
    std::optional<QString> m_from;
    std::optional<QString> m_to;
};

// The faces become `after`; undo gives back `before`.
class ReorderFacesCommand final : public PropFacesCommand {
public:
    ReorderFacesCommand(QString propId, std::vector<TargetFace> before, std::vector<TargetFace> after)
        : PropFacesCommand(std::move(propId)), m_before(std::move(before)), m_after(std::move(after))
    {
    }
    const std::vector<TargetFace>& before() const { return m_before; }
    const std::vector<TargetFace>& after() const { return m_after; }

protected:
    void changeFaces(std::vector<TargetFace>& faces, bool reverting, const StageScene& scene) const override;

private:
    std::vector<TargetFace> m_before;
    std::vector<TargetFace> m_after;
};

} // namespace vellomar
