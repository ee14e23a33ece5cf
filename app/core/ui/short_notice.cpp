/*
 * Shows a short text notice as a rounded box near the bottom of a top-level window, and reports
 * the notice shown at the moment. showShortNotice deletes any notice already among the window's
 * direct children, creates a ShortNotice parented to the window, and starts its expiry on a
 * ClockTimer driven by the given Clock. The notice keeps its place through an event filter on the
 * window's resize events and takes its text colour from the theme on each theme change. The two
 * free functions find notices only by their shared object name.
 */
#include "core/ui/short_notice.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>

#include "core/state/clock.h"
#include "core/theme/app_theme.h"

namespace vellomar {

namespace {

// This object name is the only link between showShortNotice, currentShortNotice and the notices;
// both search the window's direct children for it.
const char* const kNoticeName = "shortNotice";

class ShortNotice : public QWidget {
public:
    ShortNotice(QWidget* window, const QString& text, std::shared_ptr<Clock> clock)
        : QWidget(window), m_timer(std::move(clock))
    {
        setObjectName(QString::fromLatin1(kNoticeName));
        // Mouse events pass through the notice to the widgets under it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 12, 16, 12);
        m_label = new QLabel(text, this);
        m_label->setObjectName(QStringLiteral("noticeText"));
        m_label->setTextFormat(Qt::PlainText);
        m_label->setWordWrap(true);
        row->addWidget(m_label);
        recolor();
        // The filter runs place() again on every window resize, so the notice stays centred at the
        // bottom.
        window->installEventFilter(this);
        place();
        show();
        raise();
    }

    QString text() const { return m_label->text(); }

    void expireAfter(int ms)
    {
        // If the notice has been deleted before the timer fires, the QPointer is null and the
        // callback does nothing.
        QPointer<ShortNotice> self = this;
        m_timer.start(ms, false, [self] {
            if (!self)
                return;
            self->hide();
            // Deletion is deferred because the notice owns m_timer, whose callback is running at
            // this point.
            self->deleteLater();
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize)
            place();
        // Returning false lets the window handle its own resize as usual.
        return false;
    }
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        if (isThemeChange(event))
            recolor();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(currentColorScheme().inverseSurface);
        p.drawRoundedRect(rect(), 4, 4);
    }

private:
    void place()
    {
        auto* window = parentWidget();
        // For a 1000-px window the notice is 560 wide, its label 528, and x is 220. For a 300-px
        // window the notice is 268 wide, its label 236, and x is 16.
        const int width = qMin(560, window->width() - 32);
        m_label->setFixedWidth(qMax(80, width - 32));
        adjustSize();
        resize(width, sizeHint().height());
        move((window->width() - width) / 2, window->height() - height() - 16);
    }
    void recolor()
    {
        QPalette pal = m_label->palette();
        pal.setColor(QPalette::WindowText, currentColorScheme().onInverseSurface);
        m_label->setPalette(pal);
    }

    QLabel* m_label;
    ClockTimer m_timer;
};

} // namespace

void showShortNotice(QWidget* from, const QString& text, int durationMs, std::shared_ptr<Clock> clock)
{
    QWidget* window = from->window();
    // Deleted at once rather than later, so a following currentShortNotice no longer finds the
    // replaced notice.
    for (QWidget* old : window->findChildren<QWidget*>(QString::fromLatin1(kNoticeName), Qt::FindDirectChildrenOnly))
        delete old;
    auto* notice = new ShortNotice(window, text, std::move(clock));
    notice->expireAfter(durationMs);
}

QString currentShortNotice(const QWidget* window)
{
    // Hidden notices are skipped: an expired notice is hidden at once but deleted only later, so
    // for a moment it can still be a child.
    for (QWidget* w : window->findChildren<QWidget*>(QString::fromLatin1(kNoticeName), Qt::FindDirectChildrenOnly))
        if (auto* notice = dynamic_cast<ShortNotice*>(w); notice && !notice->isHidden())
            return notice->text();
    return {};
}

} // namespace vellomar
