# GoogleTest for both configurations and strandel_add_test().
#
#   strandel_add_test(NAME <name> SOURCES <src>... [LIBS <lib>...]
#                     [TIMEOUT <seconds>] [WINE_ONLY] [NEEDS_X])
#
# builds one GoogleTest program (gtest_main linked) and registers
# it as one ctest test. On Windows ctest runs it through Wine in the build
# tree's private prefix; WINE_ONLY tests are not added to the host build.
# NEEDS_X tests (windows: renderers, the property page) run with DISPLAY set
# to the tree's private Xvfb, started and stopped by a fixture of its own;
# STRANDEL_X_RUN is the command prefix that does it, for plain add_test.

enable_testing()

set(STRANDEL_GOOGLETEST_DIR /usr/src/googletest CACHE PATH
  "GoogleTest sources (Debian's googletest package)")
if(NOT EXISTS ${STRANDEL_GOOGLETEST_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${STRANDEL_GOOGLETEST_DIR}: "
                      "run scripts/install-deps.sh")
endif()

# Built with this tree's compiler and flags (so sanitizers and -static reach
# it too), only as far as a test needs it, and never installed. gmock is
# there for a test that asks for it (LIBS GTest::gmock); none does yet.
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${STRANDEL_GOOGLETEST_DIR} ${CMAKE_BINARY_DIR}/_deps/googletest
                 EXCLUDE_FROM_ALL SYSTEM)

# The test programs and GoogleTest are most of what a tree compiles, and
# their own speed hardly matters: outside Debug they build at -Og -g1
# (after the tree's flags, so these win). The code under test keeps the
# tree's flags, and so do the harness and the rig, which the benchmarks and
# fuzz targets link as well; sanitizers, NDEBUG and -static reach all of it.
set(STRANDEL_TEST_PROGRAM_OPTIONS "$<$<NOT:$<CONFIG:Debug>>:-Og;-g1>")
# strandel_test_code(<target>...): a library only test programs link builds
# like them.
function(strandel_test_code)
  foreach(_target ${ARGN})
    target_compile_options(${_target} PRIVATE ${STRANDEL_TEST_PROGRAM_OPTIONS})
    # Marked, so it reuses a precompiled header of these flags.
    set_target_properties(${_target} PROPERTIES STRANDEL_TEST_CODE ON)
  endforeach()
endfunction()
strandel_test_code(gtest gtest_main gmock gmock_main)

# One precompiled header for every test program (tests/precompiled.h),
# made once per tree by this stub and reused by each program, which needs
# the same flags; so it is a program too (position-independent code is
# -fPIE there, -fPIC in a library). A unit that defines GUIDs opts out: the
# platform's headers must come after its INITGUID.
add_executable(strandel_test_pch EXCLUDE_FROM_ALL
               ${CMAKE_CURRENT_LIST_DIR}/../tests/precompiled.cpp)
target_link_libraries(strandel_test_pch PRIVATE strandel_platform GTest::gtest)
strandel_test_code(strandel_test_pch)
target_precompile_headers(strandel_test_pch PRIVATE
  "$<$<COMPILE_LANGUAGE:CXX>:${CMAKE_CURRENT_LIST_DIR}/../tests/precompiled.h>")

set(STRANDEL_TEST_TIMEOUT 120 CACHE STRING "Default ctest timeout, seconds")

if(WIN32)
  # Every Windows test runs in this prefix. The fixture makes a bare `ctest`
  # safe: it boots the prefix with a persistent wineserver and starts Wine's
  # services with their output detached, so they never hold ctest's pipe.
  set(STRANDEL_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  set(STRANDEL_WINE_ENV
    WINEPREFIX=${STRANDEL_WINEPREFIX}
    WINEDEBUG=-all
    WINEDLLOVERRIDES=mscoree,mshtml=)
  # A private X server for the tests that open windows. It comes up before
  # the prefix: Wine's desktop takes its display from the process that
  # starts the prefix's services, so they are started with DISPLAY set.
  set(_xvfb_script ${CMAKE_CURRENT_LIST_DIR}/../scripts/xvfb.sh)
  set(STRANDEL_XVFB_STATE ${CMAKE_BINARY_DIR}/xvfb.state)
  set(STRANDEL_X_RUN bash ${_xvfb_script} run ${STRANDEL_XVFB_STATE})
  add_test(NAME xvfb_start COMMAND bash ${_xvfb_script} start ${STRANDEL_XVFB_STATE})
  add_test(NAME xvfb_stop COMMAND bash ${_xvfb_script} stop ${STRANDEL_XVFB_STATE})
  set_tests_properties(xvfb_start PROPERTIES FIXTURES_SETUP strandel_x TIMEOUT 60)
  set_tests_properties(xvfb_stop PROPERTIES FIXTURES_CLEANUP strandel_x TIMEOUT 60)

  set(_wine_script ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-prefix.sh)
  add_test(NAME wine_prefix_start
           COMMAND ${STRANDEL_X_RUN} bash ${_wine_script} start ${STRANDEL_WINEPREFIX})
  add_test(NAME wine_prefix_stop
           COMMAND bash ${_wine_script} stop ${STRANDEL_WINEPREFIX})
  set_tests_properties(wine_prefix_start PROPERTIES
    FIXTURES_SETUP strandel_wine FIXTURES_REQUIRED strandel_x TIMEOUT ${STRANDEL_TEST_TIMEOUT})
  set_tests_properties(wine_prefix_stop PROPERTIES
    FIXTURES_CLEANUP strandel_wine FIXTURES_REQUIRED strandel_x TIMEOUT ${STRANDEL_TEST_TIMEOUT})
endif()

function(strandel_add_test)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "WINE_ONLY;NEEDS_X" "NAME;TIMEOUT" "SOURCES;LIBS")
  if(NOT ARG_NAME OR NOT ARG_SOURCES)
    message(FATAL_ERROR "strandel_add_test: NAME and SOURCES are required")
  endif()
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "strandel_add_test(${ARG_NAME}): unknown arguments "
                        "${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(ARG_WINE_ONLY AND NOT WIN32)
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT ${STRANDEL_TEST_TIMEOUT})
  endif()

  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest_main)
  strandel_test_code(${ARG_NAME})
  target_precompile_headers(${ARG_NAME} REUSE_FROM strandel_test_pch)
  # C units go without it, and so does a unit the platform's headers must
  # see first (a GUID definition: strandel_pch_unsafe).
  foreach(_source ${ARG_SOURCES})
    get_filename_component(_path ${_source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    strandel_pch_unsafe(${_path} _skip)
    if(_skip)
      set_source_files_properties(${_source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()

  if(ARG_NEEDS_X AND WIN32)
    # The emulator must come after the wrapper, so it is spelt out here.
    add_test(NAME ${ARG_NAME}
             COMMAND ${STRANDEL_X_RUN} ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${ARG_NAME}>)
    set_tests_properties(${ARG_NAME} PROPERTIES FIXTURES_REQUIRED "strandel_wine;strandel_x")
  else()
    # A target as COMMAND: on Windows ctest prefixes CMAKE_CROSSCOMPILING_EMULATOR.
    add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME})
  endif()
  set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  if(WIN32)
    set_tests_properties(${ARG_NAME} PROPERTIES ENVIRONMENT "${STRANDEL_WINE_ENV}")
    if(NOT ARG_NEEDS_X)
      set_tests_properties(${ARG_NAME} PROPERTIES FIXTURES_REQUIRED strandel_wine)
    endif()
  elseif(STRANDEL_SANITIZE STREQUAL "address")
    set_tests_properties(${ARG_NAME} PROPERTIES ENVIRONMENT
      "ASAN_OPTIONS=strict_string_checks=1:detect_stack_use_after_return=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  elseif(STRANDEL_SANITIZE STREQUAL "thread")
    set_tests_properties(${ARG_NAME} PROPERTIES ENVIRONMENT
      "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1")
  endif()
endfunction()

# strandel_demo_tests(ENV_VAR <variable> FIXTURES <fixtures> LOCK <lock>
#                     CASES "<name>|<status>|<arg>;<arg>..." ...)
# ctest cases of strandel-demo, each run as an application finds the filter
# (examples/run_under_wine.sh: strandel.ax registered first, unregistered
# after) with the environment list in <variable> (named, so its items stay
# apart), passing when the demo exits with <status>.
function(strandel_demo_tests)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "LOCK;ENV_VAR" "FIXTURES;CASES")
  if(NOT TARGET strandel-demo OR NOT TARGET strandel)
    return()
  endif()
  set(_run ${PROJECT_SOURCE_DIR}/examples/run_under_wine.sh)
  foreach(_case ${ARG_CASES})
    string(REPLACE "|" ";" _parts "${_case}")
    list(GET _parts 0 _name)
    list(GET _parts 1 _expect)
    list(SUBLIST _parts 2 -1 _args)
    add_test(NAME ${_name}
             COMMAND bash ${_run} --expect ${_expect} ${CMAKE_CROSSCOMPILING_EMULATOR}
                     $<TARGET_FILE:strandel> $<TARGET_FILE:strandel-demo> ${_args})
    set_tests_properties(${_name} PROPERTIES
      ENVIRONMENT "${${ARG_ENV_VAR}}"
      FIXTURES_REQUIRED "${ARG_FIXTURES}"
      RESOURCE_LOCK ${ARG_LOCK}
      TIMEOUT 120)
  endforeach()
endfunction()
