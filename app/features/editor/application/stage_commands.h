#pragma once

// The commands that change props, runs, saved viewpoints, the bay, the
// brief and the stage's identity fields, and CompositeCommand, which
// bundles several commands into one undo step.
//
// Shared rules: props, runs and viewpoints are found by their id; removing
// an element removes every element with that id; appending adds at the end.
// A command whose target is gone leaves the document's content as it was,
// except that the appending operations append regardless. Positions are
// metres, angles degrees. The prop commands change only the named field of
// every prop with their id.

#include "features/editor/application/editor_command.h"
#include "features/stages/domain/prop_run.h"
#include "features/stages/domain/stage_scene.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace vellomar {

// A command that changes fields of the props with one id.
class SinglePropCommand : public EditorCommand {
public:
    const QString& propId() const { return m_propId; }

    void executeOn(SceneEdit& edit) const final;
    void undoOn(SceneEdit& edit) const final;

protected:
    explicit SinglePropCommand(QString propId) : m_propId(std::move(propId)) {}
    virtual void apply(PropInstance& prop, bool reverting) const = 0;

private:
    QString m_propId;
};

// Places a library prop. Stores a copy of the given prop under a new
// random id; undo removes it.
class AddPropCommand final : public EditorCommand {
public:
    explicit AddPropCommand(const PropInstance& prop);
    const PropInstance& prop() const { return m_prop; }
    void executeOn(SceneEdit& edit) const override;
    void undoOn(SceneEdit& edit) const override;

private:
    PropInstance m_prop;
};

// Places a prepared copy exactly as given; undo removes it.
class DuplicatePropCommand final : public EditorCommand {
public:
    explicit DuplicatePropCommand(PropInstance prop) : m_prop(std::move(prop)) {}
    const PropInstance& prop() const { return m_prop; }
    void executeOn(SceneEdit& edit) const override;
    void undoOn(SceneEdit& edit) const override;

private:
    PropInstance m_prop;
};

// Removes the prop; undo appends it at the end of `objects`, not at its
// former place.
class DeleteObjectCommand final : public EditorCommand {
public:
    explicit DeleteObjectCommand(PropInstance prop) : m_prop(std::move(prop)) {}
    const PropInstance& prop() const { return m_prop; }
    void executeOn(SceneEdit& edit) const override;
    void undoOn(SceneEdit& edit) const override;

private:
    PropInstance m_prop;
};

class MoveObjectCommand final : public SinglePropCommand {
public:
    MoveObjectCommand(QString propId, double fromX, double fromY, double toX, double toY)
        : SinglePropCommand(std::move(propId)), m_fromX(fromX), m_fromY(fromY), m_toX(toX), m_toY(toY)
    {
    }
    double fromX() const { return m_fromX; }
    double fromY() const { return m_fromY; }
    double toX() const { return m_toX; }
    double toY() const { return m_toY; }

protected:
    void apply(PropInstance& prop, bool reverting) const override;

private:
    double m_fromX;
    double m_fromY;
    double m_toX;
    double m_toY;
};

// Turns by `deltaDegrees`; the result is wrapped into [0, 360), while undo
// writes `fromDegrees` back exactly as stored.
class RotateObjectCommand final : public SinglePropCommand {
public:
    RotateObjectCommand(QString propId, double fromDegrees, double deltaDegrees)
        : SinglePropCommand(std::move(propId)), m_fromDegrees(fromDegrees), m_deltaDegrees(deltaDegrees)
    {
    }
    double fromDegrees() const { return m_fromDegrees; }
    double deltaDegrees() const { return m_deltaDegrees; }
    // (from + delta) modulo 360, in [0, 360).
    double toRotation() const;

protected:
    void apply(PropInstance& prop, bool reverting) const override;

private:
    double m_fromDegrees;
    double m_deltaDegrees;
};

class RenamePropCommand final : public SinglePropCommand {
public:
    RenamePropCommand(QString propId, QString oldNumber, QString newNumber)
        : SinglePropCommand(std::move(propId)), m_oldNumber(std::move(oldNumber)), m_newNumber(std::move(newNumber))
    {
    }
    const QString& oldNumber() const { return m_oldNumber; }
    const QString& newNumber() const { return m_newNumber; }

protected:
    void apply(PropInstance& prop, bool reverting) const override;

private:
    QString m_oldNumber;
    QString m_newNumber;
};

// Undo writes the negation of `locked`, so it restores the old state only
// when the lock really changed (callers build it only then).
class SetPropLockedCommand final : public SinglePropCommand {
public:
    SetPropLockedCommand(QString propId, bool locked) : SinglePropCommand(std::move(propId)), m_locked(locked) {}
    bool locked() const { return m_locked; }

protected:
    void apply(PropInstance& prop, bool reverting) const override;

private:
    bool m_locked;
};

class SetRequiredHitsCommand final : public SinglePropCommand {
public:
    SetRequiredHitsCommand(QString propId, std::int64_t from, std::int64_t to)
        : SinglePropCommand(std::move(propId)), m_from(from), m_to(to)
    {
    }
    std::int64_t from() const { return m_from; }
    std::int64_t to() const { return m_to; }

protected:
    void apply(PropInstance& prop, bool reverting) const override;

private:
    std::int64_t m_from;
    std::int64_t m_to;
};

// Pattern ids; none means no hard cover.
class SetHardCoverCommand final : public SinglePropCommand {
public:
    SetHardCoverCommand(QString propId, std::optional<QString> from, std::optional<QString> to)
        : SinglePropCommand(std::move(propId)), m_from(std::move(from)), m_to(std::move(to))
    {
    }
    const std::optional<QString>& from() const { return m_from; }
    const std::optional<QString>& to() const { return m_to; }

protected:
    void apply(PropInstance& prop, bool reverting) const override;

private:
    std::optional<QString> m_from;
    std::optional<QString> m_to;
};

// Changes the bay and pulls every prop inside it (x within the half width,
// y between -depth and 0); props already inside keep their exact place,
// run vertices are not touched. Undo puts back the positions recorded at
// construction, for the props that were in that document.
class ChangeBayCommand final : public EditorCommand {
public:
    ChangeBayCommand(Bay newBay, Bay oldBay, const StageScene& current);
    const Bay& newBay() const { return m_newBay; }
    const Bay& oldBay() const { return m_oldBay; }
    // Prop id to its position at construction.
    const QHash<QString, ScenePoint>& positions() const { return m_positions; }
    void executeOn(SceneEdit& edit) const override;
    void undoOn(SceneEdit& edit) const override;

private:
    Bay m_newBay;
    Bay m_oldBay;
    QHash<QString, ScenePoint> m_positions;
};

// A drawn run and its pieces. Undo removes the run and every prop that
// carries its id in `runId`.
class AddRunCommand final : public EditorCommand {
public:
    AddRunCommand(PropRun run, std::vector<PropInstance> props) : m_run(std::move(run)), m_props(std::move(props)) {}
    const PropRun& run() const { return m_run; }
    const std::vector<PropInstance>& props() const { return m_props; }
    void executeOn(SceneEdit& edit) const override;
    void undoOn(SceneEdit& edit) const override;

private:
    PropRun m_run;
    std::vector<PropInstance> m_props;
};

// Replaces a run and its pieces by new runs and pieces (appended at the
// ends of the lists). Undo puts back the two lists of the document it was
// built from, whole, losing any other change made to them since.
class ReplaceRunCommand final : public EditorCommand {
public:
    // The document is shared, not copied.
    ReplaceRunCommand(std::vector<PropInstance> newProps, std::vector<PropRun> newRuns, QString runId,
        std::shared_ptr<const StageScene> current);
    ReplaceRunCommand(std::vector<PropInstance> newProps, std::vector<PropRun> newRuns, QString runId,
        const StageScene& current);
    const QString& runId() const { return m_runId; }
    const std::vector<PropRun>& newRuns() const { return m_newRuns; }
    const std::vector<PropInstance>& newProps() const { return m_newProps; }
    const std::vector<PropInstance>& objectsBefore() const { return m_before->objects; }
    const std::vector<PropRun>& runsBefore() const { return m_before->runs; }
    void executeOn(SceneEdit& edit) const override;
    void undoOn(SceneEdit& edit) const override;

private:
    QString m_runId;
    std::vector<PropRun> m_newRuns;
    std::vector<PropInstance> m_newProps;
    std::shared_ptr<const StageScene> m_before;
};

// Dissolves a run: the run goes, its pieces stay in place as plain props
// (no run, run index 0; ids, positions and all else unchanged). Undo puts
// back the two lists of the document it was built from.
class ExplodeRunCommand final : public EditorCommand {
public:
    ExplodeRunCommand(QString runId, std::shared_ptr<const StageScene> current);
    ExplodeRunCommand(QString runId, const StageScene& current);
    const QString& runId() const { return m_runId; }
    const std::vector<PropInstance>& objectsBefore() const { return m_before->objects; }
    const std::vector<PropRun>& runsBefore() const { return m_before->runs; }
    void executeOn(SceneEdit& edit) const override;
    void undoOn(SceneEdit& edit) const override;

private:
    QString m_runId;
    std::shared_ptr<const StageScene> m_before;
};

class AddViewpointCommand final : public EditorCommand {
public:
    explicit AddViewpointCommand(SavedViewpoint viewpoint) : m_viewpoint(std::move(viewpoint)) {}
    const SavedViewpoint& viewpoint() const { return m_viewpoint; }
    void executeOn(SceneEdit& edit) const override;
    void undoOn(SceneEdit& edit) const override;

private:
    SavedViewpoint m_viewpoint;
};

// Undo appends the viewpoint at the end of the list.
class DeleteViewpointCommand final : public EditorCommand {
public:
    explicit DeleteViewpointCommand(SavedViewpoint viewpoint) : m_viewpoint(std::move(viewpoint)) {}
    const SavedViewpoint& viewpoint() const { return m_viewpoint; }
    void executeOn(SceneEdit& edit) const override;
    void undoOn(SceneEdit& edit) const override;

private:
    SavedViewpoint m_viewpoint;
};

class RenameViewpointCommand final : public EditorCommand {
public:
    RenameViewpointCommand(QString viewpointId, QString oldName, QString newName)
        : m_viewpointId(std::move(viewpointId)), m_oldName(std::move(oldName)), m_newName(std::move(newName))
    {
    }
    const QString& viewpointId() const { return m_viewpointId; }
    const QString& oldName() const { return m_oldName; }
    const QString& newName() const { return m_newName; }
    void executeOn(SceneEdit& edit) const override;
    void undoOn(SceneEdit& edit) const override;

private:
    void rename(SceneEdit& edit, const QString& name) const;

    QString m_viewpointId;
    QString m_oldName;
    QString m_newName;
};

class UpdateStageBriefCommand final : public EditorCommand {
public:
    UpdateStageBriefCommand(StageBrief oldBrief, StageBrief newBrief)
        : m_oldBrief(std::move(oldBrief)), m_newBrief(std::move(newBrief))
    {
    }
    const StageBrief& oldBrief() const { return m_oldBrief; }
    const StageBrief& newBrief() const { return m_newBrief; }
    void executeOn(SceneEdit& edit) const override;
    void undoOn(SceneEdit& edit) const override;

private:
    StageBrief m_oldBrief;
    StageBrief m_newBrief;
};

// A value of a stage information field: none, a text, a sport, a stage
// type or a list of tags.
using StageInfoValue = std::variant<std::monostate, QString, StageSport, StageType, std::vector<QString>>;

// Sets one identity field of the stage by name: "name" and "authorName"
// (none gives ""), "matchName" (none clears it), "sport" and "stageType"
// (a value is required), "tags" (none gives no tags). Any other field name
// leaves the document unchanged. A value of the wrong kind for its field
// throws std::invalid_argument from execute or undo.
class UpdateStageInfoCommand final : public EditorCommand {
public:
    UpdateStageInfoCommand(QString field, StageInfoValue oldValue, StageInfoValue newValue)
        : m_field(std::move(field)), m_oldValue(std::move(oldValue)), m_newValue(std::move(newValue))
    {
    }
    const QString& field() const { return m_field; }
    const StageInfoValue& oldValue() const { return m_oldValue; }
    const StageInfoValue& newValue() const { return m_newValue; }
    void executeOn(SceneEdit& edit) const override;
    void undoOn(SceneEdit& edit) const override;

private:
    void apply(SceneEdit& edit, const StageInfoValue& value) const;

    QString m_field;
    StageInfoValue m_oldValue;
    StageInfoValue m_newValue;
};

// Several commands as one undo step: executes them in list order, each on
// the result of the one before, and undoes them in reverse order. A member
// that throws stops the run; the caller keeps its old document.
class CompositeCommand final : public EditorCommand {
public:
    explicit CompositeCommand(std::vector<EditorCommandPtr> commands) : m_commands(std::move(commands)) {}
    const std::vector<EditorCommandPtr>& commands() const { return m_commands; }
    void executeOn(SceneEdit& edit) const override;
    void undoOn(SceneEdit& edit) const override;

    // None for no commands, the one command itself for one, otherwise a
    // CompositeCommand of them all. Null entries are not allowed.
    static EditorCommandPtr maybe(std::vector<EditorCommandPtr> commands);

private:
    std::vector<EditorCommandPtr> m_commands;
};

} // namespace vellomar
