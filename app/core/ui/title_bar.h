#pragma once

#include <QWidget>

class QBoxLayout;
class QLabel;
class QToolButton;

namespace vellomar {

class ProviderContainer;

// The bar at the top of a screen: an optional back control and the title.
// The back control shows only while `setBackVisible(true)`.
class TitleBar : public QWidget {
    Q_OBJECT
public:
    explicit TitleBar(const QString& title, QWidget* parent = nullptr);

    QString title() const;
    void setBackVisible(bool visible);
    bool isBackVisible() const;

Q_SIGNALS:
    void backClicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    void recolor();
    QToolButton* m_back;
    QLabel* m_title;
};

// A title bar for a screen shown by the router: its back control appears
// when the screen was pushed (there is a screen below it) and pops it.
TitleBar* addRouterTitleBar(QBoxLayout* layout, QWidget* screen, const QString& title, ProviderContainer& container);

} // namespace vellomar
