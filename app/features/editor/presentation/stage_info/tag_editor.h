#pragma once

// The stage's tags as chips with a delete cross, and an entry field that
// adds a tag on Enter or comma under the tag rules, with the user's tags as
// suggestions. Every change reports the whole new list.

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;

namespace vellomar {

// The user's tags offered for `entry`: none when the entry, trimmed, is
// empty; else the first six of `userTags`, in their order, that contain it
// in any letter case and that `stageTags` does not hold (letter case
// ignored).
QStringList tagSuggestions(const std::vector<QString>& userTags, const std::vector<QString>& stageTags,
                           const QString& entry);

class TagEditor : public QWidget {
    Q_OBJECT
public:
    explicit TagEditor(std::function<void(std::vector<QString>)> onChange, QWidget* parent = nullptr);

    void setTags(std::vector<QString> tags);
    const std::vector<QString>& tags() const { return m_tags; }
    // The user's tags, from which suggestions are taken.
    void setUserTags(std::vector<QString> userTags);

    // Adds the trimmed text when the rules allow it; see the dialog's notes.
    void add(const QString& text);
    // Reports the tags without every entry equal to `tag`.
    void remove(const QString& tag);

    QLineEdit* entry() const { return m_entry; }
    QString errorText() const;
    QString counterText() const;
    // The suggestions shown now (empty when the list is hidden).
    QStringList shownSuggestions() const;
    QListWidget* suggestionList() const { return m_suggestions; }
    // The delete cross of the chip of `tag`, or null.
    QWidget* chipDeleteButton(const QString& tag) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildChips();
    // Puts the chips' crosses before the entry in the Tab order, in the
    // chips' order (new widgets join the end of the window's order).
    void orderCrosses();
    void setError(const QString& error);
    void updateSuggestions();

    std::function<void(std::vector<QString>)> m_onChange;
    std::vector<QString> m_tags;
    std::vector<QString> m_userTags;
    // The place of the chip whose cross was pressed from the keyboard: the
    // focus goes on to the chip there after the change, or to the entry.
    int m_focusAfterRemoval = -1;
    QWidget* m_chips;
    QLineEdit* m_entry;
    QLabel* m_error;
    QLabel* m_counter;
    QListWidget* m_suggestions;
};

} // namespace vellomar
