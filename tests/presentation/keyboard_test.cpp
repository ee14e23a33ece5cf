// Working with the keyboard alone: the account screens open in their first
// field, Tab visits only what can be seen and used, Enter and Space both
// press a focused button, the focus ring follows the focus, and the 3D
// view's keys act from anywhere in the editor but a text field.
#include <gtest/gtest.h>

#include "application/editor_test_support.h"
#include "data/api_fixture.h"
#include "picture_support.h"
#include "viewport_test_support.h"
#include "viewport_widget_support.h"

#include "core/platform/platform_registry.h"
#include "core/routing/app_router.h"
#include "core/state/clock.h"
#include "core/theme/app_theme.h"
#include "core/ui/keyboard_conventions.h"
#include "features/auth/presentation/code_field.h"
#include "features/auth/presentation/login_screen.h"
#include "features/auth/presentation/password_reset_screens.h"
#include "features/auth/presentation/verify_email_screen.h"
#include "features/editor/presentation/panels/properties_panel.h"
#include "features/editor/presentation/viewport/stage_3d_viewport.h"
#include "features/editor/presentation/viewport/view_key_routing.h"
#include "features/editor/presentation/viewport/viewport_input.h"
#include "features/stages/data/stage_local_repository.h"
#include "features/stages/data/stage_sync_service.h"
#include "features/stages/presentation/bay_chooser.h"
#include "features/stages/presentation/new_stage_dialog.h"
#include "features/stages/presentation/stage_list_screen.h"
#include "vellomar_app.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <functional>

namespace vellomar {
namespace {

using test::qs;
using test::runTask;
using test::waitUntil;

// A focus stop as a test names it: the object name, else the button text.
QString stopName(const QWidget* w)
{
    // The order decides the label: object name first, then button text, then class name, and
    // "<nothing>" for no widget. That is why the expected chains mix names such as "email" with
    // labels such as "Sign In".
    if (!w)
        return QStringLiteral("<nothing>");
    if (!w->objectName().isEmpty())
        return w->objectName();
    if (const auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    return QString::fromLatin1(w->metaObject()->className());
}

std::string joined(const QStringList& stops)
{
    return stops.join(QStringLiteral(", ")).toStdString();
}

// Presses Tab from the focused widget until the focus comes back to where
// it started; gives every widget it stopped on, the first one included.
std::string tabChain(int limit = 40)
{
    // The first entry is the widget that holds the focus at the start. Each press is sent to the
    // current focus widget, and the loop stops when the focus comes back to the start. The login
    // chain of five stops, for example, takes five presses and the fifth returns to "email". Each
    // other stop must be visible with a non-empty visible region, so a hidden or scrolled-away
    // stop is reported. If the focus never comes back, up to limit + 1 names are returned, and the
    // string will not match the expected chain.
    QStringList stops;
    QWidget* start = QApplication::focusWidget();
    stops << stopName(start);
    for (int i = 0; i < limit && start; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (now == start)
            break;
        EXPECT_TRUE(now && now->isVisible() && !now->visibleRegion().isEmpty()) << stopName(now).toStdString();
        stops << stopName(now);
    }
    return joined(stops);
}

// Tabs until the focus is on the stop called `name`.
bool tabTo(const QString& name)
{
    // Up to 40 presses; a stop the chain never reaches gives false.
    for (int i = 0; i < 40; ++i) {
        if (stopName(QApplication::focusWidget()) == name)
            return true;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    return false;
}

// setActiveWindow is called as well as activateWindow, and the test waits for activation, because
// key clicks and Tab need the window to be active.
void showActive(QWidget& w, QSize size = QSize(700, 600))
{
    w.resize(size);
    w.show();
    w.activateWindow();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
}

// A sync service built with null dependencies whose syncAll() finishes at once without doing
// anything.
class NoSync : public StageSyncService {
public:
    NoSync() : StageSyncService(nullptr, nullptr, nullptr) {}
    QCoro::Task<void> syncAll() override { co_return; }
};

// The account screens and the stage list with the real account API against
// the dev server, a router whose routes are plain labels, a manual clock, and
// the application's keyboard conventions installed.
class KeyboardTest : public test::ApiFixture {
protected:
    // The base fixture's SetUp runs first, because its storage and client are what the overrides
    // pass in. Each route "/name" builds a plain QWidget, so a test sees where a press led only
    // through routeName(). The router starts at "/login".
    void SetUp() override
    {
        ApiFixture::SetUp();
        setCurrentColorScheme(AppTheme::light());
        container.overrideWith(authTokenStorageProvider, storage);
        container.overrideWith(apiClientProvider, client);
        container.overrideWith<Clock>(clockProvider, clock);
        ASSERT_TRUE(documents.isValid());
        container.overrideWith(stageLocalRepositoryProvider, std::make_shared<StageLocalRepository>(documents.path()));
        container.overrideWith<StageSyncService>(stageSyncServiceProvider, std::make_shared<NoSync>());
        std::vector<RouteDefinition> routes;
        for (const char* name :
             {"login", "signUp", "forgotPassword", "resetPassword", "verifyEmail", "stageList", "stageEdit", "about"}) {
            const QString n = QString::fromLatin1(name);
            routes.push_back({QLatin1Char('/') + n, n, [](const RouteMatch&) { return new QWidget; }, nullptr});
        }
        router = std::make_shared<Router>(routes, nullptr);
        container.overrideWith(appRouterProvider, router);
        runTask(router->go(QStringLiteral("/login")));
    }

    // Empty when the router has no current match.
    QString routeName() const { return router->currentMatch() ? router->currentMatch()->name : QString(); }

    // Each account screen as the router would build it.
    std::unique_ptr<QWidget> accountScreen(const char* which)
    {
        // Any name not listed, such as "verify", falls through to the verify-email screen, which
        // first signs up an account on the server.
        const QString name = QString::fromLatin1(which);
        if (name == QLatin1String("login"))
            return std::make_unique<LoginScreen>(container);
        if (name == QLatin1String("signUp"))
            return std::make_unique<SignUpScreen>(container);
        if (name == QLatin1String("forgotPassword"))
            return std::make_unique<ForgotPasswordScreen>(container);
        if (name == QLatin1String("resetWithAddress"))
            return std::make_unique<ResetPasswordScreen>(container, qs("ann@example.com"));
        if (name == QLatin1String("resetWithoutAddress"))
            return std::make_unique<ResetPasswordScreen>(container, std::nullopt);
        signUpOnServer("ann@example.com", qs("Ann"), false);
        return std::make_unique<VerifyEmailScreen>(container);
    }

    QTemporaryDir documents;
    ProviderContainer container;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<Router> router;
    // Declared after the container, so it is built after it and destroyed before it.
    KeyboardConventions conventions;
};

// --- The account screens ----------------------------------------------------------

TEST_F(KeyboardTest, EachAccountScreenOpensWithItsFirstFieldFocusedAndTabVisitsOnlyItsControls)
{
    // The first entry of each chain is where the focus must be at opening, and the whole list is
    // the Tab cycle in order.
    const struct {
        const char* screen;
        QStringList chain; // the first stop holds the focus at opening
    } cases[] = {
        {"login", {"email", "password", "Sign In", "forgotPassword", "signUpLink"}},
        {"signUp", {"displayName", "email", "password", "Create Account", "signInLink"}},
        {"forgotPassword", {"email", "Send code", "backToSignIn", "haveCode"}},
        {"resetWithAddress", {"codeEdit", "password", "Set password", "sendNewCode", "email"}},
        {"resetWithoutAddress", {"email", "codeEdit", "password", "Set password", "sendNewCode"}},
        // The resend link waits out its countdown, disabled.
        {"verify", {"codeEdit", "Verify", "signOut"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        std::unique_ptr<QWidget> screen = accountScreen(c.screen);
        showActive(*screen);
        // Its buttons are disabled while the first code is being sent.
        if (auto* verify = qobject_cast<VerifyEmailScreen*>(screen.get())) {
            // The verify screen's buttons stay disabled while it is busy, and disabled buttons are
            // left out of the Tab chain, so the chain is read only after the busy state ends.
            ASSERT_TRUE(waitUntil([&] { return !verify->isBusy(); }));
        }
        EXPECT_EQ(stopName(QApplication::focusWidget()).toStdString(), c.chain.first().toStdString())
            << "typing at once goes there";
        EXPECT_EQ(tabChain(), joined(c.chain));
    }
}

TEST_F(KeyboardTest, EnterAndSpaceBothPressTheFocusedButtonOfAnAccountScreen)
{
    const struct {
        const char* screen;
        const char* button;
        Qt::Key key;
        const char* route; // where it leads; empty: the form is submitted
    } cases[] = {
        {"login", "forgotPassword", Qt::Key_Return, "forgotPassword"},
        {"login", "forgotPassword", Qt::Key_Space, "forgotPassword"},
        {"login", "signUpLink", Qt::Key_Enter, "signUp"},
        {"signUp", "signInLink", Qt::Key_Return, "login"},
        {"forgotPassword", "backToSignIn", Qt::Key_Return, "login"},
        {"forgotPassword", "haveCode", Qt::Key_Return, "resetPassword"},
        {"resetWithAddress", "sendNewCode", Qt::Key_Return, "forgotPassword"},
        {"login", "Sign In", Qt::Key_Return, ""},
        {"login", "Sign In", Qt::Key_Space, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.screen) + " " + c.button + " " + std::to_string(c.key));
        // The router is moved away from "/login" first, so a press that leads to "login" shows up
        // as a change of route and not as the route it already had.
        runTask(router->go(QStringLiteral("/stageList")));
        std::unique_ptr<QWidget> screen = accountScreen(c.screen);
        showActive(*screen);
        ASSERT_TRUE(tabTo(QString::fromLatin1(c.button)));
        QTest::keyClick(QApplication::focusWidget(), c.key);
        // An empty route means the button submits the form. The empty form is rejected on the
        // screen itself and no login request reaches the server. Only the login rows come here, so
        // the cast is to the account-form base of LoginScreen.
        if (*c.route) {
            ASSERT_TRUE(waitUntil([&] { return routeName() == QLatin1String(c.route); }));
        } else {
            // The empty form's own answer.
            EXPECT_EQ(static_cast<AccountFormScreen*>(screen.get())->errorMessage(),
                      qs("Email and password are required."));
            EXPECT_TRUE(requestsTo("POST", "/api/auth/login").empty());
        }
    }
}

TEST_F(KeyboardTest, AHeldEnterPressesOnce)
{
    LoginScreen screen(container);
    showActive(screen);
    ASSERT_TRUE(tabTo(qs("Sign In")));
    int presses = 0;
    QObject::connect(qobject_cast<QAbstractButton*>(QApplication::focusWidget()), &QAbstractButton::clicked, &screen,
                     [&] { ++presses; });
    QWidget* focus = QApplication::focusWidget();
    // One press, two auto-repeat presses (the last argument marks them as repeats) and one release
    // must give exactly one click.
    QTest::keyPress(focus, Qt::Key_Return);
    QTest::simulateEvent(focus, true, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QTest::simulateEvent(focus, true, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QTest::keyRelease(focus, Qt::Key_Return);
    EXPECT_EQ(presses, 1);
    // Enter with Control is no press.
    QTest::keyClick(focus, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(presses, 1);
}

// The window system's events, as they reach a window: a held key's repeats
// come as a release and a press at the same instant, most marked as repeats,
// some not (X11 misses the mark when the press has not yet come in).
TEST(KeyRepeats, APressAtTheInstantOfTheSameKeysReleaseIsARepeat)
{
    // Installs the conventions that mark repeats for the recorder below.
    KeyboardConventions conventions;
    struct Seen {
        QEvent::Type type;
        int key;
        bool repeat;
        bool operator==(const Seen&) const = default;
    };
    class Recorder : public QWidget {
    public:
        std::vector<Seen> seen;

    protected:
        void keyPressEvent(QKeyEvent* e) override { seen.push_back({QEvent::KeyPress, e->key(), e->isAutoRepeat()}); }
        void keyReleaseEvent(QKeyEvent* e) override
        {
            seen.push_back({QEvent::KeyRelease, e->key(), e->isAutoRepeat()});
        }
    };
    Recorder widget;
    widget.setFocusPolicy(Qt::StrongFocus);
    showActive(widget);
    widget.setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return widget.hasFocus(); }));
    QWindow* window = widget.windowHandle();
    // Builds a key event with an explicit timestamp and scan code and sends it to the QWindow, not
    // the widget, so it takes the path of a window-system event. Both bracket keys use scan code
    // 35 unless told otherwise; the other key below uses 34.
    const auto send = [&](QEvent::Type type, int key, quint64 at, bool repeat = false, quint32 scanCode = 35) {
        QKeyEvent event(type, key, Qt::NoModifier, scanCode, 0, 0, QString(), repeat);
        event.setTimestamp(at);
        QCoreApplication::sendEvent(window, &event);
    };
    // Traced against the expected list: the marked release and press at 1500 keep their marks. The
    // unmarked release at 1540 stays unmarked, but the press at that same instant, same key,
    // becomes a repeat. The release at 2000 and the press at 2300 differ in time, so that press is
    // a new one. The left-bracket press at 2400 shares the right bracket's release time but is
    // another key, so it is not a repeat.
    send(QEvent::KeyPress, Qt::Key_BracketRight, 1000);
    send(QEvent::KeyRelease, Qt::Key_BracketRight, 1500, true);
    send(QEvent::KeyPress, Qt::Key_BracketRight, 1500, true);
    send(QEvent::KeyRelease, Qt::Key_BracketRight, 1540); // the mark missed
    send(QEvent::KeyPress, Qt::Key_BracketRight, 1540);
    send(QEvent::KeyRelease, Qt::Key_BracketRight, 2000); // let go
    send(QEvent::KeyPress, Qt::Key_BracketRight, 2300); // pressed again
    send(QEvent::KeyRelease, Qt::Key_BracketRight, 2400);
    // Another key at the instant one was released is a new press.
    send(QEvent::KeyPress, Qt::Key_BracketLeft, 2400, false, 34);
    send(QEvent::KeyRelease, Qt::Key_BracketLeft, 2500, false, 34);
    const QEvent::Type press = QEvent::KeyPress;
    const QEvent::Type release = QEvent::KeyRelease;
    const int right = Qt::Key_BracketRight;
    const int left = Qt::Key_BracketLeft;
    const std::vector<Seen> expected{{press, right, false}, {release, right, true}, {press, right, true},
        {release, right, false}, {press, right, true}, {release, right, false}, {press, right, false},
        {release, right, false}, {press, left, false}, {release, left, false}};
    ASSERT_EQ(widget.seen.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(widget.seen[i] == expected[i]) << "event " << i;

    // Events a program sends itself carry no time and are left alone.
    widget.seen.clear();
    // Events from QTest carry no timestamp. The second press of X follows a release at the same
    // (empty) time, and it must not be marked as a repeat: seen[2] is that second press, out of
    // press, release, press, release.
    QTest::keyClick(&widget, Qt::Key_X);
    QTest::keyClick(&widget, Qt::Key_X);
    ASSERT_EQ(widget.seen.size(), 4u);
    EXPECT_FALSE(widget.seen[2].repeat);
}

// The application root installs the conventions for every screen: it opens
// on the sign-in screen in its first field, with the ring, and Enter on a
// link tabbed to follows it.
TEST(KeyboardInTheApp, TheRootOpensInTheFirstFieldAndEnterFollowsATabbedLink)
{
    setCurrentColorScheme(AppTheme::light());
    ProviderContainer container;
    auto registry = std::make_shared<PlatformRegistry>();
    // The secure store is kept in memory, so the root starts with no saved session and opens on
    // the sign-in screen.
    registry->registerChannel(channels::secureStorage, std::make_shared<test::MemorySecureStore>());
    container.overrideWith(platformRegistryProvider, registry);
    container.overrideWith<StageSyncService>(stageSyncServiceProvider, std::make_shared<NoSync>());
    {
        // The root lives in its own block, so it is destroyed before the container is cleared.
        VellomarApp root(container);
        showActive(root);
        ASSERT_TRUE(waitUntil([] { return stopName(QApplication::focusWidget()) == qs("email"); }));
        // This test creates no KeyboardConventions of its own, so the ring found here is the one
        // the root installed.
        FocusRing* ring = root.findChild<FocusRing*>();
        ASSERT_TRUE(ring);
        EXPECT_EQ(ring->target(), QApplication::focusWidget());
        ASSERT_TRUE(tabTo(qs("forgotPassword")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Following the link must build the forgot-password screen and put the focus in its first
        // field.
        ASSERT_TRUE(waitUntil([&] { return root.findChild<ForgotPasswordScreen*>() != nullptr; }));
        ASSERT_TRUE(waitUntil([] { return stopName(QApplication::focusWidget()) == qs("email"); }));
    }
    container.clear();
}

// --- The focus ring ----------------------------------------------------------------

TEST_F(KeyboardTest, TheRingGoesAroundEachControlTabbedToInTheThemesColour)
{
    for (const ColorScheme* scheme : {&AppTheme::light(), &AppTheme::dark()}) {
        setCurrentColorScheme(*scheme);
        QApplication::setPalette(scheme->palette());
        LoginScreen screen(container);
        showActive(screen);
        for (const char* stop : {"password", "Sign In", "forgotPassword", "signUpLink", "email"}) {
            SCOPED_TRACE(stop);
            // The stops are listed in Tab order after "email", so each tabTo moves one step;
            // "email" comes last, when the chain wraps round.
            ASSERT_TRUE(tabTo(QString::fromLatin1(stop)));
            QWidget* focus = QApplication::focusWidget();
            test::spin(10);
            ASSERT_EQ(conventions.focusRing().target(), focus);
            const QRect box(focus->mapTo(&screen, QPoint(0, 0)), focus->size());
            // The ring rectangle must cover the control grown by e = kGap + kWidth on each side,
            // and lie within the control grown by e + 2. The ring therefore sits around the
            // control with at most 2 px of slack.
            const int e = FocusRing::kGap + FocusRing::kWidth;
            EXPECT_TRUE(conventions.focusRing().ringRect().contains(box.adjusted(-e, -e, e, e)));
            EXPECT_TRUE(box.adjusted(-e - 2, -e - 2, e + 2, e + 2).contains(conventions.focusRing().ringRect()));
            // Drawn: most of the band's length is in the primary colour.
            const QImage picture = screen.grab().toImage();
            EXPECT_GT(test::pixelsAroundEdges(picture, focus, scheme->primary, e, 0), 2 * (box.width() + box.height()));
        }
        // The two links were told apart by nothing before.
        ASSERT_TRUE(tabTo(qs("forgotPassword")));
        test::spin(10);
        // Both links must look different when each holds the focus, which shows the ring is drawn.
        const QImage onForgot = screen.grab().toImage();
        ASSERT_TRUE(tabTo(qs("signUpLink")));
        test::spin(10);
        EXPECT_NE(screen.grab().toImage(), onForgot);

        // After a theme change the ring is drawn in the new colour.
        const ColorScheme& other = scheme == &AppTheme::light() ? AppTheme::dark() : AppTheme::light();
        // The theme changes while a link holds the focus, and the ring around it must then show
        // the new scheme's primary colour.
        setCurrentColorScheme(other);
        QApplication::setPalette(other.palette());
        test::spin(10);
        const QImage changed = screen.grab().toImage();
        QWidget* link = QApplication::focusWidget();
        EXPECT_GT(test::pixelsAroundEdges(changed, link, other.primary, FocusRing::kGap + FocusRing::kWidth, 0),
                  2 * (link->width() + link->height()));
    }
    setCurrentColorScheme(AppTheme::light());
    QApplication::setPalette(AppTheme::light().palette());
}

TEST_F(KeyboardTest, APointerPressHidesTheRingUntilTheNextTab)
{
    LoginScreen screen(container);
    showActive(screen);
    ASSERT_EQ(conventions.focusRing().target(), QApplication::focusWidget()) << "the first field, focused at opening";
    QLineEdit* password = screen.findChild<QLineEdit*>(qs("password"));
    // A mouse click moves the focus but clears the ring's target. The next Tab brings the ring
    // back, on "Sign In".
    QTest::mouseClick(password, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), password);
    EXPECT_EQ(conventions.focusRing().target(), nullptr);
    QTest::keyClick(password, Qt::Key_Tab);
    EXPECT_EQ(conventions.focusRing().target(), QApplication::focusWidget());
    EXPECT_EQ(stopName(QApplication::focusWidget()).toStdString(), "Sign In");
}

TEST_F(KeyboardTest, AWidgetThatFillsItsAreaGetsTheRingInsideAndAScrolledControlOnlyWhereItShows)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* canvas = new QWidget(&window);
    canvas->setFocusPolicy(Qt::StrongFocus);
    // The property asks for the ring inside the widget: its rectangle is the canvas grown by only
    // 1 px on each side, and the pixel one in from the left edge, halfway down, is in the primary
    // colour.
    canvas->setProperty("focusRingInside", true);
    column->addWidget(canvas, 1);
    auto* scroll = new QScrollArea(&window);
    scroll->setFixedHeight(120);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    // The 400 px of spacing puts the field below the 120 px scroll area's view, so focusing it
    // shows no ring until it is scrolled into sight.
    rows->addSpacing(400);
    auto* field = new QLineEdit(content);
    rows->addWidget(field);
    scroll->setWidget(content);
    column->addWidget(scroll);
    showActive(window, QSize(400, 400));

    canvas->setFocus(Qt::TabFocusReason);
    test::spin(10);
    const QRect canvasBox(canvas->mapTo(&window, QPoint(0, 0)), canvas->size());
    EXPECT_EQ(conventions.focusRing().ringRect(), canvasBox.adjusted(-1, -1, 1, 1));
    const QImage picture = window.grab().toImage();
    EXPECT_EQ(picture.pixelColor(canvasBox.left() + 1, canvasBox.center().y()).rgb(), AppTheme::light().primary.rgb());

    // Scrolled out of sight: no ring; scrolled into sight: the ring follows.
    field->setFocus(Qt::OtherFocusReason);
    test::spin(10);
    EXPECT_EQ(conventions.focusRing().target(), nullptr);
    scroll->ensureWidgetVisible(field);
    test::spin(10);
    EXPECT_EQ(conventions.focusRing().target(), field);
    const QRect fieldBox(field->mapTo(&window, QPoint(0, 0)), field->size());
    EXPECT_TRUE(conventions.focusRing().ringRect().contains(fieldBox));
}

TEST_F(KeyboardTest, EnterTwiceOnTheSubmitButtonSendsOnceAndTheFocusWaitsOnIt)
{
    server.accounts().registerAccount("ann@example.com", "password1", std::nullopt);
    // A 401 answer delayed by 150 ms keeps the screen busy while the second Return and the Space
    // arrive. Neither may send a second request, nor press "Forgot password?", which comes next in
    // the chain.
    devserver::ScriptedAnswer slow;
    slow.status = 401;
    slow.delayMs = 150;
    slow.body = "{\"error\":\"x\"}";
    server.script("POST", "/api/auth/login", slow);
    LoginScreen screen(container);
    showActive(screen);
    screen.findChild<QLineEdit*>(qs("email"))->setText(qs("ann@example.com"));
    screen.findChild<QLineEdit*>(qs("password"))->setText(qs("password1"));
    ASSERT_TRUE(tabTo(qs("Sign In")));
    QWidget* submit = QApplication::focusWidget();
    QTest::keyClick(submit, Qt::Key_Return);
    ASSERT_TRUE(screen.isBusy());
    // Not handed on to "Forgot password?".
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !screen.isBusy(); }));
    EXPECT_EQ(routeName().toStdString(), "login");
    EXPECT_EQ(requestsTo("POST", "/api/auth/login").size(), 1u);
    EXPECT_EQ(screen.errorMessage().toStdString(), "Incorrect email or password.");
    // When the answer comes, the focus and the ring are back on the submit button, and the route
    // is still "login".
    EXPECT_EQ(QApplication::focusWidget(), submit) << "ready to try again";
    EXPECT_EQ(conventions.focusRing().target(), submit);
}

// --- The stage list and the New Stage dialog ------------------------------------

TEST_F(KeyboardTest, EnterOnAFocusedNewStageButtonOpensTheDialogWhoseTabVisitsOnlyTheShownStep)
{
    signUpOnServer("ann@example.com", qs("Ann"));
    // The same checks run for the toolbar's button and for the button shown when the list is
    // empty.
    for (const char* button : {"newStage", "emptyNewStage"}) {
        SCOPED_TRACE(button);
        StageListScreen screen(container);
        showActive(screen, QSize(900, 640));
        ASSERT_TRUE(waitUntil([&] { return !screen.isLoading(); }));
        ASSERT_TRUE(tabTo(QString::fromLatin1(button)));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        NewStageDialog* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            dialog = screen.findChild<NewStageDialog*>();
            return dialog && dialog->isVisible() && QApplication::focusWidget() == dialog->nameField();
        }));
        // While the first step is shown, Tab visits only that step's fields and the two buttons.
        EXPECT_EQ(tabChain(), "stageName, authorName, matchName, sport, dismiss, confirm");

        // Enter on the focused "Next" (not the default action of a field).
        dialog->nameField()->setText(qs("Classifier"));
        ASSERT_TRUE(tabTo(qs("confirm")));
        // With a name filled in, Return on the focused confirm button moves to the bay step.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_EQ(dialog->heading(), qs("Choose Bay"));
        // The bay step: its tabs, the cards of the shown tab, the buttons.
        QStringList bayChain{"bayTabs"};
        // Only the visible cards of the shown tab are expected in the chain, one "bayCard" entry
        // each.
        for (BayCard* card : dialog->bayChooser()->cards())
            if (card->isVisible())
                bayChain << qs("bayCard");
        bayChain << qs("dismiss") << qs("confirm");
        ASSERT_TRUE(tabTo(qs("bayTabs")));
        EXPECT_EQ(tabChain(), joined(bayChain));

        // Enter on the focused "Back", then on "Cancel".
        ASSERT_TRUE(tabTo(qs("dismiss")));
        // "dismiss" acts as Back on the bay step and as Cancel on the first step; the second press
        // closes the dialog.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_EQ(dialog->heading(), qs("New Stage"));
        ASSERT_TRUE(tabTo(qs("dismiss")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return !screen.findChild<NewStageDialog*>(); }));
        // The router started at "/login" and nothing navigated, so "login" means no stage was
        // opened.
        EXPECT_EQ(routeName().toStdString(), "login") << "nothing was created";
    }
}

// --- The 3D view's keys from the panels ----------------------------------------------

// The properties panel in a window as the editor lays it out, and the 3D view
// (built, never shown: no GL here) whose keys the routing hands over.
class ViewKeysFromPanels : public ::testing::Test {
protected:
    // The view is built but never shown. The routing gets the editor window and the view, and so
    // hands keys from the panel over to the view. "b1" is selected after the window is active, and
    // processEvents lets the panel show it.
    ViewKeysFromPanels()
    {
        setCurrentColorScheme(AppTheme::light());
        PropInstance barrel = test::makeProp("b1", 0.0, -5.0, "barrel-55gal");
        h.controller().loadScene(test::sceneWith({barrel}));
        view = std::make_unique<Stage3DViewport>(h.container);
        view->resize(640, 400);
        auto* column = new QVBoxLayout(&editor);
        panel = new PropertiesPanel(h.container, &editor);
        column->addWidget(panel);
        routing = std::make_unique<ViewKeyRouting>(&editor, view.get());
        showActive(editor, QSize(280, 900));
        h.controller().selectObjects(SelectionSet{qs("b1")});
        QCoreApplication::processEvents();
    }

    // The routing is removed before the view and the editor it was given are destroyed.
    ~ViewKeysFromPanels() override { routing.reset(); }

    // The first object of the document, or null once it is deleted; turn() then returns -1.
    const PropInstance* barrel()
    {
        const auto& props = h.controller().state().document().objects;
        return props.empty() ? nullptr : &props.front();
    }
    double turn() { return barrel() ? barrel()->rotationDegrees : -1.0; }

    // A visible panel button with this text; if there is none, the test fails and null is
    // returned.
    QAbstractButton* button(const char* text)
    {
        for (QAbstractButton* b : panel->findChildren<QAbstractButton*>())
            if (b->text() == qs(text) && b->isVisible())
                return b;
        ADD_FAILURE() << "no button " << text;
        return nullptr;
    }

    static void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), k, modifiers);
    }

    // Whether the view's camera input counts the key as held down.
    bool held(int k) { return view->input().cameraInput().isHeld(k); }

    test::ViewportHarness h{std::make_shared<test::FakeViewportAssets>()};
    QWidget editor;
    PropertiesPanel* panel = nullptr;
    std::unique_ptr<Stage3DViewport> view;
    std::unique_ptr<ViewKeyRouting> routing;
};

TEST_F(ViewKeysFromPanels, AfterAClickOnAPanelButtonTheViewsKeysStillAct)
{
    // The focus is on a panel button, as after Tab; then "+5°" is clicked.
    ASSERT_TRUE(tabTo(qs("\u22125\u00b0")));
    QTest::mouseClick(button("+5\u00b0"), Qt::LeftButton);
    ASSERT_EQ(turn(), 5.0);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus && editor.isAncestorOf(focus));

    // "]" and "[" each turn by 5, from 5 to 10 and back. "D" and Escape start and cancel a
    // duplicate, all while the focus stays in the panel.
    key(Qt::Key_BracketRight);
    EXPECT_EQ(turn(), 10.0);
    key(Qt::Key_BracketLeft);
    EXPECT_EQ(turn(), 5.0);
    key(Qt::Key_D);
    EXPECT_TRUE(h.controller().state().pendingDuplicate);
    key(Qt::Key_Escape);
    EXPECT_FALSE(h.controller().state().pendingDuplicate);
    // The walking keys, the arrows too: the focus stays where it was.
    for (Qt::Key walking : {Qt::Key_W, Qt::Key_Up, Qt::Key_Left}) {
        QTest::keyPress(QApplication::focusWidget(), walking);
        EXPECT_TRUE(held(walking)) << walking;
        EXPECT_EQ(QApplication::focusWidget(), focus) << walking;
        QTest::keyRelease(QApplication::focusWidget(), walking);
        EXPECT_FALSE(held(walking)) << walking;
    }
    // Space is still the button's own.
    key(Qt::Key_Space);
    EXPECT_EQ(turn(), 0.0);
    key(Qt::Key_Delete);
    EXPECT_EQ(barrel(), nullptr);
    EXPECT_TRUE(h.controller().state().selectedObjectIds.ids().empty());
}

TEST_F(ViewKeysFromPanels, TypingInAPanelFieldReachesNoViewKey)
{
    QLineEdit* field = panel->propPanel()->nameField();
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), field);
    // The brackets and "w" go into the text, giving "Dw][". Backspace removes "[", Left moves
    // before "]", and Delete removes it, leaving "Dw". None of these keys may turn, duplicate,
    // delete or hold a camera key.
    QTest::keyClicks(field, qs("Dw]["));
    for (Qt::Key k : {Qt::Key_Backspace, Qt::Key_Left, Qt::Key_Delete, Qt::Key_Up, Qt::Key_Down, Qt::Key_Escape})
        key(k);
    EXPECT_EQ(field->text(), qs("Dw"));
    EXPECT_EQ(turn(), 0.0);
    ASSERT_NE(barrel(), nullptr);
    EXPECT_FALSE(h.controller().state().pendingDuplicate);
    for (int walking : {Qt::Key_W, Qt::Key_Up, Qt::Key_Down, Qt::Key_D})
        EXPECT_FALSE(held(walking)) << walking;
}

TEST_F(ViewKeysFromPanels, AKeyHeldWhenTheFocusMovesIntoAFieldOrAwayStillLetsGo)
{
    ASSERT_TRUE(tabTo(qs("+5\u00b0")));
    // A key held while the focus is on a button must be let go when its release reaches the name
    // field instead, and it must leave no character there.
    QTest::keyPress(QApplication::focusWidget(), Qt::Key_W);
    ASSERT_TRUE(held(Qt::Key_W));
    QLineEdit* field = panel->propPanel()->nameField();
    field->setFocus(Qt::MouseFocusReason);
    QTest::keyRelease(field, Qt::Key_W);
    EXPECT_FALSE(held(Qt::Key_W)) << "released in the field";
    EXPECT_TRUE(field->text().isEmpty());

    ASSERT_TRUE(tabTo(qs("+5\u00b0")));
    QTest::keyPress(QApplication::focusWidget(), Qt::Key_A);
    ASSERT_TRUE(held(Qt::Key_A));
    // The key-up will go to another window.
    QWidget other;
    // Activating another window must clear the held key, because its key-up will not reach this
    // window.
    showActive(other);
    EXPECT_FALSE(held(Qt::Key_A));
}

} // namespace
} // namespace vellomar
