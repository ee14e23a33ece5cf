/*
 * Runs the export of a stage from its 3D view. StageExporter takes a picture of the view, asks
 * through ExportSheet whether it goes out as a JPG or a one-page PDF, makes the file on the shared
 * thread pool, and hands it to the platform's sharing. captureAndExport is the entry point: it
 * sets m_running, awaits run, then on the way out shows any failure, hides the progress note and
 * emits runningChanged(false). run starts the capture before the sheet opens, and shareAsJpg or
 * shareAsPdf then awaits the background work and the share. A close of the window goes through
 * abandonForClose, which sets m_abandoned so that each later step stops at goesOn, and waits until
 * the running export has ended.
 */
#include "features/editor/presentation/export/stage_export.h"

#include "features/library/data/prop_library_repository.h"
#include "features/editor/presentation/export/stage_pdf.h"

#include "core/log/dev_log.h"
#include "core/log/error_text.h"
#include "core/platform/export_folder.h"
#include "core/platform/freed_memory.h"
#include "core/platform/platform_services.h"
#include "core/state/close_guards.h"
#include "core/state/signal_wait.h"
#include "core/theme/app_theme.h"
#include "core/ui/button_styles.h"
#include "core/ui/form_column.h"
#include "core/ui/line_icons.h"
#include "core/ui/progress_circle.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QFuture>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPromise>
#include <QPushButton>
#include <QSaveFile>
#include <QThreadPool>
#include <QVBoxLayout>

#include <qcoro/qcorofuture.h>

#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>

namespace vellomar {

namespace {

// These texts are also the key showProgress compares, so a second call with the same text keeps
// the note that is already shown.
const QString kJpgProgressText = QStringLiteral("Preparing the picture\u2026");
const QString kPdfProgressText = QStringLiteral("Preparing the PDF\u2026");

// What a piece of background work gave: its value, or why it failed.
template <class T>
struct Outcome {
    // Empty when the work threw; error then holds its text.
    std::optional<T> value;
    QString error;
};

// Runs `work` on the shared thread pool, so the window keeps drawing and
// answering while it runs. `work` must only use what it was given.
template <class T>
QFuture<Outcome<T>> inBackground(std::function<T()> work)
{
    // The task holds the promise through the shared pointer, so the promise outlives this function
    // until the task has added its result.
    auto promise = std::make_shared<QPromise<Outcome<T>>>();
    QFuture<Outcome<T>> future = promise->future();
    // Started before the task is queued, so the future already counts as running when the caller
    // awaits it.
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)] {
        Outcome<T> outcome;
        // Every exception stays inside the task. The future always gets exactly one result, a
        // value or an error, and never a stored exception.
        try {
            outcome.value = work();
        } catch (...) {
            outcome.error = errorText(std::current_exception());
        }
        promise->addResult(std::move(outcome));
        promise->finish();
    });
    return future;
}

// Why a share service failed, in the service's own words.
QString shareFailureText(const std::exception_ptr& error)
{
    // Rethrowing is how the exception's type is read back from the pointer. A PlatformException
    // with an empty message falls back to errorText of the whole exception.
    try {
        std::rethrow_exception(error);
    } catch (const PlatformException& e) {
        return e.message().isEmpty() ? errorText(e) : e.message();
    } catch (...) {
        return errorText(std::current_exception());
    }
}

// QSaveFile writes to a temporary file and renames it only on commit, so the path never holds a
// partial file. Returns the path, or throws with the file's error text.
QString writeWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(("the file " + path + " could not be written: " + file.errorString()).toStdString());
    return path;
}

// An export file that will not be shared, with the folder that was made
// for it alone.
void removeExportFile(const QString& path)
{
    // rmdir removes the folder only when it is empty, so the folder goes only if the file was its
    // sole content.
    QFile::remove(path);
    QDir().rmdir(QFileInfo(path).absolutePath());
}

// Swallows the user's input to the widgets of one window (pointer, keys and
// shortcuts, wheel, touch, drops), as a modal note over it would, while the
// window manager's close still reaches the window: the toolkit drops a
// close sent to a window that a modal one blocks.
class InputHold : public QObject {
public:
    // Filters every object of the application, not just the window, because input goes to
    // whichever child widget is under the pointer or has focus.
    explicit InputHold(QWidget* window) : m_window(window) { QCoreApplication::instance()->installEventFilter(this); }
    ~InputHold() override
    {
        // The application may already be gone when the hold is destroyed during shutdown.
        if (QCoreApplication* application = QCoreApplication::instance())
            application->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Lets through events of objects that are not widgets, events of other windows and any
        // event that is not user input. Once the window is destroyed, m_window is null and
        // everything passes.
        if (!m_window || !watched->isWidgetType() || !isUserInput(event->type())
            || static_cast<QWidget*>(watched)->window() != m_window)
            return false;
        // Taken as the widget's own key, so that no shortcut of the window
        // acts on it.
        if (event->type() == QEvent::ShortcutOverride)
            event->accept();
        // Returning true drops the event before the widget sees it.
        return true;
    }

private:
    // Close, paint, resize and focus events are not in this list, so they still reach the window.
    static bool isUserInput(QEvent::Type type)
    {
        switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::NativeGesture:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        default:
            return false;
        }
    }

    // Guarded, so the hold never reads a window that was deleted while the hold was installed.
    QPointer<QWidget> m_window;
};

// A page with a folded corner and "PDF" across it.
QPixmap pdfIcon(const QColor& colour, int size, qreal ratio)
{
    // The pixmap has size × ratio device pixels but paints in `size` logical units. At size 28 and
    // ratio 2 it is 56 × 56 pixels.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Every coordinate below is a fraction of the side. At 28, the page runs from x 6.16 to 22.4
    // and the pen is 2 units wide.
    const qreal s = size;
    QPen pen(colour, s / 14.0);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    QPainterPath page;
    page.moveTo(s * 0.22, s * 0.08);
    page.lineTo(s * 0.62, s * 0.08);
    page.lineTo(s * 0.80, s * 0.26);
    page.lineTo(s * 0.80, s * 0.92);
    page.lineTo(s * 0.22, s * 0.92);
    page.closeSubpath();
    p.drawPath(page);
    // The fold runs down from the end of the top edge, then across to the right edge, meeting the
    // cut corner at (0.80, 0.26).
    p.drawPolyline(QPolygonF({QPointF(s * 0.62, s * 0.08), QPointF(s * 0.62, s * 0.26), QPointF(s * 0.80, s * 0.26)}));
    QFont font;
    font.setPixelSize(int(s * 0.26));
    font.setBold(true);
    p.setFont(font);
    // A filled band, reaching left past the page's edge (0.06 against 0.22), carries the word in
    // white. At size 28 the font is int(7.28) = 7 pixels.
    p.fillRect(QRectF(s * 0.06, s * 0.48, s * 0.66, s * 0.30), colour);
    p.setPen(Qt::white);
    p.drawText(QRectF(s * 0.06, s * 0.48, s * 0.66, s * 0.30), Qt::AlignCenter, QStringLiteral("PDF"));
    return pixmap;
}

// One choice of the sheet: an icon, a title and a one-line subtitle, in the
// colours colourFormatRow gives it.
QPushButton* formatRow(QWidget* parent, const QString& title, const QString& subtitle)
{
    // The button's own text stays empty and the labels carry the words. That is why the labels
    // pass mouse events through to it.
    auto* row = new QPushButton(parent);
    row->setCursor(Qt::PointingHandCursor);
    row->setFlat(true);
    row->setMinimumHeight(60);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(16);
    auto* iconLabel = new QLabel(row);
    iconLabel->setObjectName(QStringLiteral("rowIcon"));
    iconLabel->setFixedSize(28, 28);
    layout->addWidget(iconLabel, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLabel = new QLabel(title, row);
    titleLabel->setObjectName(QStringLiteral("rowTitle"));
    QFont titleFont = titleLabel->font();
    // Ten percent larger than the label's font: 10 pt becomes 11 pt.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.1);
    titleFont.setWeight(QFont::DemiBold);
    titleLabel->setFont(titleFont);
    auto* subtitleLabel = new QLabel(subtitle, row);
    subtitleLabel->setObjectName(QStringLiteral("rowSubtitle"));
    for (QLabel* label : {titleLabel, subtitleLabel}) {
        // Not the button's text colour, which the style sheet holds.
        label->setForegroundRole(QPalette::WindowText);
        // Plain text, so a title that contains markup characters shows as typed.
        label->setTextFormat(Qt::PlainText);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    iconLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(titleLabel);
    texts->addWidget(subtitleLabel);
    layout->addLayout(texts, 1);
    // The labels are not the button's text, so screen readers get the words through these.
    row->setAccessibleName(title);
    row->setAccessibleDescription(subtitle);
    return row;
}

// `row` in the colours of the scheme now, showing `icon`. The row's style
// sheet makes its palette its own, so a new theme reaches it only through
// this.
void colourFormatRow(QPushButton* row, const QPixmap& icon)
{
    // Called once when the sheet is built and again on every scheme change, so each colour is read
    // from the current scheme rather than stored.
    const ColorScheme& scheme = currentColorScheme();
    row->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 8px; text-align: left; }"
                                      "QPushButton:hover, QPushButton:focus { background: %1; }")
                           .arg(scheme.surfaceContainerHigh.name()));
    // Each label gets its own WindowText colour, the role that formatRow told it to draw in.
    const auto ink = [](QLabel* label, const QColor& colour) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    };
    // The labels and the icon are found by the object names that formatRow gave them.
    ink(row->findChild<QLabel*>(QStringLiteral("rowTitle")), scheme.onSurface);
    ink(row->findChild<QLabel*>(QStringLiteral("rowSubtitle")), scheme.onSurfaceVariant);
    row->findChild<QLabel*>(QStringLiteral("rowIcon"))->setPixmap(icon);
}

} // namespace

// --- The sheet -----------------------------------------------------------------

ExportSheet::ExportSheet(const QString& stageName, QWidget* parent) : AppDialog(parent)
{
    setObjectName(QStringLiteral("exportSheet"));
    setHeading(stageName);
    setMinimumWidth(400);
    // The divider's line colour is set through its palette in recolor, so it follows theme changes
    // just as the rows do.
    m_divider = new QFrame(this);
    m_divider->setObjectName(QStringLiteral("divider"));
    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setFrameShadow(QFrame::Plain);
    content()->addWidget(m_divider);

    m_jpg = formatRow(this, QStringLiteral("Save as JPG"), QStringLiteral("Share to gallery or another app"));
    m_jpg->setObjectName(QStringLiteral("exportJpgRow"));
    m_pdf = formatRow(this, QStringLiteral("Export as PDF"), QStringLiteral("One Letter page: title block, brief and the view"));
    m_pdf->setObjectName(QStringLiteral("exportPdfRow"));
    content()->addWidget(m_jpg);
    content()->addWidget(m_pdf);
    // Each row records its format and accepts the sheet. Cancel rejects it and leaves no choice.
    connect(m_jpg, &QPushButton::clicked, this, [this] { choose(ExportFormat::jpg); });
    connect(m_pdf, &QPushButton::clicked, this, [this] { choose(ExportFormat::pdf); });
    // Coloured once here; the connection below keeps the sheet in step with later changes.
    recolor();
    // The system may switch between light and dark while the sheet is open.
    connect(&ColorSchemeChanges::instance(), &ColorSchemeChanges::changed, this, &ExportSheet::recolor);

    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("exportCancel"));
    styleButton(cancel, ButtonTone::text);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons()->addWidget(cancel);
}

// Rebuilds both icons in the new colour at the sheet's pixel ratio: 28 logical pixels, which is 56
// device pixels at ratio 2.
void ExportSheet::recolor()
{
    QPalette line = m_divider->palette();
    line.setColor(QPalette::WindowText, currentColorScheme().outlineVariant);
    m_divider->setPalette(line);
    const QColor iconColour = currentColorScheme().onSurfaceVariant;
    const qreal ratio = devicePixelRatioF();
    colourFormatRow(m_jpg, lineIcon(LineIcon::landscape, iconColour, 28).pixmap(QSize(28, 28), ratio));
    colourFormatRow(m_pdf, pdfIcon(iconColour, 28, ratio));
}

// The format is stored before accept(), so run, which resumes when the sheet closes, can read it
// from choice().
void ExportSheet::choose(ExportFormat format)
{
    m_choice = format;
    accept();
}

// Only a spinner and a line of text, with no button: the exporter alone takes it down.
ExportProgress::ExportProgress(const QString& text, QWidget* parent) : AppDialog(parent)
{
    setObjectName(QStringLiteral("exportProgress"));
    setHeading(QStringLiteral("Exporting stage"));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(new ProgressCircle(22, this), 0, Qt::AlignVCenter);
    auto* label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("exportProgressText"));
    label->setTextFormat(Qt::PlainText);
    row->addWidget(label, 1);
    content()->addLayout(row);
    setMinimumWidth(300);
}

// Adds a hint about fixing or sharing to the page's own notice. Its filled confirm button reads
// Share PDF, and shareAsPdf goes on only on kYes.
PageShortenedDialog::PageShortenedDialog(const QString& notice, QWidget* parent)
    : ConfirmDialog(QStringLiteral("Brief shortened"),
                    notice
                        + QStringLiteral(" Edit the brief in Stage Info to print it whole, or share the page as it is."),
                    QStringLiteral("Share PDF"), ButtonTone::filled, parent)
{
    setObjectName(QStringLiteral("pageShortened"));
}

ExportFailedDialog::ExportFailedDialog(const QString& reason, QWidget* parent) : AppDialog(parent), m_reason(reason)
{
    setObjectName(QStringLiteral("exportFailedBox"));
    setHeading(QStringLiteral("Export failed"));
    setMinimumWidth(360);
    auto* message = new QLabel(QStringLiteral("The stage could not be exported."), this);
    message->setObjectName(QStringLiteral("message"));
    message->setTextFormat(Qt::PlainText);
    content()->addWidget(message);
    auto* why = new QLabel(reason, this);
    why->setObjectName(QStringLiteral("reason"));
    why->setTextFormat(Qt::PlainText);
    why->setWordWrap(true);
    why->setMaximumWidth(480);
    // Selectable, so the user can copy the reason.
    why->setTextInteractionFlags(Qt::TextSelectableByMouse);
    applyTextColor(why, ColorRole::onSurfaceVariant);
    content()->addWidget(why);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ok"));
    styleButton(ok, ButtonTone::filled);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    buttons()->addWidget(ok);
}

// --- The export ------------------------------------------------------------------

QString suggestedSaveName(const QString& stageName)
{
    // A name of only spaces counts as empty and falls back to the default scene's name.
    const QString name = stageName.trimmed();
    return name.isEmpty() ? defaultScene().name : name;
}

// Decodes the capture's PNG and passes the picture to the QImage overload. A PNG that does not
// decode throws instead of producing an empty JPEG.
QByteArray encodeExportJpg(const QByteArray& png)
{
    QImage picture;
    if (!picture.loadFromData(png, "PNG") || picture.isNull())
        throw std::runtime_error("the picture of the view could not be read");
    return encodeExportJpg(picture);
}

namespace {

// Whether every pixel of a 32-bit picture with alpha is opaque: then it is
// its own picture over white, and needs no copy to be made opaque.
bool everyPixelOpaque(const QImage& picture)
{
    // Other formats answer no even when they are opaque, because the scan reads each pixel as a
    // 32-bit QRgb, which only these two formats lay out. In the premultiplied format an alpha of
    // 255 means the same.
    if (picture.format() != QImage::Format_ARGB32_Premultiplied && picture.format() != QImage::Format_ARGB32)
        return false;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            // One translucent pixel is enough to stop the scan.
            if (qAlpha(row[x]) != 255)
                return false;
        }
    }
    return true;
}

} // namespace

QByteArray encodeExportJpg(QImage picture)
{
    // The wrapping QImage shares the bits and does not own them. This works because `picture`, a
    // parameter of this call, lives until the nested call returns.
    if (everyPixelOpaque(picture)) {
        // The same pixels read as opaque ones, without a second picture.
        const QImage opaque(picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine(),
                            QImage::Format_RGB32);
        // RGB32 has no alpha, so the nested call skips both branches and goes straight to the
        // encoder.
        return encodeExportJpg(opaque);
    }
    // JPEG has no alpha, so any translucent pixel is laid over white here. A pixel of alpha 0
    // therefore prints white.
    if (picture.hasAlphaChannel()) {
        QImage opaque(picture.size(), QImage::Format_RGB32);
        // Pixel over pixel, whatever pixel ratio the picture was drawn at.
        opaque.setDevicePixelRatio(picture.devicePixelRatio());
        opaque.fill(Qt::white);
        QPainter painter(&opaque);
        painter.drawImage(0, 0, picture);
        painter.end();
        picture = opaque;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // An empty buffer after a reported success counts as a failure too.
    if (!picture.save(&buffer, "JPG", StageExporter::kJpgQuality) || bytes.isEmpty())
        throw std::runtime_error("the picture could not be encoded as JPEG");
    return bytes;
}

// An empty exportFolder selects the platform's default export folder.
StageExporter::StageExporter(ProviderContainer& container, QWidget* host, CaptureKey key,
                             std::function<StageScene()> document, QString exportFolder)
    : QObject(host),
      m_container(container),
      m_host(host),
      m_key(std::move(key)),
      m_document(std::move(document)),
      m_exportFolder(exportFolder.isEmpty() ? vellomar::exportFolder() : std::move(exportFolder))
{
    // The close guard lets the window's close wait on abandonForClose, which answers true on every
    // path.
    container.get(closeGuardsProvider).add(this, [this] { return abandonForClose(); });
}

StageExporter::~StageExporter()
{
    // The dialogs are parented to the host's window, not to this object, so the exporter deletes
    // those still open. A QPointer that is already null deletes nothing.
    delete m_sheet.data();
    delete m_shortened.data();
    delete m_progress.data();
}

bool StageExporter::goesOn() const
{
    // False once the host widget is gone or a close has abandoned the export. Each step after an
    // await checks it.
    return m_host && !m_abandoned;
}

QCoro::Task<bool> StageExporter::abandonForClose()
{
    // With nothing running, the close goes on at once.
    if (!m_running)
        co_return true;
    m_abandoned = true;
    // What the system's sharing holds now is the system's to end.
    if (m_sharing)
        co_return true;
    // Rejecting the open dialogs ends the awaits in run and shareAsPdf, which then find goesOn
    // false and return.
    if (m_sheet)
        m_sheet->reject();
    if (m_shortened)
        m_shortened->reject();
    // The picture or the file under way ends soon by itself; what it made
    // is removed once it has.
    QPointer<StageExporter> self(this);
    // Loops until captureAndExport clears m_running, this object is destroyed, or the wait answers
    // false.
    while (self && m_running) {
        if (!co_await signalOrDestroyed(this, &StageExporter::runningChanged))
            break;
    }
    co_return true;
}

QCoro::Task<void> StageExporter::captureAndExport()
{
    // A second call while one is running is dropped, so only one export runs at a time.
    if (m_running)
        co_return;
    m_running = true;
    // Reset here, because a close abandons only the export it interrupted.
    m_abandoned = false;
    Q_EMIT runningChanged(true);
    QPointer<StageExporter> self(this);
    QString failure;
    try {
        co_await run();
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // The exporter can be destroyed while run is suspended; after that no member may be touched.
    if (!self)
        co_return;
    // A failure after a close is not shown. hideProgress runs on every other path, so a progress
    // note never outlives the export.
    if (!failure.isEmpty() && !m_abandoned)
        showFailure(failure);
    hideProgress();
    m_running = false;
    // Reset together with m_running, so the next abandonForClose finds no share left over.
    m_sharing = false;
    Q_EMIT runningChanged(false);
}

QCoro::Task<void> StageExporter::run()
{
    QPointer<StageExporter> self(this);
    // m_key holds the source weakly: a view that has been closed gives null here.
    const std::shared_ptr<CaptureSource> source = m_key.lock();
    if (!source || !m_host) {
        showFailure(QStringLiteral("The 3D view is not available, so there is no picture to export."));
        co_return;
    }

    // The picture is taken now, before the choice: what the view shows
    // while the sheet is open does not change it. It is drawn while the
    // user chooses.
    std::optional<QFuture<Picture>> picture;
    QString captureError;
    try {
        // Twice the host's pixel ratio. On a ratio-1 screen the picture has 2 pixels per logical
        // pixel; on a ratio-2 screen it has 4.
        const double ratio = m_host->devicePixelRatioF() * 2.0;
        // A PictureSource gives the picture unencoded, which skips a PNG round trip; any other
        // source gives PNG bytes. Either way Picture carries either image or png, with the other
        // empty.
        if (const auto drawing = std::dynamic_pointer_cast<PictureSource>(source)) {
            if (std::optional<QFuture<QImage>> drawn = drawing->capturePicture(ratio))
                picture = drawn->then([](QImage image) { return Picture{std::move(image), {}}; });
        } else if (std::optional<QFuture<QByteArray>> encoded = source->capturePng(ratio)) {
            picture = encoded->then([](QByteArray png) { return Picture{{}, std::move(png)}; });
        }
    } catch (...) {
        captureError = errorText(std::current_exception());
    }
    if (!m_host)
        co_return;
    if (!captureError.isEmpty()) {
        showCaptureFailure(captureError);
        co_return;
    }
    // No future means the source had no picture to give, which the message puts down to the view
    // not being on screen.
    if (!picture) {
        showFailure(QStringLiteral("The 3D view is not on screen, so there is no picture to export."));
        co_return;
    }

    const QString name = m_document().name;
    m_sheet = new ExportSheet(name, dialogParent());
    const QPointer<QDialog> sheet(m_sheet.data());
    // Resumes when the sheet closes. The sheet may also be deleted meanwhile, by the destructor,
    // which the null checks below allow for.
    co_await openModal(sheet);
    if (!self)
        co_return;
    std::optional<ExportFormat> choice;
    if (m_sheet) {
        choice = m_sheet->choice();
        // Deleted later rather than here, and m_sheet is cleared, so abandonForClose and the
        // destructor no longer reach it.
        m_sheet->deleteLater();
    }
    m_sheet = nullptr;
    // Cancel leaves no choice, and a close during the sheet abandons the export.
    if (!choice || !goesOn())
        co_return;

    // The note shows from here while the capture may still be drawing. shareAsJpg and shareAsPdf
    // call showProgress with the same text, so the note stays put.
    showProgress(*choice == ExportFormat::pdf ? kPdfProgressText : kJpgProgressText);
    Picture drawn;
    try {
        // Awaiting the QFuture rethrows the capture's exception, which is caught here.
        drawn = co_await *picture;
    } catch (...) {
        captureError = errorText(std::current_exception());
    }
    // The future holds the picture too: only `drawn` keeps it from here.
    picture.reset();
    if (!self || !goesOn())
        co_return;
    // An empty image together with empty PNG bytes counts as a failed capture even without an
    // exception; the message then ends in a full stop alone.
    if (!captureError.isEmpty() || (drawn.image.isNull() && drawn.png.isEmpty())) {
        showCaptureFailure(captureError);
        co_return;
    }
    // m_document() is read again after the sheet, so the PDF shows the scene as it is now, while
    // the picture is the one taken before the sheet opened.
    if (*choice == ExportFormat::pdf)
        co_await shareAsPdf(std::move(drawn), m_document());
    else
        co_await shareAsJpg(std::move(drawn));
}

void StageExporter::showCaptureFailure(const QString& error)
{
    // With the error "x" the text reads "The picture of the 3D view could not be taken: x". With
    // no error it ends in a full stop.
    showFailure(QStringLiteral("The picture of the 3D view could not be taken")
                + (error.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + error));
}

QCoro::Task<void> StageExporter::shareAsJpg(Picture picture)
{
    QPointer<StageExporter> self(this);
    showProgress(kJpgProgressText);
    const QString folder = m_exportFolder;
    // Held through a shared pointer, so the task can move the picture out and drop it once the
    // JPEG exists, before the file is written.
    auto held = std::make_shared<Picture>(std::move(picture));
    const QFuture<Outcome<QString>> made = inBackground<QString>([held, folder] {
        const QByteArray jpg = [&] {
            // std::exchange leaves *held empty, so the picture's memory goes with `captured` when
            // the lambda ends, not with the future.
            const Picture captured = std::exchange(*held, {});
            return captured.image.isNull() ? encodeExportJpg(captured.png) : encodeExportJpg(captured.image);
        }();
        handBackFreedMemory();
        // Written whole and at once, in a folder of this export's own that
        // no later export touches.
        return writeWhole(QDir(newExportFolder(folder)).filePath(kJpgFileName), jpg);
    });
    co_await made;
    const Outcome<QString> outcome = made.result();
    // An export that ends during the work still leaves a written file, so that file is removed
    // together with its folder.
    if (!self || !goesOn()) {
        // Nothing of an export that ends here stays in the export folder.
        if (outcome.value)
            removeExportFile(*outcome.value);
        co_return;
    }
    hideProgress();
    // On failure the message carries the background work's error text.
    if (!outcome.value) {
        showFailure(QStringLiteral("The picture could not be saved: ") + outcome.error);
        co_return;
    }
    QString shareError;
    // From here on, a close leaves the share to the system: abandonForClose returns at once
    // instead of waiting.
    m_sharing = true;
    try {
        const QStringList paths{*outcome.value};
        co_await shareFiles(m_container.get(platformRegistryProvider), paths, kShareText,
                            suggestedSaveName(m_document().name));
    } catch (...) {
        shareError = shareFailureText(std::current_exception());
    }
    if (!self)
        co_return;
    // A share failure after an abandon is not shown, just as in captureAndExport.
    if (!shareError.isEmpty() && !m_abandoned)
        showFailure(QStringLiteral("The picture could not be shared: ") + shareError);
}

QCoro::Task<void> StageExporter::shareAsPdf(Picture picture, StageScene scene)
{
    QPointer<StageExporter> self(this);
    showProgress(kPdfProgressText);
    // A copy: the catalogue may change while the page is laid out.
    const LibraryById library = m_container.get(propLibraryRepositoryProvider).byId();
    auto held = std::make_shared<Picture>(std::move(picture));
    // The task captures scene and library by value, so it uses nothing that the window's thread
    // changes.
    const QFuture<Outcome<StagePdfPage>> made = inBackground<StagePdfPage>([held, scene, library] {
        StagePdfPage pdf = [&] {
            const Picture captured = std::exchange(*held, {});
            // A PNG capture goes through the overload that takes the PNG bytes with the raw scene
            // and library. A drawn image goes with the scene already resolved against the library.
            if (captured.image.isNull())
                return buildStagePdf(scene, captured.png, library);
            return buildStagePdf(resolveStageDoc(scene, library), captured.image);
        }();
        handBackFreedMemory();
        return pdf;
    });
    co_await made;
    if (!self)
        co_return;
    // The note is hidden before goesOn is checked, so an abandoned export clears it too. The PDF
    // exists only in memory, so nothing needs removing.
    hideProgress();
    if (!goesOn())
        co_return;
    const Outcome<StagePdfPage> outcome = made.result();
    if (!outcome.value) {
        showFailure(QStringLiteral("The PDF could not be made: ") + outcome.error);
        co_return;
    }
    // Texts that did not fit: the user hears which before anything leaves,
    // and may go and fix the brief instead.
    if (!outcome.value->shortened.empty()) {
        // Tracked in m_shortened, so a close can reject it and the destructor can delete it.
        m_shortened = new PageShortenedDialog(shorteningNotice(outcome.value->shortened), dialogParent());
        const QPointer<QDialog> notice(m_shortened.data());
        const std::optional<int> answer = co_await openModal(notice);
        // If the destructor already deleted it, the QPointer is null and this deletes nothing.
        delete notice.data();
        // Only the confirm answer, Share PDF, goes on; Cancel or a dialog closed any other way
        // ends the export with nothing shared.
        if (!self || answer != ConfirmDialog::kYes || !goesOn())
            co_return;
    }
    QString shareError;
    m_sharing = true;
    try {
        // The share originates from a small square around the window's
        // origin.
        const QRect origin(-10, -10, 20, 20);
        co_await sharePdf(m_container.get(platformRegistryProvider), outcome.value->bytes, kPdfFileName, origin,
                          suggestedSaveName(scene.name));
    } catch (...) {
        shareError = shareFailureText(std::current_exception());
    }
    if (!self)
        co_return;
    if (!shareError.isEmpty() && !m_abandoned)
        showFailure(QStringLiteral("The PDF could not be shared: ") + shareError);
}

QWidget* StageExporter::dialogParent() const
{
    // Dialogs sit over the host's top-level window; with the host gone they get no parent.
    return m_host ? m_host->window() : nullptr;
}

void StageExporter::showProgress(const QString& text)
{
    // Waiting for the picture and then making the file is one wait.
    if (m_progress && m_progressText == text)
        return;
    // A different text replaces both the note and its input hold, so there is never more than one
    // of each.
    hideProgress();
    m_progressText = text;
    m_progress = new ExportProgress(text, dialogParent());
    // Not modal: the window behind it takes no input meanwhile, but its
    // close goes through.
    m_progress->setWindowModality(Qt::NonModal);
    // Installed before the note shows. Its destruction in hideProgress lifts it.
    m_inputHold = std::make_unique<InputHold>(dialogParent());
    m_progress->show();
    Q_EMIT progressShown();
}

void StageExporter::hideProgress()
{
    // The hold goes even when there is no note, so input never stays blocked.
    m_inputHold.reset();
    if (!m_progress)
        return;
    m_progress->hide();
    m_progress->deleteLater();
    m_progress = nullptr;
}

void StageExporter::showFailure(const QString& reason)
{
    // The progress note comes down first, so the failure box never shows beside a spinner.
    hideProgress();
    devLog(QStringLiteral("[Vellomar] stage export failed: ") + reason);
    // Without a host, the failure is only logged and signalled.
    if (m_host) {
        auto* box = new ExportFailedDialog(reason, dialogParent());
        // The box deletes itself when closed. open() does not wait, so failed is emitted at once.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        box->open();
    }
    Q_EMIT failed(reason);
}

} // namespace vellomar
