/*
 * Formats time points as UTC ISO-8601 text, splitting the microseconds into whole seconds for
 * QDateTime and a fraction that is printed by hand.
 */
#include "features/stages/domain/timestamps.h"

#include <QDateTime>
#include <QTimeZone>

namespace vellomar {

QString iso8601Utc(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    const std::int64_t micros = duration_cast<microseconds>(time.time_since_epoch()).count();
    // Floor division, so times before 1970 keep a positive fraction.
    std::int64_t seconds = micros / 1'000'000;
    std::int64_t fraction = micros % 1'000'000;
    // One microsecond before the epoch gives 0 and -1 under truncating division, which this step
    // turns into -1 and 999999.
    if (fraction < 0) {
        fraction += 1'000'000;
        --seconds;
    }
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
    QString text = utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss."));
    // For example, a fraction of 250000 µs prints as "250", while 250125 µs prints all six digits.
    if (fraction % 1000 == 0)
        text += QStringLiteral("%1").arg(fraction / 1000, 3, 10, QLatin1Char('0'));
    else
        text += QStringLiteral("%1").arg(fraction, 6, 10, QLatin1Char('0'));
    text += QLatin1Char('Z');
    return text;
}

QString nowIso8601Utc() { return iso8601Utc(std::chrono::system_clock::now()); }

} // namespace vellomar
