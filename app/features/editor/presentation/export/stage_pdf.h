#pragma once

// The printable stage brief: one US Letter page in portrait with the stage
// name as a title band, the rule book and designer, the start position, the
// stage procedure, the scoring summary, a large picture of the 3D view, and
// the setup and range-officer notes.
//
// Safe to call off the user interface thread (it paints on a PDF writer and
// images only).

#include "features/stages/domain/stage_doc_data.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <stdexcept>
#include <vector>

namespace vellomar {

class StagePdfError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the page printed shortened to fit it: texts cut off with "…", and
// procedure strings or scoring rows left out. A text that was only set
// smaller is whole and not among them.
struct PageShortening {
    // The page's texts, named as the stage information dialog names them.
    // `procedure` is the first procedure string, which that dialog shows as
    // the procedure; the strings after it are counted.
    enum class Field {
        stageName,
        rules,
        designer,
        startPosition,
        pccStartPosition,
        procedure,
        scoring,
        targets,
        scoredHits,
        startStop,
        penalties,
        setupNotes,
        roNotes,
    };
    // In the page's order.
    std::vector<Field> cut;
    std::vector<Field> leftOut;
    // Procedure strings after the first.
    int stringsCut = 0;
    int stringsLeftOut = 0;

    bool empty() const { return cut.empty() && leftOut.empty() && stringsCut == 0 && stringsLeftOut == 0; }
    bool operator==(const PageShortening&) const = default;
};

// The sentence that tells the user what `shortened` holds, e.g. "The
// procedure and 2 strings were shortened to fit the page."; empty when
// nothing was shortened.
QString shorteningNotice(const PageShortening& shortened);

// The page made: the PDF document, and what it had to shorten.
struct StagePdfPage {
    QByteArray bytes;
    PageShortening shortened;
};

// The one-page PDF of `scene` with `viewPng` (a PNG of the 3D view) as its
// picture; `library` tells the targets apart. Texts that do not fit their
// fixed box are set smaller, down to three quarters of their size, and what
// still does not fit is cut off with "…"; where whole procedure strings (or
// scoring rows) are left out, the last line shown says how many ("… and 4
// more strings"). The page never grows and there is never a second page;
// what was shortened comes back with the document. No document information
// (title, author) is set.
// Emoji and symbols that the standard faces lack print in the outline
// symbol font, CJK in the CJK font the setup installs, and a character that
// no installed font has prints as a visible mark (see pdf_text.h).
// Throws StagePdfError when the picture does not decode or the document
// cannot be written.
StagePdfPage buildStagePdf(const StageScene& scene, const QByteArray& viewPng, const LibraryById& library);

// The same page from already resolved texts and a decoded picture.
StagePdfPage buildStagePdf(const StageDocData& data, const QImage& picture);

} // namespace vellomar
