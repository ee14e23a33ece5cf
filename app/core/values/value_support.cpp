#include "core/values/value_support.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace vellomar {

QString formatReal(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // The same digits as the JSON writer, so a diagnostic text shows what a
    // file holds.
    char buffer[64];
    char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, end - buffer);
}

} // namespace vellomar
