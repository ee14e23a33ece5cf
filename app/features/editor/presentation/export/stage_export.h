#pragma once

// Exporting the stage from the editor: the 3D view is captured once, then
// the user chooses between a JPEG of that picture, handed to the system's
// share sheet, and the one-page PDF with the picture in it, handed to the
// system's document sharing. The picture and the PDF are made off the user
// interface thread while a progress note shows; a failure is shown in a
// message, never passed over in silence, and so is a brief that had to be
// shortened to fit its page. Closing the window during an export ends the
// export first.

#include "features/editor/application/thumbnail_service.h"
#include "features/editor/presentation/export/picture_source.h"
#include "features/stages/domain/stage_scene.h"

#include "core/state/provider_container.h"
#include "core/ui/app_dialog.h"
#include "core/ui/confirm_dialog.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QFrame;
class QLabel;
class QPushButton;

namespace vellomar {

enum class ExportFormat { jpg, pdf };

// The choice of the export's format: the stage's name as a title, a
// divider, then one row per format. Choosing a row closes the sheet with its
// format; closing it any other way gives no choice.
class ExportSheet : public AppDialog {
    Q_OBJECT
public:
    explicit ExportSheet(const QString& stageName, QWidget* parent = nullptr);

    std::optional<ExportFormat> choice() const { return m_choice; }
    // Chooses as a tap on the format's row does.
    void choose(ExportFormat format);

private:
    // The divider and the rows in the present theme's colours.
    void recolor();

    std::optional<ExportFormat> m_choice;
    QFrame* m_divider = nullptr;
    QPushButton* m_jpg = nullptr;
    QPushButton* m_pdf = nullptr;
};

// The small window that says an export is being prepared.
class ExportProgress : public AppDialog {
    Q_OBJECT
public:
    ExportProgress(const QString& text, QWidget* parent = nullptr);

protected:
    // The work cannot be broken off; Escape does not close the note.
    void reject() override {}
};

// Before a PDF whose brief did not fit its page is shared: which texts were
// shortened (shorteningNotice), Cancel to go and fix the brief, or Share
// PDF to share the page as it is.
class PageShortenedDialog : public ConfirmDialog {
    Q_OBJECT
public:
    PageShortenedDialog(const QString& notice, QWidget* parent = nullptr);
};

// "Export failed" in the application's dialog layout: that the stage could
// not be exported, why, and OK.
class ExportFailedDialog : public AppDialog {
    Q_OBJECT
public:
    ExportFailedDialog(const QString& reason, QWidget* parent = nullptr);

    QString reason() const { return m_reason; }

private:
    QString m_reason;
};

class StageExporter : public QObject {
    Q_OBJECT
public:
    static inline const QString kJpgFileName = QStringLiteral("stage_export.jpg");
    static inline const QString kPdfFileName = QStringLiteral("stage_export.pdf");
    static inline const QString kShareText = QStringLiteral("Stage export");
    static constexpr int kJpgQuality = 90;

    // `host` is the editor screen: its pixel ratio sizes the picture, its
    // window parents the sheet and the messages, and nothing goes on once
    // it is gone. `key` is its capture boundary; `document` gives the
    // document of the moment. Each JPEG goes into a new folder of its own
    // in `exportFolder` (exportFolder() when empty; see newExportFolder).
    // The exporter is one of the window's close guards (closeGuardsProvider
    // of `container`): a close during an export abandons it.
    StageExporter(ProviderContainer& container, QWidget* host, CaptureKey key, std::function<StageScene()> document,
                  QString exportFolder = {});
    // The sheet, the note and the notice of an export under way go with
    // the exporter (they belong to the window, which may stay).
    ~StageExporter() override;

    // The whole export, started from the menu: capture, choice, making and
    // sharing. A second call while one runs does nothing. The running state
    // ends with the export however it ends, by a failure too. Never throws.
    QCoro::Task<void> captureAndExport();

    bool isRunning() const { return m_running; }
    // The open format sheet, or null.
    ExportSheet* sheet() const { return m_sheet; }
    // The open progress note, or null.
    ExportProgress* progress() const { return m_progress; }
    // The open notice of a shortened page, or null.
    PageShortenedDialog* shortenedNotice() const { return m_shortened; }

Q_SIGNALS:
    // An export began or ended (also when it ended without a choice).
    void runningChanged(bool running);
    // The progress note was shown.
    void progressShown();
    // A failure message was shown with `reason`.
    void failed(const QString& reason);

private:
    // The picture of the view as the capture gave it: drawn, or as PNG
    // bytes from a source that only encodes.
    struct Picture {
        QImage image;
        QByteArray png;
    };

    QCoro::Task<void> run();
    // The close guard: an export under way is abandoned (its sheet and
    // notice closed, nothing more made or shared), and the guard completes
    // once the work it waited for has ended and what it made is removed. A
    // share already handed to the system is left to it.
    QCoro::Task<bool> abandonForClose();
    // Whether the export is to go on after a wait.
    bool goesOn() const;
    QCoro::Task<void> shareAsJpg(Picture picture);
    QCoro::Task<void> shareAsPdf(Picture picture, StageScene scene);
    void showProgress(const QString& text);
    void showCaptureFailure(const QString& error);
    void hideProgress();
    void showFailure(const QString& reason);
    QWidget* dialogParent() const;

    ProviderContainer& m_container;
    QPointer<QWidget> m_host;
    CaptureKey m_key;
    std::function<StageScene()> m_document;
    QString m_exportFolder;
    bool m_running = false;
    bool m_abandoned = false;
    bool m_sharing = false;
    QPointer<ExportSheet> m_sheet;
    QPointer<ExportProgress> m_progress;
    QPointer<PageShortenedDialog> m_shortened;
    // Holds off the user's input to the window while the progress note
    // shows, in place of a modality that would also hold off its closing.
    std::unique_ptr<QObject> m_inputHold;
    QString m_progressText;
};

// The name a saved copy of the stage's export is offered under: its name,
// or the name of a new stage when it has none but spaces.
QString suggestedSaveName(const QString& stageName);

// The JPEG of `png` at quality 90, on white where the picture is not
// opaque. Throws std::runtime_error when the picture does not decode or
// the JPEG cannot be encoded.
QByteArray encodeExportJpg(const QByteArray& png);
// The same of a picture already decoded. Throws std::runtime_error when the
// JPEG cannot be encoded.
QByteArray encodeExportJpg(QImage picture);

} // namespace vellomar
