#pragma once

// The sports a prop is offered for and a stage is designed for. Here, with
// the catalogue, because a catalogue entry lists its sports and the stage
// document builds on the catalogue.

#include "core/values/enum_traits.h"

namespace vellomar {

enum class StageSport { uspsa, idpa, ipsc, steelChallenge };

template <>
struct EnumTraits<StageSport> {
    static constexpr std::string_view typeName = "StageSport";
    static constexpr std::array<std::string_view, 4> names{"uspsa", "idpa", "ipsc", "steelChallenge"};
};

} // namespace vellomar
