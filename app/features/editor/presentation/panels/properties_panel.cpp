/*
 * Builds the properties column for the stage editor. PropertiesPanel watches the editor controller
 * and, on each state, switches a stacked widget between an empty page, a page holding one
 * PropPanel, and a multi-selection page; it reuses the PropPanel while the selection moves between
 * single props and dismisses it otherwise. PropPanel builds its widgets once, then setProp
 * refreshes them from the prop and its scene and calls refill, which leaves a field the user is
 * typing in alone. Edits are committed on Enter or on focus loss, turned into undoable commands
 * and run through the controller; m_filled records the text each field was last filled with, so
 * committing unchanged text records nothing. HardCoverButton draws one hard cover tile, tinting
 * its pattern picture to the theme.
 */
#include "features/editor/presentation/panels/properties_panel.h"

#include "features/editor/application/editor_controller.h"
#include "features/editor/application/stage_commands.h"
#include "features/editor/domain/camera_state.h"
#include "features/editor/domain/hard_cover_pattern.h"
#include "features/editor/domain/picking.h"
#include "features/editor/presentation/panels/array_section.h"
#include "features/editor/presentation/panels/number_field.h"
#include "features/editor/presentation/panels/panel_widgets.h"
#include "features/editor/presentation/panels/target_faces_section.h"
#include "features/library/data/prop_library_repository.h"

#include "core/theme/app_theme.h"
#include "core/ui/flow_layout.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vellomar {

namespace {

// Metres times this gives yards; for example 1 m shows as "1.09" yd. The reverse conversion in
// commitPosition uses kMetersPerYard.
constexpr double kYardsPerMeter = 1.09361;

// Scheme colour pickers, passed where the panel widgets take a function of the ColorScheme rather
// than a fixed colour.
QColor onSurface(const ColorScheme& c) { return c.onSurface; }
QColor onSurfaceVariant(const ColorScheme& c) { return c.onSurfaceVariant; }

// A turn typed in degrees: any heading, written at most two turns either
// way (370 is 10; a longer number is a slip of the keyboard).
const NumberRule kRotationRule{QStringLiteral("Rotation"), -720.0, 720.0, 0, QStringLiteral("\u00b0")};

// A position in yards: on the bay, across its width and from the front line
// to its back, where moving a bay's props puts them too.
NumberRule positionRule(const Bay& bay, bool isX)
{
    // X is centred on the bay. For example, a bay 20 yd wide allows -10.00 to 10.00 with two
    // decimals.
    if (isX)
        return {QStringLiteral("X"), -bay.widthYards / 2.0, bay.widthYards / 2.0, 2, QStringLiteral(" yd")};
    // Y runs from minus the depth up to 0. For example, a bay 15 yd deep allows -15.00 to 0.00.
    return {QStringLiteral("Y"), -bay.depthYards, 0.0, 2, QStringLiteral(" yd")};
}

// The picture of a hard cover pattern at the size of its button, decoded
// once per application (the assets are large textures).
QPixmap hardCoverPicture(TargetSilhouette silhouette, const QString& pattern)
{
    // The resource path is the cache key, so each silhouette and pattern pair is decoded and
    // scaled once. If QPixmapCache evicts the entry, the next call decodes the picture again.
    const QString path = QStringLiteral(":/") + hardCoverAssetPath(silhouette, pattern);
    QPixmap picture;
    if (QPixmapCache::find(path, &picture))
        return picture;
    const QImage full(path);
    // A missing or unreadable asset returns a null pixmap and caches nothing, and the button then
    // draws no picture.
    if (full.isNull())
        return picture;
    // Twice the button's size keeps it sharp on high-density screens.
    picture = QPixmap::fromImage(full.scaled(2 * 35, 2 * 49, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    QPixmapCache::insert(path, picture);
    return picture;
}

QString formatDegrees(double degrees)
{
    // Rounds to whole degrees, so -0.4 becomes "-0". That is shown as "0", so the field never
    // shows a signed zero.
    QString text = QString::number(degrees, 'f', 0);
    return text == QStringLiteral("-0") ? QStringLiteral("0") : text;
}

} // namespace

// One hard cover choice: the pattern's picture over the target's outline
// (a blocked circle for none) and its short label. The chosen one is drawn
// with a primary border and fill and ignores taps.
class HardCoverButton : public QAbstractButton {
public:
    // The pattern is nullopt for the "None" choice. The label is also the tooltip and accessible
    // name.
    HardCoverButton(std::optional<QString> pattern, const QString& label, QWidget* parent)
        : QAbstractButton(parent), m_pattern(std::move(pattern))
    {
        setText(label);
        setToolTip(label);
        setAccessibleName(label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        // 42 wide. 70 tall: a 52 px tile, a 4 px gap and a 14 px label line.
        setFixedSize(42, 52 + 4 + 14);
        // The object name is "hardCover_none" for the empty choice, else "hardCover_" followed by
        // the pattern id.
        setObjectName(QStringLiteral("hardCover_") + m_pattern.value_or(QStringLiteral("none")));
    }

    const std::optional<QString>& pattern() const { return m_pattern; }

    void setSilhouette(TargetSilhouette silhouette)
    {
        // Only a button with a pattern loads a picture, and only the first time or when the
        // silhouette changes. Clearing m_inked forces inkedPicture to tint the new picture.
        if (m_pattern && (m_picture.isNull() || silhouette != m_silhouette)) {
            m_picture = hardCoverPicture(silhouette, *m_pattern);
            m_inked = QPixmap();
            update();
        }
        // The silhouette is recorded even for the None button, which never loads a picture.
        m_silhouette = silhouette;
    }

    void setChosen(bool chosen)
    {
        // Setting the same state again neither changes the cursor nor repaints.
        if (chosen == m_chosen)
            return;
        m_chosen = chosen;
        // The arrow cursor matches the click handler in build, which ignores a tile that is
        // already chosen.
        setCursor(chosen ? Qt::ArrowCursor : Qt::PointingHandCursor);
        update();
    }
    bool isChosen() const { return m_chosen; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ColorScheme& c = currentColorScheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The tile is 38 wide at x = 2, centred in the 42 px button; frame is inset 0.75 so a 1.5
        // px pen stays inside it.
        const QRectF tile(2, 0, 38, 52);
        const QRectF frame = tile.adjusted(0.75, 0.75, -0.75, -0.75);
        if (m_chosen) {
            QColor fill = c.primary;
            fill.setAlphaF(0.12f);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(frame, 4, 4);
        }
        if (m_pattern) {
            // The picture sits 1.5 px inside the tile, clear of the border. A null picture leaves
            // the tile empty.
            if (!m_picture.isNull())
                p.drawPixmap(tile.adjusted(1.5, 1.5, -1.5, -1.5).toRect(), inkedPicture(c.onSurface));
        } else {
            // A 22 by 22 blocked icon centred on the tile stands for "None".
            paintLineIcon(p, LineIcon::blocked, QRectF(tile.center().x() - 11, tile.center().y() - 11, 22, 22),
                          c.outline);
        }
        p.setBrush(Qt::NoBrush);
        p.setPen(m_chosen ? QPen(c.primary, 1.5) : QPen(c.outlineVariant, 1.0));
        // The chosen border is a 1.5 px pen on frame. Otherwise a 1 px pen on a 0.5 px inset keeps
        // the line on whole pixels.
        p.drawRoundedRect(m_chosen ? frame : tile.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        QFont f = font();
        f.setPixelSize(9);
        f.setWeight(m_chosen ? QFont::Bold : QFont::Normal);
        p.setFont(f);
        p.setPen(m_chosen ? c.primary : c.onSurfaceVariant);
        // The label takes the 16 px below y = 54 and is elided to the button's width.
        const QRect labelBox(0, 54, width(), height() - 54);
        p.drawText(labelBox, Qt::AlignHCenter | Qt::AlignTop,
                   QFontMetrics(f).elidedText(text(), Qt::ElideRight, width()));
    }

private:
    // The pattern's shape in `ink`: the overlay is drawn near black for the
    // 3D view, which on a dark panel would be black on black.
    const QPixmap& inkedPicture(const QColor& ink)
    {
        // Tints again when nothing is cached or the ink changed, for example after a theme change.
        // Otherwise the cached pixmap is returned.
        if (m_inked.isNull() || ink != m_ink) {
            QImage shape = m_picture.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QPainter tint(&shape);
            // SourceIn keeps the picture's alpha and replaces its colour, leaving the pattern's
            // shape in a single ink.
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(shape.rect(), ink);
            tint.end();
            m_inked = QPixmap::fromImage(shape);
            m_ink = ink;
        }
        return m_inked;
    }

    // nullopt for the None choice.
    std::optional<QString> m_pattern;
    TargetSilhouette m_silhouette = TargetSilhouette::uspsa;
    QPixmap m_picture;
    // The tinted copy of m_picture, valid for m_ink.
    QPixmap m_inked;
    QColor m_ink;
    bool m_chosen = false;
};

// --- PropPanel ----------------------------------------------------------------------

PropPanel::PropPanel(ProviderContainer& container, const PropInstance& prop, const StageScene& scene, QWidget* parent)
    : QWidget(parent),
      m_container(container),
      m_controller(container.read(editorControllerProvider)),
      m_library(container.read(propLibraryRepositoryProvider)),
      m_prop(prop)
{
    // build must run before setProp, because setProp writes into the widgets build creates. m_prop
    // already equals prop, so setProp clears no refusals here.
    setObjectName(QStringLiteral("propPanel"));
    build();
    setProp(prop, scene);
    // A forced fill, so every field shows the prop even if one already has the focus.
    refill(true);
}

QString PropPanel::formatYards(double meters)
{
    // For example, 0.5 m becomes 0.546805, shown as "0.55". A tiny negative such as -0.001 m would
    // print "-0.00" and is shown as "0.00".
    QString text = QString::number(meters * kYardsPerMeter, 'f', 2);
    return text == QStringLiteral("-0.00") ? QStringLiteral("0.00") : text;
}

void PropPanel::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Header: the library entry's name and the close control.
    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 8, 8, 8);
    headerRow->setSpacing(4);
    m_title = panelLabel(QString(), 15, true, onSurface, header);
    m_title->setObjectName(QStringLiteral("propPanelTitle"));
    // An ignored horizontal size hint lets a long library name be clipped instead of widening the
    // panel.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    headerRow->addWidget(m_title, 1);
    auto* close = new PanelIconButton(LineIcon::closeSmall, QStringLiteral("Deselect"), onSurfaceVariant, header);
    close->setObjectName(QStringLiteral("deselectButton"));
    // Clearing the selection makes the next editor state dismiss this panel through
    // PropertiesPanel::onState.
    connect(close, &QAbstractButton::clicked, this, [this] { m_controller->clearSelection(); });
    headerRow->addWidget(close);
    outer->addWidget(header);
    outer->addWidget(new PanelDivider(this));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("propPanelScroll"));
    // What it holds takes the focus; the area itself is no Tab stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    // The body tracks the viewport's width and never scrolls sideways; only vertical scrolling
    // remains.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("propPanelBody"));
    body->setAutoFillBackground(false);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(8);

    // Prop number.
    column->addWidget(panelLabel(QStringLiteral("Prop number"), 12, false, onSurfaceVariant, body));
    m_name = new PanelLineEdit(body);
    m_name->setObjectName(QStringLiteral("propNumberField"));
    m_name->setPlaceholderText(QStringLiteral("Prop #"));
    // Prop numbers lean to upper case on input methods that honour the hint.
    m_name->setInputMethodHints(Qt::ImhPreferUppercase);
    QFont bold = m_name->font();
    bold.setBold(true);
    m_name->setFont(bold);
    column->addWidget(m_name);

    // Only for a piece of a run.
    m_editRunButton = new PanelButton(QStringLiteral("Edit run"), PanelButton::Look::outlined, std::nullopt, body);
    m_editRunButton->setObjectName(QStringLiteral("editRunButton"));
    connect(m_editRunButton, &QAbstractButton::clicked, this, &PropPanel::editRun);
    column->addWidget(m_editRunButton);

    // Position and turn.
    const auto numberRow = [&](const QString& label, const QString& unit, const QString& name, NumberRule rule) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* caption = panelLabel(label, 13, true, onSurfaceVariant, body);
        caption->setFixedWidth(18);
        row->addWidget(caption);
        auto* field = new NumberField(QString(), std::move(rule), body);
        field->setObjectName(name);
        row->addWidget(field, 1);
        auto* unitLabel = panelLabel(unit, 12, false, onSurfaceVariant, body);
        unitLabel->setFixedWidth(18);
        row->addWidget(unitLabel);
        column->addLayout(row);
        // A refusal shows under the row, in line with the field.
        field->messageLabel()->setContentsMargins(26, 0, 26, 0);
        column->addWidget(field->messageLabel());
        return field;
    };
    // Rules for a default Bay stand in until setProp sets the scene's bay.
    m_x = numberRow(QStringLiteral("X"), QStringLiteral("yd"), QStringLiteral("xField"), positionRule(Bay{}, true));
    m_y = numberRow(QStringLiteral("Y"), QStringLiteral("yd"), QStringLiteral("yField"), positionRule(Bay{}, false));
    m_rotation = numberRow(QStringLiteral("\u00b0"), QString(), QStringLiteral("rotationField"), kRotationRule);

    // Field(f) relies on the enum order: nameField_ is 0 through rotationField_ at 3. The event
    // filter lets eventFilter commit a field when it loses the focus.
    for (int f = 0; f < fieldCount; ++f) {
        PanelLineEdit* field = fieldOf(Field(f));
        field->installEventFilter(this);
        // The field keeps the focus: the next Tab goes on from it.
        connect(field, &QLineEdit::returnPressed, this, [this, f] {
            // Commit, then refill from m_prop and update m_filled, then select all, so the next
            // keystrokes replace the value.
            commit(Field(f));
            settle(Field(f));
            fieldOf(Field(f))->selectAll();
        });
    }

    auto* rotateRow = new QHBoxLayout;
    rotateRow->setSpacing(6);
    // Four fixed nudges. Each click runs rotateBy with its signed number of degrees.
    for (const int degrees : {-15, -5, 5, 15}) {
        auto* button = new SmallButton(turnLabel(degrees), 0, body);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        const double turn = degrees;
        connect(button, &QAbstractButton::clicked, this, [this, turn] { rotateBy(turn); });
        rotateRow->addWidget(button, 1);
        m_rotateButtons.push_back(button);
    }
    column->addLayout(rotateRow);

    // A target with faces: the faces section.
    m_faces = new TargetFacesSection(m_container, body);
    column->addWidget(m_faces);

    // A target without faces: hard cover choices.
    m_hardCover = new QWidget(body);
    m_hardCover->setObjectName(QStringLiteral("hardCoverChoices"));
    auto* hardCoverColumn = new QVBoxLayout(m_hardCover);
    hardCoverColumn->setContentsMargins(0, 4, 0, 0);
    hardCoverColumn->setSpacing(6);
    hardCoverColumn->addWidget(panelLabel(QStringLiteral("Hard Cover"), 12, true, onSurfaceVariant, m_hardCover));
    auto* tiles = new QWidget(m_hardCover);
    auto* flow = new FlowLayout(tiles, 4, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    // Each tile's click sets its pattern unless the tile is already chosen, so a click on the
    // chosen tile records no command.
    const auto addTile = [&](std::optional<QString> pattern, const QString& label) {
        auto* tile = new HardCoverButton(pattern, label, tiles);
        connect(tile, &QAbstractButton::clicked, this, [this, tile] {
            if (!tile->isChosen())
                setHardCover(tile->pattern());
        });
        flow->addWidget(tile);
        m_hardCoverButtons.push_back(tile);
    };
    // "None" comes first, followed by the patterns in the order hardCoverPatterns returns them.
    addTile(std::nullopt, QStringLiteral("None"));
    for (const HardCoverPattern& pattern : hardCoverPatterns())
        addTile(pattern.id, pattern.label);
    hardCoverColumn->addWidget(tiles);
    column->addWidget(m_hardCover);

    // Every prop but a target with faces: required hits.
    m_hits = new QWidget(body);
    m_hits->setObjectName(QStringLiteral("requiredHitsRow"));
    auto* hitsRow = new QHBoxLayout(m_hits);
    hitsRow->setContentsMargins(0, 2, 0, 2);
    hitsRow->setSpacing(8);
    hitsRow->addWidget(panelLabel(QStringLiteral("Required Hits"), 13, false, onSurface, m_hits), 1);
    // The label is a minus sign. A click lowers the count by one, and changeHits clamps it.
    auto* fewer = new SmallButton(QStringLiteral("\u2212"), 26, m_hits);
    fewer->setObjectName(QStringLiteral("hitsMinus"));
    connect(fewer, &QAbstractButton::clicked, this, [this] { changeHits(-1); });
    hitsRow->addWidget(fewer);
    m_hitsValue = panelLabel(QString(), 14, true, onSurface, m_hits);
    m_hitsValue->setObjectName(QStringLiteral("hitsValue"));
    m_hitsValue->setAlignment(Qt::AlignCenter);
    m_hitsValue->setMinimumWidth(22);
    hitsRow->addWidget(m_hitsValue);
    auto* more = new SmallButton(QStringLiteral("+"), 26, m_hits);
    more->setObjectName(QStringLiteral("hitsPlus"));
    connect(more, &QAbstractButton::clicked, this, [this] { changeHits(1); });
    hitsRow->addWidget(more);
    column->addWidget(m_hits);

    m_addFaces = new AddFacesButton(m_container, body);
    column->addWidget(m_addFaces);

    column->addWidget(new PanelDivider(body));
    m_array = new ArraySection(m_container, body);
    column->addWidget(m_array);
    column->addWidget(new PanelDivider(body));

    // setProp replaces this row's icon, text and colour to match the prop's lock state.
    m_lock = new IconTextRow(LineIcon::lockOpen, QStringLiteral("Unlocked"), onSurfaceVariant, body);
    m_lock->setObjectName(QStringLiteral("lockRow"));
    connect(m_lock, &QAbstractButton::clicked, this, &PropPanel::toggleLock);
    column->addWidget(m_lock);
    m_delete = new IconTextRow(LineIcon::deleteBin, QStringLiteral("Delete"),
                               [](const ColorScheme& c) { return c.error; }, body);
    m_delete->setObjectName(QStringLiteral("deleteRow"));
    connect(m_delete, &QAbstractButton::clicked, this, &PropPanel::deleteProp);
    column->addWidget(m_delete);
    column->addStretch(1);
}

void PropPanel::setProp(const PropInstance& prop, const StageScene& scene)
{
    // The runs are copied so editRun can find this prop's run after the scene has moved on.
    m_runs = scene.runs;
    // The library entry may be absent. The title then reads "Prop", and the prop is not treated as
    // a target.
    m_libraryProp = m_library->getPropById(prop.libraryPropId);
    m_title->setText(m_libraryProp ? m_libraryProp->name : QStringLiteral("Prop"));

    // What another prop's fields refused is not this prop's.
    if (prop.id != m_prop.id)
        for (NumberField* field : {m_x, m_y, m_rotation})
            field->clearRefusal();
    m_prop = prop;
    // The position limits follow the current bay's size on every refresh.
    m_x->setRule(positionRule(scene.bay, true));
    m_y->setRule(positionRule(scene.bay, false));
    const bool locked = prop.locked;
    m_editRunButton->setVisible(prop.runId.has_value());
    // A lock disables the position and turn fields and the nudges. The number field stays
    // editable, and the commit methods check the lock as well.
    for (QLineEdit* field : {m_x, m_y, m_rotation})
        field->setEnabled(!locked);
    for (SmallButton* button : m_rotateButtons)
        button->setEnabled(!locked);

    // With a library target that has faces, only the faces section shows. A target without faces
    // shows the hard cover tiles, required hits and add faces. Any other prop shows only required
    // hits.
    const bool target = m_libraryProp && m_libraryProp->category == PropCategory::target;
    const bool hasFaces = !prop.faces.empty();
    m_faces->setVisible(target && hasFaces);
    if (target && hasFaces)
        m_faces->setProp(prop, *m_libraryProp, scene.sport);
    m_hardCover->setVisible(target && !hasFaces);
    if (target && !hasFaces)
        for (HardCoverButton* tile : m_hardCoverButtons) {
            tile->setSilhouette(m_libraryProp->silhouette);
            // The tile whose optional pattern equals the prop's is chosen; nullopt chooses "None".
            tile->setChosen(tile->pattern() == prop.hardCoverPattern);
        }
    m_hits->setVisible(!(target && hasFaces));
    m_hitsValue->setText(QString::number(prop.requiredHits));
    m_addFaces->setVisible(target && !hasFaces);
    if (target && !hasFaces)
        m_addFaces->setProp(prop, *m_libraryProp);

    m_array->setProp(prop);
    m_array->setBay(scene.bay);

    m_lock->setLineIcon(locked ? LineIcon::lockClosed : LineIcon::lockOpen);
    m_lock->setText(locked ? QStringLiteral("Locked") : QStringLiteral("Unlocked"));
    m_lock->setColor(locked ? SchemeColor([](const ColorScheme& c) { return c.primary; }) : SchemeColor(onSurfaceVariant));
    // Delete is disabled while locked, but the lock row stays clickable so the prop can be
    // unlocked.
    m_delete->setEnabled(!locked);

    // Not forced, so a field the user is typing in keeps its text.
    refill(false);
}

PanelLineEdit* PropPanel::fieldOf(Field field) const
{
    // rotationField_ and fieldCount both fall through to m_rotation. Listing every enumerator
    // keeps the switch complete without a default.
    switch (field) {
    case nameField_:
        return m_name;
    case xField_:
        return m_x;
    case yField_:
        return m_y;
    case rotationField_:
    case fieldCount:
        break;
    }
    return m_rotation;
}

QString PropPanel::textFromProp(Field field) const
{
    switch (field) {
    case nameField_:
        return m_prop.propNumber;
    case xField_:
        return formatYards(m_prop.x);
    case yField_:
        return formatYards(m_prop.y);
    case rotationField_:
    case fieldCount:
        break;
    }
    return formatDegrees(m_prop.rotationDegrees);
}

void PropPanel::refill(bool force)
{
    // A field being typed in keeps what the user typed; one that has the
    // focus but was not typed in follows the prop (an undo from it).
    for (int f = 0; f < fieldCount; ++f) {
        PanelLineEdit* field = fieldOf(Field(f));
        // Skips a field only when the fill is not forced, the field has the focus, and its text
        // differs from the last fill. For example, a half-typed "3" in X survives an incoming
        // state.
        if (!force && field->hasFocus() && field->text() != m_filled[f])
            continue;
        m_filled[f] = textFromProp(Field(f));
        // A field already showing the value is not reset.
        if (field->text() != m_filled[f])
            field->settle(m_filled[f]);
    }
}

void PropPanel::settle(Field field)
{
    // Updating m_filled here makes a later commit of the same text a no-op.
    m_filled[field] = textFromProp(field);
    fieldOf(field)->settle(m_filled[field]);
}

void PropPanel::dismiss()
{
    // Going away is not an edit: a field that loses the focus now commits
    // nothing.
    m_dismissed = true;
    hide();
    // Deleted later, not now, because dismiss can run while this panel is still inside its own
    // click handler.
    deleteLater();
}

bool PropPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut && !m_dismissed)
        for (int f = 0; f < fieldCount; ++f)
            if (fieldOf(Field(f)) == watched) {
                // Commits the field that lost the focus; the loop matches it by pointer against
                // the four fields.
                commit(Field(f));
                // A field left alone shows the prop as it is.
                settle(Field(f));
            }
    // The event is passed on, so the field still handles its own focus loss.
    return QWidget::eventFilter(watched, event);
}

void PropPanel::commit(Field field)
{
    const QString text = fieldOf(field)->text();
    switch (field) {
    case nameField_:
        commitName(text);
        break;
    case xField_:
        commitX(text);
        break;
    case yField_:
        commitY(text);
        break;
    case rotationField_:
    case fieldCount:
        commitRotation(text);
        break;
    }
}

void PropPanel::execute(std::shared_ptr<const EditorCommand> command)
{
    m_controller->executeCommand(std::move(command));
}

void PropPanel::commitName(const QString& text)
{
    // Surrounding spaces are dropped. An empty or unchanged number records nothing, and the next
    // settle restores the current number.
    const QString number = text.trimmed();
    if (number.isEmpty() || number == m_prop.propNumber)
        return;
    // The command carries both the old and the new number.
    execute(std::make_shared<RenamePropCommand>(m_prop.id, m_prop.propNumber, number));
}

void PropPanel::commitX(const QString& text)
{
    commitPosition(text, true);
}

void PropPanel::commitY(const QString& text)
{
    commitPosition(text, false);
}

void PropPanel::commitPosition(const QString& text, bool isX)
{
    // The shown text is rounded to a hundredth of a yard: committing it
    // unchanged must not move the prop.
    if (m_prop.locked || text == m_filled[isX ? xField_ : yField_])
        return;
    // take checks the text against the bay rule. A refusal returns nullopt and the field shows
    // why.
    const std::optional<double> yards = (isX ? m_x : m_y)->take(text);
    if (!yards)
        return;
    const double meters = *yards * kMetersPerYard;
    const double present = isX ? m_prop.x : m_prop.y;
    // A difference under a millimetre counts as no move.
    if (std::fabs(meters - present) < 0.001)
        return;
    // The command takes the old and new x and y; only the edited axis changes.
    execute(std::make_shared<MoveObjectCommand>(m_prop.id, m_prop.x, m_prop.y, isX ? meters : m_prop.x,
                                                isX ? m_prop.y : meters));
}

void PropPanel::commitRotation(const QString& text)
{
    if (m_prop.locked || text == m_filled[rotationField_])
        return;
    const std::optional<double> degrees = m_rotation->take(text);
    if (!degrees)
        return;
    const double target = normalizeRotation(*degrees);
    // Stored turns may lie outside [0, 360) (array copies): the same heading
    // written another way is no change.
    if (angularDelta(target, m_prop.rotationDegrees) < 0.1)
        return;
    // The command takes a delta from the stored turn. Because target minus stored is added back,
    // the prop ends at the normalised target whatever form the stored turn had.
    execute(std::make_shared<RotateObjectCommand>(m_prop.id, m_prop.rotationDegrees, target - m_prop.rotationDegrees));
}

void PropPanel::rotateBy(double degrees)
{
    if (m_prop.locked)
        return;
    // The delta is applied as is, so repeated nudges may leave the stored turn outside [0, 360).
    execute(std::make_shared<RotateObjectCommand>(m_prop.id, m_prop.rotationDegrees, degrees));
}

void PropPanel::changeHits(int step)
{
    // The count stays within 0 to 99. For example, + at 99 or - at 0 computes the present value
    // and records nothing.
    const std::int64_t next = std::clamp<std::int64_t>(m_prop.requiredHits + step, 0, 99);
    if (next == m_prop.requiredHits)
        return;
    execute(std::make_shared<SetRequiredHitsCommand>(m_prop.id, m_prop.requiredHits, next));
}

void PropPanel::setHardCover(const std::optional<QString>& pattern)
{
    // Choosing the pattern the prop already has records nothing.
    if (pattern == m_prop.hardCoverPattern)
        return;
    execute(std::make_shared<SetHardCoverCommand>(m_prop.id, m_prop.hardCoverPattern, pattern));
}

void PropPanel::toggleLock()
{
    // There is no lock check here, because this is the way to unlock.
    execute(std::make_shared<SetPropLockedCommand>(m_prop.id, !m_prop.locked));
}

void PropPanel::deleteProp()
{
    if (m_prop.locked)
        return;
    // Both calls go through a local copy rather than the member, since the delete's new state
    // dismisses this panel.
    const std::shared_ptr<EditorController> controller = m_controller;
    controller->executeCommand(std::make_shared<DeleteObjectCommand>(m_prop));
    controller->clearSelection();
}

void PropPanel::editRun()
{
    // With no run or no handler, "Edit run" does nothing.
    if (!m_prop.runId || !m_editRun)
        return;
    const auto run = std::find_if(m_runs.begin(), m_runs.end(), [&](const PropRun& r) { return r.id == *m_prop.runId; });
    // A run id that is not among the copied runs also does nothing.
    if (run != m_runs.end())
        m_editRun(*run);
}

void PropPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Paints the scheme's low container colour at paint time, so the background follows the theme.
    p.fillRect(rect(), currentColorScheme().surfaceContainerLow);
}

// --- PropertiesPanel ----------------------------------------------------------------

PropertiesPanel::PropertiesPanel(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container), m_controller(container.read(editorControllerProvider))
{
    setObjectName(QStringLiteral("propertiesPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pages = new QStackedWidget(this);
    m_empty = new QWidget(m_pages);
    m_empty->setObjectName(QStringLiteral("propertiesNothing"));
    m_single = new QWidget(m_pages);
    m_single->setObjectName(QStringLiteral("propertiesSingle"));
    auto* singleLayout = new QVBoxLayout(m_single);
    singleLayout->setContentsMargins(0, 0, 0, 0);
    m_multi = new QWidget(m_pages);
    m_multi->setObjectName(QStringLiteral("multiSelectionPlace"));
    // The page order is empty, single, multi; onState picks a page by widget, not by index.
    m_pages->addWidget(m_empty);
    m_pages->addWidget(m_single);
    m_pages->addWidget(m_multi);
    layout->addWidget(m_pages);
    // Each editor state drives onState, which picks the page and feeds the single-prop panel.
    m_controller->watch(this, [this](const EditorState& state) { onState(state); });
}

void PropertiesPanel::setMultiSelectionPanel(QWidget* panel)
{
    // A null panel, or the one already held, changes nothing.
    if (!panel || panel == m_multi)
        return;
    // If the placeholder or the old panel was showing, the new panel takes its place on screen;
    // the old one is deleted later.
    const bool current = m_pages->currentWidget() == m_multi;
    m_pages->removeWidget(m_multi);
    m_multi->deleteLater();
    m_multi = panel;
    m_pages->addWidget(m_multi);
    if (current)
        m_pages->setCurrentWidget(m_multi);
}

void PropertiesPanel::setEditRunHandler(EditRunHandler handler)
{
    m_editRun = std::move(handler);
    // A live single-prop panel gets the handler too. Panels created later get it in onState.
    if (m_propPanel)
        m_propPanel->setEditRunHandler(m_editRun);
}

void PropertiesPanel::onState(const EditorState& state)
{
    const StageScene& scene = state.document();
    const PropInstance* shown = nullptr;
    Showing showing = Showing::nothing;
    // Two or more selected objects always show the multi-selection page, whatever their kinds.
    if (state.selectedObjectIds.size() > 1) {
        showing = Showing::multiSelection;
    } else if (const std::optional<QString> id = state.selectedPropId()) {
        const auto found = std::find_if(scene.objects.begin(), scene.objects.end(),
                                        [&](const PropInstance& p) { return p.id == *id; });
        // A selected id not found among the scene's objects shows nothing.
        if (found != scene.objects.end()) {
            shown = &*found;
            showing = Showing::singleProp;
        }
    }

    if (showing != Showing::singleProp && m_propPanel) {
        // The panel may be in the middle of handling its own click.
        PropPanel* leaving = std::exchange(m_propPanel, nullptr);
        leaving->dismiss();
    }
    if (shown) {
        if (m_propPanel) {
            // The same panel is reused for a new prop, so a field being typed in keeps its text.
            m_propPanel->setProp(*shown, scene);
        } else {
            m_propPanel = new PropPanel(m_container, *shown, scene, m_single);
            m_propPanel->setEditRunHandler(m_editRun);
            m_single->layout()->addWidget(m_propPanel);
        }
    }
    m_showing = showing;
    m_pages->setCurrentWidget(showing == Showing::singleProp       ? m_single
                              : showing == Showing::multiSelection ? m_multi
                                                                   : m_empty);
}

} // namespace vellomar
