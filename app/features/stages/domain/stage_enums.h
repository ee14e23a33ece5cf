#pragma once

#include "features/stages/domain/enum_traits.h"

namespace vellomar {

// The sport a stage is designed for.
enum class StageSport { uspsa, idpa, ipsc, steelChallenge };

// The kind of stage.
enum class StageType { fieldCourse, standards, shortCourse, medCourse, classifier };

// A target face is either scored paper or a no-shoot.
enum class TargetFaceType { paper, noShoot };

template <>
struct EnumTraits<StageSport> {
    static constexpr std::string_view typeName = "StageSport";
    static constexpr std::array<std::string_view, 4> names{"uspsa", "idpa", "ipsc", "steelChallenge"};
};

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
