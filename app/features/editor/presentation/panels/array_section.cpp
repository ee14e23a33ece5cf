/*
 * A collapsible panel section that sets up an array of copies of one prop, either a straight row
 * or a fan around a pivot. Every setter stores its value and calls `refresh()`, the one place that
 * brings the widgets in line with that state, so widget signals only ever feed the setters.
 * `setProp` and `setBay` supply the prop and the bay, and the bay bounds the distances the number
 * fields accept. `place()` reads the distance or radius field, turns yards into metres, takes the
 * direction from the camera and hands the array to the editor controller. It returns the
 * controller's result, or 0 when the prop is locked or a field refuses its text.
 */
#include "features/editor/presentation/panels/array_section.h"

#include "features/editor/application/editor_controller.h"
#include "features/editor/application/view_settings.h"
#include "features/editor/domain/camera_state.h"
#include "features/editor/presentation/panels/number_field.h"
#include "features/editor/presentation/panels/panel_widgets.h"

#include "core/theme/app_theme.h"
#include "core/ui/chip.h"
#include "core/ui/flow_layout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vellomar {

namespace {

// The sweep moves in whole 15 degree steps from 15 to 360, which are slider positions 1 to 24.
constexpr int kSweepStep = 15;
constexpr int kMinSweep = 15;
constexpr int kMaxSweep = 360;

QColor onSurface(const ColorScheme& c) { return c.onSurface; }
QColor onSurfaceVariant(const ColorScheme& c) { return c.onSurfaceVariant; }

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// A small label above a dense number field; its refusals show under it.
NumberField* numberField(QVBoxLayout* column, QLabel*& label, const QString& caption, const QString& text,
                         QWidget* parent)
{
    // The label comes back through `label` so the caller can retitle it later, as `refresh()` does
    // for the row distance. The empty rule given here is replaced when `refresh()` sets each
    // field's rule from the bay.
    label = panelLabel(caption, 11, false, onSurfaceVariant, parent);
    column->addWidget(label);
    auto* field = new NumberField(text, NumberRule{}, parent);
    field->setFixedHeight(34);
    column->addWidget(field);
    column->addWidget(field->messageLabel());
    return field;
}

// A distance of the array in yards: from `lowest` to the bay's longer side,
// beyond which every copy lands off the bay.
NumberRule lengthRule(const QString& name, double lowest, const Bay& bay)
{
    // The highest value is the bay's longer side, so a 30 by 20 yd bay allows up to 30 yd.
    return {name, lowest, std::max(bay.widthYards, bay.depthYards), 1, QStringLiteral(" yd")};
}

} // namespace

ArraySection::ArraySection(ProviderContainer& container, QWidget* parent)
    : QWidget(parent),
      m_controller(container.read(editorControllerProvider)),
      m_camera(container.read(cameraStateProvider))
{
    setObjectName(QStringLiteral("arraySection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    m_header = new IconTextRow(LineIcon::chevronRight, QStringLiteral("Array"), onSurface, this);
    m_header->setObjectName(QStringLiteral("arrayHeader"));
    // The header toggles the body, and `refresh()` turns its chevron to match.
    connect(m_header, &QAbstractButton::clicked, this, [this] { setExpanded(!m_expanded); });
    column->addWidget(m_header);

    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("arrayBody"));
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(12, 0, 0, 6);
    body->setSpacing(8);
    column->addWidget(m_body);

    m_kindChoice = new SegmentedChoice({QStringLiteral("Row"), QStringLiteral("Fan")}, m_body);
    // Index 0 is Row and 1 is Fan, the same mapping `refresh()` uses to set the current segment.
    connect(m_kindChoice, &SegmentedChoice::chosen, this, [this](int i) { setKind(i == 0 ? Kind::row : Kind::fan); });
    body->addWidget(m_kindChoice);

    auto* copiesRow = new QHBoxLayout;
    copiesRow->setSpacing(8);
    QLabel* copiesLabel = panelLabel(QStringLiteral("Copies (including this one)"), 12, false, onSurface, m_body);
    copiesLabel->setWordWrap(true);
    copiesRow->addWidget(copiesLabel, 1);
    m_fewer = new SmallButton(QStringLiteral("\u2212"), 26, m_body);
    m_copiesText = panelLabel(QString(), 13, true, onSurface, m_body);
    m_copiesText->setAlignment(Qt::AlignCenter);
    m_copiesText->setMinimumWidth(22);
    m_more = new SmallButton(QStringLiteral("+"), 26, m_body);
    copiesRow->addWidget(m_fewer);
    copiesRow->addWidget(m_copiesText);
    copiesRow->addWidget(m_more);
    body->addLayout(copiesRow);
    // Both buttons go through `setCopies`, which clamps the count, and `refresh()` disables the
    // button at each end of the range.
    connect(m_fewer, &QAbstractButton::clicked, this, [this] { setCopies(m_copies - 1); });
    connect(m_more, &QAbstractButton::clicked, this, [this] { setCopies(m_copies + 1); });

    // A row.
    m_rowBox = new QWidget(m_body);
    auto* rowColumn = new QVBoxLayout(m_rowBox);
    rowColumn->setContentsMargins(0, 0, 0, 0);
    rowColumn->setSpacing(6);
    m_spacingChoice = new SegmentedChoice({QStringLiteral("Gap"), QStringLiteral("Centres")}, m_rowBox);
    connect(m_spacingChoice, &SegmentedChoice::chosen, this,
            [this](int i) { setSpacing(i == 0 ? ArraySpacing::gap : ArraySpacing::centers); });
    rowColumn->addWidget(m_spacingChoice);
    // The caption is left empty because `refresh()` sets it from the chosen spacing.
    m_distance = numberField(rowColumn, m_distanceLabel, QString(), QStringLiteral("1.0"), m_rowBox);
    m_distance->setObjectName(QStringLiteral("arrayDistance"));
    rowColumn->addWidget(panelLabel(QStringLiteral("Direction (from your view)"), 11, false, onSurfaceVariant, m_rowBox));
    auto* chips = new QWidget(m_rowBox);
    auto* chipFlow = new FlowLayout(chips, 6, 6);
    chipFlow->setContentsMargins(0, 0, 0, 0);
    // This order must match the `order` array in `refresh()`, which checks the chips by index.
    const std::pair<const char*, Direction> directions[] = {
        {"Right", Direction::right}, {"Left", Direction::left}, {"Away", Direction::away}, {"Toward you", Direction::toward}};
    for (const auto& [label, direction] : directions) {
        auto* chip = new Chip(QString::fromUtf8(label), Chip::Kind::choice, 12, chips);
        // The direction is copied into a plain variable so the lambda can capture it by value.
        const Direction d = direction;
        connect(chip, &QAbstractButton::clicked, this, [this, d] { setDirection(d); });
        chipFlow->addWidget(chip);
        m_directionChips.push_back(chip);
    }
    rowColumn->addWidget(chips);
    body->addWidget(m_rowBox);

    // A fan.
    m_fanBox = new QWidget(m_body);
    auto* fanColumn = new QVBoxLayout(m_fanBox);
    fanColumn->setContentsMargins(0, 0, 0, 0);
    fanColumn->setSpacing(6);
    QLabel* radiusLabel = nullptr;
    m_radius = numberField(fanColumn, radiusLabel, QStringLiteral("Radius to pivot (yd)"), QStringLiteral("5.0"), m_fanBox);
    m_radius->setObjectName(QStringLiteral("arrayRadius"));
    QLabel* help = panelLabel(QStringLiteral("The pivot sits this far in front of the prop \u2014 usually the shooting "
                                             "position. Every copy keeps facing it."),
                              11, false, [](const ColorScheme& c) { return c.outline; }, m_fanBox);
    help->setWordWrap(true);
    fanColumn->addWidget(help);
    fanColumn->addWidget(panelLabel(QStringLiteral("Opens (from your view)"), 11, false, onSurfaceVariant, m_fanBox));
    m_opensChoice = new SegmentedChoice({QStringLiteral("Left"), QStringLiteral("Right")}, m_fanBox);
    connect(m_opensChoice, &SegmentedChoice::chosen, this, [this](int i) { setOpensRight(i == 1); });
    fanColumn->addWidget(m_opensChoice);
    m_sweepText = panelLabel(QString(), 12, false, onSurface, m_fanBox);
    fanColumn->addWidget(m_sweepText);
    m_sweepSlider = new QSlider(Qt::Horizontal, m_fanBox);
    m_sweepSlider->setObjectName(QStringLiteral("arraySweep"));
    // Whole steps of 15 degrees only.
    m_sweepSlider->setRange(kMinSweep / kSweepStep, kMaxSweep / kSweepStep);
    m_sweepSlider->setPageStep(1);
    // A slider position becomes degrees here, so position 6 gives 90 degrees.
    connect(m_sweepSlider, &QSlider::valueChanged, this, [this](int steps) { setSweep(steps * kSweepStep); });
    fanColumn->addWidget(m_sweepSlider);
    body->addWidget(m_fanBox);

    m_place = new PanelButton(QString(), PanelButton::Look::tonal, std::nullopt, m_body);
    m_place->setObjectName(QStringLiteral("arrayPlace"));
    // The array uses the camera as it stands at the moment of the click, and the count returned is
    // not used here.
    connect(m_place, &QAbstractButton::clicked, this, [this] { place(m_camera->state()); });
    body->addWidget(m_place);
    m_lockedNote = panelLabel(QStringLiteral("Unlock this prop to array it."), 11, false,
                              [](const ColorScheme& c) { return c.error; }, m_body);
    m_lockedNote->setWordWrap(true);
    body->addWidget(m_lockedNote);

    // Brings every widget in line with the starting state before the section is shown.
    refresh();
}

void ArraySection::setProp(const PropInstance& prop)
{
    m_prop = prop;
    refresh();
}

void ArraySection::setBay(const Bay& bay)
{
    m_bay = bay;
    refresh();
}

void ArraySection::setExpanded(bool expanded)
{
    m_expanded = expanded;
    refresh();
}

void ArraySection::setKind(Kind kind)
{
    m_kind = kind;
    refresh();
}

void ArraySection::setCopies(int copies)
{
    // Out-of-range counts are clamped, so a click past either end leaves the count where it was.
    m_copies = std::clamp(copies, kMinCopies, kMaxCopies);
    refresh();
}

void ArraySection::setSpacing(ArraySpacing spacing)
{
    // The refusal named the other kind of distance.
    if (spacing != m_spacing)
        m_distance->clearRefusal();
    m_spacing = spacing;
    refresh();
}

void ArraySection::setDirection(Direction direction)
{
    m_direction = direction;
    refresh();
}

void ArraySection::setSweep(int degrees)
{
    // Rounds to the nearest 15 degree step and then clamps to the range. For example, 100 gives
    // 6.67 steps, which rounds to 7 and yields 105, while 5 rounds to 0 steps and is raised to 15.
    const int steps = int(std::lround(double(degrees) / kSweepStep));
    m_sweep = std::clamp(steps * kSweepStep, kMinSweep, kMaxSweep);
    refresh();
}

void ArraySection::setOpensRight(bool right)
{
    m_opensRight = right;
    refresh();
}

void ArraySection::refresh()
{
    m_header->setLineIcon(m_expanded ? LineIcon::chevronDown : LineIcon::chevronRight);
    m_body->setVisible(m_expanded);
    m_kindChoice->setCurrent(m_kind == Kind::row ? 0 : 1);
    m_copiesText->setText(QString::number(m_copies));
    m_fewer->setEnabled(m_copies > kMinCopies);
    m_more->setEnabled(m_copies < kMaxCopies);

    m_rowBox->setVisible(m_kind == Kind::row);
    m_spacingChoice->setCurrent(m_spacing == ArraySpacing::gap ? 0 : 1);
    m_distanceLabel->setText(m_spacing == ArraySpacing::gap ? QStringLiteral("Gap between props (yd)")
                                                            : QStringLiteral("Centre to centre (yd)"));
    // Props may stand edge to edge, but centres on one spot make no row.
    m_distance->setRule(m_spacing == ArraySpacing::gap ? lengthRule(QStringLiteral("Gap between props"), 0.0, m_bay)
                                                       : lengthRule(QStringLiteral("Centre to centre"), 0.1, m_bay));
    // The radius has the same bounds as the centre distance, because a pivot on the prop itself
    // makes no fan.
    m_radius->setRule(lengthRule(QStringLiteral("Radius to pivot"), 0.1, m_bay));
    const Direction order[] = {Direction::right, Direction::left, Direction::away, Direction::toward};
    // Checks only the chip for the current direction; this relies on the chips having been built
    // in this same order.
    for (std::size_t i = 0; i < m_directionChips.size(); ++i)
        m_directionChips[i]->setChecked(order[i] == m_direction);

    m_fanBox->setVisible(m_kind == Kind::fan);
    m_opensChoice->setCurrent(m_opensRight ? 1 : 0);
    const QString sweep = QString::number(m_sweep) + QStringLiteral("\u00b0");
    m_sweepText->setText(QStringLiteral("Sweep ") + sweep);
    m_sweepSlider->setToolTip(sweep);
    // The slider is written only when it differs and only with its signals blocked, so its
    // `valueChanged` handler does not call `setSweep` and run `refresh()` again from inside
    // itself.
    if (m_sweepSlider->value() != m_sweep / kSweepStep) {
        const QSignalBlocker quiet(m_sweepSlider);
        m_sweepSlider->setValue(m_sweep / kSweepStep);
    }

    m_place->setText((m_kind == Kind::row ? QStringLiteral("Place row of ") : QStringLiteral("Place fan of "))
                     + QString::number(m_copies));
    // A locked prop disables the button and shows the note, and `place()` also refuses a locked
    // prop.
    m_place->setEnabled(!m_prop.locked);
    m_lockedNote->setVisible(m_prop.locked);
}

int ArraySection::place(const CameraState& camera)
{
    // 0 means nothing was placed.
    if (m_prop.locked)
        return 0;
    // The view's heading on the floor, and its forward and right vectors.
    const double a = radians(camera.mode == CameraMode::walk ? camera.yawDegrees : camera.orbitAzimuth + 180.0);
    // With heading a, forward is (sin a, cos a) and right is forward turned a quarter clockwise.
    // For a = 0, forward is (0, 1) and right is (1, 0); for a = 90, forward is (1, 0) and right is
    // (0, -1).
    const ScenePoint forward{std::sin(a), std::cos(a)};
    const ScenePoint right{std::cos(a), -std::sin(a)};

    if (m_kind == Kind::row) {
        // `take` checks the text against the field's rule. When it returns nothing, the refusal
        // shows under the field and no array is made.
        const std::optional<double> yards = m_distance->take(m_distance->text());
        if (!yards)
            return 0;
        const double distance = *yards * kMetersPerYard;
        ScenePoint along = right;
        switch (m_direction) {
        case Direction::away:
            along = forward;
            break;
        case Direction::toward:
            along = ScenePoint{-forward.x, -forward.y};
            break;
        case Direction::left:
            along = ScenePoint{-right.x, -right.y};
            break;
        case Direction::right:
            break;
        }
        // Converts the direction to degrees from the x axis, so along (0, 1) gives 90 and along
        // (-1, 0) gives 180.
        const double angle = std::atan2(along.y, along.x) * 180.0 / std::numbers::pi;
        return m_controller->createLinearArray(m_copies, m_spacing, m_prop.id, angle, distance);
    }

    const std::optional<double> yards = m_radius->take(m_radius->text());
    if (!yards)
        return 0;
    const double radius = *yards * kMetersPerYard;
    const double t = radians(m_prop.rotationDegrees);
    // The pivot lies `radius` ahead of the prop along its own rotation, in the same sin and cos
    // form as `forward`. Rotation 0 puts it at (x, y + radius), and rotation 90 puts it at (x +
    // radius, y).
    const ScenePoint pivot{m_prop.x + std::sin(t) * radius, m_prop.y + std::cos(t) * radius};
    // The sweep in degrees gets its sign from `signedFanSweep`, given the view's right vector, the
    // chosen side, the pivot and the prop.
    const double sweep = signedFanSweep(right, m_opensRight, pivot, m_prop, double(m_sweep));
    return m_controller->createArcArray(m_copies, m_prop.id, pivot.x, pivot.y, sweep);
}

} // namespace vellomar
