# Checks that includes between the features point one way. Run as
#   cmake -DAPP_DIR=<app folder> -DFILE_LIST=<file of paths> -P include_rules.cmake
# FILE_LIST names one source per line. Fails, naming each include that breaks
# a rule. (That core names no feature is not checked here: core is compiled
# within an include root that has no features/ folder.)

# The features from the bottom up. A file may include from its own level and
# the levels below it, never from one above. The editor is split: the run
# tools build on its core (document edits, commands, controller) and its
# screen holds the run tools.
#   <name>|<folders of the level, separated by spaces>
set(levels
  "accounts|features/auth/"
  "the prop catalogue|features/library/"
  "the stages|features/stages/"
  "the editor core|features/editor/domain/ features/editor/application/"
  "the run tools|features/runs/"
  "the editor screen|features/editor/presentation/"
  "the settings|features/settings/")

# The level of `path` (relative to the app folder) in `out`, -1 for none;
# its name in `out_name`.
function(level_of path out out_name)
  set(index 0)
  foreach(level IN LISTS levels)
    string(REPLACE "|" ";" parts "${level}")
    list(GET parts 0 name)
    list(GET parts 1 folders)
    string(REPLACE " " ";" folders "${folders}")
    foreach(folder IN LISTS folders)
      string(FIND "${path}" "${folder}" at)
      if(at EQUAL 0)
        set(${out} ${index} PARENT_SCOPE)
        set(${out_name} "${name}" PARENT_SCOPE)
        return()
      endif()
    endforeach()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${out} -1 PARENT_SCOPE)
  set(${out_name} "" PARENT_SCOPE)
endfunction()

file(STRINGS "${FILE_LIST}" files)
set(broken "")
foreach(file IN LISTS files)
  file(RELATIVE_PATH path "${APP_DIR}" "${file}")
  level_of("${path}" own own_name)
  if(own EQUAL -1)
    continue()
  endif()
  file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"features/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" included "${line}")
    level_of("${included}" other other_name)
    if(other GREATER own)
      string(APPEND broken "  ${path} includes ${included}: ${own_name} may not include ${other_name}, which is built on it\n")
    endif()
  endforeach()
endforeach()

if(broken)
  message(FATAL_ERROR "Includes that point the wrong way between features:\n${broken}")
endif()
