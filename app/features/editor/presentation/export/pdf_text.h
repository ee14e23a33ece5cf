#pragma once

// Text on the printed sheet that every character reaches: emoji and other
// symbols that the page's faces lack print in an outline symbol font (the
// setup installs Symbola), not in a colour emoji font that a PDF cannot
// hold; a character that no installed font has prints as a visible mark
// (U+FFFD) instead of leaving a gap; and characters beyond U+FFFF keep their
// text in the PDF's text layer, which the PDF writer leaves without it.
//
// Safe off the user interface thread.

#include <QByteArray>
#include <QFont>
#include <QHash>
#include <QPointF>
#include <QString>

#include <cstddef>
#include <vector>

class QPainter;
class QTextLayout;

namespace vellomar {

// What a missing character prints as.
inline constexpr char32_t kMissingCharacterMark = 0xFFFD;

// The symbol font in the size and weight of `like`: Symbola, when it is
// installed.
QFont symbolFont(const QFont& like);

// `text` as it is printed in `font`: characters that no installed font has
// replaced by the mark (line breaks stay, for the layout to break at), and
// where the symbol font takes over.
struct PrintableText {
    struct Piece {
        qsizetype start = 0;
        qsizetype length = 0;
    };
    QString text;
    // Pieces of `text` to print in symbolFont(font), in order.
    std::vector<Piece> symbolPieces;
};
PrintableText printableText(const QString& text, const QFont& font);

// The PDF writer gives its text layer only the characters up to U+FFFF: a
// glyph that stands for one beyond (most emoji) is drawn but copies and
// searches as nothing. Layouts drawn through this layer keep, for every
// face, the order in which its glyphs first appear on the page, which is
// the order the writer numbers them in; complete() then adds their
// characters to each face's table of text.
class PdfTextLayer {
public:
    // Draws `layout` at `topLeft` (QTextLayout::draw, in the pen's
    // colour) and notes the glyphs it uses.
    void draw(QPainter& painter, const QTextLayout& layout, QPointF topLeft);

    // `pdf`, written by the PDF writer from what was drawn, with the
    // missing characters added as an incremental update; `pdf` unchanged
    // when nothing is missing or the file is not laid out as expected.
    QByteArray complete(const QByteArray& pdf) const;

private:
    struct Face {
        // Glyph ids in the order of first use; the writer's glyph 0 first.
        std::vector<quint32> order{0};
        QHash<quint32, qsizetype> position{{0, 0}};
        // Glyph id -> the character beyond U+FFFF that it stands for.
        QHash<quint32, char32_t> beyondBmp;
        QHash<char32_t, bool> checked;
    };
    // By the face's PostScript name, which the PDF names its fonts by.
    QHash<QByteArray, Face> m_faces;
};

} // namespace vellomar
