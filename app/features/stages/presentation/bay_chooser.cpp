/*
 * Provides the bay picker, a two-tab widget. Its Standard page shows one BayCard per bay template,
 * and its Custom page holds three text fields for width, depth and berm height. The custom tab bar
 * switches the pages of a QStackedWidget by index. Clicking a card calls selectTemplate, which
 * records the id and tells each card whether it is the chosen one; each card then animates its
 * colours between plain and selected. confirm reads whichever tab is showing: on Standard it
 * returns the chosen template's bay, and on Custom it validates all three fields, shows their
 * errors, and returns a bay only when every field passes.
 */
#include "features/stages/presentation/bay_chooser.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include <cmath>

#include "core/theme/app_theme.h"
#include "core/ui/form_column.h"
#include "core/ui/line_icons.h"
#include "core/values/typed_number.h"

namespace vellomar {

namespace {

QColor mixColor(const QColor& a, const QColor& b, double t)
{
    auto mix = [t](double x, double y) { return x + (y - x) * t; };
    return QColor::fromRgbF(float(mix(a.redF(), b.redF())), float(mix(a.greenF(), b.greenF())),
                            float(mix(a.blueF(), b.blueF())), float(mix(a.alphaF(), b.alphaF())));
}

void setTextColor(QLabel* label, const QColor& color)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}

// Rounds to the nearest whole number, with halves going away from zero, so 7.5 shows as "8".
QString feet(double value)
{
    return QString::number(std::llround(value));
}

// The Standard | Custom switch. The chosen side shows by a bar under it in
// the primary colour and its label in that colour too, both standing out
// 3:1 from the dialog in either theme; the other side's label is in the
// secondary text colour, a hairline runs under both.
class BayTabBar : public QTabBar {
public:
    // The thickness of the selection bar. Each label's rectangle is shortened by the same amount
    // so the text stays clear of the bar.
    static constexpr int kBarHeight = 3;

    explicit BayTabBar(QWidget* parent) : QTabBar(parent)
    {
        setDocumentMode(true);
        setExpanding(true);
        // The base line is turned off because paintEvent draws its own hairline.
        setDrawBase(false);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Replaces the style's drawing entirely. The hairline is painted first so that the chosen
    // tab's bar covers it.
    void paintEvent(QPaintEvent*) override
    {
        const ColorScheme& c = currentColorScheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(QRect(0, height() - 1, width(), 1), c.outlineVariant);
        for (int i = 0; i < count(); ++i) {
            const QRect r = tabRect(i);
            const bool chosen = i == currentIndex();
            QFont f = font();
            f.setBold(chosen);
            p.setFont(f);
            p.setPen(chosen ? c.primary : c.onSurfaceVariant);
            p.drawText(r.adjusted(0, 0, 0, -kBarHeight), Qt::AlignCenter, tabText(i));
            if (chosen) {
                // In QRect, bottom() is top + height - 1, so bottom() + 1 - kBarHeight puts the
                // bar flush with the tab's lower edge.
                const QRectF bar(r.left(), r.bottom() + 1 - kBarHeight, r.width(), kBarHeight);
                p.setPen(Qt::NoPen);
                p.setBrush(c.primary);
                p.drawRoundedRect(bar, 1.5, 1.5);
            }
        }
    }

    void changeEvent(QEvent* event) override
    {
        QTabBar::changeEvent(event);
        // Colours are read from the scheme at paint time, so a repaint is enough after a theme
        // change.
        if (isThemeChange(event))
            update();
    }
};

} // namespace

BayCard::BayCard(const BayTemplate& bayTemplate, QWidget* parent) : QAbstractButton(parent), m_template(bayTemplate)
{
    setObjectName(QStringLiteral("bayCard"));
    setProperty("templateId", bayTemplate.id);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setProperty("focusRingRadius", 12);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAccessibleName(bayTemplate.name);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 16, 10, 16);
    layout->setSpacing(4);
    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignCenter);
    // The last two words stay together when the name wraps ("15×30 yd").
    QString shownName = bayTemplate.name;
    // The last space becomes a no-break space. The check for a position above 0 leaves names with
    // no space, or only a leading one, as they are.
    if (const int space = shownName.lastIndexOf(QLatin1Char(' ')); space > 0)
        shownName[space] = QChar(0x00a0);
    m_name = new QLabel(shownName, this);
    m_name->setObjectName(QStringLiteral("bayName"));
    m_name->setWordWrap(true);
    m_size = new QLabel(sizeText(bayTemplate), this);
    m_size->setObjectName(QStringLiteral("baySize"));
    m_berm = new QLabel(bermText(bayTemplate), this);
    m_berm->setObjectName(QStringLiteral("bayBerm"));
    QFont small = m_berm->font();
    small.setPointSizeF(8.5);
    m_berm->setFont(small);
    for (QLabel* label : {m_icon, m_name, m_size, m_berm}) {
        label->setAlignment(Qt::AlignCenter);
        label->setTextFormat(Qt::PlainText);
        // The labels let mouse events through, so clicks and hover reach the button beneath them.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(label);
    }
    // Adds extra space between the icon, at index 0, and the name.
    layout->insertSpacing(1, 4);

    m_animation.setDuration(150);
    // The animation moves m_mix between 0 and 1, and each step recolours the labels and repaints
    // the card.
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_mix = v.toDouble();
        applyColors();
        update();
    });
    applyColors();
}

QString BayCard::sizeText(const BayTemplate& t)
{
    return feet(t.widthFeet) + QStringLiteral(" \u00d7 ") + feet(t.depthFeet) + QStringLiteral(" ft");
}

QString BayCard::bermText(const BayTemplate& t)
{
    // Only a berm height of exactly zero reads as indoor.
    if (t.bermHeightFeet == 0.0)
        return QStringLiteral("Indoor");
    return feet(t.bermHeightFeet) + QStringLiteral(" ft berm");
}

// A repeated value is ignored. Otherwise the animation restarts from the current m_mix, so
// reversing halfway through continues from where it was.
void BayCard::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    QFont f = m_name->font();
    f.setBold(selected);
    m_name->setFont(f);
    m_animation.stop();
    m_animation.setStartValue(m_mix);
    m_animation.setEndValue(selected ? 1.0 : 0.0);
    m_animation.start();
    setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
}

QSize BayCard::sizeHint() const
{
    // The card is never smaller than 130 × 150 pixels, even when its labels would fit in less.
    return QAbstractButton::sizeHint().expandedTo(QSize(130, 150));
}

void BayCard::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (isThemeChange(event))
        applyColors();
}

// The label colours go through the palette because QLabel paints its own text, and the icon pixmap
// is rebuilt at the current mix.
void BayCard::applyColors()
{
    const ColorScheme& c = currentColorScheme();
    const QColor text = mixColor(c.onSurface, c.onPrimaryContainer, m_mix);
    const QColor secondary = mixColor(c.onSurfaceVariant, c.onPrimaryContainer, m_mix);
    setTextColor(m_name, text);
    setTextColor(m_size, text);
    setTextColor(m_berm, secondary);
    m_icon->setPixmap(lineIcon(LineIcon::landscape, mixColor(c.onSurfaceVariant, c.primary, m_mix), 32).pixmap(32, 32));
}

void BayCard::paintEvent(QPaintEvent*)
{
    const ColorScheme& c = currentColorScheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The border grows from 1 to 2 px with the selection. The rectangle is inset by half the
    // border width so the stroke stays inside the widget.
    const double border = 1.0 + m_mix;
    const QRectF r = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    QColor fill = mixColor(c.surfaceContainerHigh, c.primaryContainer, m_mix);
    // Only unselected cards take the 5% hover tint.
    if (underMouse() && !m_selected)
        fill = mixColor(fill, c.onSurface, 0.05);
    p.setBrush(fill);
    p.setPen(QPen(mixColor(c.outlineVariant, c.primary, m_mix), border));
    p.drawRoundedRect(r, 12, 12);
}

BayChooser::BayChooser(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("bayChooser"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_tabs = new BayTabBar(this);
    m_tabs->setObjectName(QStringLiteral("bayTabs"));
    m_tabs->addTab(QStringLiteral("Standard"));
    m_tabs->addTab(QStringLiteral("Custom"));
    m_pages = new QStackedWidget(this);
    m_pages->addWidget(makeStandardTab());
    m_pages->addWidget(makeCustomTab());
    layout->addWidget(m_tabs);
    layout->addWidget(m_pages, 1);
    connect(m_tabs, &QTabBar::currentChanged, m_pages, &QStackedWidget::setCurrentIndex);
    // The chooser starts with the first template chosen, so bayTemplates() must not be empty.
    selectTemplate(bayTemplates().front().id);
}

QWidget* BayChooser::makeStandardTab()
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 4, 0, 0);
    // One row of cards of equal height.
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    column->addLayout(row);
    column->addStretch(1);
    for (const BayTemplate& t : bayTemplates()) {
        auto* card = new BayCard(t, page);
        m_cards.push_back(card);
        // A stretch factor of 1 on every card shares the row's width equally among them.
        row->addWidget(card, 1);
        connect(card, &QAbstractButton::clicked, this, [this, id = t.id] { selectTemplate(id); });
    }
    return page;
}

QWidget* BayChooser::makeCustomTab()
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(10);
    // For each field, name is the word used in its error messages, and objectName also serves as
    // the prefix of its error label's name. The range from lowest to highest is inclusive.
    const struct {
        const char* label;
        const char* hint;
        const char* name;
        const char* objectName;
        const char* initial;
        double lowest;
        double highest;
    } specs[] = {
        {"Width (yards)", "5 \u2013 60", "Width", "bayWidth", "25", 5, 60},
        {"Depth (yards)", "10 \u2013 100", "Depth", "bayDepth", "40", 10, 100},
        {"Berm height (ft)", "0 = flat / indoor, max 12", "Berm height", "bayBerm", "8", 0, 12},
    };
    // The fields are stored in spec order, width then depth then berm, which confirm and
    // fieldError rely on.
    for (int i = 0; i < 3; ++i) {
        const auto& s = specs[i];
        auto* box = new QVBoxLayout;
        box->setSpacing(3);
        auto* caption = new QLabel(QString::fromUtf8(s.label), page);
        applyTextRole(caption, TextRole::label);
        auto* edit = new QLineEdit(QString::fromLatin1(s.initial), page);
        edit->setObjectName(QString::fromLatin1(s.objectName));
        edit->setPlaceholderText(QString::fromUtf8(s.hint));
        edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        edit->setMinimumHeight(34);
        caption->setBuddy(edit);
        auto* error = new QLabel(page);
        error->setObjectName(QString::fromLatin1(s.objectName) + QStringLiteral("Error"));
        error->setTextFormat(Qt::PlainText);
        applyTextRole(error, TextRole::bodySmall);
        applyTextColor(error, ColorRole::error);
        error->hide();
        box->addWidget(caption);
        box->addWidget(edit);
        box->addWidget(error);
        column->addLayout(box);
        m_fields[i] = Field{QString::fromUtf8(s.name), s.lowest, s.highest, edit, error};
    }
    column->addStretch(1);
    return page;
}

int BayChooser::currentTab() const
{
    return m_tabs->currentIndex();
}

void BayChooser::setCurrentTab(int tab)
{
    m_tabs->setCurrentIndex(tab);
}

QString BayChooser::selectedTemplateId() const
{
    return m_selected;
}

void BayChooser::selectTemplate(const QString& id)
{
    bool known = false;
    // An id that no card holds is ignored and leaves the selection unchanged.
    for (BayCard* card : m_cards)
        known = known || card->bayTemplate().id == id;
    if (!known)
        return;
    m_selected = id;
    for (BayCard* card : m_cards)
        card->setSelected(card->bayTemplate().id == id);
}

QString BayChooser::fieldError(int index) const
{
    // The result is empty for an index outside 0 to 2, or while the error label is hidden, even if
    // the label still holds an old message.
    if (index < 0 || index > 2 || m_fields[index].error->isHidden())
        return QString();
    return m_fields[index].error->text();
}

// The checks run in order: blank text, then text that does not parse, then a value outside the
// inclusive range. For example, a width of "61" gives "Width must be 5.0 – 60.0".
std::optional<QString> BayChooser::validateRange(const QString& text, const QString& name, double lowest,
                                                 double highest)
{
    if (text.trimmed().isEmpty())
        return name + QStringLiteral(" is required");
    const std::optional<double> value = readTypedNumber(text);
    if (!value)
        return name + QStringLiteral(" must be a number");
    if (*value < lowest || *value > highest)
        return name + QStringLiteral(" must be ") + QString::number(lowest, 'f', 1) + QStringLiteral(" \u2013 ") +
               QString::number(highest, 'f', 1);
    return std::nullopt;
}

std::optional<Bay> BayChooser::confirm()
{
    // Returns the chosen card's bay, or the first template's bay when no card matches m_selected.
    if (currentTab() == standardTab) {
        for (BayCard* card : m_cards)
            if (card->bayTemplate().id == m_selected)
                return bayFromTemplate(card->bayTemplate());
        return bayFromTemplate(bayTemplates().front());
    }
    bool valid = true;
    double values[3] = {0, 0, 0};
    // Every field is checked even after one fails, so all the errors appear at once.
    for (int i = 0; i < 3; ++i) {
        Field& f = m_fields[i];
        const std::optional<QString> problem = validateRange(f.edit->text(), f.name, f.lowest, f.highest);
        f.error->setText(problem.value_or(QString()));
        f.error->setVisible(problem.has_value());
        if (problem)
            valid = false;
        else
            values[i] = *readTypedNumber(f.edit->text());
    }
    if (!valid)
        return std::nullopt;
    // The values are passed in field order: width and depth in yards, then berm height in feet.
    return customBay(values[0], values[1], values[2]);
}

} // namespace vellomar
