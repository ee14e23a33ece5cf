/*
 * Checks against a table that AppConfig::isMisconfiguredAddress flags an address when it contains
 * local-host text as a case-sensitive substring. Upper case, a different loopback address and the
 * empty string are not flagged.
 */
#include <gtest/gtest.h>

#include "core/config/app_config.h"

namespace vellomar {
namespace {

TEST(AppConfig, MisconfiguredAddressIsAPlainSubstringTest)
{
    const struct {
        const char* address;
        bool misconfigured;
    } cases[] = {
        {"https://localhost:8443", true},
        {"http://127.0.0.1:8787", true},
        {"https://api.localhost.example", true},
        // Plain substring: an address that merely contains the text counts.
        {"https://10.127.0.0.12", true},
        {"https://api.example.test", false},
        {"https://LOCALHOST", false},
        {"https://127.0.0.2", false},
        {"", false},
    };
    // The address is streamed after the check, so a failure names its row.
    for (const auto& c : cases)
        EXPECT_EQ(AppConfig::isMisconfiguredAddress(QString::fromUtf8(c.address)), c.misconfigured) << c.address;
}

} // namespace
} // namespace vellomar
