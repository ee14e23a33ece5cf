#pragma once

// Exporting the stage from the editor: the 3D view is captured once, then
// the user chooses between a JPEG of that picture, handed to the system's
// share sheet, and the one-page PDF with the picture in it, handed to the
// system's document sharing. The picture and the PDF are made off the user
// interface thread while a progress note shows; a failure is shown in a
// message, never passed over in silence.

#include "features/editor/application/thumbnail_service.h"
#include "features/stages/domain/stage_scene.h"

#include "core/state/provider_container.h"
#include "core/ui/app_dialog.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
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
    StageExporter(ProviderContainer& container, QWidget* host, CaptureKey key, std::function<StageScene()> document,
                  QString exportFolder = {});

    // The whole export, started from the menu: capture, choice, making and
    // sharing. A second call while one runs does nothing. The running state
    // ends with the export however it ends, by a failure too. Never throws.
    QCoro::Task<void> captureAndExport();

    bool isRunning() const { return m_running; }
    // The open format sheet, or null.
    ExportSheet* sheet() const { return m_sheet; }
    // The open progress note, or null.
    ExportProgress* progress() const { return m_progress; }

Q_SIGNALS:
    // An export began or ended (also when it ended without a choice).
    void runningChanged(bool running);
    // The progress note was shown.
    void progressShown();
    // A failure message was shown with `reason`.
    void failed(const QString& reason);

private:
    QCoro::Task<void> run();
    QCoro::Task<void> shareAsJpg(QByteArray png);
    QCoro::Task<void> shareAsPdf(QByteArray png, StageScene scene);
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
    QPointer<ExportSheet> m_sheet;
    QPointer<ExportProgress> m_progress;
    QString m_progressText;
};

// The name a saved copy of the stage's export is offered under: its name,
// or the name of a new stage when it has none but spaces.
QString suggestedSaveName(const QString& stageName);

// The JPEG of `png` at quality 90, on white where the picture is not
// opaque. Throws std::runtime_error when the picture does not decode or
// the JPEG cannot be encoded.
QByteArray encodeExportJpg(const QByteArray& png);

} // namespace vellomar
