/*
 * Tests the Router against a six-route table: matching a location to a route with percent-decoded
 * path and query parameters, building locations from route names, and navigating with go, push and
 * pop. go and push return QCoro tasks, which test::runTask or test::waitUntil drive to completion.
 * The redirect callback given to the constructor is awaited for each matched route. The assertions
 * fix the order of the redirects, check that a later go overrides an unfinished earlier one, and
 * check that failures end on an error page.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QStackedWidget>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include "core/routing/router.h"
#include "support/task_helpers.h"

namespace vellomar {
namespace {

// Screen factory for the table: a QLabel whose text and object name are both the route name, so
// tests can identify the current screen through objectName().
QWidget* labelScreen(const RouteMatch& m)
{
    auto* label = new QLabel(m.name);
    label->setObjectName(m.name);
    return label;
}

// Each entry holds a path pattern, a route name, a screen factory and the route's own redirect.
// "/" has no screen and always redirects to "/stages". A ":stageId" segment captures a path
// parameter.
std::vector<RouteDefinition> table()
{
    return {
        {QStringLiteral("/"), QStringLiteral("home"), nullptr,
         [](const RouteMatch&) { return std::optional<QString>(QStringLiteral("/stages")); }},
        {QStringLiteral("/login"), QStringLiteral("login"), labelScreen, nullptr},
        {QStringLiteral("/reset-password"), QStringLiteral("resetPassword"), labelScreen, nullptr},
        {QStringLiteral("/stages"), QStringLiteral("stageList"), labelScreen, nullptr},
        {QStringLiteral("/stages/new"), QStringLiteral("stageNew"), labelScreen, nullptr},
        {QStringLiteral("/stages/:stageId/edit"), QStringLiteral("stageEdit"), labelScreen, nullptr},
    };
}

TEST(Router, MatchesPathAndQueryParametersPercentDecoded)
{
    Router router(table(), nullptr);
    // The encoded slash does not split the segment, so "a%2Fb%20c" is one stageId that decodes to
    // "a/b c". The query after "?" is parsed separately and does not affect which route matches.
    auto m = router.match(QStringLiteral("/stages/a%2Fb%20c/edit?x=1"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name, QStringLiteral("stageEdit"));
    EXPECT_EQ(m->pathParameter(QStringLiteral("stageId")), QStringLiteral("a/b c"));
    EXPECT_EQ(m->queryParameter(QStringLiteral("x")), QStringLiteral("1"));

    // "%2B" must decode to a literal "+" rather than a space, and "%40" must decode to "@".
    auto reset = router.match(QStringLiteral("/reset-password?email=a%2Bb%40example.test"));
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->queryParameter(QStringLiteral("email")), QStringLiteral("a+b@example.test"));
    // An absent query parameter yields std::nullopt, not an empty string.
    EXPECT_EQ(router.match(QStringLiteral("/reset-password"))->queryParameter(QStringLiteral("email")), std::nullopt);

    EXPECT_EQ(router.match(QStringLiteral("/stages/new"))->name, QStringLiteral("stageNew"));
    // An empty segment cannot fill ":stageId", so the empty segment in this path gives no match,
    // and neither does a path outside the table.
    EXPECT_FALSE(router.match(QStringLiteral("/stages//edit")));
    EXPECT_FALSE(router.match(QStringLiteral("/nowhere")));
}

TEST(Router, NamedLocationEncodesParametersAndRefusesMissingOnes)
{
    Router router(table(), nullptr);
    // namedLocation substitutes and percent-encodes path parameters, so "a/b" becomes "a%2Fb". The
    // next assertion round-trips that location back through match.
    const QString location = router.namedLocation(QStringLiteral("stageEdit"), {{QStringLiteral("stageId"), QStringLiteral("a/b")}});
    EXPECT_EQ(location, QStringLiteral("/stages/a%2Fb/edit"));
    EXPECT_EQ(router.match(location)->pathParameter(QStringLiteral("stageId")), QStringLiteral("a/b"));
    // The third argument is the query map. "&" and "@" are encoded so the value cannot be read as
    // a second parameter.
    EXPECT_EQ(router.namedLocation(QStringLiteral("resetPassword"), {}, {{QStringLiteral("email"), QStringLiteral("a&b@x")}}),
              QStringLiteral("/reset-password?email=a%26b%40x"));
    // Both a missing required path parameter and an unknown route name throw
    // std::invalid_argument.
    EXPECT_THROW(router.namedLocation(QStringLiteral("stageEdit")), std::invalid_argument);
    EXPECT_THROW(router.namedLocation(QStringLiteral("nope")), std::invalid_argument);
}

TEST(Router, RunsTheRedirectBeforeEveryNavigationThenTheRoutesOwn)
{
    QStringList asked;
    bool signedIn = false;
    // The global redirect records every path it is asked about. While signed out, it sends every
    // route except login to "/login".
    Router router(table(), [&](const RouteMatch& m) -> QCoro::Task<std::optional<QString>> {
        asked << m.path;
        if (!signedIn && m.name != QLatin1String("login"))
            co_return QStringLiteral("/login");
        co_return std::nullopt;
    });
    // "/stages/abc/edit" is redirected to "/login". The redirect is then asked about login,
    // returns nullopt, and navigation settles there.
    test::runTask(router.go(QStringLiteral("/stages/abc/edit")));
    EXPECT_EQ(router.currentLocation(), QStringLiteral("/login"));
    EXPECT_EQ(router.currentScreen()->objectName(), QStringLiteral("login"));

    signedIn = true;
    asked.clear();
    test::runTask(router.go(QStringLiteral("/")));
    // The global redirect is asked about "/" first. Only after it declines does the route's own
    // redirect send the navigation on to "/stages", which the global redirect is asked about
    // again. go leaves a single screen on the stack.
    EXPECT_EQ(asked, (QStringList{QStringLiteral("/"), QStringLiteral("/stages")}));
    EXPECT_EQ(router.currentLocation(), QStringLiteral("/stages"));
    EXPECT_EQ(router.depth(), 1);
}

TEST(Router, ALaterNavigationWinsOverASlowRedirect)
{
    Router router(table(), [](const RouteMatch& m) -> QCoro::Task<std::optional<QString>> {
        if (m.name == QLatin1String("stageList")) {
            QTimer timer;
            timer.start(100);
            co_await timer;
        }
        co_return std::nullopt;
    });
    // The "/stages" navigation suspends on a 100 ms timer inside the redirect, and the "/login" go
    // completes in the meantime. When the slow task finally resumes, its result must not replace
    // the newer location or add a screen.
    auto slow = router.go(QStringLiteral("/stages"));
    test::runTask(router.go(QStringLiteral("/login")));
    test::runTask(std::move(slow));
    EXPECT_EQ(router.currentLocation(), QStringLiteral("/login"));
    EXPECT_EQ(router.depth(), 1);
}

// A named coroutine, not a capturing lambda: the lambda object would be gone
// before the coroutine resumes.
QCoro::Task<void> pushAndRecord(Router& router, QString location, QVariant& result, bool& done)
{
    // push completes only when its screen is popped, with the value passed to pop. done lets the
    // test see that completion without awaiting.
    result = co_await router.push(location);
    done = true;
}

TEST(Router, PushCompletesWithTheResultWhenPoppedAndGoReleasesPushedScreens)
{
    Router router(table(), nullptr);
    test::runTask(router.go(QStringLiteral("/stages")));
    QVariant result;
    bool done = false;
    auto pushed = pushAndRecord(router, QStringLiteral("/stages/s1/edit"), result, done);
    // The push runs in the background, so events are pumped until its screen is on the stack.
    ASSERT_TRUE(test::waitUntil([&] { return router.depth() == 2; }));
    EXPECT_EQ(router.currentMatch()->pathParameter(QStringLiteral("stageId")), QStringLiteral("s1"));
    EXPECT_FALSE(done);
    // The QPointer turns null once the widget is deleted. Deletion can happen after pop returns,
    // which is why the check below waits.
    QPointer<QWidget> editor = router.currentScreen();
    router.pop(QStringLiteral("saved"));
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_EQ(result.toString(), QStringLiteral("saved"));
    EXPECT_EQ(router.currentLocation(), QStringLiteral("/stages"));
    ASSERT_TRUE(test::waitUntil([&] { return editor.isNull(); })) << "a popped screen is deleted";

    router.pop();
    EXPECT_EQ(router.depth(), 1) << "the last screen stays";

    done = false;
    auto second = pushAndRecord(router, QStringLiteral("/stages/s2/edit"), result, done);
    ASSERT_TRUE(test::waitUntil([&] { return router.depth() == 2; }));
    // A go while a push is pending ends that push with an invalid QVariant and leaves only the new
    // screen.
    test::runTask(router.go(QStringLiteral("/login")));
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_FALSE(result.isValid());
    EXPECT_EQ(router.depth(), 1);
}

TEST(Router, FailingOrLoopingRedirectsShowTheErrorPage)
{
    Router failing(table(), [](const RouteMatch&) -> QCoro::Task<std::optional<QString>> {
        // The throw comes before co_return, and the co_return is what makes the lambda a
        // coroutine, so the exception surfaces through the task. The error page is a QLabel named
        // routerErrorPage whose text contains the exception message.
        throw std::runtime_error("keychain unavailable");
        co_return std::nullopt;
    });
    test::runTask(failing.go(QStringLiteral("/stages")));
    auto* page = qobject_cast<QLabel*>(failing.currentScreen());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->objectName(), QStringLiteral("routerErrorPage"));
    EXPECT_TRUE(page->text().contains(QStringLiteral("keychain unavailable")));

    Router looping(table(), [](const RouteMatch& m) -> QCoro::Task<std::optional<QString>> {
        // login redirects to stages and stages redirects to login, so the chain never settles. The
        // router is expected to stop and show the error page instead of looping.
        co_return m.name == QLatin1String("login") ? QStringLiteral("/stages") : QStringLiteral("/login");
    });
    test::runTask(looping.go(QStringLiteral("/stages")));
    EXPECT_EQ(looping.currentScreen()->objectName(), QStringLiteral("routerErrorPage"));

    Router plain(table(), nullptr);
    test::runTask(plain.go(QStringLiteral("/missing")));
    // An unmatched location also ends on the error label, and its text names the location.
    EXPECT_TRUE(qobject_cast<QLabel*>(plain.currentScreen())->text().contains(QStringLiteral("/missing")));
}

} // namespace
} // namespace vellomar
