/*
 * Tests that errorText gives an exception's own text, read as UTF-8, for a std::exception or a
 * subclass. It gives "unknown error" for any other thrown value and for an empty exception_ptr.
 */
#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>

#include "core/log/error_text.h"

namespace vellomar {
namespace {

// Throws the value and catches it, to get a real exception_ptr of its type; the auto parameter
// makes this a template.
std::exception_ptr thrown(auto value)
{
    try {
        throw value;
    } catch (...) {
        return std::current_exception();
    }
}

TEST(ErrorText, GivesTheExceptionsOwnTextAndUnknownErrorForAnythingElse)
{
    const struct {
        const char* name;
        std::exception_ptr error;
        QString text;
    } cases[] = {
        {"a std::exception, its text read as UTF-8", thrown(std::runtime_error("Bühne kaputt")),
         QStringLiteral("Bühne kaputt")},
        {"a subclass by its base", thrown(std::invalid_argument("bad id")), QStringLiteral("bad id")},
        {"not a std::exception", thrown(42), QStringLiteral("unknown error")},
        {"no failure at all", std::exception_ptr(), QStringLiteral("unknown error")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorText(c.error), c.text) << c.name;
    // The overload that takes an exception object directly gives the same text.
    EXPECT_EQ(errorText(std::runtime_error("direct")), QStringLiteral("direct"));
}

} // namespace
} // namespace vellomar
