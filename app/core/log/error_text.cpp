/*
 * Gives the text of a failure, rethrowing a stored exception to reach its what().
 */
#include "core/log/error_text.h"

namespace vellomar {

QString errorText(const std::exception_ptr& error)
{
    if (!error)
        return QStringLiteral("unknown error");
    // Rethrowing is the only way to inspect what an exception_ptr holds.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString errorText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

} // namespace vellomar
