/*
 * Prepares text for a PDF page and then patches the PDF the writer produces. printableText
 * rewrites a string so each character prints either in the page's font or in the outline symbol
 * family; where neither has a character, a mark or '?' replaces it. It also records the runs that
 * belong to the symbol font. PdfTextLayer::draw is called for each layout as it is painted. Per
 * face, keyed by PostScript name, it records the glyphs in first-seen order and which glyphs stand
 * for characters beyond U+FFFF. complete then scans the finished PDF bytes, adds those characters
 * to each matching composite font's ToUnicode table where they are missing, and appends the
 * changed tables as an incremental update.
 */
#include "features/editor/presentation/export/pdf_text.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QRegularExpression>
#include <QSet>
#include <QTextLayout>

#include <algorithm>
#include <optional>

namespace vellomar {

namespace {

// The outline symbol family. Coverage uses it only when the loaded raw font really carries this
// family name.
const QString kSymbolFamily = QStringLiteral("Symbola");

// Emoji and the other symbols that the page's text faces mostly lack.
bool isSymbolLike(char32_t cp)
{
    // The symbol categories count in any range. The two ranges add U+1F000 to U+1FAFF and U+2600
    // to U+27BF whatever their category.
    switch (QChar::category(cp)) {
    case QChar::Symbol_Other:
    case QChar::Symbol_Math:
    case QChar::Symbol_Modifier:
        return true;
    default:
        break;
    }
    return (cp >= 0x1F000 && cp <= 0x1FAFF) || (cp >= 0x2600 && cp <= 0x27BF);
}

// Characters that print nothing themselves (joiners, variation selectors,
// tags): they go with the character before them and are never marked.
bool isIgnorable(char32_t cp)
{
    // Format characters, plus the two variation-selector blocks U+FE00 to U+FE0F and U+E0100 to
    // U+E01EF.
    return QChar::category(cp) == QChar::Other_Format || (cp >= 0xFE00 && cp <= 0xFE0F)
        || (cp >= 0xE0100 && cp <= 0xE01EF);
}

// The user's own line breaks, in any of their forms.
bool isLineBreak(char32_t cp)
{
    return cp == U'\n' || cp == 0x2028 || cp == 0x2029;
}

// face prints in the text's own font, symbols in the symbol font, and mark means neither has the
// character, so it is replaced.
enum class Where : quint8 { face, symbols, mark };

// Which font a character prints in, by the font's families and weight:
// looking fonts up is slow, and a page asks for the same characters often.
class Coverage {
public:
    explicit Coverage(const QFont& font)
        : m_chain(font), m_face(QRawFont::fromFont(font)), m_symbols(QRawFont::fromFont(symbolFont(font)))
    {
        // The symbol font counts only if Qt actually loaded the symbol family under that name, not
        // some other face.
        m_haveSymbols = m_symbols.isValid() && m_symbols.familyName() == kSymbolFamily;
        thread_local QHash<QString, QHash<char32_t, Where>> caches;
        // The per-thread cache is keyed by the joined families and the weight: families A and B at
        // weight 700 give the key "A,B/700". Each Coverage built for that font and weight on that
        // thread shares its answers.
        m_cache = &caches[font.families().join(QLatin1Char(',')) + QLatin1Char('/') + QString::number(font.weight())];
    }

    Where where(char32_t cp)
    {
        // Printable ASCII goes straight to the face without a lookup. Every other code point is
        // decided once per thread and font key, and that answer is cached, a mark answer included.
        if (cp >= 0x20 && cp < 0x7F)
            return Where::face;
        const auto cached = m_cache->constFind(cp);
        if (cached != m_cache->constEnd())
            return *cached;
        Where w = Where::mark;
        // A symbol the face itself lacks goes to the outline symbol font
        // before any fallback: that could be a colour emoji font, whose
        // pictures a PDF cannot hold.
        if (m_haveSymbols && isSymbolLike(cp) && !m_face.supportsCharacter(cp) && m_symbols.supportsCharacter(cp))
            w = Where::symbols;
        else if (m_chain.inFontUcs4(cp))
            w = Where::face;
        else if (m_haveSymbols && m_symbols.supportsCharacter(cp))
            w = Where::symbols;
        m_cache->insert(cp, w);
        return w;
    }

    // Where the mark itself prints: the symbol font has one.
    Where markWhere()
    {
        if (m_haveSymbols && m_symbols.supportsCharacter(kMissingCharacterMark))
            return Where::symbols;
        return Where::face;
    }

    // True when the mark can print at all, in the symbol font or the text font. When it cannot,
    // printableText writes '?' instead.
    bool markPrints() { return markWhere() == Where::symbols || m_chain.inFontUcs4(kMissingCharacterMark); }

private:
    QFontMetricsF m_chain;
    QRawFont m_face;
    QRawFont m_symbols;
    bool m_haveSymbols = false;
    QHash<char32_t, Where>* m_cache = nullptr;
};

// The PostScript name of a face (its "name" table's name 6), which the PDF
// writer names the face's font by; spaces as underscores, as the writer
// has them.
QByteArray postscriptName(const QRawFont& font)
{
    // The name table stores big-endian 16-bit values. u16 returns -1 for any read past the table,
    // and the checks below treat -1 as absent, so an empty or short table gives an empty name.
    const QByteArray table = font.fontTable("name");
    const auto u16 = [&](qsizetype at) -> int {
        if (at < 0 || at + 2 > table.size())
            return -1;
        return (quint8(table[at]) << 8) | quint8(table[at + 1]);
    };
    // The name table header holds the record count at byte 2 and the string area's offset at byte
    // 4. The 12-byte records start at byte 6, with the platform at +0, name id at +6, length at +8
    // and string offset at +10.
    const int count = u16(2);
    const int strings = u16(4);
    QByteArray fallback;
    for (int i = 0; i < count; ++i) {
        const qsizetype record = 6 + qsizetype(i) * 12;
        const int platform = u16(record);
        const int nameId = u16(record + 6);
        const int length = u16(record + 8);
        const int offset = u16(record + 10);
        if (nameId != 6 || length < 0 || offset < 0 || strings < 0)
            continue;
        const qsizetype start = qsizetype(strings) + offset;
        if (start + length > table.size())
            continue;
        const QByteArray raw = table.mid(start, length);
        // Platforms 0 and 3 hold UTF-16 big-endian text. It is decoded in byte pairs (an odd last
        // byte is dropped), converted to Latin-1, and the first such record wins. A platform 1
        // record is kept as raw bytes, used only if no Unicode record is found.
        if (platform == 3 || platform == 0) {
            QString text;
            for (qsizetype k = 0; k + 1 < raw.size(); k += 2)
                text += QChar(char16_t((quint8(raw[k]) << 8) | quint8(raw[k + 1])));
            // Spaces become underscores, so "My Font" becomes "My_Font".
            return text.toLatin1().replace(' ', '_');
        }
        if (platform == 1 && fallback.isEmpty())
            fallback = raw;
    }
    return fallback.replace(' ', '_');
}

// The characters beyond U+FFFF in `text`.
std::vector<char32_t> beyondBmpIn(const QString& text)
{
    // Each well-formed surrogate pair gives one code point, kept once in first-seen order, so
    // U+1F600 appearing twice gives one entry. Lone surrogates are skipped.
    std::vector<char32_t> found;
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i].isHighSurrogate() && text[i + 1].isLowSurrogate()) {
            const char32_t cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
            if (std::find(found.begin(), found.end(), cp) == found.end())
                found.push_back(cp);
            ++i;
        }
    }
    return found;
}

QByteArray hex4(quint32 value)
{
    // Upper-case hex, at least four digits wide: 0x41 gives "0041" and 0xD83D gives "D83D".
    return QByteArray::number(value, 16).toUpper().rightJustified(4, '0');
}

// The glyph numbers that a ToUnicode table already gives a text.
QSet<quint32> mappedIn(const QByteArray& cmap)
{
    QSet<quint32> mapped;
    // fromLatin1 maps each byte to one character, so the expressions see every byte of the stream
    // unchanged.
    const QString text = QString::fromLatin1(cmap);
    // A section runs from a begin word to its own matching end word, found lazily through the
    // back-reference. In bfchar, a code counts as mapped only when its destination is non-zero, so
    // an entry mapping to <0000> is left free to be filled in.
    static const QRegularExpression section(
        QStringLiteral(R"(begin(bfrange|bfchar)(.*?)end\1)"), QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression range(QStringLiteral(R"(<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>\s*(<[0-9A-Fa-f]*>|\[[^\]]*\]))"));
    static const QRegularExpression pair(QStringLiteral(R"(<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]*)>)"));
    static const QRegularExpression element(QStringLiteral(R"(<([0-9A-Fa-f]*)>)"));
    for (auto s = section.globalMatch(text); s.hasNext();) {
        const auto m = s.next();
        const QString body = m.captured(2);
        if (m.captured(1) == QLatin1String("bfchar")) {
            for (auto p = pair.globalMatch(body); p.hasNext();) {
                const auto e = p.next();
                if (e.captured(2).toUInt(nullptr, 16) != 0)
                    mapped.insert(e.captured(1).toUInt(nullptr, 16));
            }
            continue;
        }
        // A range with an array target marks each code whose array element is non-zero, stopping
        // at the range's end or when the elements run out. A plain target marks the whole range,
        // unless it is a single code mapped to zero: <0005> <0007> <0000> marks 5, 6 and 7. Ranges
        // that run backwards, or whose ends are more than 0xFFFF apart, are skipped.
        for (auto r = range.globalMatch(body); r.hasNext();) {
            const auto e = r.next();
            const quint32 from = e.captured(1).toUInt(nullptr, 16);
            const quint32 to = e.captured(2).toUInt(nullptr, 16);
            const QString target = e.captured(3);
            if (to < from || to - from > 0xFFFF)
                continue;
            if (target.startsWith(QLatin1Char('['))) {
                quint32 cid = from;
                for (auto el = element.globalMatch(target); el.hasNext() && cid <= to; ++cid) {
                    if (el.next().captured(1).toUInt(nullptr, 16) != 0)
                        mapped.insert(cid);
                }
            } else if (target.mid(1, target.size() - 2).toUInt(nullptr, 16) != 0 || from != to) {
                for (quint32 cid = from; cid <= to; ++cid)
                    mapped.insert(cid);
            }
        }
    }
    return mapped;
}

bool isPdfSpace(char c)
{
    // The PDF whitespace characters.
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

qsizetype skipSpace(const QByteArray& bytes, qsizetype i)
{
    while (i < bytes.size() && isPdfSpace(bytes[i]))
        ++i;
    return i;
}

// The number after `key` in `dictionary`, or none.
std::optional<qint64> numberAfter(const QByteArray& dictionary, const QByteArray& key)
{
    // Finds the first occurrence of `key` as raw bytes, skips PDF whitespace, then reads a run of
    // decimal digits. In "/Root 12 0 R", the key "/Root" gives 12, the object number. A key
    // followed by something other than a digit gives none.
    const qsizetype at = dictionary.indexOf(key);
    if (at < 0)
        return std::nullopt;
    const qsizetype i = skipSpace(dictionary, at + key.size());
    qsizetype end = i;
    while (end < dictionary.size() && dictionary[end] >= '0' && dictionary[end] <= '9')
        ++end;
    if (end == i)
        return std::nullopt;
    bool ok = false;
    const qint64 n = dictionary.mid(i, end - i).toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

} // namespace

QFont symbolFont(const QFont& like)
{
    // Keeps the size, weight and style of `like`, replaces the families with the symbol family
    // alone, and asks for outline glyphs.
    QFont font(like);
    font.setFamilies({kSymbolFamily});
    font.setStyleHint(QFont::AnyStyle, QFont::PreferOutline);
    return font;
}

PrintableText printableText(const QString& text, const QFont& font)
{
    PrintableText printable;
    printable.text.reserve(text.size());
    Coverage coverage(font);
    const bool markPrints = coverage.markPrints();
    // current is the font of the last character printed. An ignorable that follows it, such as a
    // variation selector after a symbol, joins the same piece.
    Where current = Where::face;
    auto add = [&](const QString& piece, Where where) {
        if (where == Where::symbols) {
            // symbolPieces are ranges in the output text, in UTF-16 units. A symbol placed right
            // where the last range ends extends that range: two pairs at output offsets 3 and 5
            // make the single piece {3, 4}.
            if (!printable.symbolPieces.empty()
                && printable.symbolPieces.back().start + printable.symbolPieces.back().length == printable.text.size())
                printable.symbolPieces.back().length += piece.size();
            else
                printable.symbolPieces.push_back({printable.text.size(), piece.size()});
        }
        printable.text += piece;
    };
    for (qsizetype i = 0; i < text.size();) {
        char32_t cp = text[i].unicode();
        qsizetype units = 1;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
            units = 2;
        }
        const QString piece = text.mid(i, units);
        i += units;
        if (QChar::isSurrogate(cp)) {
            // Half a pair: no character at all.
        } else if (isLineBreak(cp)) {
            // The layout's to break the line at, not a character to print.
            add(piece, Where::face);
            continue;
        } else if (isIgnorable(cp)) {
            add(piece, current);
            continue;
        } else {
            const Where where = coverage.where(cp);
            if (where != Where::mark) {
                current = where;
                add(piece, where);
                continue;
            }
        }
        // Reached by a lone surrogate or a character no font has. One mark replaces it: in the
        // symbol font when that font has the mark, otherwise in the face, or '?' when the mark
        // cannot print. A surrogate pair here becomes a single unit, so output offsets can drift
        // from input offsets.
        current = coverage.markWhere();
        add(markPrints ? QString(QChar(char16_t(kMissingCharacterMark))) : QStringLiteral("?"), current);
    }
    return printable;
}

void PdfTextLayer::draw(QPainter& painter, const QTextLayout& layout, QPointF topLeft)
{
    // Collected once per layout; only these code points are looked up in each face below.
    const std::vector<char32_t> beyond = beyondBmpIn(layout.text());
    // The PostScript name lookup reads the font's name table, so names are cached per thread by
    // family, style and weight.
    thread_local QHash<QString, QByteArray> names;
    for (int i = 0; i < layout.lineCount(); ++i) {
        for (const QGlyphRun& run : layout.lineAt(i).glyphRuns()) {
            const QRawFont raw = run.rawFont();
            const QString key = raw.familyName() + QLatin1Char('\n') + raw.styleName() + QLatin1Char('\n')
                + QString::number(raw.weight());
            auto name = names.constFind(key);
            if (name == names.constEnd())
                name = names.insert(key, postscriptName(raw));
            // Faces are keyed by PostScript name, the same name complete later reads after
            // /BaseFont.
            Face& face = m_faces[*name];
            // A glyph gets the next position the first time any draw meets it in this face.
            // complete reads that position as the glyph's CID, so this order must match the order
            // in which the writer meets the glyphs.
            for (const quint32 glyph : run.glyphIndexes()) {
                if (!face.position.contains(glyph)) {
                    face.position.insert(glyph, qsizetype(face.order.size()));
                    face.order.push_back(glyph);
                }
            }
            // Each beyond-BMP code point is tried once per face, whether or not the face supports
            // it. A result is kept only when the character shapes to exactly one non-zero glyph
            // that has no code point yet, so the first code point recorded for a glyph wins.
            for (const char32_t cp : beyond) {
                if (face.checked.contains(cp))
                    continue;
                face.checked.insert(cp, true);
                if (!raw.supportsCharacter(cp))
                    continue;
                const QList<quint32> glyphs = raw.glyphIndexesForString(QString::fromUcs4(&cp, 1));
                if (glyphs.size() == 1 && glyphs[0] != 0 && !face.beyondBmp.contains(glyphs[0]))
                    face.beyondBmp.insert(glyphs[0], cp);
            }
        }
    }
    // Drawn whole, underlines and all; its glyph runs above come in the
    // order the drawing gives the writer its glyphs.
    layout.draw(&painter, topLeft);
}

QByteArray PdfTextLayer::complete(const QByteArray& pdf) const
{
    // When no face has a beyond-BMP glyph, the bytes come back untouched.
    bool anything = false;
    for (const Face& face : m_faces)
        anything = anything || !face.beyondBmp.isEmpty();
    if (!anything)
        return pdf;

    struct Replacement {
        qint64 object;
        QByteArray stream;
    };
    std::vector<Replacement> replacements;
    // The writer's composite fonts: "/Subtype /Type0 /BaseFont /<name> ...".
    const QByteArray fontMark("/Subtype");
    // Each /Subtype match must be followed by exactly "/Type0 /BaseFont /name" in that order, with
    // any whitespace between; any other layout is skipped. The name runs up to whitespace, '/' or
    // '>', and must belong to a face that draw recorded with beyond-BMP glyphs.
    for (qsizetype at = pdf.indexOf(fontMark); at >= 0; at = pdf.indexOf(fontMark, at + 1)) {
        qsizetype i = skipSpace(pdf, at + fontMark.size());
        if (!pdf.mid(i, 6).startsWith("/Type0"))
            continue;
        i = skipSpace(pdf, i + 6);
        if (!pdf.mid(i, 9).startsWith("/BaseFont"))
            continue;
        i = skipSpace(pdf, i + 9);
        if (i >= pdf.size() || pdf[i] != '/')
            continue;
        const qsizetype nameStart = i + 1;
        qsizetype nameEnd = nameStart;
        while (nameEnd < pdf.size() && !isPdfSpace(pdf[nameEnd]) && pdf[nameEnd] != '/' && pdf[nameEnd] != '>')
            ++nameEnd;
        const auto face = m_faces.constFind(pdf.mid(nameStart, nameEnd - nameStart));
        if (face == m_faces.constEnd() || face->beyondBmp.isEmpty())
            continue;
        // The font dictionary is taken to end at the first ">>" after the name. Its /ToUnicode
        // reference gives the table's object number.
        const qsizetype close = pdf.indexOf(">>", nameEnd);
        if (close < 0)
            continue;
        const std::optional<qint64> object = numberAfter(pdf.mid(nameEnd, close - nameEnd), "/ToUnicode");
        if (!object)
            continue;
        // The table: an uncompressed stream of its own object.
        const QByteArray header = '\n' + QByteArray::number(*object) + " 0 obj";
        // The object is found by its header at the start of a line. Its dictionary is everything
        // from that header up to the word stream.
        const qsizetype objectAt = pdf.indexOf(header);
        const qsizetype streamAt = objectAt < 0 ? -1 : pdf.indexOf("stream", objectAt);
        if (streamAt < 0)
            continue;
        const QByteArray dictionary = pdf.mid(objectAt, streamAt - objectAt);
        const std::optional<qint64> length = numberAfter(dictionary, "/Length");
        // The stream's data starts after its line break.
        qsizetype dataAt = streamAt + 6;
        if (dataAt < pdf.size() && pdf[dataAt] == '\r')
            ++dataAt;
        if (dataAt < pdf.size() && pdf[dataAt] == '\n')
            ++dataAt;
        // The table is skipped when its length is missing, the stream has a filter, the search ran
        // past this object's end into another object, or the data would run past the end of the
        // file.
        if (!length || dictionary.contains("/Filter") || dictionary.contains("endobj") || dataAt + *length > pdf.size())
            continue;
        QByteArray cmap = pdf.mid(dataAt, *length);
        const qsizetype end = cmap.indexOf("endcmap");
        if (end < 0)
            continue;
        const QSet<quint32> mapped = mappedIn(cmap);
        std::vector<std::pair<quint32, char32_t>> added;
        // CID 0 is skipped. Each CID up to 0xFFFF whose glyph has a recorded code point and no
        // non-zero mapping yet is added. For CID 5 holding the glyph of U+1F600, the entry written
        // is <0005> <D83DDE00>.
        for (qsizetype cid = 1; cid < qsizetype(face->order.size()) && cid <= 0xFFFF; ++cid) {
            const auto cp = face->beyondBmp.constFind(face->order[std::size_t(cid)]);
            if (cp != face->beyondBmp.constEnd() && !mapped.contains(quint32(cid)))
                added.emplace_back(quint32(cid), *cp);
        }
        if (added.empty())
            continue;
        QByteArray entries;
        // Entries go in bfchar sections of at most 100 each: 250 entries make sections of 100, 100
        // and 50.
        for (std::size_t i = 0; i < added.size(); i += 100) {
            const std::size_t n = std::min<std::size_t>(100, added.size() - i);
            entries += QByteArray::number(qulonglong(n)) + " beginbfchar\n";
            for (std::size_t k = i; k < i + n; ++k) {
                const char32_t cp = added[k].second;
                const char16_t high = QChar::highSurrogate(cp);
                const char16_t low = QChar::lowSurrogate(cp);
                entries += '<' + hex4(added[k].first) + "> <" + hex4(high) + hex4(low) + ">\n";
            }
            entries += "endbfchar\n";
        }
        // The entries are inserted just before endcmap, so they land inside the CMap definition.
        cmap.insert(end, entries);
        replacements.push_back({*object, cmap});
    }
    if (replacements.empty())
        return pdf;

    // An incremental update: the new tables, their cross-references and a
    // trailer that points back at the writer's own.
    const qsizetype trailerAt = pdf.lastIndexOf("trailer");
    // The last trailer supplies /Size, /Root and /Info, and the last startxref supplies the
    // previous cross-reference offset. Without size, root or that offset, the original bytes come
    // back unchanged.
    const qsizetype startxrefAt = pdf.lastIndexOf("startxref");
    if (trailerAt < 0 || startxrefAt < trailerAt)
        return pdf;
    const QByteArray trailer = pdf.mid(trailerAt, startxrefAt - trailerAt);
    const std::optional<qint64> size = numberAfter(trailer, "/Size");
    const std::optional<qint64> root = numberAfter(trailer, "/Root");
    const std::optional<qint64> info = numberAfter(trailer, "/Info");
    const std::optional<qint64> previous = numberAfter(pdf.mid(startxrefAt), "startxref");
    if (!size || !root || !previous)
        return pdf;
    // The original bytes are kept whole. The new objects reuse the old object numbers, so a reader
    // following the new cross-reference section takes them in place of the old tables.
    QByteArray out = pdf;
    if (!out.endsWith('\n'))
        out += '\n';
    std::vector<std::pair<qint64, qsizetype>> offsets;
    for (const Replacement& r : replacements) {
        offsets.emplace_back(r.object, out.size());
        // Each object is written with generation 0 and a /Length equal to its new stream's size.
        out += QByteArray::number(r.object) + " 0 obj\n<< /Length " + QByteArray::number(r.stream.size())
            + " >>\nstream\n" + r.stream + "\nendstream\nendobj\n";
    }
    const qsizetype xrefAt = out.size();
    out += "xref\n";
    // One subsection per replaced object, "N 1". Each offset is padded to ten digits and followed
    // by generation 00000 and "n", which makes each entry exactly 20 bytes.
    for (const auto& [object, offset] : offsets)
        out += QByteArray::number(object) + " 1\n" + QByteArray::number(qlonglong(offset)).rightJustified(10, '0')
            + " 00000 n \n";
    // /Size is copied unchanged because no new object numbers are used. /Prev points at the
    // previous cross-reference section, so the objects that were not replaced are still found.
    out += "trailer\n<< /Size " + QByteArray::number(*size) + " /Root " + QByteArray::number(*root) + " 0 R";
    if (info)
        out += " /Info " + QByteArray::number(*info) + " 0 R";
    out += " /Prev " + QByteArray::number(*previous) + " >>\nstartxref\n" + QByteArray::number(qlonglong(xrefAt))
        + "\n%%EOF\n";
    return out;
}

} // namespace vellomar
