/*
 * Builds the edit panel once and refreshes it from both the run-edit controller and the editor,
 * because a piece's prop id lives in the editor's document objects. refresh writes the summary
 * (points, length in feet, piece count), the status and hint lines, and which actions are shown or
 * enabled. rebuildVariants then looks at the selected piece, finds the catalogue props of the same
 * width and shows one chip per prop. Chips are recreated only when the candidate list or the
 * selected piece changes; otherwise only the checked chip is updated. A chip click sets the
 * piece's override, or clears it for the plain chip.
 */
#include "features/runs/presentation/run_edit_panel.h"

#include "features/editor/application/editor_controller.h"
#include "features/library/data/prop_library_repository.h"
#include "features/runs/application/run_edit_controller.h"
#include "features/runs/application/run_kit_repository.h"
#include "features/runs/domain/run_layout.h"
#include "features/runs/presentation/run_panel_widgets.h"

#include "core/theme/app_theme.h"
#include "core/ui/chip.h"
#include "core/ui/flow_layout.h"
#include "core/ui/form_column.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vellomar {

namespace {

// kDot separates the parts of the summary and status lines; kDash also separates status parts and
// is the marker chipLabel splits prop names on.
const QString kDot = QString::fromUtf8(" \u00b7 ");
const QString kDash = QString::fromUtf8(" \u2014 ");

// A rounded box in the secondary container colour.
class HintBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The touch icon occupies x 10 to 30; the hint layout's left margin of 38 keeps the text clear
    // of it.
    void paintEvent(QPaintEvent*) override
    {
        const ColorScheme& scheme = currentColorScheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(scheme.secondaryContainer);
        p.drawRoundedRect(QRectF(rect()), 10, 10);
        paintLineIcon(p, LineIcon::touch, QRectF(10, 10, 20, 20), scheme.onSecondaryContainer);
    }
};

// Takes the text after the last dash separator, e.g. "Wall — Door" gives "Door"; a name without
// the separator gives "Plain".
QString chipLabel(const QString& name)
{
    const int at = name.lastIndexOf(kDash);
    return at < 0 ? QStringLiteral("Plain") : name.mid(at + kDash.size());
}

} // namespace

RunEditPanel::RunEditPanel(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_controllerRef(container.read(runEditControllerProvider)), m_controller(*m_controllerRef),
      m_editor(container.read(editorControllerProvider)), m_library(container.read(propLibraryRepositoryProvider))
{
    setObjectName(QStringLiteral("runEditPanel"));
    const RunPanelFrame frame = buildRunPanelFrame(this, LineIcon::check, QStringLiteral("Done"));
    m_content = frame.content;
    m_header = frame.header;
    m_header->title()->setText(QStringLiteral("Edit run"));
    m_summary = addRunPanelLine(frame.texts, m_content, QStringLiteral("runEditSummary"), false);
    m_status = addRunPanelLine(frame.texts, m_content, QStringLiteral("runEditStatus"), true);
    QVBoxLayout* column = frame.column;

    m_hintBox = new HintBox(m_content);
    auto* hintLayout = new QHBoxLayout(m_hintBox);
    hintLayout->setContentsMargins(38, 8, 10, 8);
    m_hint = new QLabel(m_hintBox);
    m_hint->setObjectName(QStringLiteral("runEditHint"));
    m_hint->setWordWrap(true);
    applyTextRole(m_hint, TextRole::bodySmall);
    hintLayout->addWidget(m_hint);
    auto* hintRow = new QHBoxLayout;
    hintRow->setContentsMargins(12, 0, 12, 8);
    hintRow->addWidget(m_hintBox);
    column->addLayout(hintRow);

    m_variants = new QWidget(m_content);
    m_variants->setObjectName(QStringLiteral("runEditVariants"));
    auto* variantColumn = new QVBoxLayout(m_variants);
    variantColumn->setContentsMargins(16, 4, 16, 8);
    variantColumn->setSpacing(6);
    auto* variantLabel = new QLabel(QStringLiteral("Segment variant"), m_variants);
    applyTextRole(variantLabel, TextRole::label);
    variantColumn->addWidget(variantLabel);
    // The chips are created on this holder (m_chips->parentWidget()) and placed by the flow layout
    // with 6 px spacing.
    auto* chipHolder = new QWidget(m_variants);
    m_chips = new FlowLayout(chipHolder, 6, 6);
    m_chips->setContentsMargins(0, 0, 0, 0);
    variantColumn->addWidget(chipHolder);
    column->addWidget(m_variants);

    m_loop = new RunActionRow(LineIcon::square, QStringLiteral("Close loop"), m_content);
    m_deletePoint = new RunActionRow(LineIcon::minusCircle, QStringLiteral("Delete point"), m_content);
    m_removeSegment = new RunActionRow(LineIcon::scissors, QStringLiteral("Remove segment"), m_content);
    m_explode = new RunActionRow(LineIcon::splitArrows, QStringLiteral("Explode to loose props"), m_content);
    for (QWidget* row : {static_cast<QWidget*>(m_loop), static_cast<QWidget*>(m_deletePoint),
             static_cast<QWidget*>(m_removeSegment), static_cast<QWidget*>(m_explode)})
        column->addWidget(row);

    m_done = addRunDoneButton(column, m_content);

    connect(m_header->button(), &QAbstractButton::clicked, this, [this] { m_controller.exit(); });
    connect(m_done, &QAbstractButton::clicked, this, [this] { m_controller.exit(); });
    connect(m_loop, &QAbstractButton::clicked, this, [this] { m_controller.toggleClosed(); });
    connect(m_deletePoint, &QAbstractButton::clicked, this, [this] { m_controller.deleteSelected(); });
    connect(m_removeSegment, &QAbstractButton::clicked, this, [this] { m_controller.removeSegmentAtSelected(); });
    connect(m_explode, &QAbstractButton::clicked, this, [this] { m_controller.explode(); });

    // Both the controller and the editor trigger refresh, so the variant chips track document
    // changes as well as selection changes.
    m_controller.watch(this, [this](const RunEditState&) { refresh(); });
    m_editor->listen(this, [this](const EditorState&) { refresh(); });
}

void RunEditPanel::refresh()
{
    const RunEditState& state = m_controller.state();
    // Without an edit state, or with an unknown kit, the content hides.
    const RunKit* kit = state.isEditing() ? m_controller.kits().kitById(state.kitId) : nullptr;
    m_content->setVisible(kit != nullptr);
    if (!kit) {
        // The state passed here has no selected piece, so no candidates are found and any existing
        // chips are removed.
        rebuildVariants(RunEditState{});
        return;
    }
    const std::size_t n = state.vertices.size();
    // Length is the sum of the segments plus the closing one when closed; e.g. a closed square of
    // 3 m sides is 12 m, 12 × 3.28084 ≈ 39.37, shown as 39 ft.
    double total = 0;
    for (std::size_t i = 0; i + 1 < n; ++i)
        total += sceneDistance(state.vertices[i], state.vertices[i + 1]);
    if (state.closed && n >= 2)
        total += sceneDistance(state.vertices.back(), state.vertices.front());
    PropRun shape;
    shape.kitId = state.kitId;
    for (const ScenePoint& p : state.vertices)
        shape.vertices.push_back(RunVertex::fromScenePoint(p));
    shape.closed = state.closed;
    // Laid out again only when the shape changed (not for a selection).
    if (shape.vertices != m_countedShape.vertices || shape.closed != m_countedShape.closed
        || state.kitId != m_countedShape.kitId) {
        m_countedPieces = layoutRun(shape, *kit).size();
        m_countedShape = std::move(shape);
    }
    const std::size_t pieces = m_countedPieces;
    m_summary->setText(QString::number(n) + QStringLiteral(" points") + kDot + QString::number(std::lround(total * 3.28084))
        + QStringLiteral(" ft") + kDot + QString::number(pieces) + QStringLiteral(" pieces"));

    // Wall kits call their choices ports; every other category calls them variants.
    const QString word = kit->category == PropCategory::wall ? QStringLiteral("port") : QStringLiteral("variant");
    if (!state.refusal.isEmpty())
        m_status->setText(state.refusal);
    else if (state.selectedPiece)
        m_status->setText(QStringLiteral("Segment %1 selected").arg(*state.selectedPiece + 1) + kDash
            + QStringLiteral("choose a ") + word + QStringLiteral(" below"));
    else if (state.selectedVertex)
        m_status->setText(QStringLiteral("Point %1 selected").arg(*state.selectedVertex + 1));
    else
        m_status->setText(QStringLiteral("Drag a handle to reshape") + kDot + QStringLiteral("tap a point to select it"));

    const std::size_t catalogued = (*m_library).listProps(kit->category).size();
    m_hint->setText(QStringLiteral("Tap a segment on the bay to add or remove a ") + word + QStringLiteral("."));
    // The hint box needs more catalogued props than kit segments and is hidden while a piece is
    // selected, when the status line gives the instruction.
    m_hintBox->setVisible(kit->segments.size() < catalogued && !state.selectedPiece);

    rebuildVariants(state);

    // Shown when closed, to open the run, or with three points, to close it; label and icon follow
    // the closed flag.
    m_loop->setVisible(state.closed || n >= 3);
    m_loop->setText(state.closed ? QStringLiteral("Open loop") : QStringLiteral("Close loop"));
    m_loop->setLineIcon(state.closed ? LineIcon::openFrame : LineIcon::square);
    const bool vertexSelected = state.selectedVertex.has_value();
    // Deleting keeps the minimum size: a closed run needs more than 3 points (4 may go to 3), an
    // open run more than 2.
    m_deletePoint->setEnabled(vertexSelected && (state.closed ? n > 3 : n > 2));
    // In an open run the last vertex starts no segment, e.g. n = 5 with vertex 4 selected disables
    // the row; a closed run wraps around, so every vertex starts a segment.
    m_removeSegment->setEnabled(vertexSelected && (state.closed || *state.selectedVertex + 1 != n));
    m_explode->setEnabled(true);
}

void RunEditPanel::rebuildVariants(const RunEditState& state)
{
    std::vector<Candidate> candidates;
    std::vector<LibraryProp> props;
    std::optional<QString> current;
    const RunKit* kit = state.isEditing() ? m_controller.kits().kitById(state.kitId) : nullptr;
    // The run is fetched only with a known kit and a selected piece; otherwise pieceProp stays
    // empty and no chips remain.
    const std::optional<PropRun> run = kit && state.selectedPiece ? m_controller.currentRun() : std::nullopt;
    const PropLibraryRepository& library = (*m_library);
    const PropInstance* piece = nullptr;
    if (run) {
        for (const PropInstance& prop : (*m_editor).state().document().objects) {
            if (prop.runId == run->id && prop.runIndex == *state.selectedPiece) {
                piece = &prop;
                break;
            }
        }
    }
    // The selected piece's width is what matching is based on.
    const std::optional<LibraryProp> pieceProp = piece ? library.getPropById(piece->libraryPropId) : std::nullopt;
    if (pieceProp) {
        const double width = pieceProp->widthMeters;
        std::optional<QString> plainId;
        // The plain choice is the first kit segment within 1 cm of the piece's width; there may be
        // none.
        for (const RunSegment& segment : kit->segments) {
            if (std::abs(segment.lengthMeters - width) < 0.01) {
                plainId = segment.libraryPropId;
                break;
            }
        }
        // Every catalogued prop of the kit's category within 1 cm of the width is a candidate, the
        // plain one included.
        for (const LibraryProp& prop : library.listProps(kit->category)) {
            if (std::abs(prop.widthMeters - width) < 0.01)
                props.push_back(prop);
        }
        // The plain prop sorts first and the rest by name; the sort is stable, so equal names keep
        // catalogue order.
        std::stable_sort(props.begin(), props.end(), [&](const LibraryProp& a, const LibraryProp& b) {
            const bool aPlain = a.id == plainId;
            const bool bPlain = b.id == plainId;
            if (aPlain != bPlain)
                return aPlain;
            return a.name < b.name;
        });
        // A single prop offers no choice, so fewer than two candidates gives no chips.
        if (props.size() < 2)
            props.clear();
        for (const LibraryProp& prop : props)
            candidates.push_back({prop.id, prop.id == plainId});
        // The piece's override is the checked choice, otherwise the plain id; with neither, no
        // chip is checked.
        const QString* override = run->overrides.find(*state.selectedPiece);
        current = override ? std::optional<QString>(*override) : plainId;
    }
    m_variants->setVisible(!candidates.empty());

    // Candidates are compared by id and plain flag, together with the selected piece, so the same
    // list on another piece still rebuilds the chips and their captured index.
    const bool same = candidates.size() == m_candidates.size() && m_variantPiece == state.selectedPiece
        && std::equal(candidates.begin(), candidates.end(), m_candidates.begin(),
            [](const Candidate& a, const Candidate& b) { return a.id == b.id && a.plain == b.plain; });
    if (!same) {
        // A chip may be the sender of the click that led here: it goes
        // later, not now.
        for (Chip* chip : m_chipList) {
            m_chips->removeWidget(chip);
            chip->hide();
            chip->deleteLater();
        }
        m_chipList.clear();
        m_candidates = candidates;
        m_variantPiece = state.selectedPiece;
        for (std::size_t i = 0; i < props.size(); ++i) {
            auto* chip = new Chip(chipLabel(props[i].name), Chip::Kind::choice, 12, m_chips->parentWidget());
            chip->setObjectName(QStringLiteral("runVariantChip"));
            // The piece index and candidate are captured by value, so a click acts on the piece
            // the chip was built for, even after the selection moves.
            const std::int64_t pieceIndex = *state.selectedPiece;
            const Candidate candidate = candidates[i];
            connect(chip, &QAbstractButton::clicked, this, [this, pieceIndex, candidate] {
                // The plain chip clears the override instead of storing the plain id.
                m_controller.setSegmentOverride(pieceIndex, candidate.plain ? std::nullopt : std::optional(candidate.id));
            });
            m_chips->addWidget(chip);
            m_chipList.push_back(chip);
        }
    }
    // m_chipList and m_candidates are always built together, so index i matches in both; signals
    // are blocked so that setting the check from code emits nothing.
    for (std::size_t i = 0; i < m_chipList.size(); ++i) {
        const QSignalBlocker block(m_chipList[i]);
        m_chipList[i]->setChecked(current && m_candidates[i].id == *current);
    }
}

QString RunEditPanel::summaryText() const
{
    return m_summary->text();
}

QString RunEditPanel::statusText() const
{
    return m_status->text();
}

QString RunEditPanel::hintText() const
{
    // Empty while the hint box is hidden within the panel.
    return m_hintBox->isVisibleTo(this) ? m_hint->text() : QString();
}

std::vector<QString> RunEditPanel::variantLabels() const
{
    std::vector<QString> labels;
    if (!m_variants->isVisibleTo(this))
        return labels;
    for (const Chip* chip : m_chipList)
        labels.push_back(chip->text());
    return labels;
}

// Index of the first checked chip, or none when no chip is checked.
std::optional<std::size_t> RunEditPanel::selectedVariant() const
{
    for (std::size_t i = 0; i < m_chipList.size(); ++i) {
        if (m_chipList[i]->isChecked())
            return i;
    }
    return std::nullopt;
}

// An out-of-range index gives null rather than failing.
Chip* RunEditPanel::variantChip(std::size_t index) const
{
    return index < m_chipList.size() ? m_chipList[index] : nullptr;
}

QAbstractButton* RunEditPanel::headerDoneButton() const
{
    return m_header->button();
}

bool RunEditPanel::isShowingRun() const
{
    return m_content->isVisibleTo(this);
}

} // namespace vellomar
