#pragma once

// The left-column panel while a run is edited: its size, what is selected,
// the variants (such as ported walls) for the selected piece, and the
// actions. Empty unless a run of a known kit is edited.

#include "core/state/provider_container.h"
#include "features/stages/domain/prop_run.h"

#include <QWidget>

#include <memory>

#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;

namespace vellomar {

class EditorController;
class PropLibraryRepository;
class Chip;
class FlowLayout;
class RunActionRow;
class RunEditController;
class RunPanelHeader;
struct EditorState;
struct RunEditState;

class RunEditPanel : public QWidget {
    Q_OBJECT
public:
    explicit RunEditPanel(ProviderContainer& container, QWidget* parent = nullptr);

    // "4 points · 37 ft · 6 pieces".
    QString summaryText() const;
    QString statusText() const;
    // The hint box's text; empty while it is hidden.
    QString hintText() const;
    // The variant chips' labels in order, and which one is selected.
    std::vector<QString> variantLabels() const;
    std::optional<std::size_t> selectedVariant() const;
    Chip* variantChip(std::size_t index) const;
    RunActionRow* loopRow() const { return m_loop; }
    RunActionRow* deletePointRow() const { return m_deletePoint; }
    RunActionRow* removeSegmentRow() const { return m_removeSegment; }
    RunActionRow* explodeRow() const { return m_explode; }
    QAbstractButton* doneButton() const { return m_done; }
    QAbstractButton* headerDoneButton() const;
    bool isShowingRun() const;

private:
    void refresh();
    void rebuildVariants(const RunEditState& state);

    // Held here: the panel may still hear from the editor while the
    // providers are being taken down.
    std::shared_ptr<RunEditController> m_controllerRef;
    RunEditController& m_controller;
    std::shared_ptr<EditorController> m_editor;
    std::shared_ptr<PropLibraryRepository> m_library;
    QWidget* m_content;
    RunPanelHeader* m_header;
    QLabel* m_summary;
    QLabel* m_status;
    QWidget* m_hintBox;
    QLabel* m_hint;
    QWidget* m_variants;
    FlowLayout* m_chips;
    std::vector<Chip*> m_chipList;
    struct Candidate {
        QString id;
        bool plain = false;
    };
    std::vector<Candidate> m_candidates;
    std::optional<std::int64_t> m_variantPiece;
    // The shape last laid out for the summary, and its pieces.
    PropRun m_countedShape;
    std::size_t m_countedPieces = 0;
    RunActionRow* m_loop;
    RunActionRow* m_deletePoint;
    RunActionRow* m_removeSegment;
    RunActionRow* m_explode;
    QAbstractButton* m_done;
};

} // namespace vellomar
