/*
 * Turns stage summary rows into what the stage list shows and filters by: a label per sport, the
 * sports and tags the rows hold, a filter over rows, and a one-line subtitle per row.
 * StageListFilter keeps a chosen sport and chosen tags. dropUnoffered clears the choices the
 * current rows no longer offer, using presentSports, offersSportChips and presentTags, so the
 * filter holds only what can still be picked.
 */
#include "features/stages/presentation/stage_list_model.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>

#include "core/values/timestamps.h"

namespace vellomar {

QString sportLabel(StageSport sport)
{
    switch (sport) {
    case StageSport::uspsa:
        return QStringLiteral("USPSA");
    case StageSport::idpa:
        return QStringLiteral("IDPA");
    case StageSport::ipsc:
        return QStringLiteral("IPSC");
    case StageSport::steelChallenge:
        return QStringLiteral("Steel Challenge");
    }
    // Reached only for a value outside the listed cases, giving an empty label.
    return QString();
}

const std::array<StageSport, 4>& allSports()
{
    static const std::array<StageSport, 4> sports{StageSport::uspsa, StageSport::idpa, StageSport::ipsc,
                                                  StageSport::steelChallenge};
    return sports;
}

// Each sport appears once, in the order its first row appears.
std::vector<StageSport> presentSports(const std::vector<StageSummary>& rows)
{
    std::vector<StageSport> sports;
    for (const StageSummary& row : rows)
        if (std::find(sports.begin(), sports.end(), row.sport) == sports.end())
            sports.push_back(row.sport);
    return sports;
}

QStringList presentTags(const std::vector<StageSummary>& rows)
{
    // Looked up in a set: the list asks again with each batch of thousands
    // of rows.
    QSet<QString> seen;
    QStringList tags;
    for (const StageSummary& row : rows)
        for (const QString& tag : row.tags)
            if (!seen.contains(tag)) {
                seen.insert(tag);
                tags.append(tag);
            }
    // QString's operator< compares UTF-16 code units: "B" < "a" < "b".
    std::sort(tags.begin(), tags.end());
    return tags;
}

bool offersSportChips(const std::vector<StageSport>& sports)
{
    // With one sport present, choosing it would keep every row, so chips are offered only from two
    // sports up.
    return sports.size() >= 2;
}

bool StageListFilter::passes(const StageSummary& row) const
{
    // Sport and tags combine as AND, while the tags act as OR: with tags {"a","b"}, a row tagged
    // only "b" passes.
    if (sport && row.sport != *sport)
        return false;
    if (!tags.isEmpty())
        return std::any_of(row.tags.begin(), row.tags.end(), [this](const QString& t) { return tags.contains(t); });
    return true;
}

void StageListFilter::toggleTag(const QString& tag)
{
    if (tags.contains(tag))
        tags.removeAll(tag);
    else
        tags.append(tag);
}

void StageListFilter::dropUnoffered(const std::vector<StageSummary>& rows)
{
    // Nothing chosen, nothing to drop: thousands of rows are not looked at.
    if (!sport && tags.isEmpty())
        return;
    const std::vector<StageSport> sports = presentSports(rows);
    // The sport is cleared when it is no longer present, and also when fewer than two sports leave
    // no chips to show it.
    if (sport && (!offersSportChips(sports) || std::find(sports.begin(), sports.end(), *sport) == sports.end()))
        sport.reset();
    const QStringList offered = presentTags(rows);
    tags.erase(std::remove_if(tags.begin(), tags.end(), [&offered](const QString& t) { return !offered.contains(t); }),
               tags.end());
}

std::optional<QString> formatStageDate(const std::optional<QString>& updatedAt)
{
    if (!updatedAt)
        return std::nullopt;
    const std::optional<Iso8601Instant> instant = parseIso8601Instant(*updatedAt);
    if (!instant)
        return std::nullopt;
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(instant->epochSeconds, Qt::UTC);
    if (!utc.isValid())
        return std::nullopt;
    const QDate date = utc.toLocalTime().date();
    // Local date, month first, without zero padding: month 3, day 5 gives "3/5/" and then the
    // year.
    return QStringLiteral("%1/%2/%3").arg(date.month()).arg(date.day()).arg(date.year());
}

QString stageSubtitle(const StageSummary& row)
{
    QStringList parts{sportLabel(row.sport)};
    // Round counts below one are left out of the subtitle.
    if (row.roundCount >= 1)
        parts << QString::number(row.roundCount) + QStringLiteral(" rds");
    if (!row.authorName.isEmpty())
        parts << row.authorName;
    if (row.matchName && !row.matchName->isEmpty())
        parts << *row.matchName;
    if (const std::optional<QString> date = formatStageDate(row.updatedAt))
        parts << *date;
    // For an IDPA row with 12 rounds and nothing else set, this gives "IDPA · 12 rds".
    return parts.join(QStringLiteral(" \u00b7 "));
}

} // namespace vellomar
