/*
 * Checks two pieces of the about screens: the feedback mailto link and the small markdown reader
 * used for licence texts. The link tests take the fully encoded link apart as plain text, so they
 * see the exact encoding and not what QUrl would decode. Their helper relies on a fixed layout:
 * the address, then "?subject=", then "&body=". The markdown tests compare whole block lists and
 * run lists field by field, so every block and run must come out in order.
 */
#include <gtest/gtest.h>

#include <QUrl>

#include "features/settings/domain/feedback_mailto.h"
#include "features/settings/domain/licence_markdown.h"

namespace vellomar {
namespace {

// The link's subject and body, each still encoded.
struct MailtoParts {
    QString address;
    QString subject;
    QString body;
};

// Cuts at the first '?' and at the "&body=" marker. The address lies between the 7-character
// "mailto:" and '?'. The subject lies after the 9-character "?subject=" up to the marker. The body
// is everything after the 6-character marker. The checks are EXPECTs rather than ASSERTs, so a
// wrong layout is reported and the test still goes on.
MailtoParts split(const QUrl& url)
{
    const QString link = url.toString(QUrl::FullyEncoded);
    MailtoParts parts;
    const qsizetype q = link.indexOf(QLatin1Char('?'));
    const qsizetype amp = link.indexOf(QStringLiteral("&body="));
    EXPECT_TRUE(link.startsWith(QStringLiteral("mailto:")));
    EXPECT_GT(q, 0);
    EXPECT_GT(amp, q);
    parts.address = link.mid(7, q - 7);
    EXPECT_EQ(link.mid(q, 9), QStringLiteral("?subject="));
    parts.subject = link.mid(q + 9, amp - q - 9);
    parts.body = link.mid(amp + 6);
    return parts;
}

// A fully encoded link holds only ASCII, so toLatin1 loses nothing; the percent escapes are then
// read back as UTF-8.
QString decoded(const QString& encoded)
{
    return QUrl::fromPercentEncoding(encoded.toLatin1());
}

TEST(FeedbackMailto, SubjectAndBodyAreTheFixedTextsWithTheBuild)
{
    // These three inputs reappear in the subject as "1.2.0 (7)" and in the body's App and OS
    // lines.
    const QUrl url = buildFeedbackMailto(QStringLiteral("1.2.0"), QStringLiteral("7"), QStringLiteral("Debian 12"));
    ASSERT_TRUE(url.isValid());
    const MailtoParts parts = split(url);
    EXPECT_EQ(parts.address, feedbackAddress());
    // Spaces are %20 and the dash is its UTF-8 bytes, percent-encoded.
    EXPECT_EQ(parts.subject, QStringLiteral("Vellomar%20beta%20feedback%20%E2%80%94%201.2.0%20(7)"));
    EXPECT_EQ(decoded(parts.subject), QStringLiteral("Vellomar beta feedback \u2014 1.2.0 (7)"));

    // Matches the separator line the builder writes: 29 copies of U+2500, which is two lines of
    // sentences wide in the body text.
    const QString rule(29, QChar(0x2500));
    const QString expected = QStringLiteral("Describe what happened here:\n\n\n") + rule +
                             QStringLiteral("\n1. What were you doing when it happened?\n\n"
                                            "2. What did you expect, and what happened instead?\n\n"
                                            "3. Does it happen every time, or just once?\n\n"
                                            "4. Anything confusing, slow, or awkward to reach?\n\n"
                                            "5. Anything you wanted to do and could not find?\n\n") +
                             rule +
                             QStringLiteral("\nPlease keep the lines below \u2014 they say which build this was.\n\n"
                                            "App:      Vellomar 1.2.0 (7)\n"
                                            "Platform: ") +
                             platformShortName() + QStringLiteral("\nOS:       Debian 12\n");
    EXPECT_EQ(decoded(parts.body), expected);
    // The expected text holds newlines and spaces, so the raw body must carry them as %0A and %20,
    // with no literal space left; its last newline makes it end in %0A.
    EXPECT_TRUE(parts.body.contains(QStringLiteral("%0A")));
    EXPECT_FALSE(parts.body.contains(QLatin1Char(' ')));
    EXPECT_TRUE(parts.body.endsWith(QStringLiteral("%0A")));
}

TEST(FeedbackMailto, OutsideTextCannotAddFieldsToTheLink)
{
    // Texts from the platform could hold anything: none may start a new
    // field, end the query or change the recipient.
    const QString version = QStringLiteral("1.0&to=someone@example.com");
    const QString build = QStringLiteral("7#frag?x=%41+");
    const QString os = QStringLiteral("OS\r\ncc: other@example.com&body=evil");
    const QUrl url = buildFeedbackMailto(version, build, os);
    ASSERT_TRUE(url.isValid());
    const QString link = url.toString(QUrl::FullyEncoded);
    // The only '?', '&' and '=' allowed are those of "?subject=" and "&body=". Any such mark in
    // the three inputs must therefore have been percent-encoded, and so must '#'.
    EXPECT_EQ(link.count(QLatin1Char('?')), 1);
    EXPECT_EQ(link.count(QLatin1Char('&')), 1);
    EXPECT_EQ(link.count(QLatin1Char('#')), 0);
    EXPECT_EQ(link.count(QLatin1Char('=')), 2);
    // For a mailto URL the path is the recipient, so the CR LF and "cc:" text in the OS value did
    // not alter it.
    EXPECT_EQ(url.path(), feedbackAddress());
    const MailtoParts parts = split(url);
    EXPECT_EQ(decoded(parts.subject),
              QStringLiteral("Vellomar beta feedback \u2014 ") + version + QStringLiteral(" (") + build +
                  QLatin1Char(')'));
    // After decoding, the OS text, CR LF included, comes back exactly as given.
    EXPECT_TRUE(decoded(parts.body).endsWith(QStringLiteral("OS:       ") + os + QLatin1Char('\n')));
}

// Only letters, digits and -_.!~*'() stay as they are. A space becomes %20 rather than '+', the
// newline becomes %0A, and reserved marks are escaped. Multi-byte UTF-8 input gives one uppercase
// %XX per byte.
TEST(FeedbackMailto, ComponentEncodingKeepsOnlyTheUnreservedMarks)
{
    const struct {
        const char* text;
        const char* encoded;
    } cases[] = {
        {"AZaz09-_.!~*'()", "AZaz09-_.!~*'()"},
        {"a b\nc", "a%20b%0Ac"},
        {"+/=&?#%,;:@$", "%2B%2F%3D%26%3F%23%25%2C%3B%3A%40%24"},
        {"\xc3\xa9\xe2\x80\x94", "%C3%A9%E2%80%94"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encodeUriComponent(QString::fromUtf8(c.text)), QString::fromLatin1(c.encoded)) << c.text;
}

using Kind = LicenceBlock::Kind;

// Each block starts at a marker followed by a space: "# ", "## ", "### ", "- " or the line "---".
// Lines that are empty or hold only spaces and tabs end a block, and a run of them adds no empty
// blocks. Lines of one paragraph are joined with '\n'. "  - two  " gives the item "two", so lines
// are trimmed before their marker is checked. A '#' with no space after it stays paragraph text.
TEST(LicenceMarkdown, BlocksByTheirMarkers)
{
    const QString text = QStringLiteral(
        "# Title of it\n\n"
        "A paragraph\nover two lines\n"
        "   \t  \n"
        "---\n\n"
        "## Second\n\n### Third\n\n"
        "- one\nnot an item\n  - two  \n\n"
        "#NoSpace is text\n\n\n\n"
        "##Also text\n");
    const std::vector<LicenceBlock> blocks = parseLicenceMarkdown(text);
    const std::vector<LicenceBlock> expected{
        {Kind::heading1, QStringLiteral("Title of it"), {}},
        {Kind::paragraph, QStringLiteral("A paragraph\nover two lines"), {}},
        {Kind::divider, {}, {}},
        {Kind::heading2, QStringLiteral("Second"), {}},
        {Kind::heading3, QStringLiteral("Third"), {}},
        {Kind::list, {}, {QStringLiteral("one"), QStringLiteral("two")}},
        {Kind::paragraph, QStringLiteral("#NoSpace is text"), {}},
        {Kind::paragraph, QStringLiteral("##Also text"), {}},
    };
    ASSERT_EQ(blocks.size(), expected.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(blocks[i].kind, expected[i].kind);
        EXPECT_EQ(blocks[i].text, expected[i].text);
        EXPECT_EQ(blocks[i].items, expected[i].items);
    }
    // Input made only of blanks and line breaks yields no blocks at all.
    EXPECT_TRUE(parseLicenceMarkdown(QStringLiteral(" \n\n \r\n\r\n")).empty());
    // Windows line breaks split like plain ones.
    EXPECT_EQ(parseLicenceMarkdown(QStringLiteral("a\r\n\r\nb")).size(), 2u);
}

// A pair of "**" marks makes bold text, even across a newline. An unclosed "**" stays literal, and
// so does an empty pair such as "****". No empty run is produced, so text that begins with bold
// has no leading plain run.
TEST(LicenceMarkdown, BoldRunsAreTheShortestNonEmptyPairs)
{
    const struct {
        const char* text;
        std::vector<TextRun> runs;
    } cases[] = {
        {"plain", {{QStringLiteral("plain"), false}}},
        {"a **b** c", {{QStringLiteral("a "), false}, {QStringLiteral("b"), true}, {QStringLiteral(" c"), false}}},
        {"**x** and **y**", {{QStringLiteral("x"), true}, {QStringLiteral(" and "), false}, {QStringLiteral("y"), true}}},
        {"**over\ntwo**", {{QStringLiteral("over\ntwo"), true}}},
        {"no **end", {{QStringLiteral("no **end"), false}}},
        {"****", {{QStringLiteral("****"), false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<TextRun> runs = splitBoldRuns(QString::fromUtf8(c.text));
        ASSERT_EQ(runs.size(), c.runs.size());
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].text, c.runs[i].text);
            EXPECT_EQ(runs[i].bold, c.runs[i].bold);
        }
    }
}

} // namespace
} // namespace vellomar
