/*
 * Builds the panel's frame, text lines and action rows once, ties each button to a call on the
 * run-drawing controller, and then rewrites every text, visibility and enabled state from each
 * RunDrawState the controller sends. The panel keeps no draft of its own: a button calls the
 * controller, and the result comes back through onState. The text getters read the widgets back,
 * and the ports line and the content count as shown only while visible within the panel.
 */
#include "features/runs/presentation/run_draw_panel.h"

#include "features/editor/application/editor_controller.h"
#include "features/library/data/prop_library_repository.h"
#include "features/runs/application/run_draw_controller.h"
#include "features/runs/application/run_kit_repository.h"
#include "features/runs/presentation/run_panel_widgets.h"

#include "core/ui/form_column.h"

#include <QAbstractButton>
#include <QLabel>
#include <QVBoxLayout>

namespace vellomar {

// m_controller binds to *m_controllerRef, so the shared pointer must be set first; this relies on
// the header declaring m_controllerRef before m_controller.
RunDrawPanel::RunDrawPanel(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_controllerRef(container.read(runDrawControllerProvider)), m_controller(*m_controllerRef),
      m_editor(container.read(editorControllerProvider)), m_library(container.read(propLibraryRepositoryProvider))
{
    setObjectName(QStringLiteral("runDrawPanel"));
    const RunPanelFrame frame = buildRunPanelFrame(this, LineIcon::close, QStringLiteral("Cancel"));
    m_content = frame.content;
    m_header = frame.header;
    m_count = addRunPanelLine(frame.texts, m_content, QStringLiteral("runDrawCount"), false);
    m_hint = addRunPanelLine(frame.texts, m_content, QStringLiteral("runDrawHint"), true);
    m_ports = addRunPanelLine(frame.texts, m_content, QStringLiteral("runDrawPorts"), true);
    // This text is fixed here; onState only shows or hides the line.
    m_ports->setText(QStringLiteral("Ports are added afterward: finish, then Edit run and tap a segment."));
    QVBoxLayout* column = frame.column;

    m_undo = new RunActionRow(LineIcon::undo, QStringLiteral("Undo point"), m_content);
    m_closeLoop = new RunActionRow(LineIcon::square, QStringLiteral("Close loop"), m_content);
    m_cancel = new RunActionRow(LineIcon::close, QStringLiteral("Cancel"), m_content);
    for (QWidget* row : {static_cast<QWidget*>(m_undo), static_cast<QWidget*>(m_closeLoop),
             static_cast<QWidget*>(m_cancel)})
        column->addWidget(row);

    m_done = addRunDoneButton(column, m_content);

    // The header button and the Cancel row make the same call.
    connect(m_header->button(), &QAbstractButton::clicked, this, [this] { m_controller.cancel(); });
    connect(m_undo, &QAbstractButton::clicked, this, [this] { m_controller.removeLastVertex(); });
    // Close loop commits with the closed flag set; Done below commits with the default argument.
    connect(m_closeLoop, &QAbstractButton::clicked, this, [this] { m_controller.commit(true); });
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { m_controller.cancel(); });
    connect(m_done, &QAbstractButton::clicked, this, [this] { m_controller.commit(); });

    m_controller.watch(this, [this](const RunDrawState& state) { onState(state); });
}

void RunDrawPanel::onState(const RunDrawState& state)
{
    // When nothing is being drawn, only the content is hidden; the labels keep their last texts
    // and are not cleared.
    m_content->setVisible(state.isDrawing());
    if (!state.isDrawing())
        return;
    const RunDraft& draft = *state.draft;
    const RunKit* kit = m_controller.kits().kitById(draft.kitId);
    const std::size_t n = draft.vertices.size();
    // Closing needs a kit that allows closed runs and three points, e.g. such a kit with 3 points
    // gives true, with 2 false; an unknown kit id always gives false.
    const bool canClose = kit && kit->supportsClosed && n >= 3;

    QString title = QStringLiteral("Draw run");
    if (kit && kit->category == PropCategory::faultLine)
        title = QStringLiteral("Draw fault line");
    else if (kit && kit->category == PropCategory::wall)
        title = QStringLiteral("Draw wall");
    m_header->title()->setText(title);

    // For example, n = 1 reads "1 point" and n = 4 reads "4 points".
    m_count->setText(n == 0 ? QStringLiteral("Tap the bay to add points.")
                            : QString::number(n) + QStringLiteral(" point") + (n == 1 ? QString() : QStringLiteral("s")));
    // A refusal from the controller replaces the hint for as long as the state carries one.
    if (!state.refusal.isEmpty())
        m_hint->setText(state.refusal);
    else
        m_hint->setText(QStringLiteral("Double-click or Done to finish. ")
            + (canClose ? QStringLiteral("Click the first point to close a loop.") : QString()));
    // The ports line shows only when the library lists more props in the kit's category than the
    // kit has segments, e.g. 3 segments against 5 catalogued props; with no kit it stays hidden.
    const bool morePropsInCatalogue = kit
        && kit->segments.size() < (*m_library).listProps(kit->category).size();
    m_ports->setVisible(morePropsInCatalogue);

    // Undo needs a point and Done needs two. The close-loop row is hidden for kits that cannot
    // close, and shown but disabled below three points.
    m_undo->setEnabled(n >= 1);
    m_closeLoop->setVisible(kit && kit->supportsClosed);
    m_closeLoop->setEnabled(canClose);
    m_cancel->setEnabled(true);
    m_done->setEnabled(n >= 2);
}

QString RunDrawPanel::titleText() const
{
    return m_header->title()->text();
}

QString RunDrawPanel::countText() const
{
    return m_count->text();
}

QString RunDrawPanel::hintText() const
{
    return m_hint->text();
}

QString RunDrawPanel::portsText() const
{
    // isVisibleTo checks visibility relative to this panel, so the answer holds even while the
    // panel itself is not on screen.
    return m_ports->isVisibleTo(this) ? m_ports->text() : QString();
}

QAbstractButton* RunDrawPanel::headerCancelButton() const
{
    return m_header->button();
}

bool RunDrawPanel::isShowingDraft() const
{
    return m_content->isVisibleTo(this);
}

} // namespace vellomar
