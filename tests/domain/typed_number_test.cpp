/*
 * Tests readTypedNumber, the one parser behind every number field, with a table of texts that must
 * read as a given value and texts that must give no value at all. Accepted input is decimal digits
 * from several scripts, with at most one point or comma, one leading sign and surrounding blanks.
 * Overflow reads as signed infinity and underflow as zero, while exponents, names, hex, grouping
 * and odd digit forms are refused.
 */
#include "core/values/typed_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace vellomar {
namespace {

// One reading for every number field: what it takes, and what it refuses.
TEST(TypedNumber, DigitsOfAnyScriptWithOnePointOrCommaAndOneSign)
{
    // Four hundred nines overflow a double, so those cases expect signed infinity rather than no
    // value.
    constexpr double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* what;
        std::string text;
        std::optional<double> value;
    } cases[] = {
        {"whole", "12", 12},
        {"spaces around", "  25 \t", 25},
        {"decimal point", "2.5", 2.5},
        {"decimal comma", "2,5", 2.5},
        {"leading point", ".5", 0.5},
        {"trailing point", "5.", 5},
        {"signs", "-1.5", -1.5},
        {"plus", "+3", 3},
        {"minus zero is zero", "-0", 0},
        {"Arabic-Indic digits", "\u0661\u0662", 12},
        {"Arabic-Indic digits with a point", "\u0661\u0662.\u0665", 12.5},
        {"Eastern Arabic digits", "\u06f1\u06f5\u06f0", 150},
        {"Devanagari digits", "\u0967\u0966", 10},
        {"full-width digits", "\uff11\uff12", 12},
        {"more digits than a double holds", "99999999999999999999999", 99999999999999999999999.0},
        {"a number past the double", std::string(400, '9'), inf},
        {"past the double, negative", "-" + std::string(400, '9'), -inf},
        {"too small to tell from 0", "0." + std::string(400, '0') + "1", 0},
        {"an exponent", "1e2", std::nullopt},
        {"a large exponent", "1e400", std::nullopt},
        {"not a number's name", "nan", std::nullopt},
        {"infinity's name", "inf", std::nullopt},
        {"letters", "abc", std::nullopt},
        {"a unit", "25 yd", std::nullopt},
        {"two points", "1.2.3", std::nullopt},
        {"a point and a comma", "1.000,5", std::nullopt},
        {"a trailing minus", "5-", std::nullopt},
        {"two signs", "--5", std::nullopt},
        {"a lone minus", "-", std::nullopt},
        {"a lone point", ".", std::nullopt},
        {"nothing", "", std::nullopt},
        {"spaces only", "   ", std::nullopt},
        {"a space inside", "1 000", std::nullopt},
        {"superscript digits", "\u00b2", std::nullopt},
        {"circled digits", "\u2460", std::nullopt},
        {"hexadecimal", "0x10", std::nullopt},
    };
    for (const auto& c : cases) {
        // Tags every assertion message in this pass with the case's description.
        SCOPED_TRACE(c.what);
        const std::optional<double> read = readTypedNumber(QString::fromStdString(c.text));
        // ASSERT rather than EXPECT, so a missing value ends the test before *read is dereferenced
        // below.
        ASSERT_EQ(read.has_value(), c.value.has_value());
        if (c.value) {
            // Values compare exactly; the long-digit case expects the same rounding the compiler
            // gives the literal.
            EXPECT_EQ(*read, *c.value);
            // "-0" and the underflowing text must read as plus zero, which == cannot tell from
            // minus zero, hence the signbit check.
            EXPECT_FALSE(std::signbit(*read) && *read == 0.0) << "minus zero";
        }
    }
}

} // namespace
} // namespace vellomar
