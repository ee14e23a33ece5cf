/*
 * Loads the licence agreement from a resource file, decodes it as UTF-8, and renders it as a
 * centred, scrolling column of labels. The screen is a stack of pages: a progress page shown
 * first, a failure label, and a scroll page that is added only when loading succeeds. m_phase
 * follows whichever page is current. Loading happens once, on the first show, and is deferred by a
 * zero timer. renderLicenceBlocks maps each parsed block kind to a label or a divider, with
 * vertical gaps that depend on the kind.
 */
#include "features/settings/presentation/eula_screen.h"

#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QTimer>
#include <QVBoxLayout>

#include "core/theme/app_theme.h"
#include "core/ui/form_column.h"
#include "core/ui/progress_circle.h"
#include "core/ui/title_bar.h"

namespace vellomar {

QString eulaAssetPath()
{
    // The ":/" prefix names a Qt resource, read through QFile like an ordinary file.
    return QStringLiteral(":/assets/legal/eula.md");
}

namespace {

// The runs of `text` as rich text: escaped, bold runs in <b>, line breaks
// and spaces kept as written.
QString runsHtml(const QString& text)
{
    // pre-wrap keeps runs of spaces and line breaks, which HTML would otherwise collapse. Each run
    // is escaped before any <b> is added, so "x < y" in the licence becomes "x &lt; y" and shows
    // literally.
    QString html = QStringLiteral("<span style=\"white-space:pre-wrap\">");
    for (const TextRun& run : splitBoldRuns(text)) {
        const QString escaped = run.text.toHtmlEscaped();
        html += run.bold ? QStringLiteral("<b>") + escaped + QStringLiteral("</b>") : escaped;
    }
    return html + QStringLiteral("</span>");
}

void setPointSize(QWidget* widget, qreal pointSize)
{
    QFont f = widget->font();
    f.setPointSizeF(pointSize);
    widget->setFont(f);
}

// The body style of the licence text.
constexpr qreal kBodyPointSize = 10.5;

// Rich text is needed for runsHtml's <b> and span; the text can be selected with the mouse but not
// edited.
QLabel* textLabel(const QString& text, QWidget* parent, const QString& objectName)
{
    auto* label = new QLabel(parent);
    setPointSize(label, kBodyPointSize);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setText(runsHtml(text));
    return label;
}

// Builds on textLabel, then raises the size and makes the whole label bold, so bold runs inside a
// heading look like the rest of it.
QLabel* heading(const QString& text, QWidget* parent, qreal pointSize, const QString& objectName)
{
    auto* label = textLabel(text, parent, objectName);
    QFont f = label->font();
    f.setPointSizeF(pointSize);
    f.setBold(true);
    label->setFont(f);
    return label;
}

// Paints a one-pixel line across the middle of its 32-pixel height, at y = 16.
class LicenceDivider : public QWidget {
public:
    explicit LicenceDivider(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("licenceDivider"));
        setFixedHeight(32);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(QRect(0, height() / 2, width(), 1), currentColorScheme().outlineVariant);
    }
};

} // namespace

QWidget* renderLicenceBlocks(const std::vector<LicenceBlock>& blocks, QWidget* parent)
{
    auto* column = new QWidget(parent);
    column->setObjectName(QStringLiteral("licenceText"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    bool first = true;
    // Adds spacing before every block except the very first, then marks that a block has been
    // placed. A divider only clears `first`, so it never gets a gap before it, while the next
    // block still does: a divider followed by a heading2 gives the 32-pixel divider and then 24
    // pixels.
    auto gap = [&](int pixels) {
        if (!first)
            layout->addSpacing(pixels);
        first = false;
    };
    for (const LicenceBlock& block : blocks) {
        switch (block.kind) {
        case LicenceBlock::Kind::divider:
            first = false;
            layout->addWidget(new LicenceDivider(column));
            break;
        case LicenceBlock::Kind::heading1:
            gap(8);
            layout->addWidget(heading(block.text, column, 18, QStringLiteral("licenceHeading1")));
            break;
        case LicenceBlock::Kind::heading2:
            gap(24);
            layout->addWidget(heading(block.text, column, 13, QStringLiteral("licenceHeading2")));
            break;
        case LicenceBlock::Kind::heading3:
            gap(16);
            layout->addWidget(heading(block.text, column, 11, QStringLiteral("licenceHeading3")));
            break;
        case LicenceBlock::Kind::list:
            // Every list item gets a 6-pixel gap, the first one included, so a list right after a
            // paragraph sits 6 pixels below it, not 12.
            for (const QString& item : block.items) {
                gap(6);
                auto* row = new QHBoxLayout;
                row->setContentsMargins(8, 0, 0, 0);
                row->setSpacing(0);
                // The bullet is top-aligned so it stays beside the first line when an item wraps;
                // stretch 1 gives the item text the rest of the row.
                auto* bullet = new QLabel(QStringLiteral("\u2022  "), column);
                bullet->setAlignment(Qt::AlignTop | Qt::AlignLeft);
                setPointSize(bullet, kBodyPointSize);
                row->addWidget(bullet, 0, Qt::AlignTop);
                row->addWidget(textLabel(item, column, QStringLiteral("licenceListItem")), 1);
                layout->addLayout(row);
            }
            break;
        case LicenceBlock::Kind::paragraph: {
            gap(12);
            layout->addWidget(textLabel(block.text, column, QStringLiteral("licenceParagraph")));
            break;
        }
        }
    }
    // Pushes the blocks to the top when they are shorter than the viewport.
    layout->addStretch(1);
    return column;
}

// Builds only the loading and failure pages; the content page is created in load().
EulaScreen::EulaScreen(ProviderContainer& container, const QString& assetPath, QWidget* parent)
    : QWidget(parent), m_assetPath(assetPath)
{
    setObjectName(QStringLiteral("eulaScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    addRouterTitleBar(outer, this, QStringLiteral("End User License Agreement"), container);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages, 1);

    m_loading = new QWidget(m_pages);
    auto* loading = new QVBoxLayout(m_loading);
    loading->addStretch(1);
    loading->addWidget(new ProgressCircle(36, m_loading), 0, Qt::AlignHCenter);
    loading->addStretch(1);
    m_pages->addWidget(m_loading);

    m_failed = new QLabel(QStringLiteral("The license agreement could not be loaded."), m_pages);
    m_failed->setObjectName(QStringLiteral("loadFailed"));
    m_failed->setAlignment(Qt::AlignCenter);
    m_failed->setWordWrap(true);
    m_pages->addWidget(m_failed);
}

void EulaScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // showEvent fires on every show, but the file is read only once.
    if (m_started)
        return;
    m_started = true;
    // After the first frame, so the progress circle shows while it loads.
    QPointer<EulaScreen> self = this;
    // The zero timer lets the loading page paint before the blocking read and the layout work.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->load();
    });
}

void EulaScreen::load()
{
    QFile file(m_assetPath);
    QString text;
    bool ok = file.open(QIODevice::ReadOnly);
    if (ok) {
        const QByteArray bytes = file.readAll();
        QStringDecoder decoder(QStringDecoder::Utf8);
        text = decoder.decode(bytes);
        // Succeeds only if the file opened, the read reported no error, and the decoder met no
        // invalid UTF-8; any failure leaves m_content null and shows the failure page.
        ok = file.error() == QFileDevice::NoError && !decoder.hasError();
    }
    if (!ok) {
        m_phase = Phase::failed;
        m_pages->setCurrentWidget(m_failed);
        return;
    }
    auto* scroll = new QScrollArea(m_pages);
    scroll->setObjectName(QStringLiteral("licenceScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent; setWidget makes the scroll area its owner.
    auto* canvas = new QWidget;
    auto* row = new QHBoxLayout(canvas);
    row->setContentsMargins(20, 16, 20, 40);
    auto* body = renderLicenceBlocks(parseLicenceMarkdown(text), canvas);
    // At most 760 pixels wide. The stretch factors 1, 100 and 1 give the body nearly all the width
    // up to that limit and centre it in wider windows.
    body->setMaximumWidth(760);
    row->addStretch(1);
    row->addWidget(body, 100);
    row->addStretch(1);
    scroll->setWidget(canvas);
    m_content = scroll;
    m_pages->addWidget(scroll);
    m_pages->setCurrentWidget(scroll);
    m_phase = Phase::shown;
}

} // namespace vellomar
