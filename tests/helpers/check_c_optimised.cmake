# The C sources of the tests compiled as plain Release (-O3) and RelWithDebInfo (-O2) builds do,
# warnings as errors, whatever the build type and QV_WERROR: GCC finds some warnings
# (-Wformat-truncation) only when it optimises. With GCC, the fixture that cut a path short is
# refused at both levels, so the check sees such a warning.
# cmake -DCC=<cc> -DCC_ID=<GNU|Clang> -DINCLUDE=<core folder> -DSOURCES=<a.c;b.c> -DFIXTURE=<c file>
#       -DWORK=<scratch folder> -P check_c_optimised.cmake
foreach(v CC CC_ID INCLUDE SOURCES FIXTURE WORK)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "${v} is not set")
  endif()
endforeach()
file(MAKE_DIRECTORY ${WORK})

# Compiles `source` at -O`level`: its status in `rc`, its messages in `log`.
function(compile rc log source level)
  get_filename_component(name ${source} NAME_WE)
  execute_process(COMMAND ${CC} -std=c11 -O${level} -Wall -Wextra -pedantic -Werror -I${INCLUDE}
                          -c ${source} -o ${WORK}/${name}_O${level}.o
                  RESULT_VARIABLE r OUTPUT_VARIABLE l ERROR_VARIABLE l)
  set(${rc} ${r} PARENT_SCOPE)
  set(${log} "${l}" PARENT_SCOPE)
endfunction()

foreach(level 2 3)
  foreach(source IN LISTS SOURCES)
    compile(rc log ${source} ${level})
    if(NOT rc EQUAL 0)
      message(SEND_ERROR "${source} at -O${level} -Werror:\n${log}")
    else()
      message(STATUS "${source}: no warning at -O${level}")
    endif()
  endforeach()
  if(CC_ID STREQUAL "GNU")
    compile(rc log ${FIXTURE} ${level})
    if(rc EQUAL 0 OR NOT log MATCHES "format-truncation")
      message(SEND_ERROR "the fixture's cut path is not refused at -O${level}:\n${log}")
    else()
      message(STATUS "the fixture's cut path refused at -O${level}")
    endif()
  endif()
endforeach()
