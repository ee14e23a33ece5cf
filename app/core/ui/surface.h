#pragma once

#include <QColor>
#include <QWidget>

namespace vellomar {

struct ColorScheme;

// A plain area filled with a colour role of the theme, with hairlines in the
// theme's outline variant on the chosen edges; it follows theme changes.
class Surface : public QWidget {
public:
    enum Edge { noEdge = 0, topEdge = 1, bottomEdge = 2, leftEdge = 4, rightEdge = 8 };

    // `edges` is a combination of Edge values.
    Surface(QColor ColorScheme::*fill, int edges, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QColor ColorScheme::*m_fill;
    int m_edges;
};

} // namespace vellomar
