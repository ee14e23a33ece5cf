#include "features/editor/application/stage_autosave.h"

#include "features/editor/application/editor_controller.h"

#include "core/log/dev_log.h"
#include "core/log/error_text.h"

#include <QPointer>

#include <qcoro/qcorosignal.h>

#include <exception>

namespace vellomar {

// Announces the end of one write to whoever waits for it; shared by the write
// and its waiters, so it outlives the autosave when that goes first.
class StageWriteGate : public QObject {
    Q_OBJECT
public:
    // The document being written.
    SharedScene scene;
    bool finished = false;
    bool succeeded = false;

Q_SIGNALS:
    void done();
};

namespace {

QCoro::Task<void> waitFor(std::shared_ptr<StageWriteGate> gate)
{
    if (gate && !gate->finished)
        co_await qCoro(gate.get(), &StageWriteGate::done);
}

// The write when the editor goes away: not awaited by anyone, so it logs
// its own failure.
QCoro::Task<void> writeOnDisposal(std::shared_ptr<EditorController> controller, std::shared_ptr<StageWriteGate> inFlight)
{
    co_await waitFor(inFlight);
    if (!controller->state().isDirty)
        co_return;
    // The write that was under way may have written this very document.
    if (inFlight && inFlight->succeeded && inFlight->scene == controller->state().scene)
        co_return;
    std::exception_ptr failure;
    try {
        co_await controller->persist();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        devLog(QStringLiteral("[Vellomar] saving the stage on leaving the editor failed: ") + errorText(failure));
}

} // namespace

StageAutosave::StageAutosave(std::shared_ptr<EditorController> controller, std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), m_controller(std::move(controller)), m_timer(clock), m_savedTimer(clock)
{
}

StageAutosave::~StageAutosave()
{
    // The write below publishes states; this object must not hear them now.
    QObject::disconnect(m_controller.get(), nullptr, this, nullptr);
    m_timer.stop();
    m_savedTimer.stop();
    if (m_started && (m_inFlight || m_controller->state().isDirty))
        writeOnDisposal(m_controller, m_inFlight);
}

void StageAutosave::start()
{
    if (m_started)
        return;
    m_started = true;
    const EditorState& state = m_controller->state();
    m_lastScene = state.scene;
    m_lastDirty = false;
    m_controller->listen(this, [this](const EditorState& s) { onState(s); });
    onState(state);
}

void StageAutosave::discardUnsaved()
{
    QObject::disconnect(m_controller.get(), nullptr, this, nullptr);
    m_timer.stop();
    m_savedTimer.stop();
    m_started = false;
    m_retryOnChange = false;
    setStatus(SaveStatus::idle);
}

void StageAutosave::onState(const EditorState& state)
{
    const bool edited = state.scene != m_lastScene;
    const bool becameDirty = state.isDirty && !m_lastDirty;
    m_lastScene = state.scene;
    m_lastDirty = state.isDirty;
    // While the document stays dirty an armed save takes later edits along;
    // only a failed write makes the next edit schedule again.
    if (state.isDirty && (becameDirty || (m_retryOnChange && edited)))
        schedule();
}

void StageAutosave::schedule()
{
    m_savedTimer.stop();
    m_retryOnChange = false;
    setStatus(SaveStatus::saving);
    m_timer.start(kDelayMs, false, [this] { runAutosave(); });
}

void StageAutosave::setStatus(SaveStatus status)
{
    if (status == m_status)
        return;
    m_status = status;
    Q_EMIT statusChanged(status);
}

void StageAutosave::noteFailure(const QString& error)
{
    m_retryOnChange = true;
    setStatus(SaveStatus::idle);
    Q_EMIT failed(error);
}

QCoro::Task<void> StageAutosave::runAutosave()
{
    QPointer<StageAutosave> self(this);
    const SaveOutcome outcome = co_await writeWhenDirty();
    if (!self)
        co_return;
    if (!outcome.error.isEmpty()) {
        noteFailure(outcome.error);
        co_return;
    }
    if (m_timer.isActive())
        co_return; // a newer change scheduled the next save meanwhile
    if (!outcome.saved) {
        // Edits made while the file was written are not in it.
        schedule();
        co_return;
    }
    setStatus(SaveStatus::saved);
    m_savedTimer.start(kSavedShownMs, false, [this] {
        if (m_status == SaveStatus::saved)
            setStatus(SaveStatus::idle);
    });
    if (outcome.writtenId)
        Q_EMIT autosaved(*outcome.writtenId);
}

QCoro::Task<SaveOutcome> StageAutosave::flush()
{
    if (!m_started)
        co_return SaveOutcome{.saved = true, .writtenId = std::nullopt, .error = {}};
    QPointer<StageAutosave> self(this);
    m_timer.stop();
    SaveOutcome outcome;
    // Again while edits made during a write are left out of it.
    do {
        outcome = co_await writeWhenDirty();
        if (!self)
            co_return SaveOutcome{};
    } while (!outcome.saved && outcome.error.isEmpty());
    if (!outcome.error.isEmpty()) {
        noteFailure(outcome.error);
    } else if (m_status == SaveStatus::saving) {
        m_timer.stop();
        setStatus(SaveStatus::idle);
    }
    co_return outcome;
}

QCoro::Task<SaveOutcome> StageAutosave::writeWhenDirty()
{
    QPointer<StageAutosave> self(this);
    while (m_inFlight) {
        co_await waitFor(m_inFlight);
        if (!self)
            co_return SaveOutcome{};
    }
    if (!m_controller->state().isDirty)
        co_return SaveOutcome{.saved = true, .writtenId = std::nullopt, .error = {}};
    const SaveOutcome outcome = co_await write();
    co_return outcome;
}

QCoro::Task<SaveOutcome> StageAutosave::write()
{
    QPointer<StageAutosave> self(this);
    const std::shared_ptr<EditorController> controller = m_controller;
    const auto gate = std::make_shared<StageWriteGate>();
    m_inFlight = gate;
    SaveOutcome outcome;
    std::exception_ptr failure;
    try {
        // persist takes the document (giving a new stage its id) before it
        // first waits.
        QCoro::Task<QString> persisting = controller->persist();
        gate->scene = controller->state().scene;
        const QString id = co_await std::move(persisting);
        outcome.writtenId = id;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        if (m_inFlight == gate)
            m_inFlight.reset();
        if (failure) {
            outcome.error = errorText(failure);
        } else {
            // Clean only when no edit came while the file was written.
            controller->markSaved(*outcome.writtenId);
            outcome.saved = !controller->state().isDirty;
        }
    }
    gate->succeeded = !failure;
    gate->finished = true;
    Q_EMIT gate->done();
    co_return outcome;
}

} // namespace vellomar

#include "stage_autosave.moc"
