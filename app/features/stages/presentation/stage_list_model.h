#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

#include "features/stages/domain/stage_enums.h"
#include "features/stages/domain/stage_summary.h"

namespace vellomar {

// "USPSA", "IDPA", "IPSC", "Steel Challenge".
QString sportLabel(StageSport sport);
// The sports in the order the forms offer them.
const std::array<StageSport, 4>& allSports();

// The sports of `rows`, each once, in order of first occurrence.
std::vector<StageSport> presentSports(const std::vector<StageSummary>& rows);
// Every distinct tag of `rows` (exact text), sorted by character code.
QStringList presentTags(const std::vector<StageSummary>& rows);
// Whether the filter bar offers sport chips: two or more sports.
bool offersSportChips(const std::vector<StageSport>& sports);

// The stage list's filters, kept while the screen lives.
struct StageListFilter {
    std::optional<StageSport> sport;
    // In the order they were chosen.
    QStringList tags;

    // The sport must match when set; with tags, at least one chosen tag must
    // be among the stage's (so more tags show more stages).
    bool passes(const StageSummary& row) const;
    // Adds `tag` when absent, else removes it.
    void toggleTag(const QString& tag);
    // Drops the sport and the tags whose chips the list no longer offers
    // (their last stage went), so they stop hiding stages.
    void dropUnoffered(const std::vector<StageSummary>& rows);

    bool operator==(const StageListFilter&) const = default;
};

// The card's date: `updatedAt` in local time as month/day/year without
// leading zeros ("3/7/2025"); none when missing or unreadable.
std::optional<QString> formatStageDate(const std::optional<QString>& updatedAt);

// The card's subtitle: sport label, "<n> rds" (n >= 1), author, match and
// date, those present joined by " · ".
QString stageSubtitle(const StageSummary& row);

} // namespace vellomar
