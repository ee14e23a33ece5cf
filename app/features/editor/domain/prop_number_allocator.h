#pragma once

// Numbers for many new props at once. Gives exactly what assignPropNumber
// gives when each new prop is numbered against the document's props plus
// the props numbered before it, but reads the document once per prefix
// instead of once per new prop, so numbering k copies in a document of n
// props costs O(n + k) rather than O(n k).

#include "features/stages/domain/stage_scene.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <unordered_set>
#include <vector>

namespace vellomar {

class PropNumberAllocator {
public:
    // `props` must outlive the allocator's first use of each prefix.
    explicit PropNumberAllocator(const std::vector<PropInstance>& props) : m_props(props) {}

    // The next number for `prefix`, counted as taken from then on; the empty
    // text for the empty prefix.
    QString next(const QString& prefix);

private:
    struct PrefixState {
        std::unordered_set<std::int64_t> taken;
        // Every value below it is taken.
        std::int64_t candidate = 1;
    };

    static void note(PrefixState& state, const QString& prefix, const QString& number);

    const std::vector<PropInstance>& m_props;
    std::vector<QString> m_given;
    QHash<QString, PrefixState> m_prefixes;
};

} // namespace vellomar
