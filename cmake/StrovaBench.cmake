# SPDX-License-Identifier: LGPL-2.1-or-later
# Benchmarks register themselves here; `cmake --build . --target bench`
# builds and runs them all, one after another.
function(strova_add_bench name)
  cmake_parse_arguments(ARG "" "" "COMMAND" ${ARGN})
  if(NOT ARG_COMMAND)
    set(ARG_COMMAND $<TARGET_FILE:${name}>)
  endif()
  set_property(GLOBAL APPEND PROPERTY STROVA_BENCHES ${name})
  add_custom_target(run-${name}
    COMMAND ${CMAKE_COMMAND} -E echo "== ${name}"
    COMMAND ${ARG_COMMAND}
    DEPENDS ${name}
    USES_TERMINAL
    VERBATIM)
endfunction()

function(strova_finish_benchmarks)
  get_property(benches GLOBAL PROPERTY STROVA_BENCHES)
  add_custom_target(bench)
  set(previous "")
  foreach(name IN LISTS benches)
    add_dependencies(bench run-${name})
    # One at a time: parallel benchmarks would measure each other.
    if(previous)
      add_dependencies(run-${name} run-${previous})
    endif()
    set(previous ${name})
  endforeach()
endfunction()
