/*
 * Builds the feedback e-mail link: a body of questions plus build details, and a subject with the
 * version and build. Both are percent-encoded and joined onto the mailto address.
 * buildFeedbackMailto calls feedbackBody and encodeUriComponent, and platformShortName is fixed at
 * compile time.
 */
#include "features/settings/domain/feedback_mailto.h"

namespace vellomar {

QString feedbackAddress()
{
    return QStringLiteral("feedback@vellomar.app");
}

// Chosen by Qt's OS macros at compile time; a platform that matches none of them gets "unknown".
QString platformShortName()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#elif defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("linux");
#else
    return QStringLiteral("unknown");
#endif
}

// The encoded result is pure ASCII, so fromLatin1 reads it unchanged.
QString encodeUriComponent(const QString& text)
{
    // toPercentEncoding keeps A-Z a-z 0-9 - . _ ~ as they are; the rest of
    // the component-safe marks are kept too.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'()")));
}

QString feedbackBody(const QString& version, const QString& buildNumber, const QString& osVersion)
{
    // A rule line of 29 copies of one character, placed above and below the questions.
    const QString rule(29, QChar(0x2500));
    const QStringList lines{
        QStringLiteral("Describe what happened here:"),
        QString(),
        QString(),
        rule,
        QStringLiteral("1. What were you doing when it happened?"),
        QString(),
        QStringLiteral("2. What did you expect, and what happened instead?"),
        QString(),
        QStringLiteral("3. Does it happen every time, or just once?"),
        QString(),
        QStringLiteral("4. Anything confusing, slow, or awkward to reach?"),
        QString(),
        QStringLiteral("5. Anything you wanted to do and could not find?"),
        QString(),
        rule,
        QStringLiteral("Please keep the lines below \u2014 they say which build this was."),
        QString(),
        QStringLiteral("App:      Vellomar ") + version + QStringLiteral(" (") + buildNumber + QLatin1Char(')'),
        QStringLiteral("Platform: ") + platformShortName(),
        QStringLiteral("OS:       ") + osVersion,
    };
    QString body;
    // Every line, including the last, ends with a newline; the empty entries give the blank lines.
    for (const QString& line : lines)
        body += line + QLatin1Char('\n');
    return body;
}

QUrl buildFeedbackMailto(const QString& version, const QString& buildNumber, const QString& osVersion)
{
    const QString subject = QStringLiteral("Vellomar beta feedback \u2014 ") + version + QStringLiteral(" (") +
                            buildNumber + QLatin1Char(')');
    // Only the subject and body are encoded, while the address and the ?, & and = separators stay
    // literal. A & or # inside the version therefore cannot start a new field.
    const QString link = QStringLiteral("mailto:") + feedbackAddress() + QStringLiteral("?subject=") +
                         encodeUriComponent(subject) + QStringLiteral("&body=") +
                         encodeUriComponent(feedbackBody(version, buildNumber, osVersion));
    // Already encoded: read strictly so nothing is decoded or encoded again.
    return QUrl::fromEncoded(link.toLatin1(), QUrl::StrictMode);
}

} // namespace vellomar
