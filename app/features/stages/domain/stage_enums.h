#pragma once

#include "core/values/enum_traits.h"
#include "features/library/domain/sport.h"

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

template <>
struct EnumTraits<TargetFaceType> {
    static constexpr std::string_view typeName = "TargetFaceType";
    static constexpr std::array<std::string_view, 2> names{"paper", "noShoot"};
};

} // namespace vellomar
