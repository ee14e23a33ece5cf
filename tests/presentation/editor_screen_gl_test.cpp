// The editor screen on a real display (Xvfb): a stage file opened, changed
// and found on disk again with its thumbnail at 1.5 times the view's size,
// showing the stage without the editor's aids.
// With VELLOMAR_PICTURE_DIR set, the editor's window is saved there too.
#include <gtest/gtest.h>

#include "editor_screen_support.h"

#include "application/editor_test_support.h"

#include "features/editor/application/stage_commands.h"
#include "features/editor/domain/view_geometry.h"
#include "features/editor/presentation/viewport/boundary_capture.h"
#include "features/editor/presentation/viewport/stage_3d_viewport.h"
#include "features/editor/presentation/export/picture_source.h"
#include "features/editor/presentation/export/stage_export.h"
#include "features/editor/presentation/panels/grid_spacing_dialog.h"
#include "core/ui/icon_button.h"
#include "features/editor/presentation/screen/editor_status_bar.h"
#include "features/editor/presentation/screen/editor_toolbar.h"
#include "features/editor/application/view_settings.h"
#include "features/editor/presentation/panels/properties_panel.h"
#include "features/editor/presentation/viewport/viewport_scene.h"
#include "features/editor/presentation/viewport/library_drop_target.h"
#include "features/library/data/library_catalog_controller.h"
#include "features/library/data/prop_library_repository.h"
#include "features/library/domain/local_prop_library.h"
#include "features/library/presentation/library_drawer.h"
#include "features/library/presentation/library_prop_card.h"
#include "features/library/presentation/library_prop_drag.h"

#include "core/cache/picture_file_events.h"
#include "core/platform/export_folder.h"
#include "core/platform/platform_registry.h"

#include "support/fake_channels.h"
#include "support/private_folders.h"

#include <QBuffer>
#include <QDir>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>
#include <QScreen>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QAbstractButton>
#include <QRadioButton>
#include <QLineEdit>
#include <QTest>
#include <QPolygonF>
#include <QPainter>
#include <QWindow>
#include <QThread>
#include <QThreadPool>

#if defined(Q_OS_LINUX)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif
#include <QTimer>
#include <QMouseEvent>
#include <QGuiApplication>
#include <QCursor>
#include <QPushButton>

#include <atomic>
#include <cmath>
#include <map>

namespace vellomar {
namespace {

using test::runTask;
using test::placed;
using test::waitUntil;


StageScene courseOfFire()
{
    StageScene scene = defaultScene(QStringLiteral("Speed Option 3"));
    scene.objects = {
        placed("box", "shooting-box-4x4", 0.0, -1.2, 0.0),
        placed("fl", "fault-line-8ft", -2.4, -3.0, 90.0),
        placed("w1", "wall-8ft", -3.0, -7.0, 90.0),
        placed("w2", "wall-8ft", 3.0, -7.0, 90.0),
        placed("t1", "uspsa-target-brown", -4.5, -10.0, 10.0, "T1"),
        placed("t2", "uspsa-target-brown", -1.5, -13.0, 0.0, "T2"),
        placed("t3", "uspsa-target-brown", 1.5, -13.0, 0.0, "T3"),
        placed("t4", "uspsa-target-brown", 4.5, -10.0, -10.0, "T4"),
        placed("ns1", "uspsa-target-white", 0.0, -12.5, 0.0, "NS1"),
        placed("s1", "steel-popper-standard", -2.0, -20.0, 0.0, "S1"),
        placed("s2", "steel-popper-standard", 2.0, -20.0, 0.0, "S2"),
        placed("b1", "barrel-55gal", 5.0, -4.0, 0.0),
    };
    return scene;
}

// Pixels in the selection's cyan (rings, handle), which neither the sky,
// the ground nor any prop has.
int cyanPixels(const QImage& picture)
{
    int count = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (c.red() < 70 && c.green() > 170 && c.blue() > 200)
                ++count;
        }
    return count;
}

// Where two pictures of one size differ.
QRect differingArea(const QImage& a, const QImage& b)
{
    QRect area;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                area |= QRect(x, y, 1, 1);
    return area;
}

// Whether every prop of `scene` has its node in the view.
bool showsEveryProp(Stage3DViewport& view, const StageScene& scene)
{
    for (const PropInstance& p : scene.objects)
        if (!view.viewportScene().propNode(p.id))
            return false;
    return true;
}

// Opens the stage `id` in a window of `size` and waits until its real view
// shows every prop of `scene`; the screen, or null when it did not.
StageEditorScreen* openShowing(test::EditorScreenHarness& h, const QString& id, QSize size, const StageScene& scene)
{
    StageEditorScreen* screen = h.open(id, size);
    Stage3DViewport* view = screen && screen->isLoaded() ? screen->viewport() : nullptr;
    if (!view || !waitUntil([&] { return view->isValid(); })
        || !waitUntil([&] { return showsEveryProp(*view, scene); }, 20000))
        return nullptr;
    return screen;
}

// Closer in, so that a ghost and a new prop show in the picture; the drawer
// lists a few catalogue props.
void closeInWithACatalogue(test::EditorScreenHarness& h)
{
    CameraState near = h.camera().state();
    near.orbitTargetY = -12.0;
    near.orbitDistance = 14.0;
    near.orbitPolar = 35.0;
    h.camera().setState(near);
    std::vector<LibraryProp> offered(localLibraryProps().begin(), localLibraryProps().begin() + 12);
    h.container.get(propLibraryRepositoryProvider).mergeApiProps(offered);
    h.container.get(libraryCatalogProvider)
        .setState(AsyncValue<std::optional<CatalogTime>>::data(
            std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now())));
}

TEST(EditorScreenGl, AnEditIsWrittenWithAThumbnailOneAndAHalfTimesTheView)
{
    test::EditorScreenHarness h(std::make_shared<BuiltInViewportAssets>(render::GlbSources{}), false);
    QStringList announced;
    QObject::connect(&h.container.get(pictureFileEventsProvider), &PictureFileEvents::replaced,
                     [&](const QString& path) { announced << path; });
    const StageScene scene = courseOfFire();
    const QString id = h.storeStage(scene);

    StageEditorScreen* screen = openShowing(h, id, QSize(1280, 800), scene);
    ASSERT_TRUE(screen);
    Stage3DViewport* view = screen->viewport();
    h.controller().selectObjects(SelectionSet{QStringLiteral("t2")});

    h.controller().executeCommand(
        std::make_shared<AddPropCommand>(placed("b2", "barrel-55gal", -5.0, -4.0, 0.0)));
    EXPECT_EQ(screen->saveChipText(), QStringLiteral("Saving\u2026"));
    h.clock->advance(2000);
    EXPECT_EQ(screen->saveChipText(), QStringLiteral("Saved"));

    const std::optional<StageScene> stored = runTask(h.stages->loadStage(id));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->objects.size(), scene.objects.size() + 1);
    EXPECT_EQ(stored->objects.back().libraryPropId, QStringLiteral("barrel-55gal"));

    const QString thumbnail = h.stages->thumbnailFile(id);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(thumbnail); }));
    EXPECT_EQ(announced, QStringList{thumbnail});
    const QImage picture(thumbnail);
    ASSERT_FALSE(picture.isNull());
    const QSize viewSize = screen->captureBoundary()->size();
    EXPECT_EQ(view->size(), viewSize);
    EXPECT_EQ(picture.size(), QSize(int(std::lround(viewSize.width() * 1.5)), int(std::lround(viewSize.height() * 1.5))));
    // The picture shows the stage, not an empty frame: the sky and the ground
    // differ, and the props add more colours still.
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 37)
        for (int x = 0; x < picture.width(); x += 37)
            colours.insert(picture.pixel(x, y));
    EXPECT_GT(colours.size(), 20);
    // The stage, not the selection of t2.
    EXPECT_EQ(cyanPixels(picture), 0);
#if defined(Q_OS_LINUX)
    // It was drawn below the window's priority, so that the window's frames
    // come first on a machine with few cores.
    std::atomic<int> pictureNice{-100};
    BoundaryCapture::pictureThread().start(
        [&] { pictureNice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))); });
    BoundaryCapture::pictureThread().waitForDone();
    EXPECT_GT(pictureNice.load(), getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))));
#endif

    const QByteArray shots = qgetenv("VELLOMAR_PICTURE_DIR");
    if (!shots.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(shots));
        test::spin(300);
        // What the X server shows, the 3D view's overlays included.
        QWidget* window = h.router->view()->window();
        const QPixmap shown = window->screen()->grabWindow(window->winId());
        EXPECT_TRUE(shown.save(QString::fromLocal8Bit(shots) + QStringLiteral("/stage_editor.png")));
        EXPECT_TRUE(picture.save(QString::fromLocal8Bit(shots) + QStringLiteral("/stage_thumbnail.png")));

        // The selected prop's number fields refusing what was typed.
        PropPanel* single = screen->propertiesPanel()->propPanel();
        ASSERT_TRUE(single);
        for (const auto& [field, text] : {std::pair{single->xField(), "99999999999999999999999"},
                                          std::pair{single->yField(), "1,5"}, std::pair{single->rotationField(), "5-"}}) {
            field->setText(QString::fromLatin1(text));
            QTest::keyClick(field, Qt::Key_Return);
        }
        test::spin(300);
        EXPECT_TRUE(window->screen()->grabWindow(window->winId())
                        .save(QString::fromLocal8Bit(shots) + QStringLiteral("/stage_editor_refused_fields.png")));
    }
}

// A library prop dragged over the real view shows its ghost at the floor
// point under the pointer and, dropped, becomes a numbered prop there; the
// window is saved during the drag and after the drop.
TEST(EditorScreenGl, ADraggedLibraryPropShowsItsGhostAndIsPlacedWhereDropped)
{
    test::EditorScreenHarness h(std::make_shared<BuiltInViewportAssets>(render::GlbSources{}), false);
    const QString id = h.storeStage(courseOfFire());
    StageEditorScreen* screen = h.open(id, QSize(1280, 800));
    ASSERT_TRUE(screen && screen->isLoaded());
    Stage3DViewport* view = screen->viewport();
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitUntil([&] { return view->isValid(); }));
    auto* target = qobject_cast<LibraryDropTarget*>(screen->dropTarget());
    ASSERT_TRUE(target);
    closeInWithACatalogue(h);

    LibraryProp prop;
    for (const LibraryProp& p : localLibraryProps())
        if (p.id == QLatin1String("uspsa-target-brown"))
            prop = p;
    std::unique_ptr<QMimeData> data(libraryPropMimeData(prop));
    const QPoint at(view->width() / 2 + 120, view->height() / 2 + 60);
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDragMoveEvent move(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    EXPECT_EQ(view->fields().draggedProp, prop);
    EXPECT_EQ(view->fields().dragPoint, QPointF(at));
    ASSERT_TRUE(waitUntil([&] {
        auto ghost = view->viewportScene().ghostNode(prop.id);
        return ghost && ghost->isVisible();
    }, 20000));

    const QByteArray shots = qgetenv("VELLOMAR_PICTURE_DIR");
    const auto save = [&](const char* name) {
        if (shots.isEmpty())
            return;
        QDir().mkpath(QString::fromLocal8Bit(shots));
        // On a busy machine the window may not have been drawn since the
        // camera moved: draw it now, then let the X server catch up.
        QWidget* window = h.router->view()->window();
        view->update();
        window->repaint();
        test::spin(600);
        const QPixmap shown = window->screen()->grabWindow(window->winId());
        EXPECT_TRUE(shown.save(QString::fromLocal8Bit(shots) + QLatin1Char('/') + QLatin1String(name)));
    };
    save("library_drag_ghost.png");

    const std::size_t before = h.state().document().objects.size();
    QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    ASSERT_EQ(h.state().document().objects.size(), before + 1);
    const PropInstance placed = h.state().document().objects.back();
    EXPECT_EQ(placed.propNumber, QStringLiteral("T5")) << "the stage holds T1 to T4";
    EXPECT_FALSE(view->fields().draggedProp);
    EXPECT_FALSE(view->fields().dragPoint);
    ASSERT_TRUE(waitUntil([&] { return view->viewportScene().propNode(placed.id) != nullptr; }, 20000));
    auto ghost = view->viewportScene().ghostNode(prop.id);
    EXPECT_TRUE(!ghost || !ghost->isVisible()) << "no ghost after the drop";
    // The new prop stands at the floor point that was under the pointer;
    // snapping to the foot grid moves it by at most half a step.
    const std::optional<QPointF> shownAt =
        view->currentCamera().projectToScreen(glm::dvec3(placed.x, 0.0, placed.y), view->viewSize());
    ASSERT_TRUE(shownAt);
    EXPECT_NEAR(shownAt->x(), at.x(), 12.0);
    EXPECT_NEAR(shownAt->y(), at.y(), 12.0);
    save("library_drop_placed.png");
}

// A real drag of a library card on the X server, as a user makes one: the
// tag the pointer carries sits beside it, so the ghost at the floor point
// under the pointer stays in sight; dropped, the prop lands there. With
// VELLOMAR_PICTURE_DIR set, the screen is saved during the drag.
TEST(EditorScreenGl, ALibraryDragOverTheBayKeepsItsGhostInSight)
{
    test::EditorScreenHarness h(std::make_shared<BuiltInViewportAssets>(render::GlbSources{}), false);
    StageEditorScreen* screen = h.open(h.storeStage(courseOfFire()), QSize(1000, 640));
    ASSERT_TRUE(screen && screen->isLoaded());
    Stage3DViewport* view = screen->viewport();
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitUntil([&] { return view->isValid(); }));
    closeInWithACatalogue(h);
    LibraryPropCard* card = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        if (LibraryDrawer* drawer = screen->libraryDrawer())
            for (LibraryPropCard* c : drawer->cards())
                if (c->prop().id == QLatin1String("uspsa-target-brown"))
                    card = c;
        return card != nullptr;
    }));

    // The window goes to the screen's lower right and the pointer onto the
    // view there, clear of the windows that other tests open at the top
    // left: the drag's messages reach this window.
    QWidget* window = h.router->view()->window();
    const QRect desktop = window->screen()->geometry();
    window->move(desktop.right() - window->width() - 8, desktop.bottom() - window->height() - 8);
    window->raise();
    // Open floor between the walls, in front of the no-shoot.
    const QPoint at(view->width() / 2, view->height() * 2 / 3);
    ASSERT_TRUE(waitUntil([&] { return window->geometry().topLeft() == window->pos() && view->mapToGlobal(at).x() > 1300; }));
    const QPoint pointer = view->mapToGlobal(at);
    QCursor::setPos(pointer);
    ASSERT_TRUE(waitUntil([&] { return QCursor::pos() == pointer; }));

    auto* target = qobject_cast<LibraryDropTarget*>(screen->dropTarget());
    QRect tagShown;
    bool ghostShown = false;
    QTimer probe;
    int waited = 0;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        ++waited;
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (qstrcmp(w->metaObject()->className(), "QShapedPixmapWindow") == 0 && w->isVisible())
                tagShown = w->geometry();
        const auto ghost = view->viewportScene().ghostNode(card->prop().id);
        ghostShown = target->draggedProp() && ghost && ghost->isVisible();
        if (!(ghostShown && !tagShown.isNull()) && waited < 200)
            return;
        probe.stop();
        const QByteArray shots = qgetenv("VELLOMAR_PICTURE_DIR");
        if (!shots.isEmpty()) {
            view->update();
            window->repaint();
            test::spin(600);
            QDir().mkpath(QString::fromLocal8Bit(shots));
            // The whole screen: the drag's tag is a window of its own. The
            // X server leaves the pointer out of the picture; an arrow is
            // drawn where it is.
            const QRect area = window->frameGeometry().intersected(desktop);
            QPixmap shown = window->screen()->grabWindow(0).copy(area);
            QPainter arrow(&shown);
            arrow.setRenderHint(QPainter::Antialiasing);
            arrow.translate(pointer - area.topLeft());
            arrow.setPen(QPen(Qt::white, 1.5));
            arrow.setBrush(Qt::black);
            arrow.drawPolygon(QPolygonF({{0, 0}, {0, 17}, {4.5, 13}, {8, 20}, {10.5, 19}, {7, 12}, {12, 12}}));
            arrow.end();
            EXPECT_TRUE(shown.save(QString::fromLocal8Bit(shots) + QStringLiteral("/library_drag_over_bay.png")));
        }
        // Let go where the pointer is.
        QMouseEvent up(QEvent::MouseButtonRelease, QPointF(at), QPointF(pointer), Qt::LeftButton, Qt::NoButton,
                       Qt::NoModifier);
        QCoreApplication::sendEvent(view, &up);
    });
    probe.start(50);
    // Should the drop never arrive, Esc ends the drag rather than the test
    // hanging in it.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [&] {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &escape);
    });
    giveUp.start(30000);
    const std::size_t before = h.state().document().objects.size();
    const QPoint grab(card->width() / 2, card->height() / 2);
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(grab), QPointF(card->mapToGlobal(grab)), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(card, &down);
    const QPoint moved = grab + QPoint(20, 0);
    QMouseEvent drag(QEvent::MouseMove, QPointF(moved), QPointF(card->mapToGlobal(moved)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(card, &drag); // returns when the drag ends
    probe.stop();
    giveUp.stop();

    EXPECT_TRUE(ghostShown) << "the view showed the ghost during the drag";
    ASSERT_FALSE(tagShown.isNull()) << "the pointer carried a tag";
    // The tag keeps clear of the pointer and of a margin around it.
    EXPECT_FALSE(tagShown.intersects(QRect(pointer - QPoint(12, 12), QSize(25, 25))))
        << tagShown.x() - pointer.x() << "," << tagShown.y() - pointer.y();
    ASSERT_TRUE(waitUntil([&] { return h.state().document().objects.size() == before + 1; }));
    const PropInstance placed = h.state().document().objects.back();
    EXPECT_EQ(placed.libraryPropId, QStringLiteral("uspsa-target-brown"));
    const std::optional<QPointF> shownAt =
        view->currentCamera().projectToScreen(glm::dvec3(placed.x, 0.0, placed.y), view->viewSize());
    ASSERT_TRUE(shownAt);
    EXPECT_NEAR(shownAt->x(), at.x(), 12.0);
    EXPECT_NEAR(shownAt->y(), at.y(), 12.0);
}

// Switching snapping off with the toolbar's button and the grid to metres
// with its grid spacing dialog shows in the status bar as it is drawn and
// snapped to. With VELLOMAR_PICTURE_DIR set, the window is saved.
TEST(EditorScreenGl, TheStatusBarShowsTheGridAndSnappingTheToolbarSet)
{
    test::EditorScreenHarness h(std::make_shared<BuiltInViewportAssets>(render::GlbSources{}), false);
    StageEditorScreen* screen = h.open(h.storeStage(courseOfFire()), QSize(1280, 800));
    ASSERT_TRUE(screen && screen->isLoaded());
    ASSERT_TRUE(screen->viewport() && waitUntil([&] { return screen->viewport()->isValid(); }));
    EXPECT_EQ(screen->statusBar()->texts().mid(1, 2), QStringList({QStringLiteral("Grid 1 ft"), QStringLiteral("Snap on")}));

    QTest::mouseClick(screen->toolbar()->snapButton(), Qt::LeftButton);
    EXPECT_FALSE(h.container.get(snapEnabledProvider).state());
    screen->toolbar()->runStageAction(StageAction::gridSpacing);
    GridSpacingDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = screen->window()->findChild<GridSpacingDialog*>();
        return dialog && dialog->isVisible();
    }));
    QRadioButton* metres = dialog->row(GridUnit::meters);
    // On its mark and label, where a radio button takes a click.
    QTest::mouseClick(metres, Qt::LeftButton, {}, QPoint(12, metres->height() / 2));
    ASSERT_TRUE(waitUntil([&] { return h.container.get(gridUnitProvider).state() == GridUnit::meters; }));
    EXPECT_EQ(screen->statusBar()->texts().mid(1, 2), QStringList({QStringLiteral("Grid 1 m"), QStringLiteral("Snap off")}));

    const QByteArray shots = qgetenv("VELLOMAR_PICTURE_DIR");
    if (!shots.isEmpty()) {
        test::spin(300);
        QWidget* window = h.router->view()->window();
        EXPECT_TRUE(window->screen()->grabWindow(window->winId()).save(QString::fromLocal8Bit(shots)
                                                                       + QStringLiteral("/status_bar_metres_snap_off.png")));
    }
}

// "Left edges" from the default camera lines the props up on the side the
// user sees as left: the prop furthest left on the screen stays, the others
// move left towards it. With VELLOMAR_PICTURE_DIR set, the window is saved
// before and after.
TEST(EditorScreenGl, LeftEdgesLinesThePropsUpOnTheLeftOfTheView)
{
    test::EditorScreenHarness h(std::make_shared<BuiltInViewportAssets>(render::GlbSources{}), false);
    StageScene scene = defaultScene(QStringLiteral("Line up"));
    scene.objects = {placed("barrel", "barrel-55gal", 4.0, -8.0, 0.0), placed("target", "uspsa-target-brown", 0.5, -12.0, 0.0, "T1"),
                     placed("wall", "wall-8ft", -3.5, -10.0, 0.0)};
    const QString id = h.storeStage(scene);
    StageEditorScreen* screen = h.open(id, QSize(1280, 800));
    ASSERT_TRUE(screen && screen->isLoaded());
    Stage3DViewport* view = screen->viewport();
    ASSERT_TRUE(view && waitUntil([&] { return view->isValid(); }));
    ASSERT_TRUE(waitUntil([&] { return showsEveryProp(*view, scene); }, 20000));
    ASSERT_EQ(h.camera().state().mode, CameraMode::orbit);
    const auto screenX = [&] {
        const ScreenProjection projection(view->currentCamera(), view->viewSize());
        std::map<QString, double> xs;
        for (const PropInstance& p : h.state().document().objects) {
            const std::optional<QPointF> at = projection.project({p.x, 0.0, p.y});
            EXPECT_TRUE(at) << p.id.toStdString();
            xs[p.id] = at ? at->x() : 0.0;
        }
        return xs;
    };
    const std::map<QString, double> before = screenX();
    QString leftmost = before.begin()->first;
    for (const auto& [prop, x] : before)
        if (x < before.at(leftmost))
            leftmost = prop;
    ASSERT_EQ(leftmost, QStringLiteral("barrel")) << "+x shows on the screen's left looking downrange";

    const QByteArray shots = qgetenv("VELLOMAR_PICTURE_DIR");
    const auto save = [&](const char* name) {
        if (shots.isEmpty())
            return;
        test::spin(300);
        QWidget* window = h.router->view()->window();
        EXPECT_TRUE(window->screen()->grabWindow(window->winId()).save(QString::fromLocal8Bit(shots) + QLatin1Char('/')
                                                                       + QLatin1String(name)));
    };
    h.controller().selectAll();
    auto* button = screen->findChild<QAbstractButton*>(QStringLiteral("alignLeft"));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(waitUntil([&] { return button->isVisible() && button->isEnabled(); }));
    save("align_left_before.png");
    QTest::mouseClick(button, Qt::LeftButton);

    const std::map<QString, double> after = screenX();
    EXPECT_NEAR(after.at(leftmost), before.at(leftmost), 0.01) << "the leftmost prop holds the edge";
    for (const auto& [prop, x] : after) {
        if (prop != leftmost) {
            EXPECT_LT(x, before.at(prop) - 20.0) << prop.toStdString() << " moves left on the screen";
        }
    }
    // One undo step, and the positions stored are document positions.
    EXPECT_EQ(h.controller().commandStack().undoCount(), 1u);
    save("align_left_after.png");
}

// The export's picture is the view drawn at twice the screen's pixel ratio;
// the JPEG of it goes to the share sheet from the private export folder.
TEST(EditorScreenGl, TheExportedPictureIsTheViewAtTwiceThePixelRatio)
{
    test::PrivateFolders folders;
    test::EditorScreenHarness h(std::make_shared<BuiltInViewportAssets>(render::GlbSources{}));
    auto share = std::make_shared<test::RecordingChannel>();
    h.container.get(platformRegistryProvider).registerChannel(channels::shareSheet, share);
    const StageScene scene = courseOfFire();
    const QString id = h.storeStage(scene);
    StageEditorScreen* screen = h.open(id, QSize(1000, 700));
    ASSERT_TRUE(screen && screen->isLoaded());
    Stage3DViewport* view = screen->viewport();
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitUntil([&] { return view->isValid(); }));
    ASSERT_TRUE(waitUntil([&] { return view->viewportScene().propNode(QStringLiteral("t1")) != nullptr; }, 20000));

    screen->exportStage();
    ASSERT_TRUE(waitUntil([&] { return screen->exporter()->sheet() && screen->exporter()->sheet()->isVisible(); }));
    const QByteArray shots = qgetenv("VELLOMAR_PICTURE_DIR");
    if (!shots.isEmpty()) {
        test::spin(300);
        QWidget* window = h.router->view()->window();
        EXPECT_TRUE(window->screen()->grabWindow(0).save(QString::fromLocal8Bit(shots) + QStringLiteral("/editor_export_sheet.png")));
    }
    screen->exporter()->sheet()->choose(ExportFormat::jpg);
    ASSERT_TRUE(waitUntil([&] { return !screen->exporter()->isRunning(); }, 30000));

    ASSERT_EQ(share->calls.size(), 1u);
    const QString path = share->calls[0].args.value(QStringLiteral("paths")).toStringList().value(0);
    EXPECT_TRUE(path.startsWith(exportFolder() + QLatin1Char('/'))) << path.toStdString();
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("stage_export.jpg"));
    const QImage picture(path);
    const double ratio = screen->devicePixelRatioF() * 2.0;
    EXPECT_EQ(picture.size(), QSize(int(std::lround(view->width() * ratio)), int(std::lround(view->height() * ratio))));
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 37)
        for (int x = 0; x < picture.width(); x += 37)
            colours.insert(picture.pixel(x, y));
    EXPECT_GT(colours.size(), 20);

    // The PDF of the same stage goes to the document sharing; with
    // VELLOMAR_PICTURE_DIR set its page is saved there as a picture.
    auto documents = std::make_shared<test::RecordingChannel>();
    h.container.get(platformRegistryProvider).registerChannel(channels::pdfSharing, documents);
    screen->exportStage();
    ASSERT_TRUE(waitUntil([&] { return screen->exporter()->sheet() && screen->exporter()->sheet()->isVisible(); }));
    screen->exporter()->sheet()->choose(ExportFormat::pdf);
    ASSERT_TRUE(waitUntil([&] { return !screen->exporter()->isRunning(); }, 30000));
    ASSERT_EQ(documents->calls.size(), 1u);
    const QByteArray pdf = documents->calls[0].args.value(QStringLiteral("bytes")).toByteArray();
    EXPECT_TRUE(pdf.startsWith("%PDF-"));
    if (!shots.isEmpty()) {
        QFile file(QString::fromLocal8Bit(shots) + QStringLiteral("/editor_export.pdf"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size());
    }
}

// The thumbnail's and the export's picture is taken when asked for and
// drawn and encoded off the window's thread: while the window goes on (the
// stage edited, the camera turned, a ghost shown), the picture comes out as
// the stage was at the call, pixel for pixel what the view draws of it at
// that ratio (renderToImage), and its PNG the bytes that picture encodes to.
TEST(EditorScreenGl, ACapturedPictureIsTheStageAsItWasWhenTakenWhileTheWindowGoesOn)
{
    test::EditorScreenHarness h(std::make_shared<BuiltInViewportAssets>(render::GlbSources{}));
    StageScene scene = courseOfFire();
    scene.objects[4].faces = {test::makeFace("f1"), test::makeFace("f2", 0.381, TargetFaceType::noShoot)};
    scene.objects[5].hardCoverPattern = QStringLiteral("head_only");
    const QString id = h.storeStage(scene);
    StageEditorScreen* screen = openShowing(h, id, QSize(1000, 700), scene);
    ASSERT_TRUE(screen);
    Stage3DViewport* view = screen->viewport();
    h.controller().selectObjects(SelectionSet{QStringLiteral("t2")});
    test::spin(100);

    for (const double ratio : {ThumbnailService::kPixelRatio, 2.0}) {
        SCOPED_TRACE(ratio);
        h.controller().loadScene(scene);
        ASSERT_TRUE(waitUntil([&] { return showsEveryProp(*view, scene); }, 20000));
        const CameraState camera = h.camera().state();
        const QImage expected = view->renderToImage(ratio, EditorAids::leftOut);
        QByteArray expectedPng;
        {
            QBuffer buffer(&expectedPng);
            buffer.open(QIODevice::WriteOnly);
            ASSERT_TRUE(expected.save(&buffer, "PNG"));
        }

        // The picture thread is kept busy, so the picture waits for it.
        std::atomic<bool> letGo{false};
        BoundaryCapture::pictureThread().start([&letGo] {
            while (!letGo)
                QThread::msleep(5);
        });
        const std::shared_ptr<CaptureSource> source = screen->captureKey().lock();
        ASSERT_TRUE(source);
        std::optional<QFuture<QByteArray>> picture = source->capturePng(ratio);
        ASSERT_TRUE(picture);
        EXPECT_FALSE(picture->isFinished());

        // Meanwhile: a prop moved, one removed, the camera turned, a ghost.
        h.controller().executeCommand(std::make_shared<MoveObjectCommand>(QStringLiteral("b1"), 5.0, -4.0, 0.0, -6.0));
        h.controller().executeCommand(std::make_shared<DeleteObjectCommand>(scene.objects[9]));
        CameraState turned = camera;
        turned.orbitAzimuth += 20.0;
        h.camera().setState(turned);
        Stage3DViewportFields fields = view->fields();
        fields.draggedProp = localLibraryProps().front();
        fields.dragPoint = QPointF(500, 400);
        view->setFields(fields);
        test::spin(200);
        EXPECT_FALSE(picture->isFinished());
        EXPECT_NE(view->renderToImage(ratio, EditorAids::leftOut), expected) << "the view shows the changes";

        letGo = true;
        ASSERT_TRUE(waitUntil([&] { return picture->isFinished(); }, 30000));
        const QByteArray png = picture->result();
        const QImage drawn = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32);
        const QImage wanted = expected.convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(drawn.size(), wanted.size());
        const QRect differing = differingArea(drawn, wanted);
        EXPECT_TRUE(differing.isEmpty()) << "pixels differ within " << differing.x() << "," << differing.y() << " "
                                         << differing.width() << "x" << differing.height();
        EXPECT_EQ(png, expectedPng) << "the same PNG file";

        h.camera().setState(camera);
        fields.draggedProp.reset();
        fields.dragPoint.reset();
        view->setFields(fields);
    }
}

// Pictures taken one after the other wait their turn on the picture thread:
// an export's (drawn, not encoded), an autosave's thumbnail PNG, another
// export at another ratio. Each comes out as the stage was when it was
// taken, also when the editor closes before any is drawn; the export's
// picture is the one its PNG would hold, so its JPEG has the same bytes.
// With VELLOMAR_PICTURE_DIR set, that JPEG is saved there (as PNG).
TEST(EditorScreenGl, PicturesTakenInARowComeOutRightAlsoWhenTheEditorClosesMeanwhile)
{
    test::EditorScreenHarness h(std::make_shared<BuiltInViewportAssets>(render::GlbSources{}));
    const StageScene scene = courseOfFire();
    const QString id = h.storeStage(scene);
    QPointer<StageEditorScreen> screen = openShowing(h, id, QSize(900, 600), scene);
    ASSERT_TRUE(screen);
    Stage3DViewport* view = screen->viewport();
    const QImage atOne = view->renderToImage(1.0, EditorAids::leftOut);
    const QImage atThumbnail = view->renderToImage(ThumbnailService::kPixelRatio, EditorAids::leftOut);
    const QImage atTwo = view->renderToImage(2.0, EditorAids::leftOut);

    std::atomic<bool> letGo{false};
    BoundaryCapture::pictureThread().start([&letGo] {
        while (!letGo)
            QThread::msleep(5);
    });
    std::shared_ptr<CaptureSource> source = screen->captureKey().lock();
    ASSERT_TRUE(source);
    auto* drawing = dynamic_cast<PictureSource*>(source.get());
    ASSERT_TRUE(drawing);
    std::optional<QFuture<QImage>> first = drawing->capturePicture(1.0);
    std::optional<QFuture<QByteArray>> thumbnail = source->capturePng(ThumbnailService::kPixelRatio);
    std::optional<QFuture<QImage>> second = drawing->capturePicture(2.0);
    ASSERT_TRUE(first && thumbnail && second);

    // The editor closes, and the stage with it, before any is drawn.
    runTask(h.router->go(QStringLiteral("/stages")));
    ASSERT_TRUE(waitUntil([&] { return !screen; }));
    source.reset();
    EXPECT_FALSE(first->isFinished());
    letGo = true;
    ASSERT_TRUE(waitUntil([&] { return first->isFinished() && thumbnail->isFinished() && second->isFinished(); }, 60000));

    const auto expectSame = [](const QImage& drawn, const QImage& expected) {
        const QImage a = drawn.convertToFormat(QImage::Format_ARGB32);
        const QImage b = expected.convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(a.size(), b.size());
        const QRect differing = differingArea(a, b);
        EXPECT_TRUE(differing.isEmpty()) << "pixels differ within " << differing.x() << "," << differing.y() << " "
                                         << differing.width() << "x" << differing.height();
    };
    {
        SCOPED_TRACE("the first export");
        expectSame(first->result(), atOne);
        EXPECT_EQ(first->result().devicePixelRatio(), 1.0);
    }
    {
        SCOPED_TRACE("the thumbnail");
        expectSame(QImage::fromData(thumbnail->result(), "PNG"), atThumbnail);
    }
    {
        SCOPED_TRACE("the second export");
        expectSame(second->result(), atTwo);
        EXPECT_EQ(second->result().devicePixelRatio(), 2.0);
    }
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(atTwo.save(&buffer, "PNG"));
    }
    const QByteArray jpg = encodeExportJpg(second->result());
    EXPECT_EQ(jpg, encodeExportJpg(png));
    const QByteArray shots = qgetenv("VELLOMAR_PICTURE_DIR");
    if (!shots.isEmpty()) {
        EXPECT_TRUE(QImage::fromData(jpg, "JPG").save(QString::fromLocal8Bit(shots) + QStringLiteral("/editor_export_drawn.png")));
    }
}

// The printed sheet and the JPEG show the stage, not the editor's aids: no
// selection ring or rotate handle, no orbit-centre cross, no placement
// ghost. With VELLOMAR_PICTURE_DIR set, the PDF of a stage with eleven
// procedure strings (shared after the notice that not all fit) and a
// selected prop is saved there with its page drawn by pdftoppm.
TEST(EditorScreenGl, TheExportShowsTheStageWithoutTheEditorsAids)
{
    test::PrivateFolders folders;
    test::EditorScreenHarness h(std::make_shared<BuiltInViewportAssets>(render::GlbSources{}));
    StageScene scene = courseOfFire();
    scene.name = QStringLiteral("Stage 3 - Speed Option");
    scene.authorName = QStringLiteral("Dana Reyes");
    scene.brief.startPosition = QStringLiteral("Standing in the box, hands relaxed at sides");
    test::addProcedureStrings(scene, 11);
    const QString id = h.storeStage(scene);
    StageEditorScreen* screen = openShowing(h, id, QSize(1000, 700), scene);
    ASSERT_TRUE(screen);
    Stage3DViewport* view = screen->viewport();
    ASSERT_EQ(h.camera().state().mode, CameraMode::orbit);

    // Nothing selected or dragged: the aids are the orbit-centre cross
    // alone, in the middle of the view.
    const QImage clean = view->renderToImage(1.0, EditorAids::leftOut);
    const QRect cross = differingArea(view->renderToImage(1.0, EditorAids::shown), clean);
    ASSERT_FALSE(cross.isEmpty());
    EXPECT_LE(cross.width(), 24);
    EXPECT_LE(cross.height(), 24);
    EXPECT_LE((QPointF(cross.center()) - QPointF(view->width() / 2.0, view->height() / 2.0)).manhattanLength(), 4.0);

    // A prop selected alone (ring and handle) and a library prop's ghost
    // under the pointer.
    h.controller().selectObjects(SelectionSet{QStringLiteral("t2")});
    LibraryProp barrel;
    for (const LibraryProp& p : localLibraryProps())
        if (p.id == QLatin1String("barrel-55gal"))
            barrel = p;
    Stage3DViewportFields fields = view->fields();
    fields.draggedProp = barrel;
    fields.dragPoint = QPointF(view->width() / 2.0 + 150, view->height() / 2.0 + 80);
    view->setFields(fields);
    ASSERT_TRUE(waitUntil([&] {
        auto ghost = view->viewportScene().ghostNode(barrel.id);
        return ghost && ghost->isVisible();
    }, 20000));
    EXPECT_GT(cyanPixels(view->renderToImage(1.0, EditorAids::shown)), 100);
    EXPECT_EQ(differingArea(view->renderToImage(1.0, EditorAids::leftOut), clean), QRect())
        << "the stage's picture changed with the selection or the ghost";

    // The JPEG and the PDF of the real export.
    auto share = std::make_shared<test::RecordingChannel>();
    auto documents = std::make_shared<test::RecordingChannel>();
    h.container.get(platformRegistryProvider).registerChannel(channels::shareSheet, share);
    h.container.get(platformRegistryProvider).registerChannel(channels::pdfSharing, documents);
    for (ExportFormat format : {ExportFormat::jpg, ExportFormat::pdf}) {
        screen->exportStage();
        ASSERT_TRUE(waitUntil([&] { return screen->exporter()->sheet() && screen->exporter()->sheet()->isVisible(); }));
        screen->exporter()->sheet()->choose(format);
        if (format == ExportFormat::pdf) {
            // Not all eleven strings fit: the export says so first.
            ASSERT_TRUE(waitUntil([&] { return screen->exporter()->shortenedNotice(); }, 30000));
            screen->exporter()->shortenedNotice()->confirmButton()->click();
        }
        ASSERT_TRUE(waitUntil([&] { return !screen->exporter()->isRunning(); }, 30000));
    }
    ASSERT_EQ(share->calls.size(), 1u);
    const QImage jpg(share->calls[0].args.value(QStringLiteral("paths")).toStringList().value(0));
    ASSERT_FALSE(jpg.isNull());
    EXPECT_EQ(cyanPixels(jpg), 0);
    EXPECT_TRUE(view->viewportScene().ghostNode(barrel.id)->isVisible()) << "the ghost shows again after the capture";

    ASSERT_EQ(documents->calls.size(), 1u);
    const QByteArray pdf = documents->calls[0].args.value(QStringLiteral("bytes")).toByteArray();
    ASSERT_TRUE(pdf.startsWith("%PDF-"));
    if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
        GTEST_SKIP() << "poppler-utils (scripts/setup) is not installed";
    const QString shots = qEnvironmentVariableIsSet("VELLOMAR_PICTURE_DIR") ? qEnvironmentVariable("VELLOMAR_PICTURE_DIR")
                                                                             : folders.filePath(QStringLiteral("shots"));
    QDir().mkpath(shots);
    const QString pdfPath = shots + QStringLiteral("/export_eleven_strings.pdf");
    QFile file(pdfPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size());
    file.close();
    QProcess pdftoppm;
    pdftoppm.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-png"),
                                                QStringLiteral("-singlefile"), pdfPath,
                                                shots + QStringLiteral("/export_eleven_strings")});
    ASSERT_TRUE(pdftoppm.waitForFinished(60000));
    const QImage page(shots + QStringLiteral("/export_eleven_strings.png"));
    ASSERT_EQ(page.size(), QSize(850, 1100));
    EXPECT_EQ(cyanPixels(page), 0);
}

} // namespace
} // namespace vellomar
