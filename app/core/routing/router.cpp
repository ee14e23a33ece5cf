/*
 * Implements a route table, a stack of screen widgets shown in a QStackedWidget, and asynchronous
 * navigation. go and push hand a location to navigate, which matches it and runs the router's
 * redirect and then the route's own redirect until the target settles, builds the screen and
 * passes it to show. Each screen on the stack is tracked by an Entry whose RouteEntry object is
 * freed through deleteLater, so a pusher awaiting its released_ signal can still read the result.
 * A generation counter abandons a navigation that a later one overtook while its redirect was
 * awaited.
 */
#include "core/routing/router.h"

#include "core/log/error_text.h"

#include <QLabel>
#include <QStackedWidget>
#include <QUrl>
#include <QUrlQuery>

#include <qcoro/qcorosignal.h>

#include <stdexcept>

namespace vellomar {

// find is used rather than value, so a parameter present with an empty value gives an empty string
// and only an absent one gives nullopt.
std::optional<QString> RouteMatch::queryParameter(const QString& key) const
{
    auto it = queryParameters.find(key);
    if (it == queryParameters.end())
        return std::nullopt;
    return *it;
}

// One screen on the stack, and the signal a pusher waits on.
class RouteEntry : public QObject {
    Q_OBJECT
public:
    // nullopt when the location matched no route or a redirect failed; the screen is then a
    // message page.
    std::optional<RouteMatch> match;
    QString location;
    QPointer<QWidget> screen;
    // Set once show has taken the entry; push waits for a result only when this is set.
    bool shown = false;
    // Makes release act at most once per entry, so released_ is emitted once.
    bool released = false;
    // What pop passed, or an invalid QVariant when the entry was removed by go or by the router's
    // destruction.
    QVariant result;

Q_SIGNALS:
    void released_(const QVariant& result);
};

struct Router::Entry {
    // Freed through deleteLater rather than at once, so a pusher resumed by released_ can still
    // read result after the Entry is gone.
    RouteEntry* object = new RouteEntry;
    ~Entry() { object->deleteLater(); }
};

namespace {

// At most ten redirects are followed; an eleventh ends the navigation on an error page.
constexpr int kMaxRedirects = 10;

// Empty pieces are dropped, so "/a//b/" and "a/b" both give ["a", "b"] and "/" gives none;
// splitting happens before decoding, so "%2F" inside a segment does not split it.
QStringList encodedSegments(const QString& path)
{
    QStringList out;
    for (const QString& s : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        out << s;
    return out;
}

QWidget* makeMessagePage(const QString& text)
{
    // Plain text, so a location or error text is never read as markup.
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("routerErrorPage"));
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

// The stack widget starts without a parent; the destructor deletes it only if no one has taken it
// as a child.
Router::Router(std::vector<RouteDefinition> routes, Redirect redirect, QObject* parent)
    : QObject(parent), m_routes(std::move(routes)), m_redirect(std::move(redirect)), m_stack(new QStackedWidget)
{
    m_stack->setObjectName(QStringLiteral("routerView"));
}

Router::~Router()
{
    // Each entry is released with an invalid result, so every awaiting push completes before the
    // entries go.
    for (auto& e : m_entries)
        release(*e, QVariant());
    m_entries.clear();
    // Once parented, the widget belongs to its parent, and the QPointer is null if that parent
    // deleted it first.
    if (m_stack && !m_stack->parent())
        delete m_stack.data();
}

QWidget* Router::view() const
{
    return m_stack;
}

std::optional<RouteMatch> Router::match(const QString& location) const
{
    const QUrl url(location);
    const QStringList segments = encodedSegments(url.path(QUrl::FullyEncoded));
    // Routes are tried in table order and the first that fits wins; a pattern with a different
    // segment count is skipped at once.
    for (const RouteDefinition& route : m_routes) {
        const QStringList pattern = encodedSegments(route.path);
        if (pattern.size() != segments.size())
            continue;
        RouteMatch m;
        bool ok = true;
        for (int i = 0; i < pattern.size() && ok; ++i) {
            // Segments are decoded before comparing, so "/stages/a%20b" against "/stages/:stageId"
            // gives stageId "a b", and a literal segment must equal the decoded text.
            const QString value = QUrl::fromPercentEncoding(segments[i].toUtf8());
            if (pattern[i].startsWith(QLatin1Char(':'))) {
                // An empty value fails the match rather than giving an empty parameter.
                if (value.isEmpty())
                    ok = false;
                else
                    m.pathParameters.insert(pattern[i].mid(1), value);
            } else if (pattern[i] != value) {
                ok = false;
            }
        }
        if (!ok)
            continue;
        m.name = route.name;
        m.routePath = route.path;
        m.location = location;
        // A location with no path, such as "?x=1", gets "/" as its path.
        m.path = QUrl::fromPercentEncoding(url.path(QUrl::FullyEncoded).toUtf8());
        if (m.path.isEmpty())
            m.path = QStringLiteral("/");
        // A repeated query key keeps its last value, since QMap::insert replaces.
        for (const auto& item : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
            m.queryParameters.insert(item.first, item.second);
        return m;
    }
    return std::nullopt;
}

QString Router::namedLocation(const QString& name, const QMap<QString, QString>& pathParameters,
                              const QMap<QString, QString>& queryParameters) const
{
    for (const RouteDefinition& route : m_routes) {
        if (route.name != name)
            continue;
        QStringList parts;
        for (const QString& segment : encodedSegments(route.path)) {
            if (segment.startsWith(QLatin1Char(':'))) {
                const QString key = segment.mid(1);
                // Absent and empty values both throw; match rejects an empty parameter segment, so
                // such a location could not match its own route.
                if (!pathParameters.contains(key) || pathParameters.value(key).isEmpty())
                    throw std::invalid_argument("missing path parameter " + key.toStdString() + " for " + name.toStdString());
                // Values are percent-encoded, '/' included, so "a/b" becomes "a%2Fb" and stays one
                // segment; literal segments are copied as written.
                parts << QString::fromLatin1(QUrl::toPercentEncoding(pathParameters.value(key)));
            } else {
                parts << segment;
            }
        }
        QString location = QLatin1Char('/') + parts.join(QLatin1Char('/'));
        if (!queryParameters.isEmpty()) {
            QStringList items;
            // Keys come out in QMap's sorted order, so {b: 1, a: 2} always gives "?a=2&b=1".
            for (auto it = queryParameters.begin(); it != queryParameters.end(); ++it)
                items << QString::fromLatin1(QUrl::toPercentEncoding(it.key())) + QLatin1Char('=') +
                             QString::fromLatin1(QUrl::toPercentEncoding(it.value()));
            location += QLatin1Char('?') + items.join(QLatin1Char('&'));
        }
        return location;
    }
    throw std::invalid_argument("no route named " + name.toStdString());
}

QCoro::Task<void> Router::go(QString location)
{
    // Each navigation gets a fresh Entry; one overtaken by a later navigation is dropped without
    // being shown.
    auto entry = std::make_shared<Entry>();
    co_await navigate(location, true, entry);
}

QCoro::Task<QVariant> Router::push(QString location)
{
    auto entry = std::make_shared<Entry>();
    // A QPointer, because the event loop may delete the entry's object while this coroutine waits.
    QPointer<RouteEntry> object = entry->object;
    co_await navigate(location, false, entry);
    // Nothing was shown when the router went or a later navigation won during the redirect; the
    // push then completes at once with an invalid result.
    if (!object || !object->shown)
        co_return QVariant();
    // If the entry was already released its signal has fired, so the stored result is used instead
    // of waiting.
    if (!object->released)
        co_await qCoro(object.data(), &RouteEntry::released_);
    co_return object ? object->result : QVariant();
}

QCoro::Task<void> Router::goNamed(QString name, QMap<QString, QString> pathParameters,
                                  QMap<QString, QString> queryParameters)
{
    // namedLocation throws before any navigation starts, so the stack is left as it was.
    const QString location = namedLocation(name, pathParameters, queryParameters);
    co_await go(location);
}

QCoro::Task<QVariant> Router::pushNamed(QString name, QMap<QString, QString> pathParameters,
                                        QMap<QString, QString> queryParameters)
{
    const QString location = namedLocation(name, pathParameters, queryParameters);
    co_return co_await push(location);
}

QCoro::Task<void> Router::navigate(QString location, bool replace, std::shared_ptr<Entry> entry)
{
    QPointer<Router> self = this;
    // Every navigation bumps the generation; after an awaited redirect, a changed value means a
    // newer navigation started and this one ends without showing anything.
    const quint64 generation = ++m_generation;
    QString target = location;
    QString error;
    std::optional<RouteMatch> matched;
    // Each pass matches the target, asks the router's redirect, then the route's own; a new,
    // different target starts another pass.
    for (int hops = 0;; ++hops) {
        if (hops > kMaxRedirects) {
            error = QStringLiteral("Too many redirects from ") + location;
            matched.reset();
            break;
        }
        matched = match(target);
        // No match ends the loop with no error, and buildScreen then shows "Page not found".
        if (!matched)
            break;
        std::optional<QString> next;
        if (m_redirect) {
            try {
                next = co_await m_redirect(*matched);
            } catch (const std::exception& e) {
                // The error is acted on only after the generation check, so an overtaken
                // navigation shows no error page.
                error = errorText(e);
            }
            if (!self || generation != m_generation)
                co_return; // the router went, or a later navigation won
            if (!error.isEmpty()) {
                matched.reset();
                break;
            }
        }
        // A redirect back to the current target counts as none, so returning the location itself
        // does not loop.
        if (next && *next != target) {
            target = *next;
            continue;
        }
        const RouteDefinition* route = nullptr;
        for (const auto& r : m_routes)
            if (r.name == matched->name)
                route = &r;
        if (route && route->redirect) {
            // The route's own redirect is synchronous and runs only when the router's redirect
            // kept the target; a new target goes through the whole loop again, the router's
            // redirect included.
            if (auto own = route->redirect(*matched); own && *own != target) {
                target = *own;
                continue;
            }
        }
        break;
    }
    // On an error or no match, matched is nullopt and target is the last location tried, which the
    // message page shows.
    entry->object->match = matched;
    entry->object->location = target;
    entry->object->screen = buildScreen(matched, target, error);
    show(entry, replace);
}

QWidget* Router::buildScreen(const std::optional<RouteMatch>& match, const QString& location, const QString& error)
{
    // An error takes precedence over a missing match; a route with no build, or a build that
    // returns null, also gives "Page not found".
    if (!error.isEmpty())
        return makeMessagePage(QStringLiteral("Something went wrong\n") + error);
    if (!match)
        return makeMessagePage(QStringLiteral("Page not found\n") + location);
    for (const auto& r : m_routes)
        if (r.name == match->name && r.build)
            if (QWidget* w = r.build(*match))
                return w;
    return makeMessagePage(QStringLiteral("Page not found\n") + location);
}

void Router::show(std::shared_ptr<Entry> entry, bool replace)
{
    if (replace) {
        // The old entries are moved out first, so code resumed by their released_ signals already
        // sees an empty stack.
        auto old = std::move(m_entries);
        m_entries.clear();
        for (auto& e : old)
            release(*e, QVariant());
    }
    entry->object->shown = true;
    // With the stack widget gone, the new screen is deleted rather than shown and the entry is not
    // kept.
    if (!m_stack) {
        delete entry->object->screen.data();
        return;
    }
    m_stack->addWidget(entry->object->screen);
    m_stack->setCurrentWidget(entry->object->screen);
    m_entries.push_back(std::move(entry));
    Q_EMIT locationChanged(currentLocation());
}

void Router::release(Entry& entry, const QVariant& result)
{
    RouteEntry* object = entry.object;
    // release is reached from pop, from a replacing show and from the destructor; the flag turns
    // any later call into a no-op.
    if (object->released)
        return;
    object->released = true;
    object->result = result;
    if (object->screen) {
        // Removed from the stack at once, so the next screen becomes current; the widget itself is
        // deleted later, after any event it is still handling.
        if (m_stack)
            m_stack->removeWidget(object->screen);
        object->screen->hide();
        object->screen->deleteLater();
    }
    // Emitted last, after the result is stored and the screen removed, so a resumed pusher reads
    // the final result.
    Q_EMIT object->released_(result);
}

void Router::pop(QVariant result)
{
    // The bottom screen is never popped; pop on a single screen, or before any navigation, is
    // ignored.
    if (m_entries.size() <= 1)
        return;
    // The copied shared pointer keeps the entry alive through release after it leaves the vector.
    auto top = m_entries.back();
    m_entries.pop_back();
    release(*top, result);
    if (m_stack)
        m_stack->setCurrentWidget(m_entries.back()->object->screen);
    Q_EMIT locationChanged(currentLocation());
}

bool Router::canPop() const
{
    return m_entries.size() > 1;
}

QString Router::currentLocation() const
{
    return m_entries.empty() ? QString() : m_entries.back()->object->location;
}

std::optional<RouteMatch> Router::currentMatch() const
{
    if (m_entries.empty())
        return std::nullopt;
    return m_entries.back()->object->match;
}

QWidget* Router::currentScreen() const
{
    return m_entries.empty() ? nullptr : m_entries.back()->object->screen.data();
}

int Router::depth() const
{
    return int(m_entries.size());
}

} // namespace vellomar

#include "router.moc"
