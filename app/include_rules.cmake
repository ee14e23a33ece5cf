# Checks that includes between the features point one way. Run as
#   cmake -DAPP_DIR=<app folder> -DFILE_LIST=<file of paths> -P include_rules.cmake
# FILE_LIST names one source per line. Fails, naming each include that breaks
# a rule. (That core names no feature is not checked here: core is compiled
# within an include root that has no features/ folder.)

# <folder of the including file>|<include that folder may not use>|<why>
set(rules
  "features/editor/domain/|features/runs/|the run tools build on the editor core, not the reverse"
  "features/editor/application/|features/runs/|the run tools build on the editor core, not the reverse"
  "features/runs/|features/editor/presentation/|the editor screen holds the run tools, not the reverse"
  "features/stages/domain/|features/editor/|the stage document names none of its tools"
  "features/stages/domain/|features/runs/|the stage document names none of its tools"
  "features/library/domain/|features/stages/|the stage document builds on the prop catalogue, not the reverse")

file(STRINGS "${FILE_LIST}" files)
set(broken "")
foreach(file IN LISTS files)
  file(RELATIVE_PATH path "${APP_DIR}" "${file}")
  file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"features/")
  foreach(rule IN LISTS rules)
    string(REPLACE "|" ";" parts "${rule}")
    list(GET parts 0 folder)
    list(GET parts 1 forbidden)
    list(GET parts 2 why)
    string(FIND "${path}" "${folder}" at)
    if(NOT at EQUAL 0)
      continue()
    endif()
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" included "${line}")
      string(FIND "${included}" "${forbidden}" hit)
      if(hit EQUAL 0)
        string(APPEND broken "  ${path} includes ${included}: ${why}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(broken)
  message(FATAL_ERROR "Includes that point the wrong way between features:\n${broken}")
endif()
