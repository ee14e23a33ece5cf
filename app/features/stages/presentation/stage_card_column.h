#pragma once

// The stage list's column of cards, in list order, a fixed gap apart.
//
// The cards are held in chunks of a few dozen, each a widget that places its
// own cards; the column places the chunks. Adding, moving, showing or hiding
// a card therefore lays out its chunk and the column of chunks, never every
// card, however many thousands there are. Hidden cards (those the filters
// leave out) take no room. Only the chunks near what the scroll area shows
// are shown, the others keep their room: showing the list again shows a few
// dozen cards, not thousands.
//
// Tab goes from a card to its menu button and on to the next card shown, in
// list order, and the list is entered at its first card (its last one going
// back), whatever order the cards were made in.

#include <QHash>
#include <QWidget>

#include <vector>

class QScrollArea;

namespace vellomar {

class StageCard;
class StageCardChunk;

class StageCardColumn : public QWidget {
    Q_OBJECT
public:
    explicit StageCardColumn(int spacing, QWidget* parent = nullptr);
    ~StageCardColumn() override;

    // Every card held, shown or not, in order.
    std::vector<StageCard*> cards() const;

    // The widget that a card to be inserted at `index` is best made in, so
    // that inserting it moves it nowhere.
    QWidget* holderFor(int index) const;
    // Puts `card` at `index` (0 to the number of cards held), shown or
    // hidden.
    void insert(int index, StageCard* card, bool shown);
    // Takes `card` out of the column: it is hidden and its parent becomes
    // the column, so that the caller may delete it or insert it again.
    void take(StageCard* card);
    void setShown(StageCard* card, bool shown);

    // The scroll area the column is in, whose view decides which chunks show.
    void followView(QScrollArea* area);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    bool focusNextPrevChild(bool next) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Focus given to the column goes on to its first card (its last one
    // going back).
    void focusInEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void place();
    // Shows the chunks near the view and hides the others.
    void wake();
    // The chunk holding the card at `index` and the card's place in it; the
    // last chunk and its end for `index` == count().
    std::pair<int, int> locate(int index) const;
    StageCardChunk* newChunk(int at);
    // The card that is or holds `widget`, when it is one of the column's.
    StageCard* cardHolding(QWidget* widget) const;
    // Each shown card and its menu button, in list order.
    std::vector<QWidget*> tabStops() const;
    void focusStop(QWidget* stop, Qt::FocusReason reason);
    // Sends focus that came in by Tab from outside to the end it came from.
    bool takesFocusIn(QObject* watched, QEvent* event);

    int m_spacing;
    QScrollArea* m_view = nullptr;
    std::vector<StageCardChunk*> m_chunks;
    QHash<const StageCard*, StageCardChunk*> m_chunkOf;
    int m_count = 0;
    // Whether the focus was last on a widget of the column.
    bool m_focusInside = false;
};

} // namespace vellomar
