/*
 * Builds two small widgets for the account screens: a large centred code input, and a rounded
 * error box painted in the current theme's error colours. The code input rewrites its text to the
 * digit filter after every change, including pastes and setText, and Enter runs the optional
 * submit callback. The error box repaints whenever the theme changes.
 */
#include "features/auth/presentation/code_field.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "core/theme/app_theme.h"

namespace vellomar {

QString CodeField::filterCode(const QString& input)
{
    QString out;
    for (QChar c : input) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            out.append(c);
        // The check follows the append, so the loop stops right after the sixth digit: "12-34
        // 56789" gives "123456".
        if (out.size() == 6)
            break;
    }
    return out;
}

CodeField::CodeField(std::function<void()> onSubmit, bool autofocus, QWidget* parent)
    : QWidget(parent), m_onSubmit(std::move(onSubmit)), m_autofocus(autofocus)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_label = new QLabel(QStringLiteral("6-digit code"), this);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("codeEdit"));
    m_label->setBuddy(m_edit);
    m_edit->setInputMethodHints(Qt::ImhDigitsOnly);
    m_edit->setAlignment(Qt::AlignCenter);
    QFont f = m_edit->font();
    f.setPointSizeF(24);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 8);
    m_edit->setFont(f);
    m_edit->setMinimumHeight(56);
    layout->addWidget(m_label);
    layout->addWidget(m_edit);

    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString& text) {
        const QString filtered = filterCode(text);
        // Setting the filtered text fires textChanged again, but the filtered text then passes
        // unchanged, so this nests only once.
        if (filtered != text) {
            // The cursor is clamped to the new length: pasting eight digits with the cursor at 8
            // leaves it at 6.
            const int cursor = std::min<int>(m_edit->cursorPosition(), int(filtered.size()));
            m_edit->setText(filtered);
            m_edit->setCursorPosition(cursor);
        }
    });
    connect(m_edit, &QLineEdit::returnPressed, this, [this] {
        if (m_onSubmit)
            m_onSubmit();
    });
}

QString CodeField::text() const
{
    return m_edit->text();
}

void CodeField::setText(const QString& text)
{
    m_edit->setText(text);
}

void CodeField::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Focus is taken only on the first show, so showing the widget again does not pull focus back.
    if (m_autofocus && !m_shownOnce)
        m_edit->setFocus(Qt::OtherFocusReason);
    m_shownOnce = true;
}

AuthErrorBanner::AuthErrorBanner(const QString& message, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("authErrorBanner"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    m_text = new QLabel(message, this);
    m_text->setObjectName(QStringLiteral("authErrorText"));
    m_text->setWordWrap(true);
    // Plain text keeps a server message from being read as rich-text markup.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_text);
    recolor();
}

void AuthErrorBanner::setMessage(const QString& message)
{
    m_text->setText(message);
}

QString AuthErrorBanner::message() const
{
    return m_text->text();
}

void AuthErrorBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(path, currentColorScheme().errorContainer);
}

void AuthErrorBanner::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A theme switch changes both colours, so the label palette is reset and update() repaints the
    // background.
    if (isThemeChange(event))
        recolor();
}

void AuthErrorBanner::recolor()
{
    QPalette pal = m_text->palette();
    pal.setColor(QPalette::WindowText, currentColorScheme().onErrorContainer);
    m_text->setPalette(pal);
    update();
}

} // namespace vellomar
