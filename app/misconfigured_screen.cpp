/*
 * Builds a screen with no controls that reports an unreachable API address: a critical icon, a
 * bold heading and a wrapped message that names the address, stacked in a column centred across
 * and down the widget.
 */
#include "misconfigured_screen.h"

#include <QLabel>
#include <QStyle>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vellomar {

MisconfiguredScreen::MisconfiguredScreen(const QString& apiBaseUrl, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("misconfiguredScreen"));
    // A centred column of readable width; the message wraps inside it.
    auto* row = new QHBoxLayout(this);
    auto* body = new QWidget(this);
    // The column is at most 560 pixels wide; below that, the stretches of weight 1 on each side
    // and the body's weight of 4 give the body about two thirds of the width.
    body->setMaximumWidth(560);
    row->addStretch(1);
    row->addWidget(body, 4);
    row->addStretch(1);
    auto* column = new QVBoxLayout(body);
    // This stretch and the one after the message share the spare height, so the group stays in the
    // middle vertically.
    column->addStretch(1);

    auto* icon = new QLabel(body);
    icon->setObjectName(QStringLiteral("errorIcon"));
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(48, 48));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    column->addSpacing(16);

    auto* heading = new QLabel(QStringLiteral("This build is misconfigured"), body);
    heading->setObjectName(QStringLiteral("heading"));
    QFont headingFont = heading->font();
    headingFont.setPointSize(20);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    column->addSpacing(8);

    auto* message = new QLabel(QStringLiteral("It points at ") + apiBaseUrl +
                                   QStringLiteral(", which is not reachable from this device. ") +
                                   QStringLiteral("Rebuild it with the production API address "
                                                  "(VELLOMAR_API_BASE_URL) and VELLOMAR_DEVELOPMENT_BUILD off."),
                               body);
    message->setObjectName(QStringLiteral("message"));
    // Plain text, so the address is shown as it stands and no character in it is read as rich-text
    // markup.
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignCenter);
    column->addWidget(message);
    column->addStretch(1);
}

} // namespace vellomar
