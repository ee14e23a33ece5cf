#pragma once

// The snapshot of the editor that every screen, panel and the 3D view
// watch: the document, the selection, the dirty flag and the prop waiting
// to be placed as a duplicate.

#include "features/stages/domain/stage_scene.h"

#include <QHash>
#include <QString>

#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace vellomar {

// A set of prop ids that keeps the order in which ids were added. Lookups
// are by hash, so testing membership of every prop of a large document is
// linear in the document.
class SelectionSet {
public:
    using const_iterator = std::vector<QString>::const_iterator;

    SelectionSet() = default;
    // Repeated ids keep their first place.
    explicit SelectionSet(const std::vector<QString>& ids);
    SelectionSet(std::initializer_list<QString> ids);

    bool contains(const QString& id) const { return m_positions.contains(id); }
    // Adds `id` at the end; an id already present keeps its place. Returns
    // whether it was added.
    bool insert(const QString& id);
    // Removes `id`; returns whether it was present. Linear in the size.
    bool remove(const QString& id);

    std::size_t size() const { return m_ids.size(); }
    bool empty() const { return m_ids.empty(); }
    // The first id in insertion order, or none.
    std::optional<QString> first() const;
    const std::vector<QString>& ids() const { return m_ids; }
    const_iterator begin() const { return m_ids.begin(); }
    const_iterator end() const { return m_ids.end(); }

    // Same ids in the same order.
    bool operator==(const SelectionSet& other) const { return m_ids == other.m_ids; }

private:
    std::vector<QString> m_ids;
    QHash<QString, std::size_t> m_positions;
};

// The document as the editor shares it: never null, never changed in place.
// States and commands hand the same object on until an edit builds a new one.
using SharedScene = std::shared_ptr<const StageScene>;

SharedScene makeSharedScene(StageScene scene);

// Plain value; "copy-with" is a copy and an assignment of the fields that
// change. Copying is cheap: the document is shared.
struct EditorState {
    // A fresh default document (`defaultScene`), nothing selected, clean.
    EditorState();

    SharedScene scene;
    // May hold ids of props that no longer exist.
    SelectionSet selectedObjectIds;
    // True when the document has changes not yet saved.
    bool isDirty = false;
    // A prepared copy of the selected prop that the 3D view is placing.
    std::optional<PropInstance> pendingDuplicate;

    const StageScene& document() const { return *scene; }

    // The given document (or `defaultScene` when none), no selection, not
    // dirty, no pending duplicate.
    static EditorState initial(std::optional<StageScene> scene = std::nullopt);
    static EditorState initial(SharedScene scene);

    // The same state without a pending duplicate.
    EditorState withNoPendingDuplicate() const;

    // The first selected id in insertion order, or none. It may name a prop
    // that no longer exists.
    std::optional<QString> selectedPropId() const { return selectedObjectIds.first(); }
};

} // namespace vellomar
