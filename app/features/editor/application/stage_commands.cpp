/*
 * Defines the editor's undoable commands, each applied through a SceneEdit. The single-prop
 * subclasses only supply apply(prop, reverting), and SinglePropCommand routes both execute and
 * undo to it via updateProps. The add and delete commands pair appendProp with removeProps. The
 * run, bay, viewpoint, brief and info commands edit mutableScene directly. Run replacement and
 * explosion keep a shared snapshot of the scene they were built on and restore its whole lists on
 * undo. CompositeCommand chains several commands into one step.
 */
#include "features/editor/application/stage_commands.h"

#include "features/editor/application/random_id.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vellomar {

namespace {

// Erase-remove drops every element with the id, duplicates included; no match leaves the list
// untouched.
template <class T>
void removeById(std::vector<T>& list, const QString& id)
{
    list.erase(std::remove_if(list.begin(), list.end(), [&id](const T& item) { return item.id == id; }), list.end());
}

// A prop with no run id never counts as a member of any run.
bool inRun(const PropInstance& prop, const QString& runId) { return prop.runId && *prop.runId == runId; }

} // namespace

void SinglePropCommand::executeOn(SceneEdit& edit) const
{
    // updateProps visits every prop with this id; reverting false writes the forward values.
    edit.updateProps(m_propId, [this](PropInstance& prop) { apply(prop, false); });
}

void SinglePropCommand::undoOn(SceneEdit& edit) const
{
    edit.updateProps(m_propId, [this](PropInstance& prop) { apply(prop, true); });
}

// The id is fixed for the command's lifetime, so a redo after undo re-adds the prop under the same
// id that undo removes.
AddPropCommand::AddPropCommand(const PropInstance& prop) : m_prop(prop) { m_prop.id = newRandomId(); }

void AddPropCommand::executeOn(SceneEdit& edit) const { edit.appendProp(m_prop); }
void AddPropCommand::undoOn(SceneEdit& edit) const { edit.removeProps(m_prop.id); }

void DuplicatePropCommand::executeOn(SceneEdit& edit) const { edit.appendProp(m_prop); }
void DuplicatePropCommand::undoOn(SceneEdit& edit) const { edit.removeProps(m_prop.id); }

void DeleteObjectCommand::executeOn(SceneEdit& edit) const { edit.removeProps(m_prop.id); }
void DeleteObjectCommand::undoOn(SceneEdit& edit) const { edit.appendProp(m_prop); }

void MoveObjectCommand::apply(PropInstance& prop, bool reverting) const
{
    prop.x = reverting ? m_fromX : m_toX;
    prop.y = reverting ? m_fromY : m_toY;
}

double RotateObjectCommand::toRotation() const
{
    // From 350 by 20 gives fmod(370, 360) = 10. From 10 by -30 gives -20, raised to 340. From 0 by
    // -360 gives -0.0, which the check below turns into +0.0.
    double r = std::fmod(m_fromDegrees + m_deltaDegrees, 360.0);
    if (r < 0.0)
        r += 360.0;
    // A tiny negative remainder rounds to 360 when 360 is added.
    if (r >= 360.0 || r == 0.0)
        r = 0.0;
    return r;
}

void RotateObjectCommand::apply(PropInstance& prop, bool reverting) const
{
    prop.rotationDegrees = reverting ? m_fromDegrees : toRotation();
}

void RenamePropCommand::apply(PropInstance& prop, bool reverting) const
{
    prop.propNumber = reverting ? m_oldNumber : m_newNumber;
}

void SetPropLockedCommand::apply(PropInstance& prop, bool reverting) const
{
    // Undo writes !m_locked, not a stored old value; with locked true, undo always writes false.
    prop.locked = reverting ? !m_locked : m_locked;
}

void SetRequiredHitsCommand::apply(PropInstance& prop, bool reverting) const
{
    prop.requiredHits = reverting ? m_from : m_to;
}

void SetHardCoverCommand::apply(PropInstance& prop, bool reverting) const
{
    prop.hardCoverPattern = reverting ? m_from : m_to;
}

ChangeBayCommand::ChangeBayCommand(Bay newBay, Bay oldBay, const StageScene& current)
    : m_newBay(std::move(newBay)), m_oldBay(std::move(oldBay))
{
    // Keyed by prop id; QHash::insert overwrites, so of duplicate ids only the last prop's
    // position is kept.
    m_positions.reserve(static_cast<qsizetype>(current.objects.size()));
    for (const PropInstance& prop : current.objects)
        m_positions.insert(prop.id, ScenePoint{prop.x, prop.y});
}

void ChangeBayCommand::executeOn(SceneEdit& edit) const
{
    StageScene& scene = edit.mutableScene();
    // 0.9144 metres per yard. A 20 by 30 yard bay gives a half width of 9.144 and a depth of
    // 27.432, so a prop at (12, 5) moves to (9.144, 0). The floor runs from y = 0 back to -depth.
    const double halfWidth = m_newBay.widthYards * 0.9144 / 2.0;
    const double depth = m_newBay.depthYards * 0.9144;
    for (PropInstance& prop : scene.objects) {
        prop.x = std::clamp(prop.x, -halfWidth, halfWidth);
        prop.y = std::clamp(prop.y, -depth, 0.0);
    }
    scene.bay = m_newBay;
}

void ChangeBayCommand::undoOn(SceneEdit& edit) const
{
    StageScene& scene = edit.mutableScene();
    for (PropInstance& prop : scene.objects) {
        // Props added after construction are not in the map and keep their clamped place.
        const auto it = m_positions.constFind(prop.id);
        if (it != m_positions.constEnd()) {
            prop.x = it->x;
            prop.y = it->y;
        }
    }
    scene.bay = m_oldBay;
}

void AddRunCommand::executeOn(SceneEdit& edit) const
{
    StageScene& scene = edit.mutableScene();
    scene.runs.push_back(m_run);
    // Pieces are appended as given; undo finds them only through their runId, so a piece without
    // this run's id stays after undo.
    scene.objects.insert(scene.objects.end(), m_props.begin(), m_props.end());
}

void AddRunCommand::undoOn(SceneEdit& edit) const
{
    StageScene& scene = edit.mutableScene();
    removeById(scene.runs, m_run.id);
    auto& objects = scene.objects;
    objects.erase(std::remove_if(objects.begin(), objects.end(),
                      [this](const PropInstance& prop) { return inRun(prop, m_run.id); }),
        objects.end());
}

ReplaceRunCommand::ReplaceRunCommand(std::vector<PropInstance> newProps, std::vector<PropRun> newRuns, QString runId,
    std::shared_ptr<const StageScene> current)
    : m_runId(std::move(runId)), m_newRuns(std::move(newRuns)), m_newProps(std::move(newProps)),
      m_before(current ? std::move(current) : std::make_shared<const StageScene>())
{
}

ReplaceRunCommand::ReplaceRunCommand(
    std::vector<PropInstance> newProps, std::vector<PropRun> newRuns, QString runId, const StageScene& current)
    : ReplaceRunCommand(std::move(newProps), std::move(newRuns), std::move(runId),
          std::make_shared<const StageScene>(current))
{
}

void ReplaceRunCommand::executeOn(SceneEdit& edit) const
{
    StageScene& scene = edit.mutableScene();
    // The old pieces are removed before the new ones are appended, so new pieces that reuse the
    // same run id survive. Removing after appending would delete them too.
    removeById(scene.runs, m_runId);
    scene.runs.insert(scene.runs.end(), m_newRuns.begin(), m_newRuns.end());
    auto& objects = scene.objects;
    objects.erase(std::remove_if(objects.begin(), objects.end(),
                      [this](const PropInstance& prop) { return inRun(prop, m_runId); }),
        objects.end());
    objects.insert(objects.end(), m_newProps.begin(), m_newProps.end());
}

void ReplaceRunCommand::undoOn(SceneEdit& edit) const
{
    StageScene& scene = edit.mutableScene();
    // The objects and runs are restored whole from the snapshot, dropping any prop or run changes
    // made since it was taken.
    scene.objects = m_before->objects;
    scene.runs = m_before->runs;
}

ExplodeRunCommand::ExplodeRunCommand(QString runId, std::shared_ptr<const StageScene> current)
    : m_runId(std::move(runId)), m_before(current ? std::move(current) : std::make_shared<const StageScene>())
{
}

ExplodeRunCommand::ExplodeRunCommand(QString runId, const StageScene& current)
    : ExplodeRunCommand(std::move(runId), std::make_shared<const StageScene>(current))
{
}

void ExplodeRunCommand::executeOn(SceneEdit& edit) const
{
    StageScene& scene = edit.mutableScene();
    removeById(scene.runs, m_runId);
    // Only the run link and index are cleared; ids and positions stay, so selections by id still
    // resolve.
    for (PropInstance& prop : scene.objects) {
        if (inRun(prop, m_runId)) {
            prop.runId.reset();
            prop.runIndex = 0;
        }
    }
}

void ExplodeRunCommand::undoOn(SceneEdit& edit) const
{
    StageScene& scene = edit.mutableScene();
    scene.objects = m_before->objects;
    scene.runs = m_before->runs;
}

void AddViewpointCommand::executeOn(SceneEdit& edit) const { edit.mutableScene().savedViewpoints.push_back(m_viewpoint); }
void AddViewpointCommand::undoOn(SceneEdit& edit) const { removeById(edit.mutableScene().savedViewpoints, m_viewpoint.id); }

void DeleteViewpointCommand::executeOn(SceneEdit& edit) const
{
    removeById(edit.mutableScene().savedViewpoints, m_viewpoint.id);
}
void DeleteViewpointCommand::undoOn(SceneEdit& edit) const { edit.mutableScene().savedViewpoints.push_back(m_viewpoint); }

void RenameViewpointCommand::rename(SceneEdit& edit, const QString& name) const
{
    // Every viewpoint with the id is renamed; with none, the scene is unchanged.
    for (SavedViewpoint& viewpoint : edit.mutableScene().savedViewpoints) {
        if (viewpoint.id == m_viewpointId)
            viewpoint.name = name;
    }
}

void RenameViewpointCommand::executeOn(SceneEdit& edit) const { rename(edit, m_newName); }
void RenameViewpointCommand::undoOn(SceneEdit& edit) const { rename(edit, m_oldName); }

void UpdateStageBriefCommand::executeOn(SceneEdit& edit) const { edit.mutableScene().brief = m_newBrief; }
void UpdateStageBriefCommand::undoOn(SceneEdit& edit) const { edit.mutableScene().brief = m_oldBrief; }

namespace {

// Being [[noreturn]] lets the helpers below end on this call without a return statement.
[[noreturn]] void wrongInfoValue(const QString& field)
{
    throw std::invalid_argument("UpdateStageInfoCommand: wrong kind of value for the field " + field.toStdString());
}

// The value as text; none gives `noneText`.
std::optional<QString> infoText(const QString& field, const StageInfoValue& value)
{
    // No value maps to none, text maps to itself, and any other alternative throws.
    if (std::holds_alternative<std::monostate>(value))
        return std::nullopt;
    if (const QString* text = std::get_if<QString>(&value))
        return *text;
    wrongInfoValue(field);
}

template <class T>
T requiredInfoValue(const QString& field, const StageInfoValue& value)
{
    if (const T* v = std::get_if<T>(&value))
        return *v;
    wrongInfoValue(field);
}

} // namespace

void UpdateStageInfoCommand::apply(SceneEdit& edit, const StageInfoValue& value) const
{
    // Fields are matched by exact name; an unknown name matches no branch and changes nothing.
    if (m_field == QLatin1String("name")) {
        const std::optional<QString> text = infoText(m_field, value);
        edit.mutableScene().name = text.value_or(QString());
    } else if (m_field == QLatin1String("authorName")) {
        const std::optional<QString> text = infoText(m_field, value);
        edit.mutableScene().authorName = text.value_or(QString());
    } else if (m_field == QLatin1String("matchName")) {
        const std::optional<QString> text = infoText(m_field, value);
        // Unlike name and authorName, matchName stays optional, so no value clears it instead of
        // writing "".
        edit.mutableScene().matchName = text;
    } else if (m_field == QLatin1String("sport")) {
        const StageSport sport = requiredInfoValue<StageSport>(m_field, value);
        edit.mutableScene().sport = sport;
    } else if (m_field == QLatin1String("stageType")) {
        const StageType type = requiredInfoValue<StageType>(m_field, value);
        edit.mutableScene().stageType = type;
    } else if (m_field == QLatin1String("tags")) {
        // Tags accept no value as "no tags"; any kind other than a list throws.
        if (std::holds_alternative<std::monostate>(value)) {
            edit.mutableScene().tags.clear();
        } else {
            const auto tags = requiredInfoValue<std::vector<QString>>(m_field, value);
            edit.mutableScene().tags = tags;
        }
    }
}

void UpdateStageInfoCommand::executeOn(SceneEdit& edit) const { apply(edit, m_newValue); }
void UpdateStageInfoCommand::undoOn(SceneEdit& edit) const { apply(edit, m_oldValue); }

void CompositeCommand::executeOn(SceneEdit& edit) const
{
    // Forward order, each command working on the scene the previous one left.
    for (const EditorCommandPtr& command : m_commands)
        command->executeOn(edit);
}

void CompositeCommand::undoOn(SceneEdit& edit) const
{
    // Reverse order, so each undo meets the state its own execute produced.
    for (auto it = m_commands.rbegin(); it != m_commands.rend(); ++it)
        (*it)->undoOn(edit);
}

EditorCommandPtr CompositeCommand::maybe(std::vector<EditorCommandPtr> commands)
{
    if (commands.empty())
        return nullptr;
    // A single command is returned unwrapped, so it is not nested in a one-item composite.
    if (commands.size() == 1)
        return std::move(commands.front());
    return std::make_shared<const CompositeCommand>(std::move(commands));
}

} // namespace vellomar
