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

#include <stdexcept>

namespace vellomar {

class StagePdfError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The one-page PDF of `scene` with `viewPng` (a PNG of the 3D view) as its
// picture; `library` tells the targets apart. Texts that do not fit their
// fixed box are set smaller, down to three quarters of their size, and what
// still does not fit is cut off with "…"; where whole procedure strings (or
// scoring rows) are left out, the last line shown says how many ("… and 4
// more strings"). The page never grows and there is never a second page. No document information (title, author) is set.
// Emoji and symbols that the standard faces lack print in the outline
// symbol font, and a character that no installed font has prints as a
// visible mark (see pdf_text.h).
// Throws StagePdfError when the picture does not decode or the document
// cannot be written.
QByteArray buildStagePdf(const StageScene& scene, const QByteArray& viewPng, const LibraryById& library);

// The same page from already resolved texts and a decoded picture.
QByteArray buildStagePdf(const StageDocData& data, const QImage& picture);

} // namespace vellomar
