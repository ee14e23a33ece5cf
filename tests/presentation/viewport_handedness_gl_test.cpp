// The 3D view drawn for real (Xvfb) shows things the right way round: a
// hard cover on the side its panel tile shows it, a rolled face leaning the
// way the panel says, a model's mark on the side the model has it. The
// camera convention stays (document +x shows on the screen's left looking
// downrange); only what is drawn inside each prop is no longer mirrored.
// With VELLOMAR_PICTURE_DIR set, the eight patterns are saved beside their
// panel tiles, and a ported wall beside its variant chips.
#include <gtest/gtest.h>

#include "editor_screen_support.h"
#include "support/task_helpers.h"
#include "viewport_test_support.h"
#include "viewport_widget_support.h"

#include "features/editor/domain/face_mount_registry.h"
#include "features/editor/domain/hard_cover_pattern.h"
#include "features/editor/domain/view_geometry.h"
#include "features/editor/presentation/panels/properties_panel.h"
#include "features/editor/presentation/viewport/stage_3d_viewport.h"
#include "features/editor/presentation/viewport/viewport_scene.h"
#include "features/library/data/prop_library_repository.h"
#include "features/library/domain/local_prop_library.h"
#include "features/runs/application/run_draw_controller.h"
#include "features/runs/application/run_edit_controller.h"
#include "features/runs/domain/local_run_kits.h"

#include "core/theme/app_theme.h"

#include "glb_writer.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>

namespace vellomar {
namespace {

using test::waitUntil;

constexpr double kFeet = 0.3048;
constexpr double kYards = 0.9144;

// Where the target stands: 1.6 m downrange of a walk eye at the height of
// its card's middle, looking straight downrange.
constexpr double kTargetY = -1.6;

PropInstance targetAt(const char* id, const char* libraryPropId, double x = 0.0, double y = kTargetY)
{
    PropInstance p;
    p.id = QString::fromLatin1(id);
    p.libraryPropId = QString::fromLatin1(libraryPropId);
    p.x = x;
    p.y = y;
    return p;
}

CameraState shooterEye(double cardMiddle)
{
    CameraState c;
    c.mode = CameraMode::walk;
    c.x = 0.0;
    c.y = 0.0;
    c.heightFeet = cardMiddle / kFeet;
    c.yawDegrees = 180.0;
    c.pitchDegrees = 0.0;
    return c;
}

// Dark pixels (every channel below 70) left and right of the middle of `box`.
struct Halves {
    int left = 0;
    int right = 0;
};

bool dark(QRgb p)
{
    return qRed(p) < 70 && qGreen(p) < 70 && qBlue(p) < 70;
}

Halves darkHalves(const QImage& image, const QRect& box)
{
    Halves h;
    const int middle = box.left() + box.width() / 2;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            if (!image.rect().contains(x, y) || !dark(image.pixel(x, y)))
                continue;
            (x < middle ? h.left : h.right) += 1;
        }
    }
    return h;
}

// The centre of the dark pixels of `box`, or none without any.
std::optional<QPointF> darkCentre(const QImage& image, const QRect& box)
{
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            if (image.rect().contains(x, y) && dark(image.pixel(x, y))) {
                sx += x;
                sy += y;
                ++n;
            }
        }
    }
    if (n == 0)
        return std::nullopt;
    return QPointF(sx / n, sy / n);
}

// The screen box around the scene points.
QRect screenBox(const ScreenProjection& projection, const std::vector<glm::dvec3>& points)
{
    double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
    for (const glm::dvec3& p : points) {
        const std::optional<QPointF> s = projection.project(p);
        EXPECT_TRUE(s);
        if (!s)
            return {};
        left = std::min(left, s->x());
        right = std::max(right, s->x());
        top = std::min(top, s->y());
        bottom = std::max(bottom, s->y());
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom)).toAlignedRect();
}

// A 3D view of one stage with the built-in models, and the properties panel
// on the same editor, whose hard-cover tiles the view must agree with.
class HandednessGlTest : public ::testing::Test {
protected:
    HandednessGlTest()
    {
        setCurrentColorScheme(AppTheme::light());
        // The built-in props the panel needs are looked up by id.
        harness.container.get(propLibraryRepositoryProvider).mergeApiProps(localLibraryProps());
    }

    void open(std::vector<PropInstance> props, CameraState camera, QSize size = QSize(300, 400))
    {
        StageScene scene = defaultScene(QStringLiteral("Handedness"));
        scene.objects = std::move(props);
        harness.controller().loadScene(scene);
        harness.camera().setState(camera);
        Stage3DViewportFields fields;
        fields.bay = scene.bay;
        fields.showLabels = false;
        view = std::make_unique<Stage3DViewport>(harness.container, fields);
        view->resize(size);
        ASSERT_TRUE(waitUntil(
            [&] { return test::everyPropHasANode(view->viewportScene(), harness.controller().state().document().objects); }));
    }

    // The screen box of a USPSA card (0.4612 x 0.762 m, bottom at `bottom`)
    // facing the shooter on the prop at (x, y).
    QRect cardBox(double x, double y, double bottom, double width = 0.4612, double height = 0.762) const
    {
        const ScreenProjection projection(view->currentCamera(), view->viewSize());
        const double z = y + 0.0125;
        return screenBox(projection, {{x - width / 2, bottom, z}, {x + width / 2, bottom, z},
                                         {x - width / 2, bottom + height, z}, {x + width / 2, bottom + height, z}});
    }

    // The picture of the panel's tile for `pattern`, for the target `propId`.
    QImage panelTile(const char* propId, const QString& pattern)
    {
        if (!panel) {
            panel = std::make_unique<PropertiesPanel>(harness.container);
            // Laid out and drawn, but kept off the screen that other tests
            // take pictures of.
            panel->setAttribute(Qt::WA_DontShowOnScreen);
            panel->resize(280, 1400);
        }
        harness.controller().selectObjects(SelectionSet{QString::fromLatin1(propId)});
        panel->show();
        test::spin(20);
        QWidget* tile = panel->propPanel() ? panel->propPanel()->findChild<QWidget*>(QStringLiteral("hardCover_") + pattern)
                                           : nullptr;
        EXPECT_TRUE(tile) << pattern.toStdString();
        if (!tile)
            return {};
        return tile->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    }

    test::ViewportHarness harness;
    std::unique_ptr<Stage3DViewport> view;
    std::unique_ptr<PropertiesPanel> panel;
};

// The tile draws the picture in its top 52 pixels, 3.5 pixels in from its
// sides.
const QRect kTilePicture(4, 2, 34, 48);

// From the shooter's side the covered half of the target is the half the
// panel's tile shows covered, on the target's own card and on a face.
TEST_F(HandednessGlTest, HardCoverShowsOnTheSideOfItsPanelTile)
{
    struct Case {
        const char* pattern;
        bool onFace;
    };
    for (const Case& c : {Case{"left_shoulder", false}, Case{"diagonal_left", false}, Case{"left_shoulder", true},
             Case{"diagonal_left", true}, Case{"right_shoulder", false}, Case{"diagonal_right", true}}) {
        SCOPED_TRACE(std::string(c.pattern) + (c.onFace ? " on a face" : " on the target's card"));
        const QString pattern = QString::fromLatin1(c.pattern);
        PropInstance target = targetAt("t", "uspsa-target-brown");
        if (c.onFace)
            target.faces = {TargetFace{.id = QStringLiteral("f"), .heightMeters = 0.762, .hardCoverPattern = pattern}};
        else
            target.hardCoverPattern = pattern;
        open({target}, shooterEye(0.762 + 0.381));
        const QImage shown = view->renderToImage(1.0).convertToFormat(QImage::Format_ARGB32);
        const Halves seen = darkHalves(shown, cardBox(0.0, kTargetY, 0.762));

        // The tiles are those of the target without faces; a face picks
        // from the same patterns in a list.
        harness.controller().loadScene([&] {
            StageScene s = harness.controller().state().document();
            s.objects[0].faces.clear();
            return s;
        }());
        const Halves tile = darkHalves(panelTile("t", pattern), kTilePicture);
        ASSERT_GT(tile.left + tile.right, 50) << "the tile shows its picture";
        const bool tileLeft = tile.left > tile.right;
        ASSERT_GT(seen.left + seen.right, 200) << "the cover shows in the view";
        EXPECT_EQ(seen.left > seen.right, tileLeft) << "view: " << seen.left << " dark left, " << seen.right
                                                    << " right; tile: " << tile.left << " left, " << tile.right << " right";
        // Clearly on that side, not about even.
        EXPECT_GT(std::max(seen.left, seen.right), 2 * std::min(seen.left, seen.right));
    }
}

// "Roll: + = right": a face rolled by +45 degrees leans its top to the
// shooter's right, so its covered bottom half swings to the left.
TEST_F(HandednessGlTest, AFaceRolledPlusLeansToTheShootersRight)
{
    PropInstance target = targetAt("t", "uspsa-target-brown");
    target.faces = {TargetFace{.id = QStringLiteral("f"), .heightMeters = 0.762, .faceRotationDegrees = 45.0,
        .hardCoverPattern = QStringLiteral("bottom_half")}};
    open({target}, shooterEye(0.762 + 0.381));
    const QImage shown = view->renderToImage(1.0).convertToFormat(QImage::Format_ARGB32);
    // The face turns about its middle: look in a box that holds it turned.
    const QRect box = cardBox(0.0, kTargetY, 0.762 - 0.2, 0.762 + 0.4, 0.762 + 0.4);
    const std::optional<QPointF> centre = darkCentre(shown, box);
    ASSERT_TRUE(centre);
    const QPointF middle = box.center();
    EXPECT_LT(centre->x(), middle.x() - 10) << "the cover's centre is at " << centre->x() << ", the face's at " << middle.x();
    EXPECT_GT(centre->y(), middle.y() + 10) << "and below the middle";
}

// A rectangle from (x0, y0) to (x1, y1) at depth z, facing +z.
assetgen::GlbPrimitive quad(float x0, float y0, float x1, float y1, float z, int material)
{
    assetgen::GlbPrimitive p;
    p.positions = {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}};
    p.normals.assign(4, glm::vec3(0, 0, 1));
    p.indices = {0, 1, 2, 0, 2, 3};
    p.material = material;
    return p;
}

// A model with a red mark on its own +x side, front towards +z as glTF
// models are made: seen from its front, +x is on the viewer's right. Both
// parts are single-sided, so a model drawn inside out would not show.
QByteArray markedBoardGlb()
{
    using namespace assetgen;
    GlbDocument doc;
    const int white = doc.addMaterial({"board", glm::vec4(0.9f, 0.9f, 0.9f, 1.0f), -1, false, true, false});
    const int red = doc.addMaterial({"mark", glm::vec4(0.9f, 0.05f, 0.05f, 1.0f), -1, false, true, false});
    GlbNode board;
    board.name = "Board";
    board.mesh = doc.addMesh("Board", {quad(-0.5f, 0.0f, 0.5f, 1.0f, 0.0f, white), quad(0.1f, 0.55f, 0.45f, 0.95f, 0.01f, red)});
    doc.addSceneRoot(doc.addNode(board));
    return doc.toGlb();
}

// Red pixels left and right of the middle of the picture.
Halves redHalves(const QImage& image)
{
    Halves h;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) > 150 && qGreen(p) < 80 && qBlue(p) < 80)
                (x < image.width() / 2 ? h.left : h.right) += 1;
        }
    }
    return h;
}

TEST(HandednessGl, AModelsMarkShowsOnTheSideTheModelHasIt)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("marked-board.glb")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(markedBoardGlb());
    file.close();
    render::GlbSources sources;
    sources.assetRoot = dir.path() + QLatin1Char('/');
    test::ViewportHarness harness(std::make_shared<BuiltInViewportAssets>(sources));
    LibraryProp board;
    board.id = QStringLiteral("marked-board");
    board.name = QStringLiteral("Marked board");
    board.category = PropCategory::stageProp;
    board.glbAssetPath = QStringLiteral("marked-board.glb");
    board.widthMeters = 1.0;
    board.depthMeters = 0.02;
    board.heightMeters = 1.0;
    harness.container.get(propLibraryRepositoryProvider).mergeApiProps({board});

    // The loader turns models to face downrange: turned by 180 degrees the
    // board faces the shooter; unturned it faces a camera downrange of it
    // looking back uprange.
    struct Case {
        const char* what;
        double rotation;
        double eyeY; // metres
        double yaw;
    };
    for (const Case& c : {Case{"turned to the shooter, seen from uprange", 180.0, 0.0, 180.0},
             Case{"unturned, seen from downrange", 0.0, -4.0, 0.0}}) {
        SCOPED_TRACE(c.what);
        PropInstance p;
        p.id = QStringLiteral("b");
        p.libraryPropId = board.id;
        p.y = -2.0;
        p.rotationDegrees = c.rotation;
        StageScene scene = defaultScene(QStringLiteral("Mark"));
        scene.objects = {p};
        harness.controller().loadScene(scene);
        CameraState eye = shooterEye(0.5);
        eye.y = c.eyeY / kYards;
        eye.yawDegrees = c.yaw;
        harness.camera().setState(eye);
        Stage3DViewportFields fields;
        fields.bay = scene.bay;
        fields.showLabels = false;
        Stage3DViewport view(harness.container, fields);
        view.resize(320, 320);
        ASSERT_TRUE(waitUntil([&] { return view.viewportScene().propNode(p.id) != nullptr; }));
        const Halves red = redHalves(view.renderToImage(1.0).convertToFormat(QImage::Format_ARGB32));
        ASSERT_GT(red.left + red.right, 500) << "the mark shows (its front is drawn)";
        EXPECT_GT(red.right, 10 * std::max(red.left, 1)) << red.left << " red pixels left, " << red.right << " right";
    }
}

// A target model as a catalogue may have it: no "world" node, its card a
// root of the model, front towards +z as glTF models are made, so that
// turned by 180 degrees it faces the shooter. Its own card is green.
QByteArray worldlessTargetGlb()
{
    using namespace assetgen;
    GlbDocument doc;
    const int wood = doc.addMaterial({"stand", glm::vec4(0.5f, 0.4f, 0.3f, 1.0f), -1, true, true, false});
    const int green = doc.addMaterial({"card", glm::vec4(0.1f, 0.8f, 0.1f, 1.0f), -1, false, true, false});
    GlbNode stand;
    stand.name = "Stand";
    stand.mesh = doc.addMesh("Stand", {quad(-0.02f, 0.0f, 0.02f, 0.762f, 0.0125f, wood)});
    doc.addSceneRoot(doc.addNode(stand));
    GlbNode card;
    card.name = "TargetFace_Cardboard";
    card.translation = glm::vec3(0.0f, 0.762f, 0.0125f);
    card.mesh = doc.addMesh("TargetFace_Cardboard", {quad(-0.2306f, 0.0f, 0.2306f, 0.762f, 0.0f, green)});
    doc.addSceneRoot(doc.addNode(card));
    return doc.toGlb();
}

// Copies the built-in assets under `folder` (":/assets/...") into `root`.
void copyBuiltInAssets(const QString& folder, const QString& root)
{
    QDirIterator it(QStringLiteral(":/") + folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString to = root + QLatin1Char('/') + from.mid(2);
        QDir().mkpath(QFileInfo(to).absolutePath());
        ASSERT_TRUE(QFile::copy(from, to)) << from.toStdString();
    }
}

// Faces on a target model without a "world" node follow the model's own
// orientation: turned to the shooter, its face shows its printed front and
// its hard cover on the same side as on a built-in target, not the card's
// back. With VELLOMAR_PICTURE_DIR set, the view is saved there.
TEST(HandednessGl, FacesOnAModelWithoutAWorldNodeFaceTheWayTheModelDoes)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("worldless-target.glb")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(worldlessTargetGlb());
    file.close();
    copyBuiltInAssets(QStringLiteral("assets/faces"), dir.path());
    copyBuiltInAssets(QStringLiteral("assets/overlays"), dir.path());
    copyBuiltInAssets(QStringLiteral("assets/props"), dir.path());
    render::GlbSources sources;
    sources.assetRoot = dir.path() + QLatin1Char('/');
    test::ViewportHarness harness(std::make_shared<BuiltInViewportAssets>(sources));
    LibraryProp worldless;
    for (const LibraryProp& p : localLibraryProps())
        if (p.id == QLatin1String("uspsa-target-brown"))
            worldless = p;
    worldless.id = QStringLiteral("worldless-target");
    worldless.name = QStringLiteral("Catalogue target");
    worldless.glbAssetPath = QStringLiteral("worldless-target.glb");
    std::vector<LibraryProp> library = localLibraryProps();
    library.push_back(worldless);
    harness.container.get(propLibraryRepositoryProvider).mergeApiProps(library);

    const TargetFace face{.id = QStringLiteral("f"), .heightMeters = 0.762,
        .hardCoverPattern = QStringLiteral("left_shoulder")};
    struct Case {
        const char* what;
        const char* libraryPropId;
        double rotation;
    };
    std::optional<bool> builtInCoverLeft;
    for (const Case& c : {Case{"a built-in target", "uspsa-target-brown", 0.0},
             Case{"a model without a world node, turned to the shooter", "worldless-target", 180.0}}) {
        SCOPED_TRACE(c.what);
        PropInstance target = targetAt("t", c.libraryPropId);
        target.rotationDegrees = c.rotation;
        target.faces = {face};
        StageScene scene = defaultScene(QStringLiteral("Faces"));
        scene.objects = {target};
        harness.controller().loadScene(scene);
        harness.camera().setState(shooterEye(0.762 + 0.381));
        Stage3DViewportFields fields;
        fields.bay = scene.bay;
        fields.showLabels = false;
        Stage3DViewport view(harness.container, fields);
        view.resize(300, 400);
        ASSERT_TRUE(waitUntil([&] {
            const auto node = view.viewportScene().faceNode(target.id, face.id);
            return node && node->findFirstByName(QStringLiteral("hc_f")) && node->findFirstByName(QStringLiteral("hc_f"))->mesh();
        }));
        const QImage shown = view.renderToImage(1.0).convertToFormat(QImage::Format_ARGB32);
        const ScreenProjection projection(view.currentCamera(), view.viewSize());
        const double z = kTargetY + 0.0125;
        const QRect card = screenBox(projection, {{-0.2306, 0.762, z}, {0.2306, 0.762, z}, {-0.2306, 1.524, z},
                                                     {0.2306, 1.524, z}});
        const Halves cover = darkHalves(shown, card);
        ASSERT_GT(cover.left + cover.right, 200) << "the hard cover shows from the shooter's side";
        const bool left = cover.left > cover.right;
        EXPECT_GT(std::max(cover.left, cover.right), 2 * std::min(cover.left, cover.right));
        if (!builtInCoverLeft)
            builtInCoverLeft = left;
        else
            EXPECT_EQ(left, *builtInCoverLeft) << "the cover is on the side a built-in target shows it";
        // The model's own (green) card is hidden behind the face.
        int green = 0;
        for (int y = card.top(); y <= card.bottom(); ++y)
            for (int x = card.left(); x <= card.right(); ++x)
                if (shown.rect().contains(x, y) && qGreen(shown.pixel(x, y)) > 150 && qRed(shown.pixel(x, y)) < 80)
                    ++green;
        EXPECT_LT(green, 20);
        if (qEnvironmentVariableIsSet("VELLOMAR_PICTURE_DIR"))
            EXPECT_TRUE(shown.save(qEnvironmentVariable("VELLOMAR_PICTURE_DIR") + QStringLiteral("/faces_")
                + QString::fromLatin1(c.libraryPropId) + QStringLiteral(".png")));
    }
}

// --- Pictures to look at -------------------------------------------------------

QString pictureDir()
{
    return qEnvironmentVariable("VELLOMAR_PICTURE_DIR");
}

// Each pattern in the view beside its panel tile, in rows: a USPSA target's
// own card, a face on a USPSA target, an IPSC target's own card.
TEST_F(HandednessGlTest, PictureOfTheEightPatternsBesideTheirTiles)
{
    if (pictureDir().isEmpty())
        GTEST_SKIP() << "VELLOMAR_PICTURE_DIR is not set";
    struct Row {
        const char* label;
        const char* libraryPropId;
        bool onFace;
        double cardBottom, cardHeight;
    };
    const std::vector<Row> rows{{"USPSA target", "uspsa-target-brown", false, 0.762, 0.762},
        {"face on a USPSA target", "uspsa-target-brown", true, 0.762, 0.762},
        {"IPSC target", "ipsc-target-brown", false, 0.954, 0.57}};
    const int cellW = 210, viewH = 200, tileScale = 2, labelH = 16, rowLabelH = 18;
    const std::vector<HardCoverPattern>& patterns = hardCoverPatterns();
    QImage sheet(int(patterns.size()) * cellW, int(rows.size()) * (rowLabelH + viewH + labelH), QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    QFont font = painter.font();
    font.setPixelSize(11);
    painter.setFont(font);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        const int top = int(r) * (rowLabelH + viewH + labelH);
        painter.setPen(Qt::black);
        painter.drawText(QRect(4, top, sheet.width(), rowLabelH), Qt::AlignLeft | Qt::AlignVCenter,
            QString::fromLatin1(row.label) + QStringLiteral(": the view from the shooter's side | the panel's tile"));
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            const HardCoverPattern& pattern = patterns[i];
            PropInstance target = targetAt("t", row.libraryPropId);
            if (row.onFace)
                target.faces = {TargetFace{.id = QStringLiteral("f"), .heightMeters = 0.762, .hardCoverPattern = pattern.id}};
            else
                target.hardCoverPattern = pattern.id;
            open({target}, shooterEye(row.cardBottom + row.cardHeight / 2), QSize(cellW - 2 - 42 * tileScale - 6, viewH));
            const QImage shown = view->renderToImage(1.0);
            harness.controller().loadScene([&] {
                StageScene s = harness.controller().state().document();
                s.objects[0].faces.clear();
                return s;
            }());
            const QImage tile = panelTile("t", pattern.id);
            const QPoint at(int(i) * cellW, top + rowLabelH);
            painter.drawImage(at, shown);
            painter.drawImage(QRect(at + QPoint(shown.width() + 2, (viewH - tile.height() * tileScale) / 2),
                                  tile.size() * tileScale),
                tile);
            painter.drawText(QRect(at.x(), at.y() + viewH, cellW, labelH), Qt::AlignCenter,
                pattern.id + QStringLiteral(" \u00b7 ") + pattern.label);
        }
    }
    painter.end();
    EXPECT_TRUE(sheet.save(pictureDir() + QStringLiteral("/hard_cover_patterns_and_tiles.png")));
}

// A wall run whose second piece is a ported wall, edited: the view close on
// that piece from the shooter's side and the panel with its variant chips.
TEST(HandednessGlPictures, PictureOfAPortedWallBesideItsVariantChips)
{
    if (pictureDir().isEmpty())
        GTEST_SKIP() << "VELLOMAR_PICTURE_DIR is not set";
    test::EditorScreenHarness h(std::make_shared<BuiltInViewportAssets>(render::GlbSources{}), false);
    h.container.get(propLibraryRepositoryProvider).mergeApiProps(localLibraryProps());
    StageEditorScreen* screen = h.open(h.storeStage(defaultScene(QStringLiteral("Ported wall"))), QSize(1280, 800));
    ASSERT_TRUE(screen && screen->isLoaded());
    Stage3DViewport* view = screen->viewport();
    ASSERT_TRUE(view && waitUntil([&] { return view->isValid(); }));

    RunDrawController& draw = h.container.get(runDrawControllerProvider);
    screen->toggleRunDrawing(QString::fromLatin1(kWallKitId));
    draw.addVertex({-3.658 - 1.219, -5});
    draw.addVertex({2.438 + 1.219, -5});
    draw.commit();
    ASSERT_EQ(h.state().document().runs.size(), 1u);
    screen->editRun(h.state().document().runs[0].id);
    RunEditController& edit = h.container.get(runEditControllerProvider);
    edit.setSegmentOverride(1, QStringLiteral("wall-8ft-low-24x18"));
    ASSERT_TRUE(waitUntil([&] { return test::everyPropHasANode(view->viewportScene(), h.state().document().objects); }, 20000));
    const PropRun run = h.state().document().runs[0];
    double pieceX = 0.0;
    for (const PropInstance& p : h.state().document().objects)
        if (p.runId == std::optional<QString>(run.id) && p.runIndex == 1)
            pieceX = p.x;
    CameraState eye = shooterEye(1.4);
    eye.x = pieceX / kYards;
    eye.y = 0.5 / kYards;
    eye.pitchDegrees = -8.0;
    h.camera().setState(eye);
    test::spin(300);
    // The window's own drawing (the view included), whatever other test
    // windows lie over it on the shared screen.
    const QPixmap shown = screen->window()->grab();
    EXPECT_TRUE(shown.save(pictureDir() + QStringLiteral("/ported_wall_and_variant_chips.png")));
}

} // namespace
} // namespace vellomar
