#include "features/editor/presentation/export/stage_pdf.h"

#include "features/editor/presentation/export/pdf_text.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

// The toolkit's default resolution, which fonts without a device use.
Q_GUI_EXPORT int qt_defaultDpiY();

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <iterator>
#include <memory>
#include <optional>
#include <tuple>

namespace vellomar {

namespace {

// The page in points: US Letter, portrait.
constexpr double kPageWidth = 612.0;
constexpr double kPageHeight = 792.0;
constexpr double kMarginSide = 15.0;
constexpr double kMarginTop = 14.0;
constexpr double kMarginBottom = 18.0;

constexpr double kTitleHeight = 40.0;
constexpr double kRulesHeight = 18.0;
constexpr double kBriefHeight = 172.0;
constexpr double kGapBeforePicture = 16.0;
constexpr double kGapAfterPicture = 14.0;
constexpr double kNotesHeight = 24.0;

constexpr double kFrame = 2.2;
constexpr double kBar = 1.8;

// Texts that do not fit are set smaller down to these scales before they
// are cut off; a title may shrink much further, as it must stay one line.
constexpr double kMinTextScale = 0.75;
constexpr double kMinTitleScale = 0.3;
constexpr double kScaleStep = 0.025;
constexpr int kMaxStartLines = 3;
constexpr double kPrintDpi = 300.0;
constexpr double kLineSpacing = 1.15;
constexpr qsizetype kMaxSpanCharacters = 6000;
constexpr double kBaseline = 0.9;

const QString kEllipsis = QStringLiteral("\u2026");

enum class Face { helveticaBold, timesBold, timesRoman };

// Text is laid out and drawn at the toolkit's default resolution throughout
// (rich-text formats always are), with sizes chosen so that one pixel of the
// font is one point of the page, which the writer's 72 dpi makes it.
double pointsToFontSize(double points)
{
    return points * 72.0 / qt_defaultDpiY();
}

// The standard PDF faces; fontconfig gives the metric-compatible URW faces
// when the names themselves are not installed. Chinese, Japanese and
// Korean, which they lack, print in the CJK face the setup installs (an
// outline face the PDF embeds) before any other the system would pick.
QFont pdfFont(Face face, double size)
{
    const QString cjk = QStringLiteral("WenQuanYi Micro Hei");
    QFont font;
    if (face == Face::helveticaBold)
        font.setFamilies(
            {QStringLiteral("Helvetica"), QStringLiteral("Nimbus Sans"), QStringLiteral("Nimbus Sans L"), cjk});
    else
        font.setFamilies(
            {QStringLiteral("Times"), QStringLiteral("Nimbus Roman"), QStringLiteral("Nimbus Roman No9 L"), cjk});
    font.setStyleHint(face == Face::helveticaBold ? QFont::Helvetica : QFont::Times);
    font.setWeight(face == Face::timesRoman ? QFont::Normal : QFont::Bold);
    font.setPointSizeF(pointsToFontSize(size));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// The painter of the page, with the text layer its texts are drawn through.
class PagePainter : public QPainter {
public:
    explicit PagePainter(PdfTextLayer& layer) : text(layer) {}
    PdfTextLayer& text;
};

struct Span {
    QString text;
    Face face = Face::timesRoman;
    double size = 10.0;
    bool underline = false;
};
using Run = std::vector<Span>;

// A label in bold followed by its value in roman: one text run.
Run labelValueRun(const QString& label, const QString& value, double size)
{
    return Run{Span{label, Face::timesBold, size}, Span{value, Face::timesRoman, size}};
}

// A run laid out in a width, possibly cut off with "…".
class LaidText {
public:
    double height() const { return m_height; }
    int lineCount() const { return m_layout ? m_layout->lineCount() : 0; }
    bool isCut() const { return m_cut; }
    double naturalWidth() const { return m_naturalWidth; }

    // Whether the page shows the run's text whole up to the end of its span
    // `last` (all of it by default): nothing of it cut off at the end of
    // the lines or at the length no box holds.
    bool showsWhole(std::size_t last = std::numeric_limits<std::size_t>::max()) const
    {
        if (m_spanEnds.empty())
            return true;
        last = std::min(last, m_spanEnds.size() - 1);
        if (m_clippedSpan && *m_clippedSpan <= last)
            return false;
        const qsizetype end = m_spanEnds[last];
        // What is left after the last line shown, if anything but spaces.
        return m_shownEnd >= end || QStringView(m_text).mid(m_shownEnd, end - m_shownEnd).trimmed().isEmpty();
    }

    void draw(PagePainter& painter, QPointF topLeft, const QColor& colour) const
    {
        if (!m_layout || m_layout->lineCount() == 0)
            return;
        painter.setPen(colour);
        painter.text.draw(painter, *m_layout, topLeft);
        if (m_cut && m_ellipsis) {
            // On the last line's baseline, in the font the line ends with.
            const QTextLine last = m_layout->lineAt(m_layout->lineCount() - 1);
            const QTextLine dots = m_ellipsis->lineAt(0);
            painter.text.draw(painter, *m_ellipsis, topLeft + QPointF(last.x() + last.naturalTextWidth(),
                                                                      last.y() + last.ascent() - dots.ascent()));
        }
    }

    // Lays `run` out at `scale` of its sizes in `width`, using no more than
    // `maxHeight` and `maxLines`. With `forceEllipsis` the last line ends in
    // "…" even when the whole run fits (something after it does not).
    static LaidText lay(const Run& run, double scale, double width, double maxHeight, int maxLines,
                        Qt::Alignment alignment, bool forceEllipsis = false,
                        QTextOption::WrapMode wrap = QTextOption::WrapAtWordBoundaryOrAnywhere)
    {
        LaidText laid;
        QString text;
        QList<QTextLayout::FormatRange> formats;
        for (const Span& span : run) {
            // No box holds a fraction of this; longer texts are cut anyway,
            // and laying out megabytes of a hostile file would take long.
            QString part = span.text;
            if (part.size() > kMaxSpanCharacters) {
                qsizetype end = kMaxSpanCharacters;
                if (part.at(end - 1).isHighSurrogate())
                    --end;
                part.truncate(end);
                if (!laid.m_clippedSpan)
                    laid.m_clippedSpan = laid.m_spanEnds.size();
            }
            // Line breaks of the user's own text are kept; tabs and other
            // controls print as spaces.
            for (QChar& c : part) {
                if (c == QLatin1Char('\r') || c == QLatin1Char('\t') || (c.category() == QChar::Other_Control && c != QLatin1Char('\n')))
                    c = QLatin1Char(' ');
            }
            const QFont font = pdfFont(span.face, span.size * scale);
            const PrintableText printable = printableText(part, font);
            QTextLayout::FormatRange range;
            range.start = int(text.size());
            range.length = int(printable.text.size());
            range.format.setFont(font);
            range.format.setFontUnderline(span.underline);
            formats << range;
            // Emoji and symbols the face lacks: in the outline symbol font.
            for (const PrintableText::Piece& piece : printable.symbolPieces) {
                QTextLayout::FormatRange symbols;
                symbols.start = range.start + int(piece.start);
                symbols.length = int(piece.length);
                symbols.format.setFont(symbolFont(font));
                symbols.format.setFontUnderline(span.underline);
                formats << symbols;
            }
            text += printable.text;
            laid.m_spanEnds.push_back(text.size());
        }
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        text.replace(QChar::ParagraphSeparator, QChar::LineSeparator);
        laid.m_text = text;
        laid.m_shownEnd = text.size();
        const Span& lastSpan = run.empty() ? Span{} : run.back();
        laid.m_ellipsis = std::make_unique<QTextLayout>(kEllipsis, pdfFont(lastSpan.face, lastSpan.size * scale));
        laid.m_ellipsis->beginLayout();
        QTextLine dots = laid.m_ellipsis->createLine();
        dots.setPosition(QPointF(0, 0));
        laid.m_ellipsis->endLayout();
        const double ellipsisWidth = dots.naturalTextWidth();

        // Lines are set a fixed 1.15 of the size apart, the baseline 0.9
        // of it down: the URW faces report ascents and descents far taller
        // than the standard faces they stand in for.
        double size = 0.0;
        for (const Span& span : run)
            size = std::max(size, span.size * scale);
        const double advance = size * kLineSpacing;
        const double baseline = size * kBaseline;

        const Span& firstSpan = run.empty() ? Span{} : run.front();
        laid.m_layout = std::make_unique<QTextLayout>(text, pdfFont(firstSpan.face, firstSpan.size * scale));
        laid.m_layout->setFormats(formats);
        QTextOption option(alignment);
        option.setWrapMode(wrap);
        laid.m_layout->setTextOption(option);

        // First pass: how many lines fit.
        int fitting = 0;
        bool overflow = false;
        laid.m_layout->beginLayout();
        double y = 0.0;
        for (;;) {
            QTextLine line = laid.m_layout->createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            if (fitting >= maxLines || y + advance > maxHeight + 1e-6) {
                overflow = true;
                break;
            }
            line.setPosition(QPointF(0.0, y + baseline - line.ascent()));
            y += advance;
            laid.m_naturalWidth = std::max(laid.m_naturalWidth, line.naturalTextWidth());
            ++fitting;
        }
        laid.m_layout->endLayout();
        if (!overflow && !forceEllipsis) {
            laid.m_height = y;
            return laid;
        }

        // Second pass: the lines that fit, the last one narrower to make
        // room for the ellipsis.
        laid.m_cut = true;
        laid.m_naturalWidth = 0.0;
        y = 0.0;
        laid.m_layout->beginLayout();
        for (int i = 0; i < fitting; ++i) {
            QTextLine line = laid.m_layout->createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(i + 1 == fitting ? std::max(0.0, width - ellipsisWidth) : width);
            line.setPosition(QPointF(0.0, y + baseline - line.ascent()));
            y += advance;
            laid.m_naturalWidth = std::max(laid.m_naturalWidth, line.naturalTextWidth() + (i + 1 == fitting ? ellipsisWidth : 0.0));
        }
        laid.m_layout->endLayout();
        laid.m_height = y;
        laid.m_shownEnd = 0;
        if (laid.m_layout->lineCount() > 0) {
            const QTextLine last = laid.m_layout->lineAt(laid.m_layout->lineCount() - 1);
            laid.m_shownEnd = last.textStart() + last.textLength();
        }
        return laid;
    }

private:
    std::unique_ptr<QTextLayout> m_layout;
    std::unique_ptr<QTextLayout> m_ellipsis;
    double m_height = 0.0;
    double m_naturalWidth = 0.0;
    bool m_cut = false;
    // The laid text, where each span ends in it, and how much of it the
    // lines show.
    QString m_text;
    std::vector<qsizetype> m_spanEnds;
    qsizetype m_shownEnd = 0;
    // The first span cut at the length no box holds.
    std::optional<std::size_t> m_clippedSpan;
};

// One line of `run` in `width`: shrunk down to `minScale` until it fits,
// then cut off.
LaidText fitOneLine(const Run& given, double width, double minScale)
{
    constexpr double unlimited = std::numeric_limits<double>::max();
    // Line breaks of the user's text would start a second line.
    Run run = given;
    for (Span& span : run) {
        for (const QChar lineBreak : {QChar(u'\n'), QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator)})
            span.text.replace(lineBreak, QLatin1Char(' '));
    }
    LaidText laid = LaidText::lay(run, 1.0, width, unlimited, 1, Qt::AlignLeft);
    if (!laid.isCut())
        return laid;
    // The widest scale that fits, found by halving: widths grow with the
    // scale, though not quite in proportion.
    double low = minScale;
    double high = 1.0;
    if (LaidText::lay(run, low, width, unlimited, 1, Qt::AlignLeft).isCut()) {
        // Cut off where the line is full, even inside a word.
        return LaidText::lay(run, low, width, unlimited, 1, Qt::AlignLeft, false, QTextOption::WrapAnywhere);
    }
    for (int i = 0; i < 12; ++i) {
        const double mid = (low + high) / 2.0;
        if (LaidText::lay(run, mid, width, unlimited, 1, Qt::AlignLeft).isCut())
            high = mid;
        else
            low = mid;
    }
    return LaidText::lay(run, low, width, unlimited, 1, Qt::AlignLeft);
}

// A column of the brief box: a centred heading, then rows of text, each an
// optional right-aligned label beside a value that wraps.
struct ColumnRow {
    std::optional<Run> label;
    Run value;
};

struct ColumnSpec {
    QString heading;
    std::vector<ColumnRow> rows;
    double gapAfterRow = 0.0;
    // The last line when rows are left out for want of room: how many.
    std::function<QString(qsizetype)> leftOutNotice;
};

struct LaidRow {
    std::optional<LaidText> label;
    LaidText value;
    double top = 0.0;
};

struct LaidColumn {
    LaidText heading;
    std::vector<LaidRow> rows;
    double labelWidth = 0.0;
    // Where the values start: after the labels and the gap beside them.
    double valueX = 0.0;
    // Some text was cut off.
    bool cut = false;
    // Some text was cut off for want of height (not by the line cap).
    bool overflow = false;
    // Where the rows end.
    double bottom = 0.0;
    // The line that says how many rows are left out, under the rows.
    std::optional<LaidText> leftOut;
};

constexpr double kHeadingSize = 11.0;
constexpr double kHeadingGap = 6.0;
constexpr double kBodySize = 9.5;
constexpr double kLabelGap = 6.0;

// The rows that fit in `height`. When a row does not fit at all and
// `markLast`, the row before it ends in "…".
LaidColumn layRows(const ColumnSpec& spec, double scale, double width, double height, int lineCap, bool markLast)
{
    constexpr double unlimited = std::numeric_limits<double>::max();
    LaidColumn column;
    column.heading = LaidText::lay(Run{Span{spec.heading, Face::timesBold, kHeadingSize}}, 1.0, width, height, 1,
                                   Qt::AlignHCenter);
    double y = column.heading.height() + kHeadingGap;

    for (const ColumnRow& row : spec.rows) {
        if (row.label) {
            const LaidText label = LaidText::lay(*row.label, scale, unlimited, unlimited, 1, Qt::AlignLeft);
            column.labelWidth = std::max(column.labelWidth, label.naturalWidth());
        }
    }
    const double labelColumn = column.labelWidth > 0.0 ? column.labelWidth + kLabelGap * scale : 0.0;
    const double valueWidth = std::max(1.0, width - labelColumn);
    column.valueX = labelColumn;

    for (const ColumnRow& row : spec.rows) {
        const double room = height - y;
        LaidRow laid{std::nullopt,
                     LaidText::lay(row.value, scale, valueWidth, room, lineCap, Qt::AlignLeft), y};
        if (laid.value.lineCount() == 0) {
            // Not one line of this row fits: what came before ends in "…".
            column.cut = true;
            column.overflow = true;
            if (markLast && !column.rows.empty()) {
                LaidRow& previous = column.rows.back();
                const ColumnRow& source = spec.rows[column.rows.size() - 1];
                previous.value = LaidText::lay(source.value, scale, valueWidth, height - previous.top,
                                               std::max(1, previous.value.lineCount()), Qt::AlignLeft, true);
            }
            break;
        }
        if (row.label)
            // A hair wider than the widest label, so that it never wraps.
            laid.label = LaidText::lay(*row.label, scale, column.labelWidth + 0.1, unlimited, 1, Qt::AlignRight);
        const bool cut = laid.value.isCut();
        const bool heightCut = cut && laid.value.lineCount() < lineCap;
        y += laid.value.height() + spec.gapAfterRow * scale;
        column.bottom = y;
        column.rows.push_back(std::move(laid));
        column.cut = column.cut || cut;
        if (heightCut) {
            column.overflow = true;
            break;
        }
    }
    return column;
}

// The rows that fit; when some are left out, the last line shown says how
// many, so that nothing goes missing from the sheet unmarked.
LaidColumn layColumnAt(const ColumnSpec& spec, double scale, double width, double height, int lineCap)
{
    LaidColumn column = layRows(spec, scale, width, height, lineCap, !spec.leftOutNotice);
    if (column.rows.size() == spec.rows.size() || !spec.leftOutNotice)
        return column;
    const double line = kBodySize * scale * kLineSpacing;
    column = layRows(spec, scale, width, height - line, lineCap, false);
    const qsizetype leftOut = qsizetype(spec.rows.size() - column.rows.size());
    column.leftOut = LaidText::lay(Run{Span{spec.leftOutNotice(leftOut), Face::timesBold, kBodySize}}, scale, width,
                                   line + 1e-3, 1, Qt::AlignLeft);
    column.cut = true;
    column.overflow = true;
    return column;
}

// The column at the largest scale at which everything fits. When nothing
// fits even at the smallest scale, every row is given the same most lines
// that let all rows show (a long text does not push the rows after it off
// the box); only when one line each is too much are the last rows cut.
LaidColumn layColumn(const ColumnSpec& spec, double width, double height)
{
    constexpr int unlimited = std::numeric_limits<int>::max();
    for (double scale = 1.0; scale > kMinTextScale + 1e-9; scale -= kScaleStep) {
        LaidColumn column = layColumnAt(spec, scale, width, height, unlimited);
        if (!column.cut)
            return column;
    }
    LaidColumn column = layColumnAt(spec, kMinTextScale, width, height, unlimited);
    if (!column.overflow)
        return column;
    int mostLines = 1;
    for (const LaidRow& row : column.rows)
        mostLines = std::max(mostLines, row.value.lineCount());
    for (int cap = mostLines; cap > 1; --cap) {
        LaidColumn capped = layColumnAt(spec, kMinTextScale, width, height, cap);
        if (!capped.overflow)
            return capped;
    }
    return layColumnAt(spec, kMinTextScale, width, height, 1);
}

void drawColumn(PagePainter& painter, const LaidColumn& column, QPointF topLeft)
{
    column.heading.draw(painter, topLeft, Qt::black);
    for (const LaidRow& row : column.rows) {
        if (row.label)
            row.label->draw(painter, topLeft + QPointF(0.0, row.top), Qt::black);
        row.value.draw(painter, topLeft + QPointF(column.valueX, row.top), Qt::black);
    }
    if (column.leftOut)
        column.leftOut->draw(painter, topLeft + QPointF(0.0, column.rows.empty() ? column.heading.height() + kHeadingGap
                                                                                 : column.bottom),
                             Qt::black);
}

// A frame of `width` drawn inside `box`.
void drawFrame(QPainter& painter, const QRectF& box, double width)
{
    QPen pen(Qt::black, width);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const double half = width / 2.0;
    painter.drawRect(box.adjusted(half, half, -half, -half));
}

QPointF centredLine(const QRectF& cell, const LaidText& text)
{
    return {cell.left(), cell.top() + (cell.height() - text.height()) / 2.0};
}

using Field = PageShortening::Field;

// Notes `field` among the cut texts unless `text` shows it whole.
void noteCut(PageShortening& shortened, Field field, const LaidText& text,
             std::size_t last = std::numeric_limits<std::size_t>::max())
{
    if (!text.showsWhole(last))
        shortened.cut.push_back(field);
}

void drawTitle(PagePainter& painter, const QRectF& band, const QString& name, PageShortening& shortened)
{
    painter.fillRect(band, Qt::black);
    constexpr double inset = 5.0;
    const LaidText title = fitOneLine(Run{Span{name, Face::helveticaBold, 28.0}}, band.width() - 2 * inset,
                                      kMinTitleScale);
    title.draw(painter, centredLine(band.adjusted(inset, 0, -inset, 0), title), Qt::white);
    noteCut(shortened, Field::stageName, title);
}

void drawRulesLine(PagePainter& painter, const QRectF& line, const StageDocData& data, PageShortening& shortened)
{
    const double half = line.width() / 2.0;
    const QRectF left(line.left(), line.top(), half, line.height());
    const QRectF right(line.left() + half, line.top(), half, line.height());
    const LaidText rules = fitOneLine(labelValueRun(QStringLiteral("RULES: "), data.rules, 10.0), left.width() - 4.0,
                                      kMinTextScale);
    const LaidText designer = fitOneLine(
        labelValueRun(QStringLiteral("COURSE DESIGNER: "), data.designer.isEmpty() ? QStringLiteral("-") : data.designer,
                      10.0),
        right.width(), kMinTextScale);
    rules.draw(painter, centredLine(left, rules), Qt::black);
    designer.draw(painter, centredLine(right, designer), Qt::black);
    noteCut(shortened, Field::rules, rules);
    noteCut(shortened, Field::designer, designer);
}

ColumnSpec procedureColumn(const StageDocData& data)
{
    ColumnSpec spec;
    spec.heading = QStringLiteral("STAGE PROCEDURE");
    spec.gapAfterRow = 7.0;
    for (const ProcedureString& string : data.strings)
        spec.rows.push_back({std::nullopt, labelValueRun(string.name + QStringLiteral(": "), string.procedure, kBodySize)});
    if (spec.rows.empty())
        spec.rows.push_back({std::nullopt, Run{Span{QStringLiteral("-"), Face::timesRoman, kBodySize}}});
    spec.leftOutNotice = [](qsizetype count) {
        return count == 1 ? kEllipsis + QStringLiteral(" and 1 more string")
                          : kEllipsis + QStringLiteral(" and %1 more strings").arg(count);
    };
    return spec;
}

ColumnSpec scoringColumn(const StageDocData& data)
{
    ColumnSpec spec;
    spec.heading = QStringLiteral("SCORING");
    spec.gapAfterRow = 4.0;
    const std::pair<QString, QString> rows[] = {
        {QStringLiteral("SCORING:"), data.scoringLine},    {QStringLiteral("TARGETS:"), data.targets},
        {QStringLiteral("SCORED HITS:"), data.scoredHits}, {QStringLiteral("START-STOP:"), data.startStop},
        {QStringLiteral("PENALTIES:"), data.penalties},
    };
    for (const auto& [label, value] : rows)
        spec.rows.push_back({Run{Span{label, Face::timesBold, kBodySize}}, Run{Span{value, Face::timesRoman, kBodySize}}});
    spec.leftOutNotice = [](qsizetype count) {
        return count == 1 ? kEllipsis + QStringLiteral(" and 1 more row") : kEllipsis + QStringLiteral(" and %1 more rows").arg(count);
    };
    return spec;
}

// Notes the rows of the procedure column that were cut or left out: the
// first string as the procedure, the others counted.
void noteProcedure(PageShortening& shortened, const StageDocData& data, const LaidColumn& column)
{
    for (std::size_t i = 0; i < data.strings.size(); ++i) {
        const bool leftOut = i >= column.rows.size();
        if (!leftOut && column.rows[i].value.showsWhole())
            continue;
        if (i == 0)
            (leftOut ? shortened.leftOut : shortened.cut).push_back(Field::procedure);
        else
            ++(leftOut ? shortened.stringsLeftOut : shortened.stringsCut);
    }
}

void noteScoring(PageShortening& shortened, const LaidColumn& column)
{
    constexpr Field rows[] = {Field::scoring, Field::targets, Field::scoredHits, Field::startStop, Field::penalties};
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        if (i >= column.rows.size())
            shortened.leftOut.push_back(rows[i]);
        else
            noteCut(shortened, rows[i], column.rows[i].value);
    }
}

void drawBriefBox(PagePainter& painter, const QRectF& box, const StageDocData& data, PageShortening& shortened)
{
    drawFrame(painter, box, kFrame);
    const QRectF inner = box.adjusted(kFrame, kFrame, -kFrame, -kFrame);

    // The start position strip, ruled off from the columns below.
    Run start = labelValueRun(QStringLiteral("START POSITION: "),
                              data.startPosition.isEmpty() ? QStringLiteral("-") : data.startPosition, 10.0);
    if (!data.pccStartPosition.isEmpty()) {
        start.push_back(Span{QStringLiteral("   PCC: "), Face::timesBold, 10.0, true});
        start.push_back(Span{data.pccStartPosition, Face::timesRoman, 10.0});
    }
    constexpr double stripSide = 6.0;
    constexpr double stripVertical = 4.0;
    const double stripWidth = inner.width() - 2 * stripSide;
    LaidText strip = LaidText::lay(start, 1.0, stripWidth, std::numeric_limits<double>::max(), kMaxStartLines,
                                   Qt::AlignLeft);
    for (double scale = 1.0 - kScaleStep; strip.isCut() && scale > kMinTextScale - 1e-9; scale -= kScaleStep)
        strip = LaidText::lay(start, scale, stripWidth, std::numeric_limits<double>::max(), kMaxStartLines,
                              Qt::AlignLeft);
    strip.draw(painter, inner.topLeft() + QPointF(stripSide, stripVertical), Qt::black);
    // The start position is the strip's second span, the PCC one its last.
    noteCut(shortened, Field::startPosition, strip, 1);
    if (!data.pccStartPosition.isEmpty())
        noteCut(shortened, Field::pccStartPosition, strip);
    const double ruleTop = inner.top() + stripVertical + strip.height() + stripVertical;
    painter.fillRect(QRectF(inner.left(), ruleTop, inner.width(), kFrame), Qt::black);

    // Two columns, 52 to 48, divided by a bar.
    const QRectF columns(inner.left(), ruleTop + kFrame, inner.width(), inner.bottom() - (ruleTop + kFrame));
    const double shared = columns.width() - kBar;
    const QRectF left(columns.left(), columns.top(), shared * 0.52, columns.height());
    const QRectF bar(left.right(), columns.top(), kBar, columns.height());
    const QRectF right(bar.right(), columns.top(), columns.right() - bar.right(), columns.height());
    painter.fillRect(bar, Qt::black);

    constexpr double side = 6.0;
    constexpr double top = 4.0;
    constexpr double bottom = 6.0;
    const auto layAndDraw = [&](const QRectF& cell, const ColumnSpec& spec) {
        const QRectF content = cell.adjusted(side, top, -side, -bottom);
        LaidColumn column = layColumn(spec, std::max(1.0, content.width()), std::max(0.0, content.height()));
        painter.save();
        painter.setClipRect(cell);
        drawColumn(painter, column, content.topLeft());
        painter.restore();
        return column;
    };
    noteProcedure(shortened, data, layAndDraw(left, procedureColumn(data)));
    noteScoring(shortened, layAndDraw(right, scoringColumn(data)));
}

void drawPicture(QPainter& painter, const QRectF& area, const QImage& picture)
{
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0)
        return;
    const double scale = std::min(area.width() / picture.width(), area.height() / picture.height());
    const QSizeF size(picture.width() * scale, picture.height() * scale);
    const QRectF target(area.left() + (area.width() - size.width()) / 2.0,
                        area.top() + (area.height() - size.height()) / 2.0, size.width(), size.height());
    // A capture of a large window on a dense screen holds far more pixels
    // than print can show; 300 dots per inch are kept.
    const QSize printPixels(int(std::ceil(size.width() * kPrintDpi / 72.0)), int(std::ceil(size.height() * kPrintDpi / 72.0)));
    if (picture.width() > printPixels.width() && picture.height() > printPixels.height())
        painter.drawImage(target, picture.scaled(printPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    else
        painter.drawImage(target, picture);
}

void drawNotesBox(PagePainter& painter, const QRectF& box, const StageDocData& data, PageShortening& shortened)
{
    drawFrame(painter, box, kFrame);
    const QRectF inner = box.adjusted(kFrame, kFrame, -kFrame, -kFrame);
    const double shared = inner.width() - kBar;
    const QRectF left(inner.left(), inner.top(), shared * 0.54, inner.height());
    const QRectF bar(left.right(), inner.top(), kBar, inner.height());
    const QRectF right(bar.right(), inner.top(), inner.right() - bar.right(), inner.height());
    painter.fillRect(bar, Qt::black);
    constexpr double side = 6.0;
    const std::tuple<QRectF, Run, Field> cells[] = {
        {left, labelValueRun(QStringLiteral("SETUP NOTES: "), data.setupNotes, 9.5), Field::setupNotes},
        {right, labelValueRun(QStringLiteral("RO NOTES: "), data.roNotes, 9.5), Field::roNotes},
    };
    for (const auto& [cell, run, field] : cells) {
        const QRectF content = cell.adjusted(side, 0, -side, 0);
        const LaidText text = fitOneLine(run, content.width(), kMinTextScale);
        text.draw(painter, centredLine(content, text), Qt::black);
        noteCut(shortened, field, text);
    }
}

// How the notice names a field, and whether the name takes "were".
struct FieldName {
    QString name;
    bool plural = false;
};

FieldName fieldName(Field field)
{
    switch (field) {
    case Field::stageName: return {QStringLiteral("the stage name"), false};
    case Field::rules: return {QStringLiteral("the rules"), true};
    case Field::designer: return {QStringLiteral("the designer"), false};
    case Field::startPosition: return {QStringLiteral("the start position"), false};
    case Field::pccStartPosition: return {QStringLiteral("the PCC start position"), false};
    case Field::procedure: return {QStringLiteral("the procedure"), false};
    case Field::scoring: return {QStringLiteral("the scoring"), false};
    case Field::targets: return {QStringLiteral("the targets"), true};
    case Field::scoredHits: return {QStringLiteral("the scored hits"), true};
    case Field::startStop: return {QStringLiteral("the start-stop"), false};
    case Field::penalties: return {QStringLiteral("the penalties"), true};
    case Field::setupNotes: return {QStringLiteral("the setup notes"), true};
    case Field::roNotes: return {QStringLiteral("the RO notes"), true};
    }
    return {QStringLiteral("a text"), false};
}

// "a", "a and b", "a, b and c", followed by "was" or "were"; empty for
// nothing.
QString listWithVerb(const std::vector<Field>& fields, int strings)
{
    std::vector<FieldName> names;
    for (const Field field : fields)
        names.push_back(fieldName(field));
    if (strings > 0) {
        // The other strings stand after the procedure, as on the page.
        const auto at = std::count_if(fields.begin(), fields.end(), [](Field f) { return f <= Field::procedure; });
        names.insert(names.begin() + at, FieldName{strings == 1 ? QStringLiteral("1 string")
                                                                : QStringLiteral("%1 strings").arg(strings),
                                                   strings > 1});
    }
    if (names.empty())
        return {};
    QString list = names.back().name;
    for (std::size_t i = names.size() - 1; i-- > 0;)
        list = names[i].name + (i + 2 == names.size() ? QStringLiteral(" and ") : QStringLiteral(", ")) + list;
    const bool plural = names.size() > 1 || names.front().plural;
    return list + (plural ? QStringLiteral(" were") : QStringLiteral(" was"));
}

} // namespace

QString shorteningNotice(const PageShortening& shortened)
{
    const QString cut = listWithVerb(shortened.cut, shortened.stringsCut);
    const QString leftOut = listWithVerb(shortened.leftOut, shortened.stringsLeftOut);
    QString notice;
    if (!cut.isEmpty())
        notice = cut + QStringLiteral(" shortened");
    if (!leftOut.isEmpty())
        notice += (notice.isEmpty() ? QString() : QStringLiteral(" and ")) + leftOut + QStringLiteral(" left out");
    if (notice.isEmpty())
        return {};
    notice[0] = notice[0].toUpper();
    return notice + QStringLiteral(" to fit the page.");
}

StagePdfPage buildStagePdf(const StageDocData& data, const QImage& picture)
{
    PageShortening shortened;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        throw StagePdfError("the PDF could not be started");
    PdfTextLayer text;
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::Letter));
        writer.setPageOrientation(QPageLayout::Portrait);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
        // One device unit per point.
        writer.setResolution(72);
        writer.setCreator(QString());
        PagePainter painter(text);
        if (!painter.begin(&writer))
            throw StagePdfError("the PDF could not be started");
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);

        const double width = kPageWidth - 2 * kMarginSide;
        double y = kMarginTop;
        const double left = kMarginSide;
        drawTitle(painter, QRectF(left, y, width, kTitleHeight), data.name, shortened);
        y += kTitleHeight;
        drawRulesLine(painter, QRectF(left, y, width, kRulesHeight), data, shortened);
        y += kRulesHeight;
        drawBriefBox(painter, QRectF(left, y, width, kBriefHeight), data, shortened);
        y += kBriefHeight + kGapBeforePicture;
        const double notesTop = kPageHeight - kMarginBottom - kNotesHeight;
        const double pictureBottom = notesTop - kGapAfterPicture;
        drawPicture(painter, QRectF(left, y, width, pictureBottom - y), picture);
        drawNotesBox(painter, QRectF(left, notesTop, width, kNotesHeight), data, shortened);
        if (!painter.end())
            throw StagePdfError("the PDF could not be written");
    }
    if (bytes.isEmpty())
        throw StagePdfError("the PDF could not be written");
    return StagePdfPage{text.complete(bytes), std::move(shortened)};
}

StagePdfPage buildStagePdf(const StageScene& scene, const QByteArray& viewPng, const LibraryById& library)
{
    QImage picture;
    if (!picture.loadFromData(viewPng, "PNG") || picture.isNull())
        throw StagePdfError("the picture of the view could not be read");
    return buildStagePdf(resolveStageDoc(scene, library), picture);
}

} // namespace vellomar
