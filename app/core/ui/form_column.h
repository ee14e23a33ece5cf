#pragma once

#include <QPushButton>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace vellomar {

// A column at most `maxWidth` logical pixels wide, centred in a scroll area,
// whose controls stretch to its width: the layout of the account screens.
class FormColumn : public QWidget {
    Q_OBJECT
public:
    explicit FormColumn(int maxWidth = 400, QWidget* parent = nullptr);
    QVBoxLayout* column() const { return m_column; }

private:
    QVBoxLayout* m_column;
};

// Text roles of the theme used by the screens.
enum class TextRole { headlineMedium, titleMedium, body, bodySmall, label };
void applyTextRole(QWidget* widget, TextRole role);
// The caption over a form field: `text` as plain text in the label role.
QLabel* fieldCaption(const QString& text, QWidget* parent);

// Sets the widget's text colour to a role of the current colour scheme, and
// keeps it when the theme changes.
enum class ColorRole { outline, onSurfaceVariant, primary, error };
void applyTextColor(QWidget* widget, ColorRole role);

// A flat button that reads like a link in the theme's primary colour.
class LinkButton : public QPushButton {
    Q_OBJECT
public:
    explicit LinkButton(const QString& text, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void recolor();
};

} // namespace vellomar
