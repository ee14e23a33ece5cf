#pragma once

// The left-column panel while a run is drawn: what is drawn, how many points
// it has, and the actions (undo a point, close the loop, cancel, done).
// Empty unless the drawing tool is on with a draft.

#include "core/state/provider_container.h"

#include <QWidget>

#include <memory>

class QAbstractButton;
class QLabel;

namespace vellomar {

class EditorController;
class PropLibraryRepository;
class RunActionRow;
class RunDrawController;
class RunPanelHeader;
struct RunDrawState;

class RunDrawPanel : public QWidget {
    Q_OBJECT
public:
    explicit RunDrawPanel(ProviderContainer& container, QWidget* parent = nullptr);

    QString titleText() const;
    QString countText() const;
    QString hintText() const;
    // The line about ports; empty while hidden.
    QString portsText() const;
    RunActionRow* undoRow() const { return m_undo; }
    RunActionRow* closeLoopRow() const { return m_closeLoop; }
    RunActionRow* cancelRow() const { return m_cancel; }
    QAbstractButton* doneButton() const { return m_done; }
    QAbstractButton* headerCancelButton() const;
    // Showing a draft (not the empty box).
    bool isShowingDraft() const;

private:
    void onState(const RunDrawState& state);

    // Held here: the panel may still hear from the editor while the
    // providers are being taken down.
    std::shared_ptr<RunDrawController> m_controllerRef;
    RunDrawController& m_controller;
    std::shared_ptr<EditorController> m_editor;
    std::shared_ptr<PropLibraryRepository> m_library;
    QWidget* m_content;
    RunPanelHeader* m_header;
    QLabel* m_count;
    QLabel* m_hint;
    QLabel* m_ports;
    RunActionRow* m_undo;
    RunActionRow* m_closeLoop;
    RunActionRow* m_cancel;
    QAbstractButton* m_done;
};

} // namespace vellomar
