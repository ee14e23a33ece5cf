#pragma once

// The stage editor's saving: 2 s after the document turns dirty it is
// written (EditorController::persist) and marked saved, and the save status
// follows (saving, then saved, then idle 2 s later). Leaving flushes a dirty
// document first; going away without a flush still writes it.
//
// Writes never overlap: an autosave, a flush and the write on going away
// each wait for the write in flight, then write only when the document is
// still dirty, so a new stage never lands in two files and the same document
// is not written twice.
//
// A write that fails leaves the document dirty, the status idle (the screen
// shows "Unsaved") and announces the failure; the next change of the
// document schedules a save again, as does leaving.

#include "core/state/clock.h"
#include "features/editor/domain/editor_state.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace vellomar {

class EditorController;
class StageWriteGate;

enum class SaveStatus { idle, saving, saved };

struct SaveOutcome {
    // The document as it is now is on disk (written now, or nothing was left
    // to write). False without an error when edits came while the file was
    // written: they are not in it yet.
    bool saved = false;
    // The id under which this call wrote the document, when it wrote it.
    std::optional<QString> writtenId;
    // Why the write failed; empty when it did not.
    QString error;
};

class StageAutosave : public QObject {
    Q_OBJECT
public:
    static constexpr int kDelayMs = 2000;
    static constexpr int kSavedShownMs = 2000;

    StageAutosave(std::shared_ptr<EditorController> controller, std::shared_ptr<Clock> clock, QObject* parent = nullptr);
    // Going away: an armed autosave is cancelled, and a document that is
    // still dirty is written without waiting (after the write in flight, if
    // any) and not marked saved. Nothing is written before `start`.
    ~StageAutosave() override;

    // From now on the editor's document is the one to save: a change that
    // makes it dirty schedules an autosave.
    void start();
    bool isStarted() const { return m_started; }

    SaveStatus status() const { return m_status; }
    // Whether an autosave is scheduled and not yet begun.
    bool isArmed() const { return m_timer.isActive(); }
    // Whether a write is in flight.
    bool isWriting() const { return m_inFlight != nullptr; }
    // The last write failed and nothing has been written since.
    bool lastWriteFailed() const { return m_retryOnChange; }

    // Cancels an armed autosave, waits for a write in flight and writes the
    // document when it is still dirty, marking it saved. A failure is
    // announced (`failed`) and leaves the status idle. Does nothing before
    // `start` (gives saved). When the autosave goes away while waiting, gives
    // an outcome that is not saved, with no error.
    QCoro::Task<SaveOutcome> flush();

    // The user gave up the unsaved changes: nothing more is saved, also not
    // on going away.
    void discardUnsaved();

Q_SIGNALS:
    void statusChanged(SaveStatus status);
    // An autosave (not a flush) completed and the document was marked saved
    // under `stageId`.
    void autosaved(const QString& stageId);
    // A write failed; the document stays dirty.
    void failed(const QString& error);

private:
    void onState(const EditorState& state);
    void schedule();
    void setStatus(SaveStatus status);
    QCoro::Task<void> runAutosave();
    // Waits for the write in flight, then writes when dirty.
    QCoro::Task<SaveOutcome> writeWhenDirty();
    QCoro::Task<SaveOutcome> write();
    void noteFailure(const QString& error);

    std::shared_ptr<EditorController> m_controller;
    ClockTimer m_timer;
    ClockTimer m_savedTimer;
    SaveStatus m_status = SaveStatus::idle;
    bool m_started = false;
    bool m_lastDirty = false;
    SharedScene m_lastScene;
    // After a failed write the next change schedules a save although the
    // document stayed dirty.
    bool m_retryOnChange = false;
    std::shared_ptr<StageWriteGate> m_inFlight;
};

} // namespace vellomar
