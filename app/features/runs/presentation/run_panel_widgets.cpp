/*
 * Builds the widgets both run panels share: action rows that paint their own hover wash, icon and
 * label, a header with a title and one icon button, and helpers that assemble a panel's frame, add
 * text lines and add the Done button. buildRunPanelFrame is called first on a panel with no
 * layout, because it installs that layout. addRunPanelLine then fills the texts column it returns,
 * and addRunDoneButton appends to its column, each in the order they are called.
 */
#include "features/runs/presentation/run_panel_widgets.h"

#include "core/theme/app_theme.h"
#include "core/ui/button_styles.h"
#include "core/ui/form_column.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace vellomar {

namespace {

// The disabled colour is the same hue at 38% opacity, replacing whatever alpha the colour had.
QColor greyed(const QColor& color)
{
    QColor c = color;
    c.setAlphaF(0.38f);
    return c;
}

} // namespace

RunActionRow::RunActionRow(LineIcon icon, const QString& label, QWidget* parent) : LineIconButtonBase(icon, parent)
{
    setText(label);
    // Tab focus only: a click does not give the row keyboard focus, only Tab does.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont f = font();
    f.setPointSizeF(10.5);
    setFont(f);
}

// The width is the label's advance plus 60 px: 48 px before the text, where drawText starts, plus
// spare room on the right. The height is fixed at 40, so a 100 px label asks for 160 x 40.
QSize RunActionRow::sizeHint() const
{
    return {QFontMetrics(font()).horizontalAdvance(text()) + 60, 40};
}

void RunActionRow::paintEvent(QPaintEvent*)
{
    const ColorScheme& scheme = currentColorScheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The wash shows only while enabled: 6% of onSurface on hover and 12% while pressed, inset 4
    // px at the sides and 2 px top and bottom, with 8 px corners.
    if (isEnabled() && (isHovered() || isDown())) {
        QColor wash = scheme.onSurface;
        wash.setAlphaF(isDown() ? 0.12f : 0.06f);
        p.setPen(Qt::NoPen);
        p.setBrush(wash);
        p.drawRoundedRect(QRectF(rect()).adjusted(4, 2, -4, -2), 8, 8);
    }
    const QColor iconColor = isEnabled() ? scheme.onSurfaceVariant : greyed(scheme.onSurface);
    const QColor textColor = isEnabled() ? scheme.onSurface : greyed(scheme.onSurface);
    // The 20 px icon sits at x 14, centred vertically; in a 40 px row its top is at 10.
    paintLineIcon(p, lineIcon(), QRectF(14, (height() - 20) / 2.0, 20, 20), iconColor);
    p.setPen(textColor);
    p.drawText(QRect(48, 0, width() - 52, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// The title takes stretch factor 1 so the 36 px button stays flush right, with margins of 16 on
// the left and 8 on the right.
RunPanelHeader::RunPanelHeader(LineIcon icon, const QString& toolTip, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 8, 4);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("runPanelTitle"));
    applyTextRole(m_title, TextRole::titleMedium);
    row->addWidget(m_title, 1);
    m_button = new IconButton(icon, toolTip, this);
    m_button->setFixedSize(36, 36);
    row->addWidget(m_button);
}

RunPanelFrame buildRunPanelFrame(QWidget* panel, LineIcon icon, const QString& toolTip)
{
    // This installs the panel's layout, so `panel` must not already have one, since a widget takes
    // only one layout.
    auto* outer = new QVBoxLayout(panel);
    outer->setContentsMargins(0, 0, 0, 0);
    RunPanelFrame frame{};
    frame.content = new QWidget(panel);
    outer->addWidget(frame.content);
    // The stretch under the content keeps the content at the top; hiding the content leaves only
    // the stretch.
    outer->addStretch(1);
    frame.column = new QVBoxLayout(frame.content);
    frame.column->setContentsMargins(0, 0, 0, 12);
    frame.column->setSpacing(4);
    frame.header = new RunPanelHeader(icon, toolTip, frame.content);
    frame.column->addWidget(frame.header);
    // `texts` has no parent until addLayout adopts it into the column, below the header.
    frame.texts = new QVBoxLayout;
    frame.texts->setContentsMargins(16, 0, 16, 8);
    frame.texts->setSpacing(4);
    frame.column->addLayout(frame.texts);
    return frame;
}

// Small lines wrap and take the muted onSurfaceVariant colour; the main line keeps the body style
// and does not wrap.
QLabel* addRunPanelLine(QVBoxLayout* texts, QWidget* parent, const QString& objectName, bool small)
{
    auto* line = new QLabel(parent);
    line->setObjectName(objectName);
    if (small) {
        line->setWordWrap(true);
        applyTextRole(line, TextRole::bodySmall);
        applyTextColor(line, ColorRole::onSurfaceVariant);
    } else {
        applyTextRole(line, TextRole::body);
    }
    texts->addWidget(line);
    return line;
}

// The button sits in its own layout to get 16 px side margins, added after whatever the column
// already holds; call this last to keep it at the end.
QAbstractButton* addRunDoneButton(QVBoxLayout* column, QWidget* parent)
{
    auto* button = new QPushButton(QStringLiteral("Done"), parent);
    button->setObjectName(QStringLiteral("runDoneButton"));
    styleButton(button, ButtonTone::filled);
    // The icon is tinted with onPrimary from the scheme current at creation.
    button->setIcon(lineIcon(LineIcon::check, currentColorScheme().onPrimary));
    button->setCursor(Qt::PointingHandCursor);
    auto* row = new QVBoxLayout;
    row->setContentsMargins(16, 8, 16, 0);
    row->addWidget(button);
    column->addLayout(row);
    return button;
}

} // namespace vellomar
