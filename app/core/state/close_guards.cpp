/*
 * Keeps each guard tied to its owner through a QPointer and drops the guards whose owner is gone.
 * settle awaits the guards one at a time inside a coroutine.
 */
#include "core/state/close_guards.h"

#include "core/log/dev_log.h"
#include "core/log/error_text.h"

#include <algorithm>
#include <exception>

namespace vellomar {

void CloseGuards::add(QObject* owner, Guard guard)
{
    // Pruning on each add keeps dead owners from piling up.
    prune();
    m_entries.push_back(Entry{QPointer<QObject>(owner), std::move(guard)});
}

bool CloseGuards::hasGuards() const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [](const Entry& e) { return !e.owner.isNull(); });
}

void CloseGuards::prune()
{
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), [](const Entry& e) { return e.owner.isNull(); }),
                    m_entries.end());
}

QCoro::Task<bool> CloseGuards::settle()
{
    prune();
    // A copy: a guard may add or drop guards while it waits.
    const std::vector<Entry> entries = m_entries;
    for (const Entry& entry : entries) {
        // An owner can die while an earlier guard waits, so each owner is checked again here.
        if (entry.owner.isNull())
            continue;
        bool mayClose = false;
        try {
            mayClose = co_await entry.guard();
        } catch (...) {
            // mayClose stays false after a throw, so a failing guard stops the close.
            devLog(QStringLiteral("[Vellomar] close guard failed: ") + errorText(std::current_exception()));
        }
        if (!mayClose)
            co_return false;
    }
    co_return true;
}

const Provider<CloseGuards> closeGuardsProvider{"closeGuardsProvider",
                                                [](ProviderContainer&) { return std::make_shared<CloseGuards>(); }};

} // namespace vellomar
