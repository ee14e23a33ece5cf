/*
 * Parses the small Markdown subset used for licence text. parseLicenceMarkdown splits the text
 * into blocks at blank lines and classifies each block by its opening characters. splitBoldRuns
 * then cuts one block's text into bold and plain runs for display.
 */
#include "features/settings/domain/licence_markdown.h"

#include <QRegularExpression>

namespace vellomar {

std::vector<LicenceBlock> parseLicenceMarkdown(const QString& markdown)
{
    // A blank line may hold spaces or tabs. CRLF is normalised first, so "\r\n\r\n" splits as
    // well.
    static const QRegularExpression blankLine(QStringLiteral("\\n\\s*\\n"));
    QString text = markdown;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    std::vector<LicenceBlock> blocks;
    for (const QString& raw : text.split(blankLine)) {
        const QString block = raw.trimmed();
        if (block.isEmpty())
            continue;
        LicenceBlock out;
        if (block == QLatin1String("---")) {
            out.kind = LicenceBlock::Kind::divider;
        } else if (block.startsWith(QLatin1String("# "))) {
            out.kind = LicenceBlock::Kind::heading1;
            out.text = block.mid(2);
        } else if (block.startsWith(QLatin1String("## "))) {
            out.kind = LicenceBlock::Kind::heading2;
            out.text = block.mid(3);
        } else if (block.startsWith(QLatin1String("### "))) {
            out.kind = LicenceBlock::Kind::heading3;
            out.text = block.mid(4);
        } else if (block.startsWith(QLatin1String("- "))) {
            out.kind = LicenceBlock::Kind::list;
            // Only lines that start with "- " after trimming become items, so the block "- a\n-
            // b\ncont" gives the items [a, b].
            for (const QString& line : block.split(QLatin1Char('\n'))) {
                const QString item = line.trimmed();
                if (item.startsWith(QLatin1String("- ")))
                    out.items << item.mid(2);
            }
        } else {
            // Paragraph text keeps its inner line breaks; only the block's two ends are trimmed.
            out.text = block;
        }
        blocks.push_back(std::move(out));
    }
    return blocks;
}

std::vector<TextRun> splitBoldRuns(const QString& text)
{
    // The match is lazy, so "**a** and **b**" gives two bold runs, not one spanning the middle;
    // [\s\S] lets a run cross lines.
    static const QRegularExpression bold(QStringLiteral("\\*\\*([\\s\\S]+?)\\*\\*"));
    std::vector<TextRun> runs;
    qsizetype at = 0;
    auto it = bold.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Plain text before a match is added only when it is non-empty, so adjacent bold runs get
        // nothing between them. An empty input gives no runs.
        if (m.capturedStart() > at)
            runs.push_back({text.mid(at, m.capturedStart() - at), false});
        runs.push_back({m.captured(1), true});
        at = m.capturedEnd();
    }
    if (at < text.size())
        runs.push_back({text.mid(at), false});
    return runs;
}

} // namespace vellomar
