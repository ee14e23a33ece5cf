# The include rules of the app, checked on what the compiler opened.
#
# Each source of the app's layer libraries is compiled through
# vellomar_include_check (tools/include_check), which reads the dependency
# file the compiler writes and fails the compile when a header it reached
# breaks a rule below, however the #include was spelt: quotes or angle
# brackets, a path relative to the source, a macro. A header is placed by
# its real path: features/<feature>/<layer>/ is that feature's level and
# layer, render/ the render layer, the files in app/ itself the composition
# root (presentation, above every feature), core/ is core.
#
# The rules are on each compile command, so a change to them checks every
# source again.

# The features from the bottom up. A file includes from its own level and
# the levels below it, never from one above; a folder of features/ that no
# level names stops the build. The editor is split: the run tools build on
# its core (document edits, commands, controller) and its screen holds the
# run tools.
#   <name>=<folders of the level, separated by spaces>
set(_levels
  "accounts=features/auth/"
  "the prop catalogue=features/library/"
  "the stages=features/stages/"
  "the editor core=features/editor/domain/ features/editor/application/"
  "the run tools=features/runs/"
  "the editor screen=features/editor/presentation/"
  "the settings=features/settings/")

# The layers each layer may include, in a feature and between features.
# Core is below them all: every layer includes it, and core includes
# nothing of the app but core.
#   <layer>=<layers it may include>
set(_layer_uses
  "domain=domain"
  "data=domain data"
  "application=domain data application"
  "render=domain render"
  "presentation=domain data application render presentation")

# The layers that draw nothing include no OpenGL header, whichever header
# of theirs or of a library it comes through. A folder with a * matches
# every folder its name begins.
set(_no_draw_layers domain core data application)
set(_gl_folders GL EGL "GLES*" epoxy)

set(_arguments --root "${CMAKE_CURRENT_LIST_DIR}")
foreach(_level IN LISTS _levels)
  list(APPEND _arguments --level "${_level}")
endforeach()
foreach(_uses IN LISTS _layer_uses)
  list(APPEND _arguments --uses "${_uses}")
endforeach()
foreach(_layer IN LISTS _no_draw_layers)
  list(APPEND _arguments --no-draw "${_layer}")
endforeach()
foreach(_folder IN LISTS _gl_folders)
  list(APPEND _arguments --gl-folder "${_folder}")
endforeach()
set_property(GLOBAL PROPERTY VELLOMAR_INCLUDE_RULES "${_arguments}")

# vellomar_check_includes(<target> LAYER <layer> [CORE] [ROOTS <folder>...])
# Compiles <target>'s sources through the include check, as sources of
# <layer> (CORE: of core's part of it). ROOTS names more folders laid out
# like app/, for probes outside it.
function(vellomar_check_includes target)
  cmake_parse_arguments(C "CORE" "LAYER" "ROOTS" ${ARGN})
  get_property(rules GLOBAL PROPERTY VELLOMAR_INCLUDE_RULES)
  set(launcher "$<TARGET_FILE:vellomar_include_check>" --layer ${C_LAYER})
  if(C_CORE)
    list(APPEND launcher --core)
  endif()
  foreach(root IN LISTS C_ROOTS)
    list(APPEND launcher --root "${root}")
  endforeach()
  list(APPEND launcher ${rules} -- ${CMAKE_CXX_COMPILER_LAUNCHER})
  set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${launcher}"
    VELLOMAR_INCLUDE_LAYER ${C_LAYER} VELLOMAR_INCLUDE_CORE "${C_CORE}")
  add_dependencies(${target} vellomar_include_check)
endfunction()

# vellomar_check_includes_like(<target> <checked target> [ROOTS <folder>...])
# Checks <target>'s includes as those of <checked target>.
function(vellomar_check_includes_like target like)
  get_target_property(layer ${like} VELLOMAR_INCLUDE_LAYER)
  get_target_property(core ${like} VELLOMAR_INCLUDE_CORE)
  set(core_flag "")
  if(core)
    set(core_flag CORE)
  endif()
  vellomar_check_includes(${target} LAYER ${layer} ${core_flag} ${ARGN})
endfunction()
