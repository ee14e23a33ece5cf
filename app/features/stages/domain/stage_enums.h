#pragma once

#include "core/values/enum_traits.h"
#include "features/library/domain/sport.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace vellomar {

// The sport a stage is designed for is StageSport, which the catalogue holds.

// The kind of stage.
enum class StageType { fieldCourse, standards, shortCourse, medCourse, classifier };

// A target face is either scored paper or a no-shoot.
enum class TargetFaceType { paper, noShoot };

template <>
struct EnumTraits<StageType> {
    static constexpr std::string_view typeName = "StageType";
    static constexpr std::array<std::string_view, 5> names{
        "fieldCourse", "standards", "shortCourse", "medCourse", "classifier"};
};

// The two texts of a stage type: its label in the stage information dialog,
// and the exercise type the printed page shows when the brief names none
// ("Standards" is printed "Standard Exercise").
struct StageTypeTexts {
    StageType type;
    std::string_view label;
    std::string_view exerciseType;
};

// Every stage type, in the enum's order, which is the order the dialog
// offers them in.
inline constexpr std::array<StageTypeTexts, 5> kStageTypeTexts{{
    {StageType::fieldCourse, "Field Course", "Field Course"},
    {StageType::standards, "Standards", "Standard Exercise"},
    {StageType::shortCourse, "Short Course", "Short Course"},
    {StageType::medCourse, "Medium Course", "Medium Course"},
    {StageType::classifier, "Classifier", "Classifier"},
}};

// The texts of `type`; those of a field course for a value outside the enum.
constexpr const StageTypeTexts& stageTypeTexts(StageType type)
{
    const auto index = static_cast<std::size_t>(type);
    return index < kStageTypeTexts.size() ? kStageTypeTexts[index] : kStageTypeTexts[0];
}

static_assert([] {
    for (std::size_t i = 0; i < kStageTypeTexts.size(); ++i)
        if (kStageTypeTexts[i].type != StageType(i))
            return false;
    return kStageTypeTexts.size() == EnumTraits<StageType>::names.size();
}());

template <>
struct EnumTraits<TargetFaceType> {
    static constexpr std::string_view typeName = "TargetFaceType";
    static constexpr std::array<std::string_view, 2> names{"paper", "noShoot"};
};

} // namespace vellomar
