/*
 * Builds a screen's top bar, with a back button that starts hidden and a title label, and ties the
 * back button to the app router. addRouterTitleBar adds the bar to the screen's layout, creates a
 * BackControlWatch owned by the screen, and connects backClicked to the router's pop. The watch
 * works out the back button's visibility again whenever the screen is shown or the router's
 * location changes, reading the router from the provider container each time. The arrow icon is
 * drawn again in the theme's onSurface colour on each theme change.
 */
#include "core/ui/title_bar.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

#include "core/routing/app_router.h"
#include "core/theme/app_theme.h"

namespace vellomar {

namespace {

// The pixmap is 44 px with a device pixel ratio of 2, so the drawing coordinates below are 22-px
// logical units at double resolution.
QIcon backArrow(const QColor& color)
{
    const int size = 22;
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.drawLine(QPointF(4.5, 11), QPointF(18, 11));
    QPainterPath head;
    head.moveTo(10.5, 4.5);
    head.lineTo(4, 11);
    head.lineTo(10.5, 17.5);
    p.drawPath(head);
    return QIcon(pixmap);
}

} // namespace

TitleBar::TitleBar(const QString& title, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("titleBar"));
    setFixedHeight(56);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 16, 0);
    row->setSpacing(8);
    m_back = new QToolButton(this);
    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setAutoRaise(true);
    m_back->setFixedSize(40, 40);
    m_back->setIconSize(QSize(22, 22));
    m_back->setToolTip(QStringLiteral("Back"));
    m_back->setAccessibleName(QStringLiteral("Back"));
    // The button stays hidden until setBackVisible(true); for router screens, BackControlWatch
    // makes that call.
    m_back->hide();
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setTextFormat(Qt::PlainText);
    QFont f = m_title->font();
    f.setPointSizeF(15);
    f.setWeight(QFont::Medium);
    m_title->setFont(f);
    row->addWidget(m_back);
    row->addSpacing(4);
    row->addWidget(m_title, 1);
    connect(m_back, &QToolButton::clicked, this, &TitleBar::backClicked);
    recolor();
}

QString TitleBar::title() const
{
    return m_title->text();
}

void TitleBar::setBackVisible(bool visible)
{
    m_back->setVisible(visible);
}

bool TitleBar::isBackVisible() const
{
    // isHidden rather than isVisible, so the result follows the button's own flag even while the
    // bar or its window is not shown.
    return !m_back->isHidden();
}

void TitleBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (isThemeChange(event))
        recolor();
}

void TitleBar::recolor()
{
    m_back->setIcon(backArrow(currentColorScheme().onSurface));
}

namespace {

// Shows the back control once the screen is on the router's stack.
class BackControlWatch : public QObject {
public:
    BackControlWatch(QWidget* screen, TitleBar* bar, ProviderContainer& container)
        : QObject(screen), m_screen(screen), m_bar(bar), m_container(container)
    {
        screen->installEventFilter(this);
        // The screen is shown before the router has put it on its stack.
        connect(container.read(appRouterProvider).get(), &Router::locationChanged, this, [this] { update(); });
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_screen && event->type() == QEvent::Show)
            update();
        return false;
    }

private:
    void update()
    {
        auto router = m_container.read(appRouterProvider);
        // Visible only when the router can pop and this screen is its current one, so a screen
        // covered by another one keeps its back control hidden.
        m_bar->setBackVisible(router->canPop() && router->currentScreen() == m_screen);
    }
    QWidget* m_screen;
    TitleBar* m_bar;
    ProviderContainer& m_container;
};

} // namespace

TitleBar* addRouterTitleBar(QBoxLayout* layout, QWidget* screen, const QString& title, ProviderContainer& container)
{
    auto* bar = new TitleBar(title, screen);
    layout->addWidget(bar);
    new BackControlWatch(screen, bar, container);
    ProviderContainer* c = &container;
    // The screen is the context object, so this connection ends when the screen is destroyed.
    QObject::connect(bar, &TitleBar::backClicked, screen, [c] { c->read(appRouterProvider)->pop(); });
    return bar;
}

} // namespace vellomar
