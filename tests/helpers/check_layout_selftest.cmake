# check_layout.cmake on a small tree of its own: one front-end file at a time, with one include,
# must be let through or refused with its reason.
# Usage: cmake -DCHECK=<check_layout.cmake> -DWORK=<scratch dir> -P check_layout_selftest.cmake
set(tree ${WORK}/tree)
file(REMOVE_RECURSE ${tree})
file(WRITE ${tree}/core/Core_Quorvale_DLL.h "#pragma once\n")
foreach(h config/settings.h media/disc.h basic/lister.h)
  file(WRITE ${tree}/quorvale-SDL2/${h} "#pragma once\n#include \"Core_Quorvale_DLL.h\"\n")
endforeach()

# file | its include | "" when the check holds, else a piece of the error it must give
set(cases
  "app/main.cpp|media/disc.h|"
  "media/disc.cpp|config/settings.h|"
  "media/disc.cpp|media/disc.h|"
  "config/settings.cpp|media/disc.h|config/settings.cpp: \"media/disc.h\" runs against the front-end's direction (media/ is not below config/)"
  "input/keys.cpp|basic/lister.h|input/keys.cpp: \"basic/lister.h\" runs against the front-end's direction (basic/ is not below input/)"
  "extras/tool.cpp|config/settings.h|quorvale-SDL2/extras/: a front-end folder without a rank")

set(failures "")
foreach(c IN LISTS cases)
  string(REGEX MATCH "^([^|]*)[|]([^|]*)[|](.*)$" c "${c}")
  set(file ${CMAKE_MATCH_1})
  set(inc ${CMAKE_MATCH_2})
  set(want "${CMAKE_MATCH_3}")
  set(path ${tree}/quorvale-SDL2/${file})
  get_filename_component(dir ${path} DIRECTORY)
  set(fresh_dir FALSE)
  if(NOT EXISTS ${dir})
    set(fresh_dir TRUE)
  endif()
  file(WRITE ${path} "#include \"${inc}\"\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${tree} -P ${CHECK} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \t\r\n]+" " " said "${out}${err}")
  if(want STREQUAL "")
    if(NOT rc EQUAL 0)
      string(APPEND failures "${file} including ${inc}: refused, should hold: ${said}\n")
    endif()
  else()
    string(FIND "${said}" "${want}" at)
    if(rc EQUAL 0 OR at EQUAL -1)
      string(APPEND failures "${file} including ${inc}: expected \"${want}\", got (${rc}): ${said}\n")
    endif()
  endif()
  file(REMOVE ${path})
  if(fresh_dir)
    file(REMOVE_RECURSE ${dir})
  endif()
endforeach()
file(REMOVE_RECURSE ${tree})
if(failures)
  message(FATAL_ERROR "Layout check answered wrongly:\n${failures}")
endif()
message(STATUS "Layout check refuses what runs against the direction")
