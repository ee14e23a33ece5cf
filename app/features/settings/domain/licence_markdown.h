#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace vellomar {

// One block of the licence text's small Markdown subset.
struct LicenceBlock {
    enum class Kind { divider, heading1, heading2, heading3, list, paragraph };
    Kind kind = Kind::paragraph;
    // The text without its marker; empty for a divider and a list.
    QString text;
    // The items of a list, without their "- ".
    QStringList items;

    bool operator==(const LicenceBlock&) const = default;
};

// Splits `markdown` at blank lines into blocks: "---" a divider, "# ",
// "## ", "### " headings, "- " lists (lines without "- " dropped), anything
// else a paragraph whose line breaks stay. Empty blocks are skipped.
std::vector<LicenceBlock> parseLicenceMarkdown(const QString& markdown);

// A piece of a block's text, bold or plain.
struct TextRun {
    QString text;
    bool bold = false;

    bool operator==(const TextRun&) const = default;
};

// Splits `text` at every shortest "**text**" run (the text not empty, and
// free to span lines) into bold runs without the asterisks and plain runs.
std::vector<TextRun> splitBoldRuns(const QString& text);

} // namespace vellomar
