# Warnings stop only the builds that ask for it: a configure of the project (tests included)
# without QV_WERROR compiles every file with -Wall -Wextra and without -Werror; with QV_WERROR=ON,
# with -Werror; the fuzz configuration of scripts/test.sh keeps it (no -Wno-error after it); and
# both configures of scripts/test.sh switch it on. Three configures, no build.
# cmake -DROOT=<source> -DWORK=<scratch folder> -DGENERATOR=<generator> -DCXX=<c++> -DCC=<cc>
#       [-DCLANGXX=<clang++> -DCLANG=<clang>] -P check_werror_option.cmake
foreach(v ROOT WORK GENERATOR CXX CC)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "${v} is not set")
  endif()
endforeach()

# Configures ROOT into folder `dir` with the compilers and options given; `out` receives the
# compile commands, one per list item.
function(configure_commands out dir cxx cc)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${ROOT} -B ${dir} -G ${GENERATOR}
                          -DCMAKE_CXX_COMPILER=${cxx} -DCMAKE_C_COMPILER=${cc}
                          -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DQV_BUILD_BENCH=OFF ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configure ${ARGN} failed:\n${log}")
  endif()
  file(STRINGS ${dir}/compile_commands.json commands REGEX "\"command\": ")
  list(LENGTH commands n)
  if(n LESS 10)
    message(FATAL_ERROR "configure ${ARGN}: only ${n} compile commands")
  endif()
  set(${out} "${commands}" PARENT_SCOPE)
endfunction()

# Every command has each flag of `want` and none of `refuse` (a list of regexes each).
function(expect_flags what commands want refuse)
  set(bad 0)
  foreach(c IN LISTS commands)
    foreach(w IN LISTS want)
      if(NOT c MATCHES " ${w}( |$)")
        message(SEND_ERROR "${what}: no ${w} in ${c}")
        set(bad 1)
      endif()
    endforeach()
    foreach(r IN LISTS refuse)
      if(c MATCHES " ${r}")
        message(SEND_ERROR "${what}: ${r} in ${c}")
        set(bad 1)
      endif()
    endforeach()
    if(bad)
      return()
    endif()
  endforeach()
  list(LENGTH commands n)
  message(STATUS "${what}: ${n} compile commands as expected")
endfunction()

# The commands that compile `file`, in `out`.
function(commands_of out commands file)
  set(found "")
  foreach(c IN LISTS commands)
    if(c MATCHES "/${file}[\" ]")
      list(APPEND found "${c}")
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The test targets are among `commands`, each compiled once: the C host, the header checks and
# the suites.
function(tests_compiled_once what commands)
  foreach(file tests/core/core_host_test.c tests/core/core_header_c11.c tests/core/core_header_cxx11.cpp
               tests/frontend/basic/basic_tokenizer_test.cpp)
    commands_of(found "${commands}" ${file})
    list(LENGTH found n)
    if(NOT n EQUAL 1)
      message(SEND_ERROR "${what}: ${file} is compiled ${n} times, once expected")
    endif()
  endforeach()
  message(STATUS "${what}: the test targets among them")
endfunction()

file(REMOVE_RECURSE ${WORK})
configure_commands(plain ${WORK}/plain ${CXX} ${CC})
expect_flags("default" "${plain}" "-Wall;-Wextra" "-Werror;-Wno-error")
tests_compiled_once("default" "${plain}")
configure_commands(checked ${WORK}/plain ${CXX} ${CC} -DQV_WERROR=ON)
expect_flags("QV_WERROR=ON" "${checked}" "-Wall;-Wextra;-Werror" "-Wno-error")
tests_compiled_once("QV_WERROR=ON" "${checked}")

if(CLANGXX AND CLANG)
  configure_commands(fuzz ${WORK}/fuzz ${CLANGXX} ${CLANG} -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_SANITIZE=ON
                     -DQV_FUZZ=ON -DQV_WERROR=ON -DQV_LTO=OFF -DQV_BUILD_TESTS=OFF)
  expect_flags("fuzz configuration" "${fuzz}" "-Wall;-Wextra;-Werror" "-Wno-error")
else()
  message(STATUS "no clang: the fuzz configuration is not checked")
endif()

# The configures of scripts/test.sh (continuation lines joined) switch the option on.
file(READ ${ROOT}/scripts/test.sh script)
string(REPLACE "\\\n" " " script "${script}")
string(REPLACE "\n" ";" lines "${script}")
set(configures 0)
foreach(line IN LISTS lines)
  if(line MATCHES "cmake -S ")
    math(EXPR configures "${configures} + 1")
    if(NOT line MATCHES "-DQV_WERROR=ON")
      message(SEND_ERROR "scripts/test.sh configures without -DQV_WERROR=ON: ${line}")
    endif()
  endif()
endforeach()
if(configures LESS 2)
  message(SEND_ERROR "scripts/test.sh: ${configures} configures found, 2 expected")
endif()
file(REMOVE_RECURSE ${WORK})
