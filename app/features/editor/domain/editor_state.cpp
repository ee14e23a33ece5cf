/*
 * Builds the ordered selection set and the editor's starting states. SelectionSet pairs a vector,
 * which gives the order, with a hash from each id to its index in that vector, and insert and
 * remove keep the two in step. Every starting state gets a non-null shared document.
 */
#include "features/editor/domain/editor_state.h"

#include <algorithm>

namespace vellomar {

SelectionSet::SelectionSet(const std::vector<QString>& ids)
{
    m_ids.reserve(ids.size());
    for (const QString& id : ids)
        insert(id);
}

SelectionSet::SelectionSet(std::initializer_list<QString> ids)
{
    for (const QString& id : ids)
        insert(id);
}

bool SelectionSet::insert(const QString& id)
{
    if (m_positions.contains(id))
        return false;
    m_positions.insert(id, m_ids.size());
    m_ids.push_back(id);
    return true;
}

bool SelectionSet::remove(const QString& id)
{
    const auto it = m_positions.constFind(id);
    if (it == m_positions.constEnd())
        return false;
    const std::size_t position = it.value();
    m_positions.erase(it);
    m_ids.erase(m_ids.begin() + static_cast<std::ptrdiff_t>(position));
    // Erasing shifts later ids down one place, so their indices are rewritten: removing the first
    // of three ids renumbers the other two to 0 and 1.
    for (std::size_t i = position; i < m_ids.size(); ++i)
        m_positions[m_ids[i]] = i;
    return true;
}

std::optional<QString> SelectionSet::first() const
{
    if (m_ids.empty())
        return std::nullopt;
    return m_ids.front();
}

SharedScene makeSharedScene(StageScene scene)
{
    return std::make_shared<const StageScene>(std::move(scene));
}

EditorState::EditorState() : scene(makeSharedScene(defaultScene())) {}

EditorState EditorState::initial(std::optional<StageScene> scene)
{
    return initial(makeSharedScene(scene ? std::move(*scene) : defaultScene()));
}

EditorState EditorState::initial(SharedScene scene)
{
    EditorState state;
    // A null pointer keeps the default document the constructor built.
    if (scene)
        state.scene = std::move(scene);
    return state;
}

EditorState EditorState::withNoPendingDuplicate() const
{
    EditorState next = *this;
    next.pendingDuplicate.reset();
    return next;
}

} // namespace vellomar
