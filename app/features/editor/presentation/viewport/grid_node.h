#pragma once

// The bay and the grid as meshes built in code: a sand floor with earth
// berms on the three downrange sides, and flat coloured strips for the grid
// lines of the editor's unit, with a bold front line. Both use the unlit
// material with the vertex colours at full weight.

#include "features/editor/domain/camera_state.h"
#include "features/stages/domain/stage_scene.h"
#include "render/scene_graph.h"

#include <glm/vec4.hpp>

#include <memory>

namespace vellomar {

inline constexpr glm::vec4 kBayFloorColor{0.76f, 0.65f, 0.45f, 1.0f};
inline constexpr glm::vec4 kBayBermColor{0.52f, 0.40f, 0.25f, 1.0f};
inline constexpr glm::vec4 kGridMinorColor{0.85f, 0.75f, 0.0f, 1.0f};
inline constexpr glm::vec4 kGridMajorColor{1.0f, 0.95f, 0.1f, 1.0f};
inline constexpr glm::vec4 kGridFrontColor{1.0f, 0.45f, 0.0f, 1.0f};

// The floor 3 mm below 0 and, for a berm above 1 cm, the back, left and
// right walls from the floor to the berm height; the front stays open.
// Drawn from both sides. Sizes that are not finite or negative count as 0.
std::shared_ptr<render::Mesh> buildCustomBayMesh(const Bay& bay);

// The grid's strips, drawn from above only: the minor and edge lines 1 mm
// below 0, then the major lines and last the front line, each a quarter
// millimetre higher, so that a bolder line shows over a thinner one where
// they cross; null for a degenerate or absurd bay (see gridLines).
std::shared_ptr<render::Mesh> buildGridMesh(const Bay& bay, GridUnit unit);

// A new unnamed node holding buildGridMesh(bay, unit) (no mesh when that
// gives none).
std::shared_ptr<render::SceneNode> buildGridNode(const Bay& bay, GridUnit unit);

} // namespace vellomar
