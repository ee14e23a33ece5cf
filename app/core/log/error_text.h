#pragma once

#include <QString>

#include <exception>

namespace vellomar {

// The text of a failure, for a log line or a message: the exception's own
// what() (read as UTF-8), or "unknown error" for anything that is not a
// std::exception. Never throws; a null `error` also gives "unknown error".
QString errorText(const std::exception_ptr& error);
QString errorText(const std::exception& error);

} // namespace vellomar
