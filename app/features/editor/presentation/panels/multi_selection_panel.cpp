/*
 * Builds the panel shown when several props are selected: a count header, a summary of the
 * selection by group, a notice about locked props, and five collapsible sections (move, rotate,
 * align and distribute, required hits, actions) whose buttons call the editor controller. refresh
 * follows the controller's state, defers its work while the panel is hidden, skips live placement
 * changes, and enables buttons by how many selected props are unlocked. Which sections are
 * collapsed lives in a StateCell read from a provider; toggling a header writes a new set, and
 * refreshSections applies it to every section. Nudges are turned from steps right and away from
 * the viewer into stage offsets through the camera's heading.
 */
#include "features/editor/presentation/panels/multi_selection_panel.h"

#include "features/editor/application/editor_controller.h"
#include "features/editor/application/view_settings.h"
#include "features/editor/domain/prop_group.h"
#include "features/editor/presentation/panels/panel_widgets.h"
#include "features/library/data/prop_library_repository.h"

#include "core/theme/app_theme.h"
#include "core/ui/confirm_dialog.h"
#include "core/ui/flow_layout.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace vellomar {

// The initial set holds only "scoring", so the Required hits section starts collapsed and the
// other four start open.
const Provider<StateCell<QSet<QString>>> collapsedPanelSectionsProvider{
    "collapsedPanelSectionsProvider",
    [](ProviderContainer&) { return std::make_shared<StateCell<QSet<QString>>>(QSet<QString>{QStringLiteral("scoring")}); }};

// Rotates a step given as right and away from the viewer into a stage offset by the heading: the
// yaw in walk mode, otherwise the orbit azimuth plus 180 degrees. Heading 0 gives (right, away)
// unchanged; heading 90 with right 0.25 and away 0 gives (0.25·cos 90, −0.25·sin 90) = (0, −0.25).
NudgeOffset viewRelativeNudge(const CameraState& camera, double right, double away)
{
    const double headingDegrees = camera.mode == CameraMode::walk ? camera.yawDegrees : camera.orbitAzimuth + 180.0;
    const double theta = headingDegrees * std::numbers::pi / 180.0;
    return {std::cos(theta) * right + std::sin(theta) * away, -std::sin(theta) * right + std::cos(theta) * away};
}

namespace {

// Indent of section content; the header paints its 16 px chevron inside it and starts the title at
// kIndent + 2.
constexpr int kIndent = 18;
constexpr int kMargin = 14;
// Each nudge arrow moves a quarter metre; the arrow tooltips spell out the same value.
constexpr double kNudgeMeters = 0.25;

// Colour accessors handed to panel widgets as functions of the scheme instead of fixed colours.
QColor onSurface(const ColorScheme& c) { return c.onSurface; }
QColor onSurfaceVariant(const ColorScheme& c) { return c.onSurfaceVariant; }
QColor outlineColor(const ColorScheme& c) { return c.outline; }
QColor primaryColor(const ColorScheme& c) { return c.primary; }
QColor errorColor(const ColorScheme& c) { return c.error; }

// Body text of the panel (12 px), and the hints under the section titles
// in the outline colour.
QLabel* bodyLabel(const QString& text, QWidget* parent) { return panelLabel(text, 12, false, onSurface, parent); }
QLabel* hintLabel(const QString& text, QWidget* parent)
{
    QLabel* label = panelLabel(text, 12, false, outlineColor, parent);
    label->setWordWrap(true);
    return label;
}

// A tappable section header: a 16-pixel chevron and the title.
class SectionHeader : public QAbstractButton {
public:
    SectionHeader(const QString& title, QWidget* parent) : QAbstractButton(parent)
    {
        setText(title);
        setAccessibleName(title);
        setCursor(Qt::PointingHandCursor);
        // Tab focus only: keyboard users can reach and toggle the header, while a mouse click
        // leaves focus where it was.
        setFocusPolicy(Qt::TabFocus);
        QFont f = font();
        f.setPixelSize(12);
        f.setWeight(QFont::DemiBold);
        setFont(f);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    void setExpanded(bool expanded)
    {
        m_expanded = expanded;
        update();
    }

    QSize sizeHint() const override { return {120, 30}; }

protected:
    // Hover or focus draws a faint wash of the text colour (alpha 14 of 255); the chevron sits
    // vertically centred in a 16 px square at the left.
    void paintEvent(QPaintEvent*) override
    {
        const ColorScheme& scheme = currentColorScheme();
        QPainter p(this);
        if (underMouse() || hasFocus())
            p.fillRect(rect(), QColor(scheme.onSurface.red(), scheme.onSurface.green(), scheme.onSurface.blue(), 14));
        const QRectF chevron(0, (height() - 16) / 2.0, 16, 16);
        paintLineIcon(p, m_expanded ? LineIcon::chevronDown : LineIcon::chevronRight, chevron, scheme.onSurfaceVariant);
        p.setPen(scheme.onSurface);
        p.setFont(font());
        p.drawText(QRectF(kIndent + 2, 0, width() - kIndent - 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

    // Repaints on enter and leave because underMouse decides the hover wash in paintEvent.
    void enterEvent(QEnterEvent* e) override
    {
        update();
        QAbstractButton::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override
    {
        update();
        QAbstractButton::leaveEvent(e);
    }

private:
    // Starts expanded; refreshSections sets the real state once the panel has been built.
    bool m_expanded = true;
};

// The rounded notice about locked props.
class NoticeBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Paints only a rounded fill of radius 6; the lock icon, text and button are laid out over it
    // as children.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(currentColorScheme().surfaceContainerHighest);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
};

// A wrapping row of buttons, 6 pixels apart.
QWidget* wrapRow(QWidget* parent, FlowLayout*& layout)
{
    // The row's FlowLayout is handed back through the reference so the caller can add buttons to
    // it.
    auto* row = new QWidget(parent);
    layout = new FlowLayout(row, 6, 6);
    layout->setContentsMargins(0, 0, 0, 0);
    return row;
}

} // namespace

// One collapsible section: its key in the collapsed set, its header, and the content widget that
// is shown or hidden with it.
struct MultiSelectionPanel::Section {
    QString key;
    SectionHeader* header = nullptr;
    QWidget* content = nullptr;
};

// The widgets are built before the subscriptions, so refresh and refreshSections always find their
// widgets in place; listening to the collapsed set lets any other writer of that set change the
// sections here.
MultiSelectionPanel::MultiSelectionPanel(ProviderContainer& container, QWidget* parent)
    : QWidget(parent),
      m_controller(container.read(editorControllerProvider)),
      m_library(container.read(propLibraryRepositoryProvider)),
      m_camera(container.read(cameraStateProvider)),
      m_collapsed(container.read(collapsedPanelSectionsProvider))
{
    setObjectName(QStringLiteral("multiSelectionPanel"));
    buildLayout();
    m_controller->watch(this, [this](const EditorState& state) { refresh(state); });
    m_collapsed->listen(this, [this](const QSet<QString>&) { refreshSections(); });
}

MultiSelectionPanel::~MultiSelectionPanel() = default;

void MultiSelectionPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), currentColorScheme().surfaceContainerLow);
}

// A fixed header and divider on top, then a scroll area holding the summary, the locked notice and
// the sections; it ends with refreshSections so each header and its content match the collapsed
// set before the first show.
void MultiSelectionPanel::buildLayout()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Header: the count and "Deselect".
    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(kMargin, 6, 6, 6);
    m_header = panelLabel(QString(), 14, false, onSurface, header);
    m_header->setObjectName(QStringLiteral("selectionCount"));
    headerRow->addWidget(m_header, 1);
    auto* deselect = new PanelIconButton(LineIcon::closeSmall, QStringLiteral("Deselect"), onSurfaceVariant, header);
    deselect->setObjectName(QStringLiteral("deselect"));
    connect(deselect, &QAbstractButton::clicked, this, [this] { m_controller->clearSelection(); });
    headerRow->addWidget(deselect);
    root->addWidget(header);
    root->addWidget(new PanelDivider(this));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("multiSelectionScroll"));
    // What it holds takes the focus; the area itself is no Tab stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    // With the body resized to the viewport and no horizontal bar, the flow rows wrap onto new
    // lines instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* bodyWidget = new QWidget(scroll);
    bodyWidget->setAutoFillBackground(false);
    auto* body = new QVBoxLayout(bodyWidget);
    body->setContentsMargins(kMargin, 10, kMargin, 16);
    body->setSpacing(0);

    // The summary by kind.
    body->addWidget(panelLabel(QStringLiteral("Selection"), 11, false, onSurfaceVariant, bodyWidget));
    body->addSpacing(4);
    m_summary = new QWidget(bodyWidget);
    m_summary->setObjectName(QStringLiteral("selectionSummary"));
    m_summaryRows = new QVBoxLayout(m_summary);
    m_summaryRows->setContentsMargins(0, 0, 0, 0);
    m_summaryRows->setSpacing(2);
    body->addWidget(m_summary);
    body->addSpacing(8);

    // The notice about locked props.
    m_lockedNotice = new NoticeBox(bodyWidget);
    m_lockedNotice->setObjectName(QStringLiteral("lockedNotice"));
    auto* notice = new QVBoxLayout(m_lockedNotice);
    notice->setContentsMargins(10, 8, 10, 4);
    notice->setSpacing(2);
    auto* noticeRow = new QHBoxLayout;
    noticeRow->setSpacing(6);
    noticeRow->addWidget(new IconSpot(LineIcon::lockClosed, 14, onSurfaceVariant, m_lockedNotice), 0, Qt::AlignTop);
    m_lockedText = bodyLabel(QString(), m_lockedNotice);
    m_lockedText->setObjectName(QStringLiteral("lockedText"));
    m_lockedText->setWordWrap(true);
    noticeRow->addWidget(m_lockedText, 1);
    notice->addLayout(noticeRow);
    auto* unlockAll = new SmallButton(QStringLiteral("Unlock all"), 0, m_lockedNotice);
    unlockAll->setFramed(false);
    unlockAll->setInk(primaryColor);
    unlockAll->setObjectName(QStringLiteral("unlockAll"));
    // Unlocks every selected prop, the same call as the Unlock action.
    connect(unlockAll, &QAbstractButton::clicked, this, [this] { m_controller->setSelectedLocked(false); });
    notice->addWidget(unlockAll, 0, Qt::AlignLeft);
    body->addWidget(m_lockedNotice);
    body->addSpacing(8);
    body->addWidget(new PanelDivider(bodyWidget));

    // These keys choose the builder in addSection and are the entries of the collapsed set; a key
    // other than the first four gets the actions content.
    addSection(body, QStringLiteral("move"), QStringLiteral("Move"),
               QStringLiteral("Relative to your view — an absolute position would stack every prop at one point."));
    addSection(body, QStringLiteral("rotate"), QStringLiteral("Rotate"), QString());
    addSection(body, QStringLiteral("align"), QStringLiteral("Align & distribute"),
               QStringLiteral("Uses each prop's visible footprint, and is relative to the bay — not your view. "
                              "Locked props anchor without moving."));
    addSection(body, QStringLiteral("scoring"), QStringLiteral("Required hits"),
               QStringLiteral("Applies to every unlocked prop, including non-scoring ones."));
    addSection(body, QStringLiteral("actions"), QStringLiteral("Actions"), QString());
    body->addStretch(1);

    scroll->setWidget(bodyWidget);
    root->addWidget(scroll, 1);
    refreshSections();
}

// Appends spacing, a header, the content (an optional hint, then the section's own widget chosen
// by key), more spacing and a divider to body, all parented to body's widget. The header's click
// toggles the key in the collapsed set. Returns the content widget, the one refreshSections shows
// or hides.
QWidget* MultiSelectionPanel::addSection(QVBoxLayout* body, const QString& key, const QString& title,
                                         const QString& hint)
{
    QWidget* parent = body->parentWidget();
    auto section = std::make_unique<Section>();
    section->key = key;
    section->header = new SectionHeader(title, parent);
    section->header->setObjectName(QStringLiteral("section-") + key);
    connect(section->header, &QAbstractButton::clicked, this, [this, key] { toggleSection(key); });
    body->addSpacing(4);
    body->addWidget(section->header);

    section->content = new QWidget(parent);
    auto* content = new QVBoxLayout(section->content);
    content->setContentsMargins(kIndent, 2, 0, 10);
    content->setSpacing(6);
    if (!hint.isEmpty()) {
        content->addWidget(hintLabel(hint, section->content));
    }
    QWidget* inner = key == QLatin1String("move")     ? buildMoveContent()
                     : key == QLatin1String("rotate") ? buildRotateContent()
                     : key == QLatin1String("align")  ? buildAlignContent()
                     : key == QLatin1String("scoring") ? buildScoringContent()
                                                       : buildActionsContent();
    // The builders return widgets made without a parent; they are reparented here into the
    // section.
    inner->setParent(section->content);
    content->addWidget(inner);
    body->addWidget(section->content);
    body->addSpacing(4);
    body->addWidget(new PanelDivider(parent));
    QWidget* made = section->content;
    m_sections.push_back(std::move(section));
    return made;
}

// Each arrow hands its right and away step to nudge, which turns it into a stage move through the
// camera. All four go into m_editing, so they are disabled when no selected prop is unlocked.
QWidget* MultiSelectionPanel::buildMoveContent()
{
    // The nudge pad: away on top, left and right in the middle, toward you
    // at the bottom.
    auto* pad = new QWidget;
    auto* grid = new QVBoxLayout(pad);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    auto arrow = [this, pad](LineIcon icon, const char* name, const QString& tip, double right, double away) {
        auto* b = new PanelIconButton(icon, tip, onSurfaceVariant, pad);
        b->setObjectName(QLatin1String(name));
        connect(b, &QAbstractButton::clicked, this, [this, right, away] { nudge(right, away); });
        m_editing.push_back(b);
        return b;
    };
    grid->addWidget(arrow(LineIcon::arrowUp, "nudgeAway", QStringLiteral("Away 0.25 m"), 0.0, kNudgeMeters), 0,
                    Qt::AlignHCenter);
    auto* middle = new QHBoxLayout;
    middle->setSpacing(0);
    middle->addStretch(1);
    middle->addWidget(arrow(LineIcon::back, "nudgeLeft", QStringLiteral("Left 0.25 m"), -kNudgeMeters, 0.0));
    middle->addSpacing(28);
    middle->addWidget(arrow(LineIcon::arrowRight, "nudgeRight", QStringLiteral("Right 0.25 m"), kNudgeMeters, 0.0));
    middle->addStretch(1);
    grid->addLayout(middle);
    grid->addWidget(arrow(LineIcon::arrowDown, "nudgeToward", QStringLiteral("Toward you 0.25 m"), 0.0, -kNudgeMeters),
                    0, Qt::AlignHCenter);
    return pad;
}

// Four buttons of −15, −5, 5 and 15 degrees, each calling rotate with its value and named
// name/degrees, for example rotateEach/-5. The row is made without a parent; the caller reparents
// it.
QWidget* MultiSelectionPanel::degreeRow(const QString& name, std::function<void(double)> rotate)
{
    FlowLayout* flow = nullptr;
    QWidget* row = wrapRow(nullptr, flow);
    row->setObjectName(name);
    for (const int degrees : {-15, -5, 5, 15}) {
        auto* b = new SmallButton(turnLabel(degrees), 0, row);
        b->setObjectName(name + QStringLiteral("/") + QString::number(degrees));
        connect(b, &QAbstractButton::clicked, this, [rotate, degrees] { rotate(double(degrees)); });
        flow->addWidget(b);
        m_editing.push_back(b);
    }
    return row;
}

QWidget* MultiSelectionPanel::buildRotateContent()
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // The lambdas capture a copy of the controller pointer rather than this.
    const std::shared_ptr<EditorController> controller = m_controller;
    column->addWidget(bodyLabel(QStringLiteral("Rotate each in place"), box));
    QWidget* each = degreeRow(QStringLiteral("rotateEach"), [controller](double d) { controller->rotateSelectedBy(d); });
    each->setParent(box);
    column->addWidget(each);
    column->addSpacing(4);
    column->addWidget(bodyLabel(QStringLiteral("Rotate group about its centre"), box));
    QWidget* group = degreeRow(QStringLiteral("rotateGroup"),
                               [controller](double d) { controller->rotateSelectedAboutCentroid(d); });
    group->setParent(box);
    column->addWidget(group);
    return box;
}

QWidget* MultiSelectionPanel::buildAlignContent()
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const std::shared_ptr<EditorController> controller = m_controller;

    // edges and names are walked in step, one name per button, so both lists must have the same
    // length.
    auto alignRow = [&](const QString& title, std::initializer_list<std::pair<const char*, AlignEdge>> edges,
                        std::initializer_list<const char*> names) {
        column->addWidget(bodyLabel(title, box));
        FlowLayout* flow = nullptr;
        QWidget* row = wrapRow(box, flow);
        auto name = names.begin();
        for (const auto& [text, edge] : edges) {
            auto* b = new SmallButton(QString::fromUtf8(text), 0, row);
            b->setObjectName(QLatin1String(*name++));
            const AlignEdge e = edge;
            connect(b, &QAbstractButton::clicked, this, [controller, e] { controller->alignSelected(e); });
            flow->addWidget(b);
            m_editing.push_back(b);
        }
        column->addWidget(row);
    };
    alignRow(QStringLiteral("Across the bay"),
             {{"Left edges", AlignEdge::left}, {"Centres", AlignEdge::centerX}, {"Right edges", AlignEdge::right}},
             {"alignLeft", "alignCenterX", "alignRight"});
    alignRow(QStringLiteral("Down the bay"),
             {{"Downrange edges", AlignEdge::downrange}, {"Centres", AlignEdge::centerY}, {"Uprange edges", AlignEdge::uprange}},
             {"alignDownrange", "alignCenterY", "alignUprange"});

    column->addSpacing(4);
    column->addWidget(bodyLabel(QStringLiteral("Distribute within the selection"), box));
    column->addWidget(hintLabel(QStringLiteral("Outer props hold the span; the rest are respaced between them."), box));

    // These buttons go into m_distributing rather than m_editing, because besides an unlocked prop
    // they also need at least three selected.
    auto distributeRow = [&](const QString& title, const char* name, std::function<void(DistributeAxis)> run) {
        auto* row = new QWidget(box);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        QLabel* label = bodyLabel(title, row);
        label->setMinimumWidth(78);
        line->addWidget(label);
        for (const auto& [text, axis, suffix] :
             {std::tuple{"Across", DistributeAxis::horizontal, "Across"}, std::tuple{"Down", DistributeAxis::vertical, "Down"}}) {
            auto* b = new SmallButton(QString::fromLatin1(text), 0, row);
            b->setObjectName(QLatin1String(name) + QLatin1String(suffix));
            const DistributeAxis a = axis;
            connect(b, &QAbstractButton::clicked, this, [run, a] { run(a); });
            line->addWidget(b);
            m_distributing.push_back(b);
        }
        line->addStretch(1);
        column->addWidget(row);
    };
    distributeRow(QStringLiteral("Even gaps"), "distributeGaps",
                  [controller](DistributeAxis a) { controller->distributeSelected(a); });
    distributeRow(QStringLiteral("Even centres"), "distributeCentres",
                  [controller](DistributeAxis a) { controller->distributeCentersSelected(a); });
    // Shown whenever fewer than three props are selected; refresh toggles it.
    m_distributeNote = hintLabel(QStringLiteral("Select 3 or more to distribute."), box);
    m_distributeNote->setObjectName(QStringLiteral("distributeNote"));
    column->addWidget(m_distributeNote);
    return box;
}

QWidget* MultiSelectionPanel::buildScoringContent()
{
    FlowLayout* flow = nullptr;
    QWidget* row = wrapRow(nullptr, flow);
    const std::shared_ptr<EditorController> controller = m_controller;
    // Six buttons, for 0 to 5 required hits.
    for (int hits = 0; hits <= 5; ++hits) {
        auto* b = new SmallButton(QString::number(hits), 0, row);
        b->setObjectName(QStringLiteral("hits/") + QString::number(hits));
        connect(b, &QAbstractButton::clicked, this, [controller, hits] { controller->setSelectedRequiredHits(hits); });
        flow->addWidget(b);
        m_editing.push_back(b);
    }
    return row;
}

QWidget* MultiSelectionPanel::buildActionsContent()
{
    FlowLayout* flow = nullptr;
    QWidget* row = wrapRow(nullptr, flow);
    const std::shared_ptr<EditorController> controller = m_controller;
    // The action helper does not add buttons to m_editing: Lock and Unlock stay enabled even when
    // every selected prop is locked, so Unlock still works then, while Duplicate and Delete are
    // added by hand below.
    auto action = [&](const QString& text, LineIcon icon, const char* name, bool destructive) {
        auto* b = new SmallButton(text, 0, row);
        b->setLeadingIcon(icon);
        if (destructive)
            b->setInk(errorColor);
        b->setObjectName(QLatin1String(name));
        flow->addWidget(b);
        return b;
    };
    SmallButton* lock = action(QStringLiteral("Lock"), LineIcon::lockClosed, "lock", false);
    connect(lock, &QAbstractButton::clicked, this, [controller] { controller->setSelectedLocked(true); });
    SmallButton* unlock = action(QStringLiteral("Unlock"), LineIcon::lockOpen, "unlock", false);
    connect(unlock, &QAbstractButton::clicked, this, [controller] { controller->setSelectedLocked(false); });
    SmallButton* duplicate = action(QStringLiteral("Duplicate"), LineIcon::copySquared, "duplicate", false);
    connect(duplicate, &QAbstractButton::clicked, this, [controller] { controller->duplicateSelected(); });
    m_editing.push_back(duplicate);
    SmallButton* remove = action(QStringLiteral("Delete"), LineIcon::deleteBin, "delete", true);
    // Passes the unlocked count of the latest refresh, which the question's text shows.
    connect(remove, &QAbstractButton::clicked, this, [this] { confirmDelete(m_unlocked); });
    m_editing.push_back(remove);
    return row;
}

// Catches up on the refreshes skipped while the panel was hidden.
void MultiSelectionPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_stale)
        refresh(m_controller->state());
}

// Recounts the selection, rewrites the header, rebuilds the summary only when it differs, sets the
// locked notice, and enables the editing and distributing buttons. Hidden, it only marks itself
// stale; showEvent then runs it again.
void MultiSelectionPanel::refresh(const EditorState&)
{
    // While hidden (one prop or none selected) the live drags' states are
    // not worth following; showing catches up.
    if (!isVisible()) {
        m_stale = true;
        return;
    }
    // A live drag moves props but changes none of their kinds or locks:
    // nothing shown here changes, however large the selection.
    if (!m_stale && m_controller->isPlacementChange())
        return;
    m_stale = false;
    // m_unlocked counts the selected props that are not locked; the buttons' enabled states and
    // the delete question use it.
    const std::vector<PropInstance> selected = m_controller->selectedProps();
    const int n = int(selected.size());
    int locked = 0;
    for (const PropInstance& prop : selected)
        locked += prop.locked ? 1 : 0;
    m_unlocked = n - locked;

    m_header->setText(QString::number(n) + QStringLiteral(" props selected"));

    // The summary rows are rebuilt only when they change, so a live drag
    // does not churn widgets.
    std::vector<std::pair<QString, QString>> rows;
    // One row per group, with the label and count from groupCounts over the library lookup.
    for (const PropGroupCount& record : groupCounts(selected, m_library->lookup()))
        rows.emplace_back(record.group.label, QString::number(record.count));
    // The rows now shown are read back from the widgets and compared with the new ones.
    if (rows != summaryRows()) {
        // takeAt(0) until empty removes every row, deleting both the row widget and its layout
        // item.
        while (QLayoutItem* item = m_summaryRows->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const auto& [label, count] : rows) {
            auto* line = new QWidget(m_summary);
            auto* h = new QHBoxLayout(line);
            h->setContentsMargins(0, 1, 0, 1);
            auto* name = new ElidedText(label, 12, line);
            name->setObjectName(QStringLiteral("groupLabel"));
            QLabel* number = panelLabel(count, 12, true, onSurface, line);
            number->setObjectName(QStringLiteral("groupCount"));
            h->addWidget(name, 1);
            h->addWidget(number);
            m_summaryRows->addWidget(line);
            // Rows added to an already visible summary must be shown explicitly.
            line->show();
        }
    }

    if (locked > 0) {
        // With 5 selected and 2 locked this reads "2 of 5 locked — edits will skip them"; with 3
        // selected and all locked, "All 3 are locked — edits will do nothing". The text is left as
        // it was when nothing is locked, since the notice is then hidden.
        m_lockedText->setText(m_unlocked == 0 ? QStringLiteral("All ") + QString::number(locked)
                                                    + QStringLiteral(" are locked — edits will do nothing")
                                              : QString::number(locked) + QStringLiteral(" of ") + QString::number(n)
                                                    + QStringLiteral(" locked — edits will skip them"));
    }
    m_lockedNotice->setVisible(locked > 0);

    // With nothing unlocked, every editing button is disabled; distributing also needs at least
    // three selected, so with 2 selected its buttons stay off and the note shows.
    for (QWidget* w : m_editing)
        w->setEnabled(m_unlocked > 0);
    for (QWidget* w : m_distributing)
        w->setEnabled(m_unlocked > 0 && n >= 3);
    m_distributeNote->setVisible(n < 3);
}

void MultiSelectionPanel::refreshSections()
{
    // A section is expanded exactly when its key is absent from the collapsed set.
    const QSet<QString>& collapsed = m_collapsed->state();
    for (const auto& section : m_sections) {
        const bool expanded = !collapsed.contains(section->key);
        section->header->setExpanded(expanded);
        section->content->setVisible(expanded);
    }
}

void MultiSelectionPanel::toggleSection(const QString& key)
{
    QSet<QString> next = m_collapsed->state();
    // remove returns false when the key was absent, and then it is inserted: each call flips one
    // section. A new set is written so the listeners, this panel among them, run refreshSections.
    if (!next.remove(key))
        next.insert(key);
    m_collapsed->setState(std::move(next));
}

bool MultiSelectionPanel::isSectionExpanded(const QString& key) const
{
    for (const auto& section : m_sections)
        if (section->key == key)
            return !section->content->isHidden();
    // An unknown key counts as collapsed.
    return false;
}

QString MultiSelectionPanel::headerText() const
{
    return m_header->text();
}

// Reads the rows back from the widgets by their object names; layout items without a widget are
// skipped. refresh compares against this list.
std::vector<std::pair<QString, QString>> MultiSelectionPanel::summaryRows() const
{
    std::vector<std::pair<QString, QString>> rows;
    for (int i = 0; i < m_summaryRows->count(); ++i) {
        QWidget* line = m_summaryRows->itemAt(i)->widget();
        if (!line)
            continue;
        rows.emplace_back(static_cast<ElidedText*>(line->findChild<QWidget*>(QStringLiteral("groupLabel")))->text(),
                          line->findChild<QLabel*>(QStringLiteral("groupCount"))->text());
    }
    return rows;
}

QString MultiSelectionPanel::lockedNoticeText() const
{
    // Empty while the notice is hidden, even if the label still holds older text.
    return m_lockedNotice->isHidden() ? QString() : m_lockedText->text();
}

bool MultiSelectionPanel::distributeNoteShown() const
{
    return !m_distributeNote->isHidden();
}

void MultiSelectionPanel::nudge(double right, double away)
{
    // The camera's current state fixes which way right and away point on the stage.
    const NudgeOffset offset = viewRelativeNudge(m_camera->state(), right, away);
    m_controller->moveSelectedBy(offset.dx, offset.dy);
}

QCoro::Task<void> MultiSelectionPanel::confirmDelete(int unlocked)
{
    // Both the panel and the dialog are held by QPointer, since either may be destroyed while the
    // question is open; the controller is copied before the await.
    QPointer<MultiSelectionPanel> self = this;
    const std::shared_ptr<EditorController> controller = m_controller;
    // "Cancel" answers no, the filled "Delete" yes; dismissing gives no
    // answer.
    auto* question = new ConfirmDialog(QStringLiteral("Delete ") + QString::number(unlocked) + QStringLiteral(" props?"),
                                       QStringLiteral("This can be undone."), QStringLiteral("Delete"),
                                       ButtonTone::filled, this);
    question->setObjectName(QStringLiteral("deletePropsDialog"));
    question->confirmButton()->setObjectName(QStringLiteral("delete"));
    QPointer<QDialog> dialog = question;
    const std::optional<int> answer = co_await openModal(dialog);
    if (dialog)
        dialog->deleteLater();
    // Deletes only when the panel still exists and the answer is kYes; Cancel and dismissing leave
    // the selection as it is.
    if (!self || answer != ConfirmDialog::kYes)
        co_return;
    controller->deleteSelected();
}

} // namespace vellomar
