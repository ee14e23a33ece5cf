/*
 * Formats the status texts and lays them out as a row of labels plus a custom-painted camera-mode
 * widget inside a borderless scroll area. The bar listens to the camera, grid-unit and snapping
 * state cells and to the scene given by setScene. Each change calls refresh, which rewrites every
 * text but does nothing until a scene has been set. Colours come from the current colour scheme
 * and are applied again on palette changes.
 */
#include "features/editor/presentation/screen/editor_status_bar.h"

#include "features/editor/application/view_settings.h"
#include "features/editor/domain/camera_viewpoints.h"
#include "features/editor/domain/toolbar_actions.h"

#include "core/theme/app_theme.h"
#include "core/ui/line_icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>

#include <cmath>

namespace vellomar {

namespace {

// The space after each status label, in pixels, and how long the mode help stays up, in
// milliseconds (5 s).
constexpr int kItemGap = 20;
constexpr int kTooltipMs = 5000;

QFont labelSmall(QFont font)
{
    font.setPixelSize(11);
    font.setWeight(QFont::Medium);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
    return font;
}

QColor statusInk()
{
    // The scheme's on-surface colour at 70% opacity, used for the labels and for the mode widget's
    // icons and text.
    QColor ink = currentColorScheme().onSurface;
    ink.setAlphaF(0.7f);
    return ink;
}

QString plural(std::int64_t count, const char* word)
{
    // Any count other than 1 takes an "s", so 0 gives "0 rounds".
    QString text = QString::number(count) + QLatin1Char(' ') + QLatin1String(word);
    if (count != 1)
        text += QLatin1Char('s');
    return text;
}

} // namespace

QString fixedText(double value, int decimals)
{
    // Infinities and NaN skip the rounding and are printed as QString::number gives them.
    if (!std::isfinite(value))
        return QString::number(value);
    const double scale = std::pow(10.0, decimals);
    // fma yields the rounding error of the product, so zero means scaled is exactly value ×
    // 10^decimals; only then can a .5 fraction be a true tie. For example, (0.25, 1) gives scaled
    // 2.5 exactly, which rounds to 3, so the result is "0.3".
    const double scaled = value * scale;
    // An exact tie (2.5, 0.25 ...) goes away from zero; anything else rounds
    // by its exact value.
    if (std::fma(value, scale, -scaled) == 0.0 && std::fabs(scaled - std::trunc(scaled)) == 0.5)
        return QString::number(std::round(scaled) / scale, 'f', decimals);
    // Not an exact tie, so the value is formatted directly.
    return QString::number(value, 'f', decimals);
}

QString bayStatusText(const Bay& bay)
{
    // Width and depth are rounded to whole yards; for example, a 25.5 × 40 bay reads "Bay 26×40
    // yds".
    return QStringLiteral("Bay ") + fixedText(bay.widthYards, 0) + QStringLiteral("\u00d7") + fixedText(bay.depthYards, 0)
        + QStringLiteral(" yds");
}

QString gridStatusText(GridUnit unit)
{
    return QStringLiteral("Grid ") + gridUnitText(unit);
}

QString snapStatusText(bool snapEnabled)
{
    return snapEnabled ? QStringLiteral("Snap on") : QStringLiteral("Snap off");
}

QString propCountText(std::size_t count)
{
    return plural(std::int64_t(count), "prop");
}

QString roundCountText(std::int64_t count)
{
    return plural(count, "round");
}

QString modeStatusText(const CameraState& camera, const StageScene& scene)
{
    const QString view = currentViewpointName(camera, scene);
    // Walk mode shows the compass heading and the eye height to one decimal; any other mode gets
    // the orbit distance in whole yards instead.
    if (camera.mode == CameraMode::walk)
        return compassLabel(camera.yawDegrees) + QStringLiteral("  \u00b7  ") + fixedText(camera.heightFeet, 1)
            + QStringLiteral(" ft  \u00b7  ") + view;
    return fixedText(camera.orbitDistance, 0) + QStringLiteral(" yd  \u00b7  ") + view;
}

QString modeStatusHelp(CameraMode mode, bool touchPlatform)
{
    if (touchPlatform) {
        if (mode == CameraMode::walk)
            return QStringLiteral("Walk mode\nDrag: look  \u2022  Pad: move\nPinch: height");
        return QStringLiteral("Orbit mode\nDrag: rotate  \u2022  Pinch: zoom\nTwo-finger drag: pan");
    }
    if (mode == CameraMode::walk)
        return QStringLiteral("Walk mode\nDrag: look  \u2022  WASD / Arrows: move\nQ/E/Scroll: height");
    return QStringLiteral("Orbit mode\nDrag: rotate  \u2022  Scroll: zoom\nRight-drag: pan");
}

bool isTouchPlatform()
{
#if defined(Q_OS_IOS) || defined(Q_OS_ANDROID)
    return true;
#else
    return false;
#endif
}

// The camera's mode, an icon, the readout and a small information icon; its
// help shows above it on hover or a click, for 5 seconds.
class ModeStatus : public QWidget {
public:
    explicit ModeStatus(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("modeStatus"));
        setCursor(Qt::WhatsThisCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // A new text changes the widget's width, so updateGeometry comes before the repaint; the
    // tooltip set here is the help that showHelp displays.
    void setState(CameraMode mode, QString text)
    {
        m_mode = mode;
        m_text = std::move(text);
        setToolTip(modeStatusHelp(mode, isTouchPlatform()));
        setAccessibleName(m_text);
        updateGeometry();
        update();
    }

    QString text() const { return m_text; }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(labelSmall(font()));
        // Icon, gap, text, gap and info icon plus 2 px of slack. For example, a 100 px text gives
        // 14+6+100+6+12+2 = 140 px wide, at the bar's height.
        return {kIcon + kGap + metrics.horizontalAdvance(m_text) + kGap + kInfo + 2, EditorStatusBar::kHeight};
    }

protected:
    bool event(QEvent* event) override
    {
        // Hover tooltips are taken over so the help appears at showHelp's position and for its
        // duration.
        if (event->type() == QEvent::ToolTip) {
            showHelp();
            return true;
        }
        return QWidget::event(event);
    }

    void changeEvent(QEvent* event) override
    {
        // Drawn from the theme's colours, which change with the palette.
        if (event->type() == QEvent::PaletteChange)
            update();
        QWidget::changeEvent(event);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            showHelp();
        QWidget::mousePressEvent(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = statusInk();
        const double mid = height() / 2.0;
        paintLineIcon(p, m_mode == CameraMode::walk ? LineIcon::walk : LineIcon::rotate3d,
                        QRectF(0, mid - kIcon / 2.0, kIcon, kIcon), ink);
        p.setFont(labelSmall(font()));
        p.setPen(ink);
        const QFontMetrics metrics(p.font());
        const int textLeft = kIcon + kGap;
        const int textWidth = metrics.horizontalAdvance(m_text);
        p.drawText(QRectF(textLeft, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, m_text);
        // The info icon starts one gap after the measured text width, matching the width sizeHint
        // reserves.
        paintLineIcon(p, LineIcon::info, QRectF(textLeft + textWidth + kGap, mid - kInfo / 2.0, kInfo, kInfo), ink);
    }

private:
    static constexpr int kIcon = 14;
    static constexpr int kInfo = 12;
    static constexpr int kGap = 6;

    void showHelp()
    {
        const QString help = toolTip();
        const QFontMetrics metrics(QToolTip::font());
        // Lines are counted from the newlines, so the three-line help gives 3.
        const int lines = int(help.count(QLatin1Char('\n'))) + 1;
        // Above the readout, clear of the bottom edge of the window.
        const int tipHeight = lines * metrics.lineSpacing() + 14;
        // The tip height is lines × line spacing plus 14 px, and the point sits that far plus 20
        // px above the widget's top-left. For example, 3 lines at 15 px spacing put it 79 px up.
        const QPoint above = mapToGlobal(QPoint(0, -tipHeight - 20));
        QToolTip::showText(above, help, this, QRect(), kTooltipMs);
    }

    CameraMode m_mode = CameraMode::walk;
    QString m_text;
};

EditorStatusBar::EditorStatusBar(ProviderContainer& container, QWidget* parent)
    : QWidget(parent),
      m_camera(container.read(cameraStateProvider)),
      m_gridUnit(container.read(gridUnitProvider)),
      m_snapEnabled(container.read(snapEnabledProvider))
{
    setObjectName(QStringLiteral("editorStatusBar"));
    setFixedHeight(kHeight);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("statusScroll"));
    // It only shows text: no Tab stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row is sized to the viewport, so the stretch at its end keeps the items packed to the
    // left.
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);

    // Created without a parent; setWidget below makes the scroll area its owner.
    auto* row = new QWidget;
    auto* items = new QHBoxLayout(row);
    items->setContentsMargins(12, 0, 12, 0);
    items->setSpacing(0);
    // Each label is followed by kItemGap, so the last count's gap adds to the 12 px before the
    // separator.
    auto makeItem = [&](const char* name) {
        auto* label = new QLabel(row);
        label->setObjectName(QLatin1String(name));
        label->setTextFormat(Qt::PlainText);
        items->addWidget(label);
        items->addSpacing(kItemGap);
        return label;
    };
    m_bay = makeItem("statusBay");
    m_grid = makeItem("statusGrid");
    m_snap = makeItem("statusSnap");
    m_props = makeItem("statusProps");
    m_rounds = makeItem("statusRounds");
    items->addSpacing(12);
    m_separator = new QWidget(row);
    m_separator->setObjectName(QStringLiteral("statusSeparator"));
    m_separator->setFixedSize(1, 14);
    m_separator->setAutoFillBackground(true);
    items->addWidget(m_separator);
    items->addSpacing(12);
    m_mode = new ModeStatus(row);
    items->addWidget(m_mode);
    items->addStretch(1);
    scroll->setWidget(row);
    // The strip paints its own colour under the row.
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    row->setAutoFillBackground(false);
    // Wheel turns scroll the row sideways.
    scroll->horizontalScrollBar()->setSingleStep(24);

    restyle();
    // Every listener just calls refresh, which reads all three cells and the scene again, so any
    // single change rewrites all the texts.
    m_camera->listen(this, [this](const CameraState&) { refresh(); });
    // What the view draws and snaps with; the document's stored grid
    // settings are not used by anything, so they are not what is shown.
    m_gridUnit->listen(this, [this](const GridUnit&) { refresh(); });
    m_snapEnabled->listen(this, [this](const bool&) { refresh(); });
}

void EditorStatusBar::setScene(SharedScene scene)
{
    // The same scene again skips the refresh.
    if (scene == m_scene)
        return;
    m_scene = std::move(scene);
    refresh();
}

void EditorStatusBar::refresh()
{
    // Before the first scene arrives the labels keep their empty text, even when the state cells
    // change.
    if (!m_scene)
        return;
    const StageScene& scene = *m_scene;
    m_bay->setText(bayStatusText(scene.bay));
    m_grid->setText(gridStatusText(m_gridUnit->state()));
    m_snap->setText(snapStatusText(m_snapEnabled->state()));
    m_props->setText(propCountText(scene.objects.size()));
    m_rounds->setText(roundCountText(scene.scoredHitCount()));
    const CameraState& camera = m_camera->state();
    m_mode->setState(camera.mode, modeStatusText(camera, scene));
}

QStringList EditorStatusBar::texts() const
{
    return {m_bay->text(), m_grid->text(), m_snap->text(), m_props->text(), m_rounds->text(), m_mode->text()};
}

QWidget* EditorStatusBar::modeStatus() const
{
    return m_mode;
}

void EditorStatusBar::restyle()
{
    // Only the five labels take the font and palette here; the mode widget reads statusInk itself
    // while painting.
    for (QLabel* label : {m_bay, m_grid, m_snap, m_props, m_rounds}) {
        label->setFont(labelSmall(label->font()));
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, statusInk());
        label->setPalette(pal);
    }
    QPalette pal = m_separator->palette();
    pal.setColor(QPalette::Window, currentColorScheme().outlineVariant);
    m_separator->setPalette(pal);
    update();
}

void EditorStatusBar::paintEvent(QPaintEvent*)
{
    const ColorScheme& scheme = currentColorScheme();
    QPainter p(this);
    // Fills the whole strip and draws a one-pixel top border; the scroll area and row were made
    // not to fill, so this shows through under them.
    p.fillRect(rect(), scheme.surfaceContainerHighest);
    p.setPen(scheme.outlineVariant);
    p.drawLine(0, 0, width(), 0);
}

void EditorStatusBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // restyle reads currentColorScheme, so a palette change recolours the labels and the
    // separator.
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

} // namespace vellomar
