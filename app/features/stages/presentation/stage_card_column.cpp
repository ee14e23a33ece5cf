#include "features/stages/presentation/stage_card_column.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>
#include <array>

#include "features/stages/presentation/stage_card.h"

namespace vellomar {

namespace {

// Cards per chunk: a chunk that grows to twice this is split in two.
constexpr int kChunkCards = 32;

int cardHeight(QWidget* card, int width)
{
    int h = card->hasHeightForWidth() ? card->heightForWidth(width) : -1;
    if (h < 0)
        h = card->sizeHint().height();
    return std::clamp(h, card->minimumHeight(), card->maximumHeight());
}

} // namespace

// A run of cards that places them itself, one under the other across its
// width, the shown ones only.
class StageCardChunk : public QWidget {
public:
    StageCardChunk(int spacing, QWidget* parent) : QWidget(parent), m_spacing(spacing)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        // Cards are placed from the top: one more at the foot repaints
        // only its own room.
        setAttribute(Qt::WA_StaticContents);
    }

    std::vector<StageCard*> cards;
    int shown = 0;

    // The cards or their visibility changed: placed again soon, and the
    // column told that the height changed.
    void changed()
    {
        for (Widths& w : m_widths)
            w.total = -1;
        updateGeometry();
        // Placed, and the column told, also while the chunk is hidden.
        QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
        QCoreApplication::postEvent(parentWidget(), new QEvent(QEvent::LayoutRequest));
    }

    bool hasHeightForWidth() const override { return true; }

    int heightForWidth(int width) const override
    {
        Widths& at = widths(width);
        if (at.total < 0) {
            int y = 0;
            bool first = true;
            for (StageCard* card : cards) {
                if (card->isHidden())
                    continue;
                y += (first ? 0 : m_spacing) + heightOf(at, card, width);
                first = false;
            }
            at.total = y;
        }
        return at.total;
    }

    // The height of `card` (shown) at `width`.
    int heightOfCard(StageCard* card, int width) const { return heightOf(widths(width), card, width); }

    void forget(StageCard* card)
    {
        for (Widths& w : m_widths)
            w.heights.remove(card);
    }

    // The heights `from` knows of `moved`, which come to this chunk.
    void takeHeights(StageCardChunk& from, const std::vector<StageCard*>& moved)
    {
        for (Widths& known : from.m_widths) {
            if (known.width < 0)
                continue;
            Widths& at = widths(known.width);
            for (StageCard* card : moved)
                if (const auto h = known.heights.constFind(card); h != known.heights.constEnd()) {
                    at.heights.insert(card, *h);
                    known.heights.erase(h);
                }
        }
    }

    QSize sizeHint() const override
    {
        const int width = this->width() > 0 ? this->width() : 640;
        return QSize(width, heightForWidth(width));
    }
    QSize minimumSizeHint() const override { return QSize(0, 0); }

protected:
    bool event(QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::LayoutRequest:
            // Also what showing a card asks for.
            for (Widths& w : m_widths)
                w.total = -1;
            place();
            updateGeometry();
            return true;
        case QEvent::FontChange:
        case QEvent::StyleChange:
            // The cards' texts take other room.
            for (Widths& w : m_widths)
                w = Widths{};
            changed();
            break;
        default:
            break;
        }
        return QWidget::event(event);
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        place();
    }

private:
    void place()
    {
        const int width = this->width();
        Widths& at = widths(width);
        int y = 0;
        for (StageCard* card : cards) {
            if (card->isHidden())
                continue;
            const int h = heightOf(at, card, width);
            card->setGeometry(0, y, width, h);
            y += h + m_spacing;
        }
    }

    // The heights of the cards at one width, and their sum with the gaps.
    // A card's content never changes, so its height stays while the width,
    // the font and the style do; the scroll area asks for a few widths in
    // turn (with and without its scroll bar), so several are kept.
    struct Widths {
        int width = -1;
        int total = -1;
        QHash<const StageCard*, int> heights;
    };

    Widths& widths(int width) const
    {
        for (Widths& w : m_widths)
            if (w.width == width)
                return w;
        Widths& replaced = m_widths[m_nextWidth];
        m_nextWidth = (m_nextWidth + 1) % m_widths.size();
        replaced = Widths{width, -1, {}};
        return replaced;
    }

    // Laying out a card's wrapped texts is what costs: once per width.
    static int heightOf(Widths& at, StageCard* card, int width)
    {
        const auto kept = at.heights.constFind(card);
        if (kept != at.heights.constEnd())
            return *kept;
        const int h = cardHeight(card, width);
        at.heights.insert(card, h);
        return h;
    }

    int m_spacing;
    mutable std::array<Widths, 4> m_widths;
    mutable std::size_t m_nextWidth = 0;
};

StageCardColumn::StageCardColumn(int spacing, QWidget* parent) : QWidget(parent), m_spacing(spacing)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Chunks are placed from the top: a growth at the foot repaints only
    // what it uncovers.
    setAttribute(Qt::WA_StaticContents);
    // The column is a Tab stop of its own, made before any card or chip, so
    // that the window's Tab order reaches the list at its place whatever
    // order the cards and the filter chips around it were made in.
    setFocusPolicy(Qt::TabFocus);
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { m_focusInside = now && isAncestorOf(now); });
}

void StageCardColumn::followView(QScrollArea* area)
{
    m_view = area;
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &StageCardColumn::wake);
    area->viewport()->installEventFilter(this);
}

bool StageCardColumn::eventFilter(QObject* watched, QEvent* event)
{
    if (m_view && watched == m_view->viewport() && event->type() == QEvent::Resize)
        wake();
    else
        takesFocusIn(watched, event);
    return QWidget::eventFilter(watched, event);
}

int StageCardColumn::heightForWidth(int width) const
{
    int y = 0;
    bool first = true;
    for (const StageCardChunk* chunk : m_chunks) {
        if (chunk->shown == 0)
            continue;
        y += (first ? 0 : m_spacing) + chunk->heightForWidth(width);
        first = false;
    }
    return y;
}

QSize StageCardColumn::sizeHint() const
{
    const int width = this->width() > 0 ? this->width() : 640;
    return QSize(width, heightForWidth(width));
}

bool StageCardColumn::event(QEvent* event)
{
    // What a chunk whose height changed asks for.
    if (event->type() == QEvent::LayoutRequest) {
        place();
        updateGeometry();
        return true;
    }
    return QWidget::event(event);
}

void StageCardColumn::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void StageCardColumn::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    wake();
}

void StageCardColumn::place()
{
    const int width = this->width();
    int y = 0;
    for (StageCardChunk* chunk : m_chunks) {
        if (chunk->shown == 0)
            continue;
        const int h = chunk->heightForWidth(width);
        chunk->setGeometry(0, y, width, h);
        y += h + m_spacing;
    }
    wake();
}

void StageCardColumn::wake()
{
    // What shows, and a view's height above and below it.
    QRect near = rect();
    if (m_view) {
        QWidget* viewport = m_view->viewport();
        const QRect seen(mapFrom(viewport, QPoint(0, 0)), viewport->size());
        near = seen.adjusted(0, -seen.height(), 0, seen.height());
    }
    for (StageCardChunk* chunk : m_chunks) {
        const bool awake = chunk->shown > 0 && chunk->geometry().intersects(near);
        if (chunk->isHidden() == awake)
            chunk->setVisible(awake);
    }
}

StageCardColumn::~StageCardColumn() = default;

std::vector<StageCard*> StageCardColumn::cards() const
{
    std::vector<StageCard*> out;
    out.reserve(std::size_t(m_count));
    for (const StageCardChunk* chunk : m_chunks)
        out.insert(out.end(), chunk->cards.begin(), chunk->cards.end());
    return out;
}

std::pair<int, int> StageCardColumn::locate(int index) const
{
    int before = 0;
    for (int c = 0; c < int(m_chunks.size()); ++c) {
        const int size = int(m_chunks[std::size_t(c)]->cards.size());
        if (index < before + size)
            return {c, index - before};
        before += size;
    }
    return {int(m_chunks.size()) - 1, m_chunks.empty() ? 0 : int(m_chunks.back()->cards.size())};
}

QWidget* StageCardColumn::holderFor(int index) const
{
    if (m_chunks.empty())
        return const_cast<StageCardColumn*>(this);
    return m_chunks[std::size_t(locate(index).first)];
}

StageCardChunk* StageCardColumn::newChunk(int at)
{
    auto* chunk = new StageCardChunk(m_spacing, this);
    chunk->hide();
    m_chunks.insert(m_chunks.begin() + at, chunk);
    return chunk;
}

void StageCardColumn::insert(int index, StageCard* card, bool shown)
{
    index = std::clamp(index, 0, m_count);
    if (m_chunks.empty())
        newChunk(0);
    auto [c, at] = locate(index);
    StageCardChunk* chunk = m_chunks[std::size_t(c)];
    chunk->cards.insert(chunk->cards.begin() + at, card);
    m_chunkOf.insert(card, chunk);
    ++m_count;
    if (card->parentWidget() != chunk)
        card->setParent(chunk);
    card->setVisible(shown);
    chunk->shown += shown ? 1 : 0;
    // Too many in one: the second half goes to a new chunk after it.
    if (int(chunk->cards.size()) >= 2 * kChunkCards) {
        StageCardChunk* next = newChunk(c + 1);
        next->cards.assign(chunk->cards.begin() + kChunkCards, chunk->cards.end());
        chunk->cards.resize(kChunkCards);
        // Their heights go with them: the new chunk does not lay out their
        // texts again.
        next->takeHeights(*chunk, next->cards);
        for (StageCard* moved : next->cards) {
            const bool visible = !moved->isHidden();
            moved->setParent(next);
            moved->setVisible(visible);
            m_chunkOf.insert(moved, next);
            chunk->shown -= visible ? 1 : 0;
            next->shown += visible ? 1 : 0;
        }
        next->changed();
    }
    chunk->changed();
    // The card takes its height and the column's width now, in the turn
    // that made it: placing it after that only moves it, and does not lay
    // out its texts a second time in a turn of its own.
    if (shown && width() > 0)
        card->resize(width(), m_chunkOf.value(card)->heightOfCard(card, width()));
    // Installed once however often the card comes back.
    card->installEventFilter(this);
    card->menuButton()->installEventFilter(this);
}

void StageCardColumn::take(StageCard* card)
{
    StageCardChunk* chunk = m_chunkOf.take(card);
    if (!chunk)
        return;
    chunk->cards.erase(std::find(chunk->cards.begin(), chunk->cards.end(), card));
    chunk->forget(card);
    --m_count;
    chunk->shown -= card->isHidden() ? 0 : 1;
    card->setParent(this);
    card->hide();
    if (chunk->cards.empty()) {
        m_chunks.erase(std::find(m_chunks.begin(), m_chunks.end(), chunk));
        delete chunk;
        updateGeometry();
        QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
        return;
    }
    chunk->changed();
}

void StageCardColumn::setShown(StageCard* card, bool shown)
{
    StageCardChunk* chunk = m_chunkOf.value(card);
    if (!chunk || card->isHidden() == !shown)
        return;
    card->setVisible(shown);
    chunk->shown += shown ? 1 : -1;
    chunk->changed();
}

StageCard* StageCardColumn::cardHolding(QWidget* widget) const
{
    for (QWidget* w = widget; w && w != this; w = w->parentWidget())
        if (auto* card = qobject_cast<StageCard*>(w); card && m_chunkOf.contains(card))
            return card;
    return nullptr;
}

std::vector<QWidget*> StageCardColumn::tabStops() const
{
    std::vector<QWidget*> stops;
    for (const StageCardChunk* chunk : m_chunks)
        for (StageCard* card : chunk->cards)
            if (!card->isHidden()) {
                stops.push_back(card);
                stops.push_back(card->menuButton());
            }
    return stops;
}

void StageCardColumn::focusStop(QWidget* stop, Qt::FocusReason reason)
{
    // Its chunk may sleep: the view comes to it first, which wakes it.
    if (m_view)
        m_view->ensureWidgetVisible(stop);
    wake();
    stop->setFocus(reason);
    if (m_view)
        m_view->ensureWidgetVisible(stop);
}

bool StageCardColumn::focusNextPrevChild(bool next)
{
    QWidget* focus = QApplication::focusWidget();
    if (!cardHolding(focus))
        return QWidget::focusNextPrevChild(next);
    const std::vector<QWidget*> stops = tabStops();
    const auto at = std::find(stops.begin(), stops.end(), focus);
    const Qt::FocusReason reason = next ? Qt::TabFocusReason : Qt::BacktabFocusReason;
    if (at != stops.end()) {
        if (next && at + 1 != stops.end()) {
            focusStop(*(at + 1), reason);
            return true;
        }
        if (!next && at != stops.begin()) {
            focusStop(*(at - 1), reason);
            return true;
        }
    }
    // Out of the list: the first widget along the window's Tab order that is
    // not one of the cards.
    for (QWidget* w = focus;;) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == focus)
            return true;
        if (w == this || isAncestorOf(w))
            continue;
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy()) {
            w->setFocus(reason);
            return true;
        }
    }
}

void StageCardColumn::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    const bool back = event->reason() == Qt::BacktabFocusReason;
    const std::vector<QWidget*> stops = tabStops();
    if (stops.empty()) {
        QWidget::focusNextPrevChild(!back);
        return;
    }
    focusStop(back ? stops.back() : stops.front(), back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
}

bool StageCardColumn::takesFocusIn(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::FocusIn)
        return false;
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if ((reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason) || m_focusInside)
        return false;
    // Tabbed into from outside: the list is entered at its first card, or
    // at its last one going back.
    const std::vector<QWidget*> stops = tabStops();
    if (stops.empty())
        return false;
    QWidget* entry = reason == Qt::TabFocusReason ? stops.front() : stops.back();
    if (entry == watched)
        return false;
    QPointer<QWidget> target = entry;
    QMetaObject::invokeMethod(
        this,
        [this, target, reason] {
            if (target)
                focusStop(target, reason);
        },
        Qt::QueuedConnection);
    return false;
}

} // namespace vellomar
