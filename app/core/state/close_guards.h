#pragma once

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <vector>

#include "core/state/provider_container.h"

namespace vellomar {

// Work that has to end before the program does: a screen with an unsaved
// document registers a guard, and the window asks the guards before it
// closes. A guard finishes its work (writes the document) and gives whether
// closing may go on; it may ask the user.
class CloseGuards {
public:
    using Guard = std::function<QCoro::Task<bool>()>;

    // Keeps `guard` for as long as `owner` lives.
    void add(QObject* owner, Guard guard);
    // Whether a living owner has a guard.
    bool hasGuards() const;
    // Runs the guards of the living owners one after another, in the order
    // they were added; false as soon as one gives false (the rest do not
    // run). A guard that throws counts as false.
    QCoro::Task<bool> settle();

private:
    struct Entry {
        QPointer<QObject> owner;
        Guard guard;
    };
    void prune();

    std::vector<Entry> m_entries;
};

extern const Provider<CloseGuards> closeGuardsProvider;

} // namespace vellomar
