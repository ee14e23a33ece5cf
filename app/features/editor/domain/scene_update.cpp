#include "features/editor/domain/scene_update.h"

#include <algorithm>

namespace vellomar {

StageScene updateProp(const StageScene& scene, const QString& propId, const PropTransform& transform)
{
    StageScene next = scene;
    for (PropInstance& prop : next.objects) {
        if (prop.id == propId)
            prop = transform(prop);
    }
    return next;
}

StageScene updatePropFaces(const StageScene& scene, const QString& propId, const FacesTransform& transform)
{
    return updateProp(scene, propId, [&transform](const PropInstance& prop) {
        PropInstance changed = prop;
        changed.faces = transform(prop.faces);
        return changed;
    });
}

const StageScene& SceneEdit::scene()
{
    flushRemovals();
    return m_scene;
}

StageScene& SceneEdit::mutableScene()
{
    flushRemovals();
    m_index.reset();
    return m_scene;
}

void SceneEdit::appendProp(PropInstance prop)
{
    flushRemovals();
    if (m_index)
        (*m_index)[prop.id].push_back(m_scene.objects.size());
    m_scene.objects.push_back(std::move(prop));
}

void SceneEdit::removeProps(const QString& propId)
{
    m_pendingRemovals.insert(propId);
}

StageScene SceneEdit::take() &&
{
    flushRemovals();
    return std::move(m_scene);
}

void SceneEdit::flushRemovals()
{
    if (m_pendingRemovals.isEmpty())
        return;
    auto& objects = m_scene.objects;
    const auto kept = std::remove_if(objects.begin(), objects.end(),
        [this](const PropInstance& prop) { return m_pendingRemovals.contains(prop.id); });
    if (kept != objects.end()) {
        objects.erase(kept, objects.end());
        m_index.reset();
    }
    m_pendingRemovals.clear();
}

std::vector<std::size_t> SceneEdit::positionsOf(const QString& propId)
{
    const auto& objects = m_scene.objects;
    // A single edit scans; building the index pays off from the second.
    if (!m_index && m_scans++ == 0) {
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            if (objects[i].id == propId)
                found.push_back(i);
        }
        return found;
    }
    if (!m_index) {
        m_index.emplace();
        m_index->reserve(static_cast<qsizetype>(objects.size()));
        for (std::size_t i = 0; i < objects.size(); ++i)
            (*m_index)[objects[i].id].push_back(i);
    }
    const auto it = m_index->constFind(propId);
    return it == m_index->constEnd() ? std::vector<std::size_t>{} : it.value();
}

} // namespace vellomar
