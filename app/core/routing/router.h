#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QStackedWidget;
class QWidget;

namespace vellomar {

class Router;

// A location matched against the route table.
struct RouteMatch {
    QString name;
    QString routePath;      // the route's pattern, e.g. "/stages/:stageId/edit"
    QString location;       // what was asked for, query included
    QString path;           // the location's path, percent-decoded
    QMap<QString, QString> pathParameters;
    QMap<QString, QString> queryParameters;

    QString pathParameter(const QString& key) const { return pathParameters.value(key); }
    // The query parameter, or nullopt when the location has none of that name.
    std::optional<QString> queryParameter(const QString& key) const;
};

struct RouteDefinition {
    QString path;
    QString name;
    // Builds the screen; null for a route that only redirects.
    std::function<QWidget*(const RouteMatch&)> build;
    // The route's own redirect, run after the router's redirect shows it.
    std::function<std::optional<QString>(const RouteMatch&)> redirect;
};

// A route table with path parameters (":name") and query parameters, an
// asynchronous redirect run before every navigation, and a stack of screens.
// Navigations started later win over ones whose redirect is still running.
class Router : public QObject {
    Q_OBJECT
public:
    // Gives nullopt to show the requested location, or the location to go to
    // instead. May throw; the navigation then shows the error page.
    using Redirect = std::function<QCoro::Task<std::optional<QString>>(const RouteMatch&)>;

    Router(std::vector<RouteDefinition> routes, Redirect redirect, QObject* parent = nullptr);
    ~Router() override;

    // The widget that shows the top screen.
    QWidget* view() const;

    // Replaces the whole stack with `location`.
    QCoro::Task<void> go(QString location);
    // Puts `location` on top of the stack; completes with the pushed screen's
    // result when it is popped (or removed by a later `go`).
    QCoro::Task<QVariant> push(QString location);
    // Removes the top screen, unless it is the only one.
    void pop(QVariant result = {});
    bool canPop() const;

    QCoro::Task<void> goNamed(QString name, QMap<QString, QString> pathParameters = {},
                              QMap<QString, QString> queryParameters = {});
    QCoro::Task<QVariant> pushNamed(QString name, QMap<QString, QString> pathParameters = {},
                                    QMap<QString, QString> queryParameters = {});

    // The location of a named route with its parameters filled in and
    // percent-encoded. Throws std::invalid_argument for an unknown name or a
    // missing parameter.
    QString namedLocation(const QString& name, const QMap<QString, QString>& pathParameters = {},
                          const QMap<QString, QString>& queryParameters = {}) const;

    // The location of the top screen ("" before the first navigation).
    QString currentLocation() const;
    // The top screen's match, when a route is shown.
    std::optional<RouteMatch> currentMatch() const;
    QWidget* currentScreen() const;
    int depth() const;

    // Matches `location` against the table; nullopt when no route fits.
    std::optional<RouteMatch> match(const QString& location) const;

Q_SIGNALS:
    // Emitted after the shown screen changed.
    void locationChanged(const QString& location);

private:
    struct Entry;
    // Runs the redirects; gives the final match or an error page.
    QCoro::Task<void> navigate(QString location, bool replace, std::shared_ptr<Entry> entry);
    QWidget* buildScreen(const std::optional<RouteMatch>& match, const QString& location, const QString& error);
    void show(std::shared_ptr<Entry> entry, bool replace);
    void release(Entry& entry, const QVariant& result);

    std::vector<RouteDefinition> m_routes;
    Redirect m_redirect;
    // Owned by whoever shows it once it has a parent, which may delete it first.
    QPointer<QStackedWidget> m_stack;
    std::vector<std::shared_ptr<Entry>> m_entries;
    quint64 m_generation = 0;
};

} // namespace vellomar
