#pragma once

// Changing props of a stage document: the pure functions the editor and its
// commands share, and SceneEdit, the working copy that chains of commands
// change in place so that a bundle of many edits costs one copy of the
// document rather than one per edit.

#include "features/stages/domain/stage_scene.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace vellomar {

using PropTransform = std::function<PropInstance(const PropInstance&)>;
using FacesTransform = std::function<std::vector<TargetFace>(const std::vector<TargetFace>&)>;

// A new document whose props with id `propId` are each replaced by
// `transform` of themselves, in place; everything else is unchanged. An id
// that no prop has gives a document with the same content.
StageScene updateProp(const StageScene& scene, const QString& propId, const PropTransform& transform);

// `updateProp` with the props' `faces` replaced by `transform` of them.
StageScene updatePropFaces(const StageScene& scene, const QString& propId, const FacesTransform& transform);

// A document being changed by a chain of edits. Finding the props of an id
// is a scan for the first edit; from the second on an index is built, and
// while ids are unique a lookup first tries the neighbours of the last prop
// found, so bundles that walk the document in order (or in reverse, as
// their undo does) mostly skip the hash. Removals are gathered and carried
// out in one pass when the list is next read, so a run of k removals costs
// one pass instead of k.
class SceneEdit {
public:
    explicit SceneEdit(StageScene scene) : m_scene(std::move(scene)) {}

    // The document with every edit so far applied.
    const StageScene& scene();
    // The document for changes that the helpers below do not cover; the
    // prop index is dropped, since the caller may reorder `objects`.
    StageScene& mutableScene();

    // Changes every prop with id `propId` in place, in list order.
    template <class F>
    void updateProps(const QString& propId, F&& change)
    {
        flushRemovals();
        for (std::ptrdiff_t at = firstPosition(propId); at >= 0; at = nextPosition(at, propId))
            change(m_scene.objects[static_cast<std::size_t>(at)]);
    }

    void appendProp(PropInstance prop);
    // Removes every prop with id `propId`.
    void removeProps(const QString& propId);

    // The document, for the last time.
    StageScene take() &&;

private:
    // Positions of the props of each id: `first` gives the lowest position
    // + 1, `next` chains each position to the next one of the same id (-1
    // ends a chain).
    struct Index {
        QHash<QString, std::ptrdiff_t> first;
        std::vector<std::ptrdiff_t> next;
        std::size_t duplicates = 0;
    };

    void flushRemovals();
    void buildIndex();
    // -1 when no prop has the id.
    std::ptrdiff_t firstPosition(const QString& propId);
    std::ptrdiff_t nextPosition(std::ptrdiff_t after, const QString& propId) const;

    StageScene m_scene;
    std::optional<Index> m_index;
    int m_scans = 0;
    std::ptrdiff_t m_lastFound = -1;
    QSet<QString> m_pendingRemovals;
};

} // namespace vellomar
