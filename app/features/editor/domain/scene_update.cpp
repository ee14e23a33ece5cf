/*
 * Applies edits to a stage document's prop list. The free functions copy the document and rewrite
 * the props of one id, while SceneEdit owns one copy and changes it in place. Removals wait in a
 * set until the next read or change flushes them. Lookups by id scan the first time, then use an
 * index of chained positions that appends keep current and that removals or mutableScene drop.
 */
#include "features/editor/domain/scene_update.h"

#include <algorithm>

namespace vellomar {

StageScene updateProp(const StageScene& scene, const QString& propId, const PropTransform& transform)
{
    // A full copy on every call; SceneEdit avoids this for chains of edits.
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
    // Queued removals are applied before the list is handed out.
    flushRemovals();
    return m_scene;
}

StageScene& SceneEdit::mutableScene()
{
    flushRemovals();
    // Positions may change through the returned reference, so neither the index nor the neighbour
    // hint can be trusted afterwards.
    m_index.reset();
    m_lastFound = -1;
    return m_scene;
}

void SceneEdit::appendProp(PropInstance prop)
{
    flushRemovals();
    // Keeps an existing index current instead of dropping it: the new position gets an ending link
    // and joins the end of its id's chain.
    if (m_index) {
        const auto at = static_cast<std::ptrdiff_t>(m_scene.objects.size());
        m_index->next.push_back(-1);
        std::ptrdiff_t& first = m_index->first[prop.id];
        // Positions are stored plus one, so 0, the value operator[] inserts for a new id, means no
        // earlier prop had the id.
        if (first == 0) {
            first = at + 1;
        } else {
            // Walks to the chain's end, so appending a duplicate costs the length of that id's
            // chain.
            std::ptrdiff_t tail = first - 1;
            while (m_index->next[static_cast<std::size_t>(tail)] >= 0)
                tail = m_index->next[static_cast<std::size_t>(tail)];
            m_index->next[static_cast<std::size_t>(tail)] = at;
            ++m_index->duplicates;
        }
    }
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
    // Positions shift only when something was removed, so otherwise the index is kept.
    if (kept != objects.end()) {
        objects.erase(kept, objects.end());
        m_index.reset();
        m_lastFound = -1;
    }
    m_pendingRemovals.clear();
}

void SceneEdit::buildIndex()
{
    const auto& objects = m_scene.objects;
    Index index;
    index.first.reserve(static_cast<qsizetype>(objects.size()));
    index.next.assign(objects.size(), -1);
    // From the end, so that each chain runs in list order.
    for (std::size_t i = objects.size(); i-- > 0;) {
        std::ptrdiff_t& first = index.first[objects[i].id];
        if (first != 0) {
            // Links this position to the later one of the same id, which was met first in this
            // backward walk.
            index.next[i] = first - 1;
            ++index.duplicates;
        }
        first = static_cast<std::ptrdiff_t>(i) + 1;
    }
    m_index = std::move(index);
}

std::ptrdiff_t SceneEdit::firstPosition(const QString& propId)
{
    const auto& objects = m_scene.objects;
    const auto count = static_cast<std::ptrdiff_t>(objects.size());
    // A single edit scans; building the index pays off from the second.
    if (!m_index && m_scans++ == 0)
        return nextPosition(-1, propId);
    // Reached from the second lookup on, or after the index was dropped.
    if (!m_index) {
        buildIndex();
        m_lastFound = -1;
    }
    // With unique ids a neighbour of the last prop found that has the id is
    // the only one.
    if (m_index->duplicates == 0 && m_lastFound >= 0) {
        // After a find at position 7, a lookup for the prop at 8 or 6 returns here without
        // hashing.
        for (const std::ptrdiff_t at : {m_lastFound + 1, m_lastFound - 1}) {
            if (at >= 0 && at < count && objects[static_cast<std::size_t>(at)].id == propId)
                return m_lastFound = at;
        }
    }
    const auto it = m_index->first.constFind(propId);
    if (it == m_index->first.constEnd())
        return -1;
    return m_lastFound = it.value() - 1;
}

std::ptrdiff_t SceneEdit::nextPosition(std::ptrdiff_t after, const QString& propId) const
{
    // firstPosition passes -1 only before an index exists, so with an index `after` is a real
    // position and its chain link is the answer.
    if (m_index)
        return after < 0 ? -1 : m_index->next[static_cast<std::size_t>(after)];
    const auto& objects = m_scene.objects;
    // Without an index, a scan from the position after `after`; -1 starts it at 0.
    for (std::size_t i = static_cast<std::size_t>(after + 1); i < objects.size(); ++i) {
        if (objects[i].id == propId)
            return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
}

} // namespace vellomar
