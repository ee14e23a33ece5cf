/*
 * Builds the target-face part of a prop panel. AddFacesButton gives a prop its first two-face
 * stack in one command. TargetFacesSection lists the prop's faces as FaceCards, highest first, and
 * adds single faces. Each FaceCard edits one face. None of these widgets changes a face itself:
 * each edit becomes an editor command, sent to the controller with the old and new values. What
 * they show changes only when setProp or setFace is called again with fresh data, and the copies
 * of prop, library prop and face they hold are the baseline those commands are built from.
 */
#include "features/editor/presentation/panels/target_faces_section.h"

#include "features/editor/application/editor_controller.h"
#include "features/editor/application/face_commands.h"
#include "features/editor/application/random_id.h"
#include "features/editor/domain/face_mount_registry.h"
#include "features/editor/domain/hard_cover_pattern.h"
#include "features/editor/presentation/panels/panel_widgets.h"

#include "core/theme/app_theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vellomar {

namespace {

// Converts stored meters to the feet shown on each card's elevation readout.
constexpr double kFeetPerMeter = 3.28084;
// 0.03048 m is 0.1 ft, so each elevation press moves the one-decimal feet readout by one tenth.
constexpr double kElevationStepMeters = 0.03048;
// The upper bound that moveBy clamps a face's stored height to; the lower bound is zero.
constexpr double kHighestFaceBottomMeters = 3.0;
// Every row caption has this fixed width, so the controls of all rows start in the same column.
constexpr int kRowLabelWidth = 62;

// These colour getters are handed to panelLabel and PanelIconButton, which take a function of the
// colour scheme rather than a fixed colour.
QColor onSurface(const ColorScheme& c) { return c.onSurface; }
QColor onSurfaceVariant(const ColorScheme& c) { return c.onSurfaceVariant; }
QColor errorColor(const ColorScheme& c) { return c.error; }

std::optional<FaceMount> mountOf(ProviderContainer& container, const LibraryProp& library)
{
    // Looks the mount up by the library prop's id and passes on the optional result to the height
    // helpers.
    return container.get(faceMountRegistryProvider).mountFor(library.id);
}

// A card row: its label in the fixed label column, then the controls.
QHBoxLayout* cardRow(QVBoxLayout* column, const QString& label, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    auto* caption = panelLabel(label, 11, false, onSurfaceVariant, parent);
    caption->setFixedWidth(kRowLabelWidth);
    row->addWidget(caption);
    column->addLayout(row);
    return row;
}

// A centred readout that sits between a row's buttons and keeps at least minimumWidth pixels.
QLabel* valueLabel(QWidget* parent, int minimumWidth)
{
    QLabel* label = panelLabel(QString(), 12, true, onSurface, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumWidth(minimumWidth);
    return label;
}

} // namespace

TargetFace stackedFace(const std::vector<TargetFace>& faces, const LibraryProp& library, TargetFaceType type,
                       const std::optional<FaceMount>& mount)
{
    TargetFace face;
    face.id = newRandomId();
    face.type = type;
    // The height comes from the faces passed in, so a face stacked on a list that already holds
    // the top face lands under it.
    face.heightMeters = nextFaceBottomMeters(faces, library, mount);
    face.faceRotationDegrees = 0.0;
    // Any hitsRequired below 1 falls back to 2, so 0 and -1 both give 2 while 3 stays 3.
    face.requiredHits = type == TargetFaceType::paper ? (library.hitsRequired < 1 ? 2 : library.hitsRequired) : 0;
    face.hardCoverPattern = std::nullopt;
    return face;
}

std::vector<TargetFace> firstFaceStack(
    const PropInstance& prop, const LibraryProp& library, const std::optional<FaceMount>& mount)
{
    // A prop starts with a no-shoot on top only when it is unscored and of the target or steel
    // category. A scored steel prop, or an unscored prop of any other category, starts with paper.
    const bool unscoredTarget = !library.scored
        && (library.category == PropCategory::target || library.category == PropCategory::steel);
    TargetFace top;
    top.id = newRandomId();
    top.type = unscoredTarget ? TargetFaceType::noShoot : TargetFaceType::paper;
    top.heightMeters = firstFaceBottomMeters(library, mount);
    top.faceRotationDegrees = 0.0;
    // The top face keeps the prop's own required hits and hard cover, even when it is a no-shoot.
    top.requiredHits = prop.requiredHits;
    top.hardCoverPattern = prop.hardCoverPattern;
    std::vector<TargetFace> stack{top};
    // The second face is computed from a stack that already holds the top face, so it takes the
    // next place under it.
    stack.push_back(stackedFace(stack, library, TargetFaceType::paper, mount));
    return stack;
}

// --- AddFacesButton ----------------------------------------------------------------

AddFacesButton::AddFacesButton(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container), m_controller(container.read(editorControllerProvider))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    m_button = new PanelButton(QStringLiteral("Add faces (stack / roll)"), PanelButton::Look::outlined,
                               LineIcon::splitScreen, this);
    m_button->setObjectName(QStringLiteral("addFacesButton"));
    layout->addWidget(m_button);
    connect(m_button, &QAbstractButton::clicked, this, &AddFacesButton::add);
}

void AddFacesButton::setProp(const PropInstance& prop, const LibraryProp& library)
{
    m_prop = prop;
    m_library = library;
}

void AddFacesButton::add()
{
    // The stack is built from the prop and library prop last given to setProp.
    std::vector<TargetFace> faces = firstFaceStack(m_prop, m_library, mountOf(m_container, m_library));
    // The command also receives the prop's current faces, as the list the new stack replaces.
    m_controller->executeCommand(std::make_shared<InitFacesCommand>(m_prop.id, std::move(faces), m_prop.faces));
}

// --- TargetFacesSection ----------------------------------------------------------------

TargetFacesSection::TargetFacesSection(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container), m_controller(container.read(editorControllerProvider))
{
    setObjectName(QStringLiteral("targetFacesSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setSpacing(4);
    QLabel* title = panelLabel(QStringLiteral("TARGET FACES"), 11, true, onSurfaceVariant, this);
    QFont spaced = title->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
    title->setFont(spaced);
    header->addWidget(title, 1);
    m_addPaper = new SmallButton(QStringLiteral("+ Face"), 0, this);
    m_addPaper->setObjectName(QStringLiteral("addPaperFace"));
    m_addNoShoot = new SmallButton(QStringLiteral("+ NS"), 0, this);
    m_addNoShoot->setObjectName(QStringLiteral("addNoShootFace"));
    header->addWidget(m_addPaper);
    header->addWidget(m_addNoShoot);
    column->addLayout(header);
    // Both header buttons lead to addFace and differ only in the face type they pass.
    connect(m_addPaper, &QAbstractButton::clicked, this, [this] { addFace(TargetFaceType::paper); });
    connect(m_addNoShoot, &QAbstractButton::clicked, this, [this] { addFace(TargetFaceType::noShoot); });

    m_hint = panelLabel(QString(), 11, false, [](const ColorScheme& c) { return c.outline; }, this);
    m_hint->setObjectName(QStringLiteral("facesHint"));
    m_hint->setWordWrap(true);
    column->addWidget(m_hint);

    m_cardBox = new QWidget(this);
    auto* cards = new QVBoxLayout(m_cardBox);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(8);
    column->addWidget(m_cardBox);
}

void TargetFacesSection::setProp(const PropInstance& prop, const LibraryProp& library, StageSport sport)
{
    m_prop = prop;
    m_library = library;
    // The hint's wording is fixed; only the IPSC suffix depends on the sport.
    QString hint = QStringLiteral("Listed high \u2192 low. Front/back sets overlap. Roll: + = right.");
    if (sport == StageSport::ipsc)
        hint += QStringLiteral(" (IPSC max \u00b145\u00b0)");
    m_hint->setText(hint);

    // These are pointers into the argument's faces and are valid only during this call. Sorting
    // them leaves the prop's stored face order untouched, and setFace reads that order for
    // front/back.
    std::vector<const TargetFace*> byHeight;
    for (const TargetFace& face : prop.faces)
        byHeight.push_back(&face);
    // Highest first. stable_sort keeps faces of equal height in their stored order, so such cards
    // do not swap places between refreshes.
    std::stable_sort(byHeight.begin(), byHeight.end(),
                     [](const TargetFace* a, const TargetFace* b) { return a->heightMeters > b->heightMeters; });

    // Cards are kept and refilled: the one whose button was pressed may be
    // handling that press right now.
    while (m_cards.size() > byHeight.size()) {
        FaceCard* spare = m_cards.back();
        m_cards.pop_back();
        // Hiding removes the surplus card from view at once; deleteLater frees it only after
        // control returns to the event loop.
        spare->hide();
        spare->deleteLater();
    }
    while (m_cards.size() < byHeight.size()) {
        auto* card = new FaceCard(m_container, m_cardBox);
        // Cards are appended to the layout in the same order as m_cards, so card i sits at row i.
        m_cardBox->layout()->addWidget(card);
        m_cards.push_back(card);
    }
    // Example: faces stored at 1.2, 0.9 and 1.5 m fill cards 0, 1 and 2 with the 1.5, 1.2 and 0.9
    // m faces.
    for (std::size_t i = 0; i < byHeight.size(); ++i)
        m_cards[i]->setFace(prop, library, *byHeight[i]);
}

std::vector<FaceCard*> TargetFacesSection::cards() const
{
    // Returns a copy of the list; the cards themselves are children of the card box.
    return m_cards;
}

void TargetFacesSection::addFace(TargetFaceType type)
{
    // The new face is stacked under the faces of the prop last given to setProp.
    TargetFace face = stackedFace(m_prop.faces, m_library, type, mountOf(m_container, m_library));
    m_controller->executeCommand(std::make_shared<AddFaceCommand>(m_prop.id, std::move(face)));
}

// --- FaceCard ----------------------------------------------------------------------------

FaceCard::FaceCard(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container), m_controller(container.read(editorControllerProvider))
{
    setObjectName(QStringLiteral("faceCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);

    auto* top = new QHBoxLayout;
    top->setSpacing(4);
    m_type = new SegmentedChoice({QStringLiteral("Paper"), QStringLiteral("NS")}, this);
    top->addWidget(m_type, 1);
    m_duplicate = new PanelIconButton(LineIcon::copySquared, QStringLiteral("Duplicate face"), onSurfaceVariant, this);
    m_delete = new PanelIconButton(LineIcon::deleteBin, QStringLiteral("Delete face"), errorColor, this);
    top->addWidget(m_duplicate);
    top->addWidget(m_delete);
    column->addLayout(top);
    connect(m_type, &SegmentedChoice::chosen, this, &FaceCard::chooseType);
    connect(m_duplicate, &QAbstractButton::clicked, this, &FaceCard::duplicate);
    // m_face is read when the button is clicked, so the command removes the face the card was last
    // set to.
    connect(m_delete, &QAbstractButton::clicked, this,
            [this] { execute(std::make_shared<RemoveFaceCommand>(m_prop.id, m_face)); });

    QHBoxLayout* elevation = cardRow(column, QStringLiteral("Elevation"), this);
    m_lower = new SmallButton(QStringLiteral("\u2212"), 26, this);
    m_elevation = valueLabel(this, 56);
    m_raise = new SmallButton(QStringLiteral("+"), 26, this);
    elevation->addWidget(m_lower);
    elevation->addWidget(m_elevation, 1);
    elevation->addWidget(m_raise);
    // Each press asks for one step; moveBy clamps the result and drops presses that would not
    // change the height.
    connect(m_lower, &QAbstractButton::clicked, this, [this] { moveBy(-kElevationStepMeters); });
    connect(m_raise, &QAbstractButton::clicked, this, [this] { moveBy(kElevationStepMeters); });

    QHBoxLayout* roll = cardRow(column, QStringLiteral("Roll"), this);
    // Labels use the Unicode minus sign. The 45-degree buttons are 32 pixels wide for their longer
    // labels, the others 26.
    const std::pair<const char*, double> steps[] = {
        {"\u221245", -45.0}, {"\u22125", -5.0}, {"+5", 5.0}, {"+45", 45.0}};
    for (std::size_t i = 0; i < 4; ++i) {
        const double step = steps[i].second;
        auto* button = new SmallButton(QString::fromUtf8(steps[i].first), std::fabs(step) == 45.0 ? 32 : 26, this);
        connect(button, &QAbstractButton::clicked, this, [this, step] { rollBy(step); });
        m_roll.push_back(button);
    }
    m_rollText = valueLabel(this, 34);
    // The layout order is -45, -5, readout, +5, +45, which matches the indices that rollButton
    // exposes.
    roll->addWidget(m_roll[0]);
    roll->addWidget(m_roll[1]);
    roll->addWidget(m_rollText, 1);
    roll->addWidget(m_roll[2]);
    roll->addWidget(m_roll[3]);

    // The order and hits rows sit in their own widgets, so setFace can hide each row as a whole.
    m_orderRow = new QWidget(this);
    auto* orderColumn = new QVBoxLayout(m_orderRow);
    orderColumn->setContentsMargins(0, 0, 0, 0);
    QHBoxLayout* order = cardRow(orderColumn, QStringLiteral("Front/back"), m_orderRow);
    m_behind = new SmallButton(QStringLiteral("\u2193"), 26, m_orderRow);
    m_behind->setToolTip(QStringLiteral("Send behind"));
    m_behind->setAccessibleName(QStringLiteral("Send behind"));
    m_orderText = valueLabel(m_orderRow, 56);
    m_forward = new SmallButton(QStringLiteral("\u2191"), 26, m_orderRow);
    m_forward->setToolTip(QStringLiteral("Bring forward"));
    m_forward->setAccessibleName(QStringLiteral("Bring forward"));
    order->addWidget(m_behind);
    order->addWidget(m_orderText, 1);
    order->addWidget(m_forward);
    column->addWidget(m_orderRow);
    // Send behind moves the face one place toward the start of the prop's face list; bring forward
    // moves it one place toward the end.
    connect(m_behind, &QAbstractButton::clicked, this, [this] { reorder(-1); });
    connect(m_forward, &QAbstractButton::clicked, this, [this] { reorder(1); });

    m_hitsRow = new QWidget(this);
    auto* hitsColumn = new QVBoxLayout(m_hitsRow);
    hitsColumn->setContentsMargins(0, 0, 0, 0);
    QHBoxLayout* hits = cardRow(hitsColumn, QStringLiteral("Hits"), m_hitsRow);
    m_fewer = new SmallButton(QStringLiteral("\u2212"), 26, m_hitsRow);
    m_hits = valueLabel(m_hitsRow, 30);
    m_more = new SmallButton(QStringLiteral("+"), 26, m_hitsRow);
    hits->addWidget(m_fewer);
    hits->addWidget(m_hits, 1);
    hits->addWidget(m_more);
    column->addWidget(m_hitsRow);
    connect(m_fewer, &QAbstractButton::clicked, this, [this] { changeHits(-1); });
    connect(m_more, &QAbstractButton::clicked, this, [this] { changeHits(1); });

    QHBoxLayout* cover = cardRow(column, QStringLiteral("Hard cover"), this);
    m_hardCover = new QComboBox(this);
    // Item 0 carries no data and means no hard cover. Each other item carries its pattern id,
    // which setFace and chooseHardCover map to and from.
    m_hardCover->addItem(QStringLiteral("None"));
    for (const HardCoverPattern& pattern : hardCoverPatterns())
        m_hardCover->addItem(pattern.label, pattern.id);
    cover->addWidget(m_hardCover, 1);
    // activated fires only on a user's choice, so the setCurrentIndex call in setFace sends no
    // command.
    connect(m_hardCover, &QComboBox::activated, this, &FaceCard::chooseHardCover);
}

void FaceCard::setFace(const PropInstance& prop, const LibraryProp& library, const TargetFace& face)
{
    m_prop = prop;
    m_library = library;
    m_face = face;
    // The position is looked up in the prop's stored face order, not the card order, because that
    // stored order is what front and back refer to.
    const auto at = std::find_if(prop.faces.begin(), prop.faces.end(),
                                 [&](const TargetFace& f) { return f.id == face.id; });
    const int i = int(at - prop.faces.begin());
    const int n = int(prop.faces.size());

    m_type->setCurrent(face.type == TargetFaceType::paper ? 0 : 1);
    // Shows the face's top, not its stored bottom height; a top at 1.5 m reads "4.9 ft".
    m_elevation->setText(QString::number(faceTopMeters(face, library) * kFeetPerMeter, 'f', 1)
                         + QStringLiteral(" ft"));
    const double roundedRoll = std::round(face.faceRotationDegrees);
    // A roll of -0.4 rounds to -0.0, which would print as "-0". Because -0.0 compares equal to
    // 0.0, a plain zero is used instead.
    m_rollText->setText(QString::number(roundedRoll == 0.0 ? 0.0 : roundedRoll, 'f', 0) + QStringLiteral("\u00b0"));

    // With three faces, position 0 shows "back" with send behind disabled, 1 shows "2 of 3", and 2
    // shows "front" with bring forward disabled. A single face hides the row.
    m_orderRow->setVisible(n >= 2);
    m_behind->setEnabled(i != 0);
    m_forward->setEnabled(i != n - 1);
    if (i == n - 1)
        m_orderText->setText(QStringLiteral("front"));
    else if (i == 0)
        m_orderText->setText(QStringLiteral("back"));
    else
        m_orderText->setText(QString::number(i + 1) + QStringLiteral(" of ") + QString::number(n));

    // Hits apply only to paper faces, so the row hides for a no-shoot; its label is still filled.
    m_hitsRow->setVisible(face.type == TargetFaceType::paper);
    m_hits->setText(QString::number(face.requiredHits));

    int coverIndex = 0;
    if (face.hardCoverPattern) {
        const int found = m_hardCover->findData(*face.hardCoverPattern);
        // A pattern id that the list does not hold falls back to "None" at index 0.
        coverIndex = found < 0 ? 0 : found;
    }
    m_hardCover->setCurrentIndex(coverIndex);
}

void FaceCard::execute(std::shared_ptr<const EditorCommand> command)
{
    m_controller->executeCommand(std::move(command));
}

void FaceCard::chooseType(int index)
{
    // Index 0 is Paper and 1 is NS, matching the order given to SegmentedChoice.
    const TargetFaceType type = index == 0 ? TargetFaceType::paper : TargetFaceType::noShoot;
    // Choosing the current type again sends nothing.
    if (type == m_face.type)
        return;
    execute(std::make_shared<SetFaceTypeCommand>(m_prop.id, m_face.id, m_face.type, type));
}

void FaceCard::duplicate()
{
    // The copy keeps type, roll, hits and hard cover. Only the id and height are new, and the
    // height places it under the prop's stacked faces the way stackedFace does.
    TargetFace copy = m_face;
    copy.id = newRandomId();
    copy.heightMeters = nextFaceBottomMeters(m_prop.faces, m_library, mountOf(m_container, m_library));
    // The command is told which face was copied as well as receiving the copy.
    execute(std::make_shared<DuplicateFaceCommand>(m_prop.id, m_face.id, std::move(copy)));
}

void FaceCard::moveBy(double meters)
{
    // Example: a face at 2.99 m raised one step would reach 3.02 m and is held at 3.0. A face
    // already at 3.0 that is raised, or at 0 that is lowered, stays put, and the near-zero
    // difference check below then drops the command.
    const double to = std::clamp(m_face.heightMeters + meters, 0.0, kHighestFaceBottomMeters);
    if (std::fabs(to - m_face.heightMeters) < 0.000001)
        return;
    execute(std::make_shared<MoveFaceCommand>(m_prop.id, m_face.id, m_face.heightMeters, to));
}

void FaceCard::rollBy(double degrees)
{
    // Wraps the roll into [-180, 180): 170 + 45 gives -145, -170 - 45 gives 145, and 135 + 45
    // gives -180. The inner fmod can return a negative value, so adding 360 and taking fmod again
    // brings it into [0, 360) before the shift back.
    const double to = std::fmod(std::fmod(m_face.faceRotationDegrees + degrees + 180.0, 360.0) + 360.0, 360.0) - 180.0;
    execute(std::make_shared<RotateFaceCommand>(m_prop.id, m_face.id, m_face.faceRotationDegrees, to));
}

void FaceCard::changeHits(int step)
{
    // Hits stay within 0 to 99, so pressing minus at 0 or plus at 99 sends nothing.
    const std::int64_t to = std::clamp<std::int64_t>(m_face.requiredHits + step, 0, 99);
    if (to == m_face.requiredHits)
        return;
    execute(std::make_shared<SetFaceRequiredHitsCommand>(m_prop.id, m_face.id, m_face.requiredHits, to));
}

void FaceCard::reorder(int step)
{
    const auto at = std::find_if(m_prop.faces.begin(), m_prop.faces.end(),
                                 [&](const TargetFace& f) { return f.id == m_face.id; });
    // A face no longer in the prop's list, or a move past either end of it, sends nothing.
    if (at == m_prop.faces.end())
        return;
    const std::ptrdiff_t i = at - m_prop.faces.begin();
    const std::ptrdiff_t j = i + step;
    if (j < 0 || j >= std::ptrdiff_t(m_prop.faces.size()))
        return;
    // The command carries the whole list before and after; with faces [A, B, C], bringing B
    // forward gives [A, C, B].
    std::vector<TargetFace> after = m_prop.faces;
    std::swap(after[std::size_t(i)], after[std::size_t(j)]);
    execute(std::make_shared<ReorderFacesCommand>(m_prop.id, m_prop.faces, std::move(after)));
}

void FaceCard::chooseHardCover(int index)
{
    std::optional<QString> to;
    // Index 0, "None", leaves the target value empty, meaning no hard cover.
    if (index > 0)
        to = m_hardCover->itemData(index).toString();
    execute(std::make_shared<SetFaceHardCoverCommand>(m_prop.id, m_face.id, m_face.hardCoverPattern, to));
}

void FaceCard::paintEvent(QPaintEvent*)
{
    const ColorScheme& c = currentColorScheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.outlineVariant, 1.0));
    p.setBrush(c.surface);
    // Insetting by half a pixel puts the 1-pixel antialiased outline on pixel centres, so no edge
    // is clipped; corners use an 8-pixel radius.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

} // namespace vellomar
