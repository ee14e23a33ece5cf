// The one-page stage PDF, read back with the poppler tools: its page, the
// words and where they stand, its fonts and the picture drawn from it. With
// VELLOMAR_PICTURE_DIR set (else in the working folder) the pages are also
// saved as pictures for a person to look at.

#include <gtest/gtest.h>

#include "features/editor/presentation/export/stage_pdf.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocumentFragment>

#include <algorithm>
#include <functional>
#include <limits>

namespace vellomar {
namespace {

// One word as pdftotext reports it: its text with HTML entities turned back into characters, and
// its box in points measured from the page's top left corner.
struct Word {
    QString text;
    QRectF box;
};

// The poppler tools over one PDF kept in a temporary folder.
class PdfReader {
public:
    // Only the page's bytes are used; the reader does not look at any other part of the build
    // result.
    explicit PdfReader(const StagePdfPage& pdf) : PdfReader(pdf.bytes) {}
    // Writes the PDF once into the temporary folder, and every tool call after this reads that
    // same file.
    explicit PdfReader(const QByteArray& pdf)
    {
        // m_dir is declared before m_path, so the folder already exists when its path is taken
        // here.
        m_path = m_dir.filePath(QStringLiteral("page.pdf"));
        QFile file(m_path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The QFile closes when the constructor returns, so the bytes are on disk before any tool
        // reads them.
        file.write(pdf);
    }

    // The fixture skips the whole suite when either of these two tools is not on the PATH; pdfinfo
    // and pdffonts are not looked up here.
    static bool toolsPresent()
    {
        return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()
            && !QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty();
    }

    // args is taken by value so the PDF's path can be appended as the last argument, which is
    // where the poppler tools take their input file.
    QString run(const QString& program, QStringList args) const
    {
        QProcess process;
        args << m_path;
        process.start(program, args);
        // Waits at most 60 seconds, so a tool that hangs fails on its exit code instead of
        // blocking the run.
        process.waitForFinished(60000);
        // The tool's error output goes into the failure message, so a failed call shows its
        // reason.
        EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": " << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    QString info() const { return run(QStringLiteral("pdfinfo"), {}); }
    QString fonts() const { return run(QStringLiteral("pdffonts"), {}); }

    std::vector<Word> words() const
    {
        // pdftotext -bbox writes an HTML file with one element per word, next to the PDF in the
        // same temporary folder.
        const QString out = m_dir.filePath(QStringLiteral("words.html"));
        QProcess process;
        process.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), m_path, out});
        process.waitForFinished(60000);
        EXPECT_EQ(process.exitCode(), 0);
        QFile file(out);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(file.readAll());
        // Captures the four corner coordinates and the text. A word whose attributes come in
        // another order or form does not match and is left out of the list.
        static const QRegularExpression word(QStringLiteral(
            R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
        std::vector<Word> words;
        for (auto it = word.globalMatch(html); it.hasNext();) {
            const auto m = it.next();
            const QPointF topLeft(m.captured(1).toDouble(), m.captured(2).toDouble());
            const QPointF bottomRight(m.captured(3).toDouble(), m.captured(4).toDouble());
            // The word text is HTML-escaped in the file, so it is parsed as a fragment to turn
            // entities such as &amp; back into plain characters.
            words.push_back({QTextDocumentFragment::fromHtml(m.captured(5)).toPlainText(), QRectF(topLeft, bottomRight)});
        }
        return words;
    }

    // The page drawn at `dpi`.
    QImage render(int dpi) const
    {
        // With -singlefile, pdftoppm writes base.png with no page-number suffix, and that is the
        // name read back below. At 72 dpi one pixel equals one point.
        const QString base = m_dir.filePath(QStringLiteral("page"));
        QProcess process;
        process.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"),
                                                   QStringLiteral("-singlefile"), m_path, base});
        process.waitForFinished(60000);
        EXPECT_EQ(process.exitCode(), 0);
        // If pdftoppm wrote nothing, the QImage is null, so callers assert on isNull or on the
        // size.
        return QImage(base + QStringLiteral(".png"));
    }

private:
    // The folder and everything in it is deleted when the reader is destroyed, so each reader's
    // files last only as long as the reader.
    QTemporaryDir m_dir;
    QString m_path;
};

// The words whose centre lies in `area`, in reading order, joined by spaces.
QString textIn(const std::vector<Word>& words, const QRectF& area)
{
    // A word belongs to an area only by its centre, so a word that spills over an edge is counted
    // in the block that holds its middle.
    QStringList found;
    for (const Word& w : words) {
        if (area.contains(w.box.center()))
            found << w.text;
    }
    // Words keep the order pdftotext gave them. The expected strings in the tests depend on that
    // order.
    return found.join(QLatin1Char(' '));
}

QString allText(const std::vector<Word>& words)
{
    // A square from -1000 to 2000 points on each axis holds every word of a 612 by 792 point page,
    // so this returns all the text on the page.
    return textIn(words, QRectF(-1000, -1000, 3000, 3000));
}

// The page's blocks, in points from the top left corner.
const QRectF kTitleBand(15, 14, 582, 40);
// The title band, the rules row and the brief box follow one another with no gaps from 14 down to
// 244 points. The picture area begins 16 points lower at 260, and the notes box runs from 750 to
// 774.
const QRectF kRulesLeft(15, 54, 291, 18);
const QRectF kRulesRight(306, 54, 291, 18);
const QRectF kBriefBox(15, 72, 582, 172);
const QRectF kPictureArea(15, 260, 582, 476);
const QRectF kNotesBox(15, 750, 582, 24);
// The bar between the brief's columns: 2.2 of frame, then 52 parts of the
// rest beside 48.
const double kBriefBar = 15 + 2.2 + (582 - 4.4 - 1.8) * 0.52;
// Uses the same frame as the brief's bar but splits 54 to 46: 17.2 + 575.8 × 0.54 ≈ 328.13 points,
// against 17.2 + 575.8 × 0.52 ≈ 316.62 for the brief.
const double kNotesBar = 15 + 2.2 + (582 - 4.4 - 1.8) * 0.54;
// The brief's two columns, the start position strip above them included.
const QRectF kProcedureColumn(kBriefBox.left(), kBriefBox.top(), kBriefBar - kBriefBox.left(), kBriefBox.height());
// Both columns span the full height of the brief box, start position strip included. Tests that
// need the columns alone first cut 22 points off the top.
const QRectF kScoringColumn(kBriefBar, kBriefBox.top(), kBriefBox.right() - kBriefBar, kBriefBox.height());

QByteArray pngOf(const QImage& image)
{
    // Encodes to PNG in memory through a QBuffer, so the bytes go straight to buildStagePdf
    // without touching disk.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray solidPng(QSize size, QColor colour = Qt::red)
{
    // A single flat colour, red by default, lets the picture test find where the picture landed by
    // scanning the rendered page for that colour.
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return pngOf(image);
}

// Something like a view of a stage: sky, ground and a few targets.
QByteArray viewLikePng()
{
    // 2000 by 1400 pixels: a sky gradient over the upper 700 rows, brown ground below, and six
    // target-like rectangles 90 wide, spaced 280 apart from x = 250. The saved pages then look
    // like a real stage.
    QImage image(2000, 1400, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, 700);
    sky.setColorAt(0, QColor(120, 170, 230));
    sky.setColorAt(1, QColor(210, 230, 250));
    p.fillRect(0, 0, 2000, 700, sky);
    p.fillRect(0, 700, 2000, 700, QColor(170, 140, 95));
    p.setBrush(QColor(190, 150, 100));
    for (int i = 0; i < 6; ++i)
        p.drawRect(250 + i * 280, 560, 90, 170);
    p.end();
    return pngOf(image);
}

QString pictureDir()
{
    // With the variable unset, pictures go to the working directory.
    return qEnvironmentVariableIsSet("VELLOMAR_PICTURE_DIR") ? qEnvironmentVariable("VELLOMAR_PICTURE_DIR")
                                                             : QStringLiteral(".");
}

LibraryById testLibrary()
{
    // Two scored props: the paper target, and a popper copied from it with only its id and
    // category changed to steel. The brief's target summary can then count USPSA and Steel
    // separately.
    LibraryById library;
    LibraryProp target;
    target.id = QStringLiteral("uspsa-target");
    target.category = PropCategory::target;
    target.scored = true;
    library.insert(target.id, target);
    LibraryProp popper = target;
    popper.id = QStringLiteral("popper");
    popper.category = PropCategory::steel;
    library.insert(popper.id, popper);
    return library;
}

StageScene filledScene()
{
    // Every brief field gets a value, so the tests can look for each field's text on the page.
    StageScene scene = defaultScene(QStringLiteral("Stage 4 - Barricade Dash"));
    scene.authorName = QStringLiteral("Jo Range");
    scene.brief.designerMemberNumber = QStringLiteral("A12345");
    scene.brief.startPosition = QStringLiteral("Standing in Box A, wrists above shoulders");
    scene.brief.pccStartPosition = QStringLiteral("Stock on belt, safety on");
    scene.brief.strings = {
        {QStringLiteral("String 1"), QStringLiteral("On the start signal, from Box A engage T1-T4 with two rounds each, "
                                                    "then move to Box B and engage the popper.")},
        {QStringLiteral("String 2"), QStringLiteral("From Box B engage T5-T6 through the port only.")},
    };
    scene.brief.setupNotes = QStringLiteral("Popper calibrated; port at 1.2 m");
    scene.brief.roNotes = QStringLiteral("Watch the 180 at Box B");
    PropInstance target;
    target.id = QStringLiteral("t1");
    target.libraryPropId = QStringLiteral("uspsa-target");
    // Each pass reuses the same instance under a new id, t0 to t5, which replaces the "t1" set
    // above; the scene ends up with six paper targets.
    for (int i = 0; i < 6; ++i) {
        target.id = QStringLiteral("t") + QString::number(i);
        scene.objects.push_back(target);
    }
    // The popper copies the last target's fields, then takes its own id, library prop and one
    // required hit. Other tests expect this scene to read "6 USPSA, 1 Steel".
    PropInstance popper = target;
    popper.id = QStringLiteral("p1");
    popper.libraryPropId = QStringLiteral("popper");
    popper.requiredHits = 1;
    scene.objects.push_back(popper);
    return scene;
}

class StagePdf : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test in this fixture needs pdftotext and pdftoppm, so without them the test is
        // skipped instead of failing.
        if (!PdfReader::toolsPresent())
            GTEST_SKIP() << "poppler-utils (scripts/setup) is not installed";
    }
};

TEST_F(StagePdf, ANewStagePrintsOneLetterPageOfDefaultsInItsBlocks)
{
    // A default scene with a plain 400 by 300 picture shows what an empty brief prints.
    const QByteArray pdf = buildStagePdf(defaultScene(), solidPng(QSize(400, 300)), testLibrary()).bytes;
    ASSERT_TRUE(pdf.startsWith("%PDF-"));
    const PdfReader reader(pdf);
    const QString info = reader.info();
    // pdfinfo must report exactly one page of 612 by 792 points, the US Letter size.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+612 x 792 pts")))) << info.toStdString();
    // No document information.
    EXPECT_FALSE(info.contains(QRegularExpression(QStringLiteral("(Title|Author|Subject|Keywords):[ \\t]*\\S"))))
        << info.toStdString();

    const std::vector<Word> words = reader.words();
    EXPECT_EQ(textIn(words, kTitleBand), QStringLiteral("Untitled Stage"));
    EXPECT_EQ(textIn(words, kRulesLeft), QStringLiteral("RULES: USPSA Competition Rules"));
    EXPECT_EQ(textIn(words, kRulesRight), QStringLiteral("COURSE DESIGNER: -"));
    // The start position strip is the top 22 points of the brief box. The two columns are the rest
    // of the box, split at kBriefBar.
    const QRectF strip(kBriefBox.left(), kBriefBox.top(), kBriefBox.width(), 22);
    EXPECT_EQ(textIn(words, strip), QStringLiteral("START POSITION: -"));
    const QRectF columns = kBriefBox.adjusted(0, 22, 0, 0);
    const QRectF left(columns.left(), columns.top(), kBriefBar - columns.left(), columns.height());
    const QRectF right(kBriefBar, columns.top(), columns.right() - kBriefBar, columns.height());
    EXPECT_EQ(textIn(words, left), QStringLiteral("STAGE PROCEDURE -"));
    // The whole scoring column is compared as one string in pdftotext's order, labels and defaults
    // together. Any change to a default's wording or to the row order changes this string.
    EXPECT_EQ(textIn(words, right),
              QStringLiteral("SCORING SCORING: Field Course, Comstock, 0 rounds, 0 points TARGETS: - SCORED HITS: Best 2 per "
                             "paper START-STOP: Audible - Last shot PENALTIES: Per current edition of USPSA Competition "
                             "Rules"));
    // The notes box is split at kNotesBar, and each half holds only its label when the notes are
    // empty.
    EXPECT_EQ(textIn(words, QRectF(kNotesBox.left(), kNotesBox.top(), kNotesBar - kNotesBox.left(), 24)),
              QStringLiteral("SETUP NOTES:"));
    EXPECT_EQ(textIn(words, QRectF(kNotesBar, kNotesBox.top(), kNotesBox.right() - kNotesBar, 24)),
              QStringLiteral("RO NOTES:"));
    // Nothing else prints, and nothing over the picture.
    EXPECT_EQ(textIn(words, kPictureArea), QString());

    // Headings are centred in their columns; the scoring labels end at one
    // edge, 6 points before their values.
    std::optional<QRectF> procedureHeading;
    std::optional<QRectF> scoringHeading;
    // Adjacent words are checked in pairs because the procedure heading is two words. The scoring
    // heading is the first bare "SCORING"; the label "SCORING:" does not match it because of its
    // colon.
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i].text == QStringLiteral("STAGE") && words[i + 1].text == QStringLiteral("PROCEDURE"))
            procedureHeading = words[i].box.united(words[i + 1].box);
        if (words[i].text == QStringLiteral("SCORING") && !scoringHeading)
            scoringHeading = words[i].box;
    }
    ASSERT_TRUE(procedureHeading && scoringHeading);
    // Each heading is centred between its column's edges, less the 2.2-point frame on the outer
    // side: from left + 2.2 in the left column, and up to right − 2.2 in the right column.
    EXPECT_NEAR(procedureHeading->center().x(), (left.left() + 2.2 + left.right()) / 2, 1.0);
    EXPECT_NEAR(scoringHeading->center().x(), (right.left() + right.right() - 2.2) / 2, 1.0);
    std::vector<double> labelEnds;
    std::vector<double> valueStarts;
    // "HITS:" stands for the label "SCORED HITS:", which pdftotext splits into two words; the word
    // that ends the label is the one measured.
    const QStringList labels{QStringLiteral("SCORING:"), QStringLiteral("TARGETS:"), QStringLiteral("HITS:"),
                             QStringLiteral("START-STOP:"), QStringLiteral("PENALTIES:")};
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Only labels inside the scoring column count, and the word after each label is taken as
        // the first word of its value.
        if (labels.contains(words[i].text) && right.contains(words[i].box.center()) && i + 1 < words.size()) {
            labelEnds.push_back(words[i].box.right());
            valueStarts.push_back(words[i + 1].box.left());
        }
    }
    // All five labels must be found, or the alignment checks below would compare fewer rows than
    // the page has.
    ASSERT_EQ(labelEnds.size(), 5u);
    for (std::size_t i = 0; i < labelEnds.size(); ++i) {
        // Within 0.6 points, every label ends at one x and every value starts at another, about 6
        // points to the right.
        EXPECT_NEAR(labelEnds[i], labelEnds[0], 0.6) << i;
        EXPECT_NEAR(valueStarts[i], valueStarts[0], 0.6) << i;
        EXPECT_NEAR(valueStarts[i] - labelEnds[i], 6.0, 1.0) << i;
    }
}

TEST_F(StagePdf, TheFontsAreTheStandardFacesOrTheirMetricTwins)
{
    // A filled scene, so that every text style is used and all three faces appear in the font
    // list.
    const PdfReader reader(buildStagePdf(filledScene(), solidPng(QSize(40, 30)), testLibrary()));
    const QString fonts = reader.fonts();
    // pdffonts prints a header line and a dashed rule before its one line per font; mid(2) drops
    // those two lines.
    const QStringList lines = fonts.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    ASSERT_FALSE(lines.isEmpty()) << fonts.toStdString();
    // For each face, either the standard PDF font name or the Nimbus font with the same metrics is
    // accepted.
    static const QRegularExpression standard(
        QStringLiteral("(Helvetica-Bold|NimbusSans-Bold|Times-Bold|NimbusRoman-Bold|Times-Roman|NimbusRoman-Regular)"));
    QSet<QString> faces;
    for (const QString& line : lines) {
        const auto m = standard.match(line);
        EXPECT_TRUE(m.hasMatch()) << line.toStdString();
        // Sorts each font into sans (Nimbus Sans or Helvetica), serif bold (any other bold) or
        // serif (the rest).
        faces.insert(m.captured(1).contains(QStringLiteral("Sans")) || m.captured(1).startsWith(QStringLiteral("Helv"))
                         ? QStringLiteral("sans")
                         : m.captured(1).endsWith(QStringLiteral("Bold")) ? QStringLiteral("serif bold")
                                                                          : QStringLiteral("serif"));
    }
    // All three faces must be present, and no fourth kind is allowed.
    EXPECT_EQ(faces, (QSet<QString>{QStringLiteral("sans"), QStringLiteral("serif bold"), QStringLiteral("serif")}));
}

TEST_F(StagePdf, AFilledBriefPrintsItsTexts)
{
    StageScene scene = filledScene();
    // The largest int64 round count checks that the number prints in full, with no ellipsis. The
    // expected 65 points still match 13 hits at 5 points each, so points do not depend on this
    // count.
    scene.brief.roundCount = std::numeric_limits<std::int64_t>::max();
    const PdfReader reader(buildStagePdf(scene, solidPng(QSize(40, 30)), testLibrary()));
    const std::vector<Word> words = reader.words();
    EXPECT_EQ(textIn(words, kTitleBand), QStringLiteral("Stage 4 - Barricade Dash"));
    EXPECT_EQ(textIn(words, kRulesRight), QStringLiteral("COURSE DESIGNER: Jo Range, A12345"));
    const QString brief = textIn(words, kBriefBox);
    EXPECT_TRUE(brief.startsWith(QStringLiteral("START POSITION: Standing in Box A, wrists above shoulders PCC: Stock "
                                                "on belt, safety on")))
        << brief.toStdString();
    EXPECT_TRUE(brief.contains(QStringLiteral("String 1: On the start signal"))) << brief.toStdString();
    EXPECT_TRUE(brief.contains(QStringLiteral("String 2: From Box B engage T5-T6 through the port only.")));
    EXPECT_TRUE(brief.contains(QStringLiteral("9223372036854775807 rounds, 65 points"))) << brief.toStdString();
    EXPECT_TRUE(brief.contains(QStringLiteral("TARGETS: 6 USPSA, 1 Steel"))) << brief.toStdString();
    // No ellipsis anywhere in the brief, since nothing in the filled scene is long enough to be
    // cut.
    EXPECT_FALSE(brief.contains(QStringLiteral("\u2026")));
    EXPECT_EQ(textIn(words, kNotesBox),
              QStringLiteral("SETUP NOTES: Popper calibrated; port at 1.2 m RO NOTES: Watch the 180 at Box B"));
}

// Counts below zero from a hostile file ask for nothing and take nothing
// from the others: the page prints the hits the other targets need.
TEST_F(StagePdf, CountsBelowZeroPrintNoNegativeRounds)
{
    StageScene scene = filledScene();
    // The smallest int64 on one target, and a face asking for -4 hits on another. Adding either
    // one would make the totals go wrong or overflow.
    scene.objects[0].requiredHits = std::numeric_limits<std::int64_t>::min();
    scene.objects[1].faces = {TargetFace{.id = QStringLiteral("f1"), .type = TargetFaceType::paper,
        .heightMeters = 1.0, .requiredHits = -4}};
    const PdfReader reader(buildStagePdf(scene, solidPng(QSize(40, 30)), testLibrary()));
    const QString brief = textIn(reader.words(), kBriefBox);
    // Four targets of 2 and the popper's 1.
    EXPECT_TRUE(brief.contains(QStringLiteral("Field Course, Comstock, 9 rounds, 45 points"))) << brief.toStdString();
    // The page is rendered at 100 dpi and saved so a person can see how the counts print.
    const QImage page = reader.render(100);
    ASSERT_FALSE(page.isNull());
    EXPECT_TRUE(page.save(pictureDir() + QStringLiteral("/stage_pdf_negative_hits.png")));
}

TEST_F(StagePdf, OnlyAPccStartPositionAddsTheUnderlinedPccRun)
{
    // An empty library ({}) means no targets resolve; only the start position text matters in this
    // test.
    StageScene scene = defaultScene();
    scene.brief.startPosition = QStringLiteral("Box A");
    const QRectF strip(kBriefBox.left(), kBriefBox.top(), kBriefBox.width(), 22);
    // With no PCC start position, the strip holds only the main one, with no "PCC:" label at all.
    EXPECT_EQ(textIn(PdfReader(buildStagePdf(scene, solidPng(QSize(40, 30)), {})).words(), strip),
              QStringLiteral("START POSITION: Box A"));

    scene.brief.pccStartPosition = QStringLiteral("Low ready");
    const PdfReader reader(buildStagePdf(scene, solidPng(QSize(40, 30)), {}));
    const std::vector<Word> words = reader.words();
    EXPECT_EQ(textIn(words, strip), QStringLiteral("START POSITION: Box A PCC: Low ready"));
    // The "PCC:" label is underlined: a dark line just under its letters,
    // which "Low" after it does not have.
    const QImage page = reader.render(288);
    const double scale = 4.0;
    auto underlined = [&](const QString& text) {
        for (const Word& w : words) {
            if (w.text != text)
                continue;
            int best = 0;
            // Scans rows from 6 pixels above to 4 pixels below the word's bottom edge, so an
            // underline just under the baseline or just below the descenders is found either way.
            for (int y = int(w.box.bottom() * scale) - 6; y <= int(w.box.bottom() * scale) + 4; ++y) {
                int dark = 0;
                // Leaves out 2 pixels at each end, so the anti-aliased ends of a line do not
                // decide the count.
                for (int x = int(w.box.left() * scale) + 2; x < int(w.box.right() * scale) - 2; ++x)
                    dark += qGray(page.pixel(x, y)) < 100;
                best = std::max(best, dark);
            }
            // A row counts as an underline when more than 90% of it is dark (grey below 100). For
            // a 20-point word that is 80 − 4 = 76 pixels, so more than 68.4 must be dark. Rows
            // through letters alone fall short, as the check on "Low" shows.
            return best > 0.9 * (w.box.width() * scale - 4);
        }
        // If no word has this text, the test fails here instead of quietly reporting no underline.
        ADD_FAILURE() << "no word " << text.toStdString();
        return false;
    };
    EXPECT_TRUE(underlined(QStringLiteral("PCC:")));
    EXPECT_FALSE(underlined(QStringLiteral("Low")));
}

TEST_F(StagePdf, ThePictureIsCentredAndScaledToFitBothWays)
{
    // Worked values: 2000×1000 fits the 582-point width, so it is 291 tall, starting 92.5 below
    // 260. 500×1000 fits the 476-point height, so it is 238 wide. 58×40 grows to 582 wide and 582
    // × 40/58 ≈ 401.38 tall.
    const struct {
        QSize pixels;
        QRectF where;
    } cases[] = {
        // Wide: the full width, centred up and down.
        {QSize(2000, 1000), QRectF(15, 260 + (476 - 291) / 2.0, 582, 291)},
        // Tall: the full height, centred across.
        {QSize(500, 1000), QRectF(15 + (582 - 238) / 2.0, 260, 238, 476)},
        // Small pictures grow to fit.
        {QSize(58, 40), QRectF(15, 260 + (476 - 401.38) / 2.0, 582, 401.38)},
    };
    for (const auto& c : cases) {
        // At 72 dpi one pixel is one point, so the red pixels' bounds compare directly with the
        // expected rectangle in points.
        const QImage page = PdfReader(buildStagePdf(defaultScene(), solidPng(c.pixels), {})).render(72);
        ASSERT_EQ(page.size(), QSize(612, 792));
        QRect red;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x) {
                const QColor pixel = page.pixelColor(x, y);
                // Only strongly red pixels count, so the black bands, the white page and the
                // anti-aliased edges are left out of the rectangle.
                if (pixel.red() > 200 && pixel.green() < 80 && pixel.blue() < 80)
                    red = red.united(QRect(x, y, 1, 1));
            }
        EXPECT_NEAR(red.left(), c.where.left(), 1.5) << c.pixels.width();
        // QRect's right() and bottom() name the last pixel inside, so adding 1 gives the far edge
        // to compare with the point value.
        EXPECT_NEAR(red.right() + 1, c.where.right(), 1.5) << c.pixels.width();
        EXPECT_NEAR(red.top(), c.where.top(), 1.5) << c.pixels.width();
        EXPECT_NEAR(red.bottom() + 1, c.where.bottom(), 1.5) << c.pixels.width();
        // The title band is black, the gap under the brief white.
        EXPECT_EQ(qGray(page.pixel(20, 20)), 0);
        // (20,20) and (590,50) lie inside the black title band, near its two ends. (300,252) lies
        // in the gap between the brief's bottom at 244 and the picture's top at 260.
        EXPECT_EQ(qGray(page.pixel(590, 50)), 0);
        EXPECT_GT(qGray(page.pixel(300, 252)), 250);
    }
}

TEST_F(StagePdf, LongTextsStayInTheirBoxesOnOnePage)
{
    // A name far wider than the title band at full size, to check that the title shrinks instead
    // of wrapping.
    StageScene scene = defaultScene(QStringLiteral("Stage 12 - The Long Walk Through The Shoot House And Back Again "
                                                   "Twice Over With Feeling"));
    QString procedure;
    // 300 sentences of about 50 characters each, some 15,000 characters, which then go into every
    // long field.
    for (int i = 0; i < 300; ++i)
        procedure += QStringLiteral("Engage T%1 with two rounds while moving downrange. ").arg(i);
    for (int i = 1; i <= 6; ++i)
        scene.brief.strings.push_back({QStringLiteral("String %1").arg(i), procedure});
    scene.brief.startPosition = procedure;
    scene.brief.pccStartPosition = procedure;
    scene.brief.penalties = procedure;
    // Scored hits and the rules name get shorter cuts of the same text, 400 and 300 characters.
    scene.brief.scoredHits = procedure.left(400);
    scene.brief.setupNotes = procedure;
    scene.brief.roNotes = procedure;
    scene.brief.rulesName = procedure.left(300);
    // 500 W's give the designer a wide text with no space to break at.
    scene.authorName = QString(500, QLatin1Char('W'));
    const PdfReader reader(buildStagePdf(scene, solidPng(QSize(1600, 900)), {}));
    EXPECT_TRUE(reader.info().contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))));
    const std::vector<Word> words = reader.words();
    ASSERT_FALSE(words.empty());

    // The title shrinks to one line inside the band.
    double titleTop = -1;
    // Every title word shares one top within 0.5 points, so the title is one line. Each word stays
    // 4.5 points inside the band's sides and is less than 33.6 points tall.
    for (const Word& w : words) {
        if (!kTitleBand.contains(w.box.center()))
            continue;
        if (titleTop < 0)
            titleTop = w.box.top();
        EXPECT_NEAR(w.box.top(), titleTop, 0.5) << w.text.toStdString();
        EXPECT_LE(w.box.right(), kTitleBand.right() - 4.5) << w.text.toStdString();
        EXPECT_GE(w.box.left(), kTitleBand.left() + 4.5) << w.text.toStdString();
        EXPECT_LT(w.box.height(), 28.0 * 1.2);
    }
    // The title comes back whole, so it was made smaller to fit, not cut.
    EXPECT_EQ(textIn(words, kTitleBand), scene.name);

    // Every word stands inside a block, none over the picture or off the
    // page, and what was cut off ends in "…".
    const QRectF blocks[] = {kTitleBand, kRulesLeft, kRulesRight, kBriefBox, kNotesBox};
    // The columns start 1 point above the PROCEDURE heading's top. If that heading is not found,
    // the default is the box bottom, and then the bar check below applies to no word.
    double columnsTop = kBriefBox.bottom();
    for (const Word& w : words) {
        if (w.text == QStringLiteral("PROCEDURE"))
            columnsTop = w.box.top() - 1;
    }
    for (const Word& w : words) {
        bool inside = false;
        for (const QRectF& block : blocks)
            inside = inside || block.adjusted(-0.5, -0.5, 0.5, 0.5).contains(w.box);
        EXPECT_TRUE(inside) << w.text.toStdString() << " at " << w.box.left() << "," << w.box.top();
        // Only words below the heading's top and above the box's bottom are in the two columns.
        // Each of them must end no more than 0.5 points past the bar, or start at least 1.3 points
        // past it.
        if (w.box.top() > columnsTop && w.box.bottom() < kBriefBox.bottom()) {
            // Nothing crosses the bar between the columns.
            EXPECT_TRUE(w.box.right() <= kBriefBar + 0.5 || w.box.left() >= kBriefBar + 1.3) << w.text.toStdString();
        }
    }
    EXPECT_EQ(textIn(words, kPictureArea), QString());
    const QString all = allText(words);
    // At least five fields must end in an ellipsis, since this scene overflows many texts at once.
    EXPECT_GE(all.count(QStringLiteral("\u2026")), 5) << all.left(2000).toStdString();
    // A long text does not push the rows after it off the box.
    for (const QString& label : {QStringLiteral("String 6:"), QStringLiteral("START-STOP:"), QStringLiteral("PENALTIES:"),
                                 QStringLiteral("SETUP NOTES:"), QStringLiteral("RO NOTES:"), QStringLiteral("DESIGNER: W")})
        EXPECT_TRUE(all.contains(label)) << label.toStdString();

    // A picture of the crowded page is saved for a person to look at.
    const QImage page = reader.render(100);
    EXPECT_TRUE(page.save(pictureDir() + QStringLiteral("/stage_pdf_long_brief.png")));
}

// Strings that do not fit are not dropped unmarked: the last line of the
// procedure says how many are left out, and those shown are the first ones,
// each whole.
TEST_F(StagePdf, ProcedureStringsLeftOutAreCountedOnTheLastLine)
{
    // Cases: a medium procedure with 11 strings, a very short one with 30 strings, and a long one
    // with 12 strings.
    const struct {
        int strings;
        QString procedure;
    } cases[] = {
        {11, QStringLiteral("From the box engage T1 and T2 with two rounds each, then the steel.")},
        {30, QStringLiteral("Engage the targets.")},
        {12, QStringLiteral("Engage T1-T4 from Box A with two rounds each, move to Box B and engage T5-T8 through the port, "
                            "then the poppers and the swinger, reloading where you like.")},
    };
    for (const auto& c : cases) {
        // Failure messages carry the string count, so the case that failed can be told apart.
        SCOPED_TRACE(c.strings);
        StageScene scene = defaultScene(QStringLiteral("Stage 3"));
        for (int i = 1; i <= c.strings; ++i)
            scene.brief.strings.push_back({QStringLiteral("String %1").arg(i), c.procedure});
        const PdfReader reader(buildStagePdf(scene, solidPng(QSize(400, 300)), {}));
        const std::vector<Word> words = reader.words();
        // The same rectangle as kProcedureColumn, strip included.
        const QRectF procedure(kBriefBox.left(), kBriefBox.top(), kBriefBar - kBriefBox.left(), kBriefBox.height());
        const QString text = textIn(words, procedure);
        int shown = 0;
        // Counts names from String 1 upward until the first one missing, so the shown strings must
        // be a leading run. "String 1:" is not found inside "String 11:" because the colon follows
        // the full number.
        while (text.contains(QStringLiteral("String %1:").arg(shown + 1)))
            ++shown;
        ASSERT_GT(shown, 0) << text.toStdString();
        ASSERT_LT(shown, c.strings) << text.toStdString();
        // For example, 11 strings with 7 shown must end in "… and 4 more strings".
        const QString notice = QStringLiteral("… and %1 more strings").arg(c.strings - shown);
        EXPECT_TRUE(text.endsWith(notice)) << text.right(200).toStdString();
        // The notice is the lowest line of the column, inside the box.
        double lowest = 0;
        double noticeTop = 0;
        for (const Word& w : words) {
            if (!procedure.contains(w.box.center()))
                continue;
            lowest = std::max(lowest, w.box.top());
            // Lowercase "strings" appears only in the notice, since each string's name prints as
            // "String" with a capital letter.
            if (w.text == QStringLiteral("strings"))
                noticeTop = w.box.top();
        }
        // No word in the column stands lower than the notice's line.
        EXPECT_NEAR(noticeTop, lowest, 0.5);
        // The notice stays at least 8 points above the bottom of the box.
        EXPECT_LE(noticeTop, kBriefBox.bottom() - 8.0);
    }

}

TEST_F(StagePdf, MegabytesOfTextPrintCutOff)
{
    // A 200,000-character name with no space, to check that a title with nothing to break at still
    // fits one page.
    StageScene scene = defaultScene(QString(200000, QLatin1Char('N')));
    // "word " 400,000 times is two million characters, used for several fields at once.
    const QString huge = QStringLiteral("word ").repeated(400000);
    scene.brief.procedure = huge;
    scene.brief.penalties = huge;
    scene.brief.startPosition = huge;
    scene.brief.roNotes = huge;
    // 7000 x's make one unbreakable first word before the rest of the notes.
    scene.brief.setupNotes = QString(7000, QLatin1Char('x')) + huge;
    const PdfReader reader(buildStagePdf(scene, solidPng(QSize(40, 30)), {}));
    EXPECT_TRUE(reader.info().contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))));
    const std::vector<Word> words = reader.words();
    const QString brief = textIn(words, kBriefBox);
    EXPECT_TRUE(brief.startsWith(QStringLiteral("START POSITION: word word"))) << brief.left(200).toStdString();
    // A procedure given as a single text prints as String 1.
    EXPECT_TRUE(brief.contains(QStringLiteral("String 1: word word"))) << brief.left(400).toStdString();
    EXPECT_TRUE(brief.contains(QStringLiteral("PENALTIES: word"))) << brief.right(400).toStdString();
    // The title keeps its start, so the cut happens at the end.
    EXPECT_TRUE(textIn(words, kTitleBand).startsWith(QStringLiteral("NNNN")));
    EXPECT_TRUE(textIn(words, kNotesBox).startsWith(QStringLiteral("SETUP NOTES: xxxx")));
}

// The user's line breaks start new lines in the brief's boxes and are
// spaces on the one-line ones; none prints as a mark.
TEST_F(StagePdf, LineBreaksStartNewLinesAndPrintNoMark)
{
    // The line break in the title has to print as a space on the one-line band.
    StageScene scene = defaultScene(QStringLiteral("Stage\n4"));
    // Mixes \n, the U+2029 paragraph separator and \r\n. Each of the three must start a new line,
    // so the four steps land on four lines.
    scene.brief.procedure = QStringLiteral("Step 1: engage T1.\nStep 2: engage T2.\u2029Step 3: engage T3.\r\nStep 4: the steel.");
    scene.brief.roNotes = QStringLiteral("Watch the 180\nat Box B");
    const std::vector<Word> words = PdfReader(buildStagePdf(scene, solidPng(QSize(40, 30)), {})).words();
    // A U+FFFD in the text read back would mean a break character printed as an unknown mark.
    EXPECT_FALSE(allText(words).contains(QChar(u'\uFFFD'))) << allText(words).toStdString();
    EXPECT_EQ(textIn(words, kTitleBand), QStringLiteral("Stage 4"));
    // The one-line notes box turns the RO notes' break into a space.
    EXPECT_EQ(textIn(words, kNotesBox), QStringLiteral("SETUP NOTES: RO NOTES: Watch the 180 at Box B"));
    std::vector<double> lineTops;
    for (const Word& w : words) {
        // Only "Step" words in the procedure column count, so a word elsewhere cannot stand in for
        // a line.
        if (w.text == QStringLiteral("Step") && kProcedureColumn.contains(w.box.center()))
            lineTops.push_back(w.box.top());
    }
    ASSERT_EQ(lineTops.size(), 4u);
    // Each step's line sits more than 5 points below the line before it, so every break started a
    // new line.
    for (std::size_t i = 1; i < lineTops.size(); ++i)
        EXPECT_GT(lineTops[i], lineTops[i - 1] + 5.0) << i;
}

TEST_F(StagePdf, NamesInAnyScriptPrint)
{
    // Accented Latin, an em dash, Greek, guillemets and Cyrillic in one name.
    const QString name = QString::fromUtf8("Étape 5 — Ωμέγα «Дом»");
    const PdfReader reader(buildStagePdf(defaultScene(name), solidPng(QSize(40, 30)), {}));
    // The title must come back exactly, with no character lost or replaced.
    EXPECT_EQ(textIn(reader.words(), kTitleBand), name);
}

// Emoji print in the outline symbol font the setup installs and keep their
// text; a character that no font has prints as a visible mark, never as a
// gap, in the title and the brief alike. The page is saved as a picture.
TEST_F(StagePdf, EmojiPrintAndACharacterNoFontHasIsMarked)
{
    // The test asserts on the font instead of skipping, so a missing Symbola install fails loudly.
    ASSERT_TRUE(QFontDatabase::families().contains(QStringLiteral("Symbola"))) << "fonts-symbola (scripts/setup)";
    const QString name = QString::fromUtf8("🎯🔫 Steel 🏁");
    StageScene scene = defaultScene(name);
    scene.brief.procedure = QString::fromUtf8("On 🏁 engage 🎯 T1, then \U0010FFFD and \u0378 the popper ⚙ ✓");
    const QByteArray pdf = buildStagePdf(scene, viewLikePng(), {}).bytes;
    const PdfReader reader(pdf);
    const std::vector<Word> words = reader.words();
    EXPECT_EQ(textIn(words, kTitleBand), name);
    const QString brief = textIn(words, kBriefBox);
    EXPECT_TRUE(brief.contains(QString::fromUtf8("String 1: On 🏁 engage 🎯 T1, then \uFFFD and \uFFFD the popper ⚙ ✓")))
        << brief.toStdString();
    // The emoji must come from Symbola, so its name has to be in the page's font list.
    EXPECT_TRUE(reader.fonts().contains(QStringLiteral("Symbola"))) << reader.fonts().toStdString();

    // The emoji are drawn: white in the black band where their word stands.
    const QImage page = reader.render(144);
    // The page is rendered at 144 dpi, two pixels per point, which is why word boxes are doubled
    // below.
    int white = 0;
    for (const Word& w : words) {
        if (w.text != QString::fromUtf8("🎯🔫"))
            continue;
        // toAlignedRect rounds outward to whole pixels, so the whole glyph area is scanned.
        const QRect box = QRectF(w.box.topLeft() * 2.0, w.box.bottomRight() * 2.0).toAlignedRect();
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                white += qGray(page.pixel(x, y)) > 200;
        // The band is black, so more than a tenth of the box being white means the emoji glyphs
        // were actually drawn.
        EXPECT_GT(white, box.width() * box.height() / 10) << "the emoji show in the title band";
    }
    // This also fails when the emoji word is not among the words at all, since the loop above then
    // never runs.
    EXPECT_GT(white, 0) << "no word for the emoji";
    EXPECT_TRUE(page.save(pictureDir() + QStringLiteral("/stage_pdf_emoji.png")));
    QFile copy(pictureDir() + QStringLiteral("/stage_pdf_emoji.pdf"));
    // The PDF itself is saved next to its picture for a person to look at.
    EXPECT_TRUE(copy.open(QIODevice::WriteOnly) && copy.write(pdf) == pdf.size());
}

// --- What the page shortened -----------------------------------------------

using Field = PageShortening::Field;

// Builds a report from its four parts. The string counts cover strings after the first, since the
// first one is reported as the procedure field, as shortenedOnPage below shows.
PageShortening shortening(std::vector<Field> cut, std::vector<Field> leftOut = {}, int stringsCut = 0,
                          int stringsLeftOut = 0)
{
    PageShortening s;
    s.cut = std::move(cut);
    s.leftOut = std::move(leftOut);
    s.stringsCut = stringsCut;
    s.stringsLeftOut = stringsLeftOut;
    return s;
}

TEST(PageShorteningNotice, NamesWhatWasShortenedInThePagesOrder)
{
    const struct {
        PageShortening shortened;
        const char* notice;
    } cases[] = {
        {shortening({}), ""},
        {shortening({Field::procedure}), "The procedure was shortened to fit the page."},
        {shortening({Field::procedure}, {}, 2), "The procedure and 2 strings were shortened to fit the page."},
        {shortening({}, {}, 1), "1 string was shortened to fit the page."},
        {shortening({Field::roNotes}), "The RO notes were shortened to fit the page."},
        {shortening({Field::stageName, Field::startPosition, Field::penalties}, {}, 1),
         "The stage name, the start position, 1 string and the penalties were shortened to fit the page."},
        {shortening({Field::procedure}, {}, 3, 4),
         "The procedure and 3 strings were shortened and 4 strings were left out to fit the page."},
        {shortening({}, {Field::startStop, Field::penalties}),
         "The start-stop and the penalties were left out to fit the page."},
        {shortening({}, {Field::penalties}, 0, 1), "1 string and the penalties were left out to fit the page."},
    };
    // Each case fixes the exact sentence. An empty report gives an empty string, and the cut part
    // and the left-out part join into one sentence with "and".
    for (const auto& c : cases)
        EXPECT_EQ(shorteningNotice(c.shortened).toStdString(), c.notice);
}

// Where each text of the page stands and what it prints as when whole.
struct PageText {
    // Which report entry this text stands for.
    Field field;
    // The block whose words are read back for this text.
    QRectF area;
    // The label and its value as they read when nothing is cut.
    QString whole;
};

std::vector<PageText> pageTexts(const StageDocData& data)
{
    // Start position and PCC are searched in the whole brief box, because a long start position
    // wraps past the 22-point strip.
    std::vector<PageText> texts = {
        {Field::stageName, kTitleBand, data.name},
        {Field::rules, kRulesLeft, QStringLiteral("RULES: ") + data.rules},
        {Field::designer, kRulesRight, QStringLiteral("COURSE DESIGNER: ") + data.designer},
        {Field::startPosition, kBriefBox, QStringLiteral("START POSITION: ") + data.startPosition},
    };
    // A PCC entry is added only when the PCC text is non-empty, because the page prints no PCC
    // label otherwise.
    if (!data.pccStartPosition.isEmpty())
        texts.push_back({Field::pccStartPosition, kBriefBox, QStringLiteral("PCC: ") + data.pccStartPosition});
    // The five scoring rows in page order, all searched in the scoring column.
    const std::pair<Field, QString> scoring[] = {
        {Field::scoring, QStringLiteral("SCORING: ") + data.scoringLine},
        {Field::targets, QStringLiteral("TARGETS: ") + data.targets},
        {Field::scoredHits, QStringLiteral("SCORED HITS: ") + data.scoredHits},
        {Field::startStop, QStringLiteral("START-STOP: ") + data.startStop},
        {Field::penalties, QStringLiteral("PENALTIES: ") + data.penalties},
    };
    for (const auto& [field, text] : scoring)
        texts.push_back({field, kScoringColumn, text});
    // Both notes are searched in the whole notes box; each one's label keeps the two apart.
    texts.push_back({Field::setupNotes, kNotesBox, QStringLiteral("SETUP NOTES: ") + data.setupNotes});
    texts.push_back({Field::roNotes, kNotesBox, QStringLiteral("RO NOTES: ") + data.roNotes});
    return texts;
}

QString simplified(const QString& text)
{
    // Collapses runs of whitespace, line breaks included, into single spaces and trims the ends. A
    // text wrapped over several lines then compares equal to its source.
    return text.simplified();
}

// What the page itself shows shortened, read back from its words: a text
// not printed whole is cut when its start (label) is there, left out when
// not; the procedure's strings by their names.
PageShortening shortenedOnPage(const std::vector<Word>& words, const StageDocData& data)
{
    PageShortening seen;
    for (const PageText& text : pageTexts(data)) {
        const QString shown = simplified(textIn(words, text.area));
        if (shown.contains(simplified(text.whole)))
            continue;
        // The first two space-separated words of the whole text, such as "SCORED HITS:" or
        // "START-STOP: Audible", serve as its start.
        const QString start = simplified(text.whole).section(QLatin1Char(' '), 0, 1);
        // Relies on the enum order: only scoring to penalties can be left out. Any other field
        // that is not printed whole counts as cut, even when its label is missing.
        const bool leftOut = text.field >= Field::scoring && text.field <= Field::penalties && !shown.contains(start);
        (leftOut ? seen.leftOut : seen.cut).push_back(text.field);
    }
    // Strings are searched in the procedure column, strip included.
    const QString procedure = simplified(textIn(words, kProcedureColumn));
    for (std::size_t i = 0; i < data.strings.size(); ++i) {
        const ProcedureString& string = data.strings[i];
        if (procedure.contains(simplified(string.name + QStringLiteral(": ") + string.procedure)))
            continue;
        const bool leftOut = !procedure.contains(string.name + QLatin1Char(':'));
        // The first string not printed whole is reported under the procedure field. Later strings
        // only add to stringsCut or stringsLeftOut.
        if (i == 0)
            (leftOut ? seen.leftOut : seen.cut).push_back(Field::procedure);
        else
            ++(leftOut ? seen.stringsLeftOut : seen.stringsCut);
    }
    // In the page's order, as the report has them.
    std::sort(seen.cut.begin(), seen.cut.end());
    // Both lists are sorted by enum value, which is the page's order, so the comparison with the
    // report does not depend on scan order.
    std::sort(seen.leftOut.begin(), seen.leftOut.end());
    return seen;
}

// "Step 1: ...", one step a line.
QString steps(int count)
{
    // Both %1 markers take the same i, giving lines such as "Step 3: engage T3 with two rounds.",
    // joined with line breaks.
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("Step %1: engage T%1 with two rounds.").arg(i);
    return lines.join(QLatin1Char('\n'));
}

// The report of what was shortened is what the page shows: every text it
// names does not print whole, and every text it does not name does. The
// pages and their notices are saved for a person to look at.
TEST_F(StagePdf, WhatItReportsShortenedIsWhatThePageDoesNotPrintWhole)
{
    // A sentence of about 67 characters, repeated to grow each field to the size a case needs.
    const QString sentence = QStringLiteral("Engage the targets from the box with two rounds each while moving. ");
    const struct {
        const char* name;
        // Changes the filled scene into the case's shape before the page is built.
        std::function<void(StageScene&)> arrange;
        // Empty: whatever the page shows, as long as something.
        const char* notice;
    } cases[] = {
        {"fits", [](StageScene&) {}, ""},
        {"long start positions",
         [&](StageScene& s) {
             s.brief.startPosition = sentence;
             // The main start position fits once, so only the eight-times PCC text overflows.
             s.brief.pccStartPosition = sentence.repeated(8);
         },
         "The PCC start position was shortened to fit the page."},
        {"a start position so long the PCC one is not reached",
         [&](StageScene& s) {
             // The main text fills the room, so even the short PCC text cannot print whole.
             s.brief.startPosition = sentence.repeated(8);
             s.brief.pccStartPosition = QStringLiteral("Low ready");
         },
         "The start position and the PCC start position were shortened to fit the page."},
        {"a long procedure",
         [&](StageScene& s) {
             s.brief.strings.clear();
             // With the strings cleared, the procedure is a single text and is reported as the
             // procedure field.
             s.brief.procedure = sentence.repeated(40);
         },
         "The procedure was shortened to fit the page."},
        {"11 strings, a 60-step procedure",
         [](StageScene& s) {
             s.brief.strings.clear();
             // A 60-line String 1 followed by ten more. There is no fixed notice here, only a
             // report that must match the page and must not be empty.
             s.brief.strings.push_back({QStringLiteral("String 1"), steps(60)});
             for (int i = 2; i <= 11; ++i)
                 s.brief.strings.push_back({QStringLiteral("String %1").arg(i),
                                            QStringLiteral("From the box engage T%1 and T%2 with two rounds each, "
                                                           "then the steel.").arg(i).arg(i + 1)});
         },
         ""},
        {"long notes, rules and designer",
         [&](StageScene& s) {
             s.brief.setupNotes = sentence.repeated(2);
             s.brief.roNotes = sentence.repeated(2);
             s.brief.rulesName = sentence.repeated(2);
             s.authorName = sentence;
         },
         "The rules, the designer, the setup notes and the RO notes were shortened to fit the page."},
        {"long penalties", [&](StageScene& s) { s.brief.penalties = sentence.repeated(30); },
         "The penalties were shortened to fit the page."},
        {"a name no band holds", [&](StageScene& s) { s.name = sentence.repeated(4); },
         "The stage name was shortened to fit the page."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StageScene scene = filledScene();
        c.arrange(scene);
        // Both the build and the page reading use this resolved data, so they judge against the
        // same whole texts.
        const StageDocData data = resolveStageDoc(scene, testLibrary());
        const StagePdfPage pdf = buildStagePdf(data, QImage::fromData(viewLikePng()));
        const PdfReader reader(pdf);
        const PageShortening seen = shortenedOnPage(reader.words(), data);
        // The report must equal what the page shows. On failure both notices are printed for
        // comparison.
        EXPECT_EQ(pdf.shortened, seen) << "reported: " << shorteningNotice(pdf.shortened).toStdString()
                                       << "\nseen: " << shorteningNotice(seen).toStdString();
        const QString notice = shorteningNotice(pdf.shortened);
        // A case with a notice must match it exactly. Any other case except "fits" must report
        // something.
        if (*c.notice) {
            EXPECT_EQ(notice.toStdString(), c.notice);
        } else if (QLatin1String(c.name) != QLatin1String("fits")) {
            EXPECT_FALSE(pdf.shortened.empty());
        }

        // Spaces become underscores and commas are removed, e.g.
        // "stage_pdf_fit_11_strings_a_60-step_procedure".
        const QString base = pictureDir() + QStringLiteral("/stage_pdf_fit_") + QString::fromLatin1(c.name).replace(
                                 QLatin1Char(' '), QLatin1Char('_')).remove(QLatin1Char(','));
        EXPECT_TRUE(reader.render(100).save(base + QStringLiteral(".png")));
        QFile text(base + QStringLiteral(".txt"));
        // The notice is written next to the picture, so a person can compare the two.
        EXPECT_TRUE(text.open(QIODevice::WriteOnly) && text.write(notice.toUtf8() + '\n') > 0);
    }
}

// At the edge: the longest procedure that still fits is reported as
// nothing shortened, one word more as the procedure shortened.
TEST_F(StagePdf, OneWordMoreThanFitsIsReported)
{
    // Every word is different (word0, word1, …), so a cut cannot hide behind repeated text.
    const auto pageWith = [](int words) {
        StageScene scene = filledScene();
        QStringList text;
        for (int i = 0; i < words; ++i)
            text << QStringLiteral("word%1").arg(i);
        scene.brief.strings.clear();
        scene.brief.procedure = text.join(QLatin1Char(' '));
        const StageDocData data = resolveStageDoc(scene, testLibrary());
        return std::pair{data, buildStagePdf(data, QImage::fromData(viewLikePng()))};
    };
    int fits = 1;
    int overflows = 600;
    // The search bounds: one word fits, and 600 words are already reported as shortened.
    ASSERT_TRUE(pageWith(fits).second.shortened.empty());
    ASSERT_FALSE(pageWith(overflows).second.shortened.empty());
    // Binary search that keeps fits reported as whole and overflows reported as shortened. The
    // first probe is (1 + 600) / 2 = 300, and the loop stops when the two counts are adjacent. It
    // relies on the report growing steadily with the word count.
    while (overflows - fits > 1) {
        const int middle = (fits + overflows) / 2;
        (pageWith(middle).second.shortened.empty() ? fits : overflows) = middle;
    }
    // Both neighbours at the edge are checked against the page itself, not only against the
    // report.
    for (const int words : {fits, overflows}) {
        SCOPED_TRACE(words);
        const auto [data, pdf] = pageWith(words);
        const PdfReader reader(pdf);
        EXPECT_EQ(pdf.shortened, shortenedOnPage(reader.words(), data));
        EXPECT_EQ(shorteningNotice(pdf.shortened),
                  words == fits ? QString() : QStringLiteral("The procedure was shortened to fit the page."));
        if (words == overflows) {
            // The procedure that just overflows must end in the ellipsis.
            EXPECT_TRUE(textIn(reader.words(), kProcedureColumn).endsWith(QStringLiteral("\u2026")));
            EXPECT_TRUE(reader.render(100).save(pictureDir() + QStringLiteral("/stage_pdf_fit_just_does_not.png")));
        }
    }
}

// Chinese, Japanese and Korean print in the CJK font the setup installs,
// embedded in the page with every other font, and keep their text.
TEST_F(StagePdf, CjkPrintsInAnEmbeddedFont)
{
    // The test asserts on the font instead of skipping, so a missing CJK font install fails
    // loudly.
    ASSERT_TRUE(QFontDatabase::families().contains(QStringLiteral("WenQuanYi Micro Hei"))) << "fonts-wqy-microhei (scripts/setup)";
    // A Chinese title, a Korean designer, a Japanese start position, a mixed Japanese and Korean
    // procedure, and Chinese notes with a full-width colon.
    const QString name = QString::fromUtf8("第三关 钢靶速射");
    StageScene scene = defaultScene(name);
    scene.authorName = QString::fromUtf8("김민준");
    scene.brief.startPosition = QString::fromUtf8("箱の中に立つ、手は肩より上");
    scene.brief.procedure = QString::fromUtf8("スタートの合図で T1 と T2 を二発ずつ撃つ。시작 신호 후 철판을 쏜다.");
    scene.brief.roNotes = QString::fromUtf8("注意：安全角度");
    const StagePdfPage pdf = buildStagePdf(scene, viewLikePng(), {});
    const PdfReader reader(pdf);
    const std::vector<Word> words = reader.words();
    const QString all = allText(words);
    // No U+FFFD may appear, so every CJK character had a glyph.
    EXPECT_FALSE(all.contains(QChar(u'\uFFFD'))) << all.toStdString();
    EXPECT_EQ(textIn(words, kTitleBand).toStdString(), name.toStdString());
    EXPECT_EQ(textIn(words, kRulesRight).toStdString(), "COURSE DESIGNER: 김민준");
    // Simplified, because a text that wraps comes back with line breaks.
    const QString brief = simplified(textIn(words, kBriefBox));
    EXPECT_TRUE(brief.contains(QString::fromUtf8("START POSITION: 箱の中に立つ、手は肩より上"))) << brief.toStdString();
    EXPECT_TRUE(brief.contains(QString::fromUtf8("スタートの合図で T1 と T2 を二発ずつ撃つ。시작 신호 후 철판을 쏜다.")))
        << brief.toStdString();
    // The notes box starts with the labels and the empty setup notes, so only its end is compared.
    EXPECT_TRUE(textIn(words, kNotesBox).endsWith(QString::fromUtf8("注意：安全角度"))) << textIn(words, kNotesBox).toStdString();

    // Every font is embedded, the CJK one among them.
    const QStringList fonts = reader.fonts().split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    // Allows any run of non-space characters before the name, then the standard families or
    // Symbola.
    static const QRegularExpression standard(QStringLiteral("^\\S*(Helvetica|NimbusSans|Times|NimbusRoman|Symbola)"));
    QStringList others;
    for (const QString& line : fonts) {
        // The font type can be one or two words, so columns are counted from the end of the line.
        const QStringList columns = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        ASSERT_GE(columns.size(), 5) << line.toStdString();
        // name, type (one or two words), encoding, emb, sub, uni, object, id
        EXPECT_EQ(columns[columns.size() - 5], QStringLiteral("yes")) << "not embedded: " << line.toStdString();
        if (!standard.match(line).hasMatch())
            others << columns[0];
    }
    // The CJK font must be the only font outside the standard ones and Symbola.
    EXPECT_EQ(others, QStringList{QStringLiteral("WenQuanYiMicroHei")}) << reader.fonts().toStdString();
    EXPECT_TRUE(reader.render(100).save(pictureDir() + QStringLiteral("/stage_pdf_cjk.png")));
    QFile copy(pictureDir() + QStringLiteral("/stage_pdf_cjk.pdf"));
    EXPECT_TRUE(copy.open(QIODevice::WriteOnly) && copy.write(pdf.bytes) == pdf.bytes.size());
}

TEST_F(StagePdf, APictureThatDoesNotDecodeIsRefused)
{
    // Empty bytes, text that is not an image, and a PNG cut to its first 60 bytes must each throw
    // StagePdfError.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("not a picture"), solidPng(QSize(40, 30)).left(60)})
        EXPECT_THROW(buildStagePdf(defaultScene(), bytes, {}), StagePdfError) << bytes.size();
}

// A picture of the page with a filled brief, for a person to look at.
TEST_F(StagePdf, PictureOfAFilledPage)
{
    // The filled scene with the view-like picture, to show a full, typical page.
    const QByteArray pdf = buildStagePdf(filledScene(), viewLikePng(), testLibrary()).bytes;
    QFile copy(pictureDir() + QStringLiteral("/stage_pdf_page.pdf"));
    EXPECT_TRUE(copy.open(QIODevice::WriteOnly) && copy.write(pdf) == pdf.size());
    // The copy is closed, so the file on disk is complete before the rest of the test runs.
    copy.close();
    const PdfReader reader(pdf);
    const QImage page = reader.render(100);
    ASSERT_FALSE(page.isNull());
    EXPECT_TRUE(page.save(pictureDir() + QStringLiteral("/stage_pdf_page.png")));
}

} // namespace
} // namespace vellomar
