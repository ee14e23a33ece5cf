#pragma once

#include <QString>
#include <QUuid>

namespace vellomar {

// A new random version-4 UUID as lower-case text without braces.
inline QString newRandomId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

} // namespace vellomar
