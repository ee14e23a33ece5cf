#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>
#include <vector>

#include "features/stages/domain/bay_template.h"
#include "features/stages/domain/stage_scene.h"

class QLabel;
class QLineEdit;
class QStackedWidget;
class QTabBar;

namespace vellomar {

// One bay template as a card: icon, name (bold when selected), size in feet
// and berm height, or "Indoor" for a bay without berm.
class BayCard : public QAbstractButton {
    Q_OBJECT
public:
    explicit BayCard(const BayTemplate& bayTemplate, QWidget* parent = nullptr);

    const BayTemplate& bayTemplate() const { return m_template; }
    // Changes the look over 150 ms.
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    // "75 × 120 ft".
    static QString sizeText(const BayTemplate& bayTemplate);
    // "8 ft berm", or "Indoor" when the berm height is 0.
    static QString bermText(const BayTemplate& bayTemplate);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColors();

    BayTemplate m_template;
    bool m_selected = false;
    double m_mix = 0.0; // 0 unselected look .. 1 selected look
    QVariantAnimation m_animation;
    QLabel* m_icon;
    QLabel* m_name;
    QLabel* m_size;
    QLabel* m_berm;
};

// The bay chooser of the new-stage and bay dialogs: a Standard tab with the
// template cards and a Custom tab with width, depth and berm fields. Each tab
// keeps what it holds while the other shows.
class BayChooser : public QWidget {
    Q_OBJECT
public:
    enum Tab { standardTab = 0, customTab = 1 };

    explicit BayChooser(QWidget* parent = nullptr);

    int currentTab() const;
    void setCurrentTab(int tab);
    QString selectedTemplateId() const;
    // Selects the card of `id`; unknown ids are ignored.
    void selectTemplate(const QString& id);

    QLineEdit* widthField() const { return m_fields[0].edit; }
    QLineEdit* depthField() const { return m_fields[1].edit; }
    QLineEdit* bermField() const { return m_fields[2].edit; }
    // The message under a custom field (0 width, 1 depth, 2 berm); empty
    // when there is none.
    QString fieldError(int index) const;
    const std::vector<BayCard*>& cards() const { return m_cards; }

    // When the Custom tab shows, checks the three fields and shows their
    // messages, and gives none when one is refused. Gives the bay of the tab
    // that shows: the selected template's, or the typed custom values.
    std::optional<Bay> confirm();

    // Why `text` is refused as the value `name` in [lowest, highest] (both
    // included), or none when it is accepted: "<name> is required",
    // "<name> must be a number" (what readTypedNumber, the reading of every
    // number field, does not take), "<name> must be <lowest> – <highest>"
    // with one decimal place.
    static std::optional<QString> validateRange(const QString& text, const QString& name, double lowest,
                                                double highest);

private:
    struct Field {
        QString name;
        double lowest;
        double highest;
        QLineEdit* edit = nullptr;
        QLabel* error = nullptr;
    };

    QWidget* makeStandardTab();
    QWidget* makeCustomTab();

    QTabBar* m_tabs;
    QStackedWidget* m_pages;
    std::vector<BayCard*> m_cards;
    Field m_fields[3];
    QString m_selected;
};

} // namespace vellomar
