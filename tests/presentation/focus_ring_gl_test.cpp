// Focus seen on a real display (Xvfb), in both themes: a link button, a
// filled button and the 3D view, each reached with Tab, show the focus ring
// in the window as the X server draws it. With VELLOMAR_PICTURE_DIR set
// the windows are saved there. And in the real editor, a click on a panel
// button leaves the view's keys working.
#include <gtest/gtest.h>

#include "application/editor_test_support.h"
#include "editor_screen_support.h"
#include "picture_support.h"

#include "core/theme/app_theme.h"
#include "core/ui/icon_button.h"
#include "core/ui/keyboard_conventions.h"
#include "features/auth/presentation/login_screen.h"
#include "features/editor/application/stage_commands.h"
#include "features/editor/presentation/panels/properties_panel.h"
#include "features/editor/presentation/viewport/stage_3d_viewport.h"
#include "features/editor/presentation/viewport/viewport_scene.h"
#include "features/runs/application/run_draw_controller.h"
#include "features/runs/domain/local_run_kits.h"
#include "features/runs/presentation/run_edit_layer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTest>

namespace vellomar {
namespace {

using test::makeProp;
using test::waitUntil;

// The stage the editor tests open: the default scene with its objects replaced by five props. The
// tests below look two of them up by id: "t2" is the prop the 3D view must have built before its
// window is grabbed, and the one deleted through the panel; "b1" is the barrel whose rotation the
// keys change.
StageScene smallStage()
{
    StageScene scene = defaultScene(QStringLiteral("El Presidente"));
    scene.objects = {makeProp("box", 0.0, -1.2, "shooting-box-4x4"), makeProp("t1", -2.0, -9.0),
        makeProp("t2", 0.0, -9.0), makeProp("t3", 2.0, -9.0), makeProp("b1", 4.0, -5.0, "barrel-55gal")};
    return scene;
}

// Sets both the application's colour scheme and Qt's palette, so widgets that read either one
// follow the theme. Each test that changes the theme ends by applying the light one again, so
// later tests in the same process start from it.
void applyTheme(const ColorScheme& scheme)
{
    setCurrentColorScheme(scheme);
    QApplication::setPalette(scheme.palette());
}

// Tabs until `done` holds for the focus widget.
bool tabUntil(const std::function<bool(QWidget*)>& done)
{
    // Gives up after 80 presses, so a chain that never reaches the target fails the caller's
    // assertion instead of looping. The check comes before the press, so a widget that already has
    // the focus counts with no press at all.
    for (int i = 0; i < 80; ++i) {
        if (done(QApplication::focusWidget()))
            return true;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    return false;
}

// A named widget matches only by its object name. An unnamed button also matches by its text, so
// "forgotPassword" finds the link by name while "Sign In" finds the filled button by its label.
bool tabToName(const char* name)
{
    return tabUntil([name](QWidget* w) {
        if (!w)
            return false;
        if (w->objectName() == QLatin1String(name))
            return true;
        const auto* b = qobject_cast<QAbstractButton*>(w);
        return b && w->objectName().isEmpty() && b->text() == QLatin1String(name);
    });
}

// The window as the X server shows it, saved as <name>.png when pictures
// are asked for.
QImage shownWindow(QWidget* window, const QString& name)
{
    // repaint() paints at once, and the 400 ms spin gives the X server time to show it. The
    // picture is then read back from the screen by the window's native id, not rendered with
    // QWidget::grab(), so it holds what the display really shows.
    window->repaint();
    test::spin(400);
    const QImage shown = window->screen()->grabWindow(window->winId()).toImage();
    // Pictures are saved only when the variable is set. The directory is created first, and a
    // failed write then counts as a test failure.
    const QByteArray shots = qgetenv("VELLOMAR_PICTURE_DIR");
    if (!shots.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(shots));
        EXPECT_TRUE(shown.save(QString::fromLocal8Bit(shots) + QLatin1Char('/') + name + QStringLiteral(".png")));
    }
    return shown;
}

// Pairs the label used in traces and picture names with the colour scheme, which is held by
// reference.
struct Theme {
    const char* name;
    const ColorScheme& scheme;
};

const Theme kThemes[] = {{"light", AppTheme::light()}, {"dark", AppTheme::dark()}};

TEST(FocusRingGl, ALinkAndAFilledButtonShowTheirFocusInBothThemes)
{
    for (const Theme& theme : kThemes) {
        SCOPED_TRACE(theme.name);
        applyTheme(theme.scheme);
        // Created anew for each theme, after the theme is applied, so the ring is set up with that
        // theme's colours.
        KeyboardConventions conventions;
        ProviderContainer container;
        LoginScreen screen(container);
        screen.resize(560, 560);
        screen.show();
        // Tab moves the focus only within the active window, so the test waits until the window is
        // both exposed and active.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
        screen.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));

        // For these controls the ring lies outside the widget, reaching kGap + kWidth beyond its
        // edges, so that is the outward distance searched. The 3D view below searches 0 outward
        // and kWidth inward instead.
        const int outside = FocusRing::kGap + FocusRing::kWidth;
        for (const char* stop : {"forgotPassword", "Sign In"}) {
            SCOPED_TRACE(stop);
            ASSERT_TRUE(tabToName(stop));
            QWidget* focus = QApplication::focusWidget();
            // The first character tells the two stops apart: "Sign In" starts with 'S' and gives,
            // for example, "focus_filled_button_dark"; "forgotPassword" gives
            // "focus_link_button_dark".
            const QString picture = QStringLiteral("focus_%1_%2")
                                        .arg(QLatin1String(*stop == 'S' ? "filled_button" : "link_button"),
                                             QLatin1String(theme.name));
            const QImage shown = shownWindow(&screen, picture);
            // The count of primary-coloured pixels must exceed the widget's perimeter. For a
            // 100×30 button that is 2 × (100 + 30) = 260, so at least 261 pixels of the band must
            // be in the ring colour.
            EXPECT_GT(test::pixelsAroundEdges(shown, focus, theme.scheme.primary, outside, 0),
                      2 * (focus->width() + focus->height()));
        }
    }
    applyTheme(AppTheme::light());
}

TEST(FocusRingGl, TheFocused3DViewShowsItsRingInBothThemes)
{
    for (const Theme& theme : kThemes) {
        SCOPED_TRACE(theme.name);
        applyTheme(theme.scheme);
        KeyboardConventions conventions;
        test::EditorScreenHarness h(std::make_shared<BuiltInViewportAssets>(render::GlbSources{}), false);
        StageEditorScreen* screen = h.open(h.storeStage(smallStage()), QSize(1100, 700));
        ASSERT_TRUE(screen && screen->isLoaded());
        Stage3DViewport* view = screen->viewport();
        ASSERT_TRUE(view);
        // Waits up to 20 s until the GL view is valid and has built the node for "t2", so the grab
        // shows a rendered scene and not an empty surface.
        ASSERT_TRUE(waitUntil([&] { return view->isValid() && view->viewportScene().propNode(QStringLiteral("t2")); },
                              20000));
        QWidget* window = screen->window();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        // From the back control round to the view.
        screen->backButton()->setFocus(Qt::TabFocusReason);
        // Reaching the view from the back button proves the view is in the Tab chain. The ring
        // must then target it.
        ASSERT_TRUE(tabUntil([view](QWidget* w) { return w == view; }));
        EXPECT_EQ(conventions.focusRing().target(), view);
        const QImage shown = shownWindow(window, QStringLiteral("focus_3d_view_%1").arg(QLatin1String(theme.name)));
        // The view fills its area, so its ring is searched for inside its edges: 0 outward, kWidth
        // inward.
        EXPECT_GT(test::pixelsAroundEdges(shown, view, theme.scheme.primary, 0, FocusRing::kWidth),
                  2 * (view->width() + view->height()));
    }
    applyTheme(AppTheme::light());
}

TEST(FocusRingGl, AfterAClickOnAPanelButtonTheViewsKeysStillActInTheEditor)
{
    test::EditorScreenHarness h(std::make_shared<BuiltInViewportAssets>(render::GlbSources{}), false);
    StageEditorScreen* screen = h.open(h.storeStage(smallStage()), QSize(1100, 700));
    ASSERT_TRUE(screen && screen->isLoaded());
    Stage3DViewport* view = screen->viewport();
    ASSERT_TRUE(view);
    QWidget* window = screen->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // Focus goes to the view as if it had been clicked. "b1" is selected through the controller so
    // the rotation keys and the panel's "+5°" act on it, and the spin lets the panel show the
    // selection.
    view->setFocus(Qt::MouseFocusReason);
    h.controller().selectObjects(SelectionSet{QStringLiteral("b1")});
    test::spin(50);
    // Returns b1's rotation, or -1 once b1 is no longer in the document; the Delete check at the
    // end relies on that -1.
    const auto turn = [&] {
        for (const PropInstance& p : h.state().document().objects)
            if (p.id == QLatin1String("b1"))
                return p.rotationDegrees;
        return -1.0;
    };

    // Only a visible "+5°" button counts; if several are visible, the last one found is used.
    QAbstractButton* plusFive = nullptr;
    for (QAbstractButton* b : screen->propertiesPanel()->findChildren<QAbstractButton*>())
        if (b->text() == QStringLiteral("+5\u00b0") && b->isVisible())
            plusFive = b;
    ASSERT_TRUE(plusFive);
    // The click may take the focus from the view. The keys below are sent to whatever holds the
    // focus afterwards: "]" must turn b1 from 5 to 10, "D" must start a pending duplicate, and
    // Escape must cancel it.
    QTest::mouseClick(plusFive, Qt::LeftButton);
    ASSERT_EQ(turn(), 5.0);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_BracketRight);
    EXPECT_EQ(turn(), 10.0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_D);
    EXPECT_TRUE(h.state().pendingDuplicate);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(h.state().pendingDuplicate);
    // With the focus on a toolbar button, reached with Tab.
    screen->backButton()->setFocus(Qt::TabFocusReason);
    // One Tab from the back button must land on another button. From there "[" must still turn b1
    // back from 10 to 5, and Delete must remove it, so turn() returns -1.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(qobject_cast<QAbstractButton*>(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_BracketLeft);
    EXPECT_EQ(turn(), 5.0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    EXPECT_EQ(turn(), -1.0) << "deleted";
}

// A control that goes with what it did hands the focus to the 3D view (or
// the run tool over it), where the ring shows it and the view's keys act;
// not to a control out of sight, nor to none.
TEST(FocusRingGl, TheFocusOfAControlThatVanishesGoesToTheViewOrTheRunToolOverIt)
{
    applyTheme(AppTheme::light());
    KeyboardConventions conventions;
    test::EditorScreenHarness h(std::make_shared<BuiltInViewportAssets>(render::GlbSources{}), false);
    const StageScene scene = smallStage();
    StageEditorScreen* screen = h.open(h.storeStage(scene), QSize(1100, 700));
    ASSERT_TRUE(screen && screen->isLoaded());
    Stage3DViewport* view = screen->viewport();
    ASSERT_TRUE(view);
    QWidget* window = screen->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // Looks up a visible button with this object name in the left column, or returns null, which
    // pressByKey then reports as a failure.
    const auto panelButton = [&](const char* name) -> QAbstractButton* {
        for (QAbstractButton* b : screen->leftColumn()->findChildren<QAbstractButton*>(QLatin1String(name)))
            if (b->isVisible())
                return b;
        return nullptr;
    };
    // Presses the way a keyboard user does: the focus arrives as by Tab, the lambda waits until
    // the button holds it, then Space presses it.
    const auto pressByKey = [&](QAbstractButton* button) {
        ASSERT_NE(button, nullptr);
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(test::waitUntil([&] { return button->hasFocus(); }));
        QTest::keyClick(button, Qt::Key_Space);
    };
    // Waits until the application's focus widget is the given one.
    const auto focusOn = [&](QWidget* widget) {
        return test::waitUntil([&] { return QApplication::focusWidget() == widget; });
    };

    // Draws and commits a two-vertex wall run so there is a run whose piece can open "Edit run".
    // The prop count is read after the commit, so the delete check counts down from there, and the
    // last object is taken as one of the run's pieces.
    RunDrawController& draw = h.container.get(runDrawControllerProvider);
    draw.startDraw(QString::fromLatin1(kWallKitId));
    draw.addVertex({-4.0, -14.0});
    draw.addVertex({-0.342, -14.0});
    draw.commit();
    ASSERT_EQ(h.state().document().runs.size(), 1u);
    const std::size_t props = h.state().document().objects.size();
    const QString pieceId = h.state().document().objects.back().id;

    // Delete in the panel: the prop and its panel go.
    h.controller().selectObjects(SelectionSet{QStringLiteral("t2")});
    // Deleting "t2" removes its properties panel along with the button that held the focus, so the
    // focus must move. The test expects it on the view, with the ring around it.
    pressByKey(panelButton("deleteRow"));
    ASSERT_EQ(h.state().document().objects.size(), props - 1);
    EXPECT_TRUE(focusOn(view));
    EXPECT_TRUE(test::waitUntil([&] { return conventions.focusRing().target() == view; })) << "the ring shows it";
    test::spin(100);
    // This picture is written to test::pictureDir(), whether or not VELLOMAR_PICTURE_DIR is set,
    // and the save result is not checked.
    QPixmap shown = window->screen()->grabWindow(window->winId());
    shown.save(test::pictureDir() + QStringLiteral("/focus_after_panel_delete.png"));
    h.controller().selectObjects(SelectionSet{QStringLiteral("b1")});
    // "]" goes to whatever now holds the focus. b1 starts at 0 in this test, so a rotation of 5
    // shows the view itself handled the key.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_BracketRight);

    for (const PropInstance& p : h.state().document().objects) {
        if (p.id == QLatin1String("b1")) {
            EXPECT_EQ(p.rotationDegrees, 5.0) << "the view's keys act";
        }
    }

    // "Edit run" goes with the properties panel: the run tool's layer.
    h.controller().selectObjects(SelectionSet{pieceId});
    pressByKey(panelButton("editRunButton"));
    // Selecting the piece makes the panel show "Edit run"; pressing it shows the run tool's layer
    // over the view, and the focus must go to that layer. On failure the message names the widget
    // that holds the focus, or "none".
    ASSERT_TRUE(screen->runEditLayer()->isVisible());
    EXPECT_TRUE(focusOn(screen->runEditLayer()))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() + " "
                                              + QApplication::focusWidget()->metaObject()->className()
                                        : std::string("none"));
    // "Done" ends the edit mode: the view again.
    pressByKey(panelButton("runDoneButton"));
    // "Done" hides the layer, so the focus must go back to the view.
    ASSERT_FALSE(screen->runEditLayer()->isVisible());
    EXPECT_TRUE(focusOn(view));
}

} // namespace
} // namespace vellomar
