/*
 * Checks the tag rules: `normalizeTags` cleans a list and may throw `TagValidationError`, and
 * `canAddTag` tests one candidate against a stored list. Cleaning trims and collapses ECMAScript
 * white space and drops blanks. It then keeps the first spelling of each case-insensitive
 * duplicate, in input order. Each cleaned tag may be at most 40 UTF-16 units, and the first one
 * longer throws before the 20-tag limit is checked on the deduplicated list.
 */
#include <gtest/gtest.h>

#include "domain_test_support.h"

#include "core/tags/tag_rules.h"

namespace vellomar {
namespace {

using Tags = std::vector<QString>;

// Builds distinct tags such as "tag0", "tag1", so the count after deduplication equals `count`.
Tags manyTags(int count, const char* prefix = "tag")
{
    Tags tags;
    for (int i = 0; i < count; ++i)
        tags.push_back(QString::fromLatin1(prefix) + QString::number(i));
    return tags;
}

TEST(TagRules, NormalizeCleansAndDeduplicates)
{
    const struct {
        const char* name;
        Tags input;
        Tags expected;
    } cases[] = {
        {"trim and collapse", {QStringLiteral("  night \t\n  stage  ")}, {QStringLiteral("night stage")}},
        {"case duplicates keep the first", {QStringLiteral("Steel"), QStringLiteral("STEEL "), QStringLiteral("steel")},
            {QStringLiteral("Steel")}},
        {"empty and blank dropped", {QString(), QStringLiteral("   ")}, {}},
        {"order kept", {QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("B")}, {QStringLiteral("b"), QStringLiteral("a")}},
        // ECMAScript white space: no-break, ideographic and other Unicode spaces,
        // line separators and the byte order mark ...
        {"unicode spaces", {u8("\u00a0\ufeffa\u3000\u2003b\u2028")}, {QStringLiteral("a b")}},
        // ... but not NEL (U+0085) or the zero-width space, which Qt would count.
        {"not white space", {u8("a\u0085b"), u8("c\u200bd")}, {u8("a\u0085b"), u8("c\u200bd")}},
        {"non-ASCII case folding", {u8("Ünïcode"), u8("üNÏCODE")}, {u8("Ünïcode")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizeTags(c.input), c.expected) << c.name;
}

TEST(TagRules, LongTagsRaiseAtTheFirstOne)
{
    const QString forty(40, QLatin1Char('x'));
    // Exactly 40 units is accepted, so the limit is inclusive.
    EXPECT_EQ(normalizeTags({forty}), Tags{forty});
    // 20 emoji are 40 UTF-16 units.
    const QString emoji = u8("🎯").repeated(20);
    EXPECT_EQ(normalizeTags({emoji}), Tags{emoji});

    const QString fortyOne = forty + QLatin1Char('X');
    const struct {
        const char* name;
        Tags input;
        QString message;
    } cases[] = {
        {"41 characters", {fortyOne}, QStringLiteral("Tag \"%1\" exceeds 40 characters").arg(fortyOne)},
        {"even a duplicate", {fortyOne.toLower().left(40) + QLatin1Char('x'), fortyOne},
            QStringLiteral("Tag \"%1\" exceeds 40 characters").arg(forty + QLatin1Char('x'))},
        {"counted in UTF-16 units", {QStringLiteral("a") + emoji},
            QStringLiteral("Tag \"a%1\" exceeds 40 characters").arg(emoji)},
        {"cleaned before measuring and quoting", {QStringLiteral("  ") + fortyOne + QStringLiteral("  ")},
            QStringLiteral("Tag \"%1\" exceeds 40 characters").arg(fortyOne)},
        {"before the count is checked", [&] { Tags t = manyTags(30); t.push_back(fortyOne); return t; }(),
            QStringLiteral("Tag \"%1\" exceeds 40 characters").arg(fortyOne)},
        {"placeholders in the tag stay as typed", {QStringLiteral("%1%2") + forty},
            QStringLiteral("Tag \"%1%2") + forty + QStringLiteral("\" exceeds 40 characters")},
    };
    // A case passes only by throwing with the expected message; returning normally is a failure.
    for (const auto& c : cases) {
        try {
            normalizeTags(c.input);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const TagValidationError& error) {
            EXPECT_EQ(error.message(), c.message) << c.name;
        }
    }
}

// Twenty-five spellings of one tag clean to a single entry, so the 20-tag limit applies after
// deduplication. For example, 21 distinct tags give "Too many tags (21); max is 20".
TEST(TagRules, CountIsCheckedAfterCleaning)
{
    Tags variants;
    for (int i = 0; i < 25; ++i)
        variants.push_back(i % 2 ? QStringLiteral("RANGE") : QStringLiteral("range "));
    EXPECT_EQ(normalizeTags(variants), Tags{QStringLiteral("range")});
    EXPECT_EQ(normalizeTags(manyTags(20)).size(), 20u);
    try {
        normalizeTags(manyTags(21));
        ADD_FAILURE() << "21 tags accepted";
    } catch (const TagValidationError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Too many tags (21); max is 20"));
    }
}

// The candidate is cleaned before checks. It is refused if blank, longer than 40, already present
// ignoring case, or if 20 tags are already stored.
TEST(TagRules, CanAddTagChecksTheCleanedCandidate)
{
    const Tags present{QStringLiteral("Steel"), QStringLiteral("night  stage")};
    const struct {
        const char* name;
        Tags tags;
        QString candidate;
        bool expected;
    } cases[] = {
        {"new tag", present, QStringLiteral("  classifier "), true},
        {"same but for case", present, QStringLiteral("STEEL"), false},
        {"blank", present, QStringLiteral(" \t "), false},
        {"empty", present, QString(), false},
        {"40 characters", present, QString(40, QLatin1Char('a')), true},
        {"41 characters", present, QString(41, QLatin1Char('a')), false},
        {"twenty present", manyTags(20), QStringLiteral("another"), false},
        {"nineteen present", manyTags(19), QStringLiteral("another"), true},
        // Present tags are compared as stored, without cleaning.
        {"stored tag not cleaned", present, QStringLiteral("night stage"), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(canAddTag(c.tags, c.candidate), c.expected) << c.name;
}

} // namespace
} // namespace vellomar
