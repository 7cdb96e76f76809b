# GoogleTest for both configurations, the Wine prefixes of the Windows
# tests, and the functions that register tests:
#
#   strandel_add_test(NAME <name> SOURCES <src>... [LIBS <lib>...]
#                     [TIMEOUT <seconds>] [WINE_ONLY] [PREFIX <kind>] [NEEDS_X]
#                     [SEPARATE_UNITS])
#
# builds one GoogleTest program (gtest_main linked) and registers it as one
# ctest test. On Windows ctest runs it through Wine in a prefix of <kind>
# (strandel_prefix_kind below: the tree's own by default), whose kind brings
# its environment, fixtures, registration lock and X server; NEEDS_X, a
# program that opens windows in a kind started under the X server. WINE_ONLY
# tests are not added to the host build. SEPARATE_UNITS compiles each file
# alone (see the unity build below). strandel_wine_test registers any
# other command the same way, strandel_demo_tests strandel-demo's cases.

enable_testing()

# GoogleTest is not code under test: on the host the trees link Debian's
# build of it (libgtest-dev), the same release as the sources, instead of
# compiling it once per tree (it was the largest unit of every host tree,
# the fuzz tree's included). Sanitizers still reach all our code, the test
# programs' too; what GoogleTest shares between threads is behind its mutexes,
# which ThreadSanitizer intercepts. STRANDEL_SYSTEM_GTEST=OFF builds it from
# the sources as the Windows trees do.
set(_strandel_system_gtest_default OFF)
if(NOT WIN32)
  set(_strandel_system_gtest_default ON)
endif()
option(STRANDEL_SYSTEM_GTEST "Host: link Debian's prebuilt GoogleTest (libgtest-dev)"
       ${_strandel_system_gtest_default})
set(_strandel_gtest_found OFF)
if(STRANDEL_SYSTEM_GTEST AND NOT WIN32)
  find_package(GTest 1.12 CONFIG QUIET)
  if(TARGET GTest::gtest AND TARGET GTest::gtest_main)
    set(_strandel_gtest_found ON)
  else()
    message(STATUS "No prebuilt GoogleTest (libgtest-dev): building it from its sources")
  endif()
endif()

if(NOT _strandel_gtest_found)
  set(STRANDEL_GOOGLETEST_DIR /usr/src/googletest CACHE PATH
    "GoogleTest sources (Debian's googletest package)")
  if(NOT EXISTS ${STRANDEL_GOOGLETEST_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest sources in ${STRANDEL_GOOGLETEST_DIR}: "
                        "run scripts/install-deps.sh")
  endif()
  # Built with this tree's compiler and flags (so -static reaches it too),
  # only as far as a test needs it, and never installed. gmock is there for
  # a test that asks for it (LIBS GTest::gmock); none does yet.
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${STRANDEL_GOOGLETEST_DIR} ${CMAKE_BINARY_DIR}/_deps/googletest
                   EXCLUDE_FROM_ALL SYSTEM)
endif()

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
if(NOT _strandel_gtest_found)
  strandel_test_code(gtest gtest_main gmock gmock_main)
endif()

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
  # A private X server for the tests that open windows. It comes up before
  # the prefixes that need it (strandel_prefix_kind's UNDER_X).
  set(_xvfb_script ${CMAKE_CURRENT_LIST_DIR}/../scripts/xvfb.sh)
  set(STRANDEL_XVFB_STATE ${CMAKE_BINARY_DIR}/xvfb.state)
  set(STRANDEL_X_RUN bash ${_xvfb_script} run ${STRANDEL_XVFB_STATE})
  add_test(NAME xvfb_start COMMAND bash ${_xvfb_script} start ${STRANDEL_XVFB_STATE})
  add_test(NAME xvfb_stop COMMAND bash ${_xvfb_script} stop ${STRANDEL_XVFB_STATE})
  set_tests_properties(xvfb_start PROPERTIES FIXTURES_SETUP strandel_x TIMEOUT 60)
  set_tests_properties(xvfb_stop PROPERTIES FIXTURES_CLEANUP strandel_x TIMEOUT 60)
endif()

# strandel_prefix_kind(NAME <kind> [UNDER_X] [WINDOWS] [REGISTERS])
#
# One kind of Wine prefix the Windows tests run in: its directory
# (build/<tree>/<kind>-wineprefix, "_" spelt "-"; the tree's own kind,
# "wine", is build/<tree>/wineprefix), the environment every Wine run there
# uses, and the fixture strandel_<kind>_wine (strandel_wine for the tree's
# own) of the tests <kind>_prefix_start and <kind>_prefix_stop. The start
# makes the prefix if needed and boots it with a persistent wineserver and
# Wine's services detached, so they never hold ctest's pipe and a bare
# `ctest` neither hangs nor pays Wine's start-up per test.
#   UNDER_X    the services start under the tree's X server, which goes
#              only after them: Wine's desktop takes its display from the
#              process that starts them, so a prefix booted without one
#              cannot open windows for any later process. A program that
#              opens windows there says NEEDS_X.
#   WINDOWS    UNDER_X, and every program of the kind opens windows.
#   REGISTERS  its programs register the module, which is prefix-wide: one
#              at a time, under the lock strandel_<kind>_registration.
function(strandel_prefix_kind)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "UNDER_X;WINDOWS;REGISTERS" "NAME" "")
  if(NOT WIN32)
    return()
  endif()
  if(NOT ARG_NAME OR ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "strandel_prefix_kind: NAME <kind> [UNDER_X] [WINDOWS] [REGISTERS]")
  endif()
  set(_kind ${ARG_NAME})
  if(_kind STREQUAL "wine")
    set(_prefix ${CMAKE_BINARY_DIR}/wineprefix)
    set(_fixture strandel_wine)
  else()
    string(REPLACE "_" "-" _dir ${_kind})
    set(_prefix ${CMAKE_BINARY_DIR}/${_dir}-wineprefix)
    set(_fixture strandel_${_kind}_wine)
  endif()
  set(_x none)
  set(_run)
  set(_needs)
  if(ARG_WINDOWS)
    set(_x windows)
  elseif(ARG_UNDER_X)
    set(_x under)
  endif()
  if(NOT _x STREQUAL "none")
    set(_run ${STRANDEL_X_RUN})
    set(_needs FIXTURES_REQUIRED strandel_x)
  endif()

  set(_script ${PROJECT_SOURCE_DIR}/scripts/wine-prefix.sh)
  add_test(NAME ${_kind}_prefix_start COMMAND ${_run} bash ${_script} start ${_prefix})
  add_test(NAME ${_kind}_prefix_stop COMMAND bash ${_script} stop ${_prefix})
  set_tests_properties(${_kind}_prefix_start PROPERTIES
    FIXTURES_SETUP ${_fixture} TIMEOUT ${STRANDEL_TEST_TIMEOUT} ${_needs})
  set_tests_properties(${_kind}_prefix_stop PROPERTIES
    FIXTURES_CLEANUP ${_fixture} TIMEOUT ${STRANDEL_TEST_TIMEOUT} ${_needs})

  set(_lock)
  if(ARG_REGISTERS)
    set(_lock strandel_${_kind}_registration)
  endif()
  set_property(GLOBAL PROPERTY STRANDEL_KIND_${_kind}_ENV
    WINEPREFIX=${_prefix} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)
  set_property(GLOBAL PROPERTY STRANDEL_KIND_${_kind}_FIXTURE ${_fixture})
  set_property(GLOBAL PROPERTY STRANDEL_KIND_${_kind}_X ${_x})
  set_property(GLOBAL PROPERTY STRANDEL_KIND_${_kind}_LOCK "${_lock}")
  if(NOT _lock)
    set(_lock -)
  endif()
  set_property(GLOBAL APPEND PROPERTY STRANDEL_KINDS "${_prefix}|${_fixture}|${_lock}|${_x}")
endfunction()

# The tree's prefixes. Programs that register the module have prefixes of
# their own, so another test cannot pull the registration from under them.
#   wine      every test that does not say otherwise
#   e2e       the end-to-end tests, the demo on its pattern, the examples
#   page      the property page, which opens its dialog
#   graphs    the graphs of Wine's own parts without a renderer
#   graphs_x  the graphs with Wine's renderers, which open windows
#   files     the demo on files, through Wine's parts (apart from graphs,
#             so the two series of programs that register run side by side)
strandel_prefix_kind(NAME wine UNDER_X)
strandel_prefix_kind(NAME e2e UNDER_X REGISTERS)
strandel_prefix_kind(NAME page WINDOWS REGISTERS)
strandel_prefix_kind(NAME graphs REGISTERS)
strandel_prefix_kind(NAME graphs_x WINDOWS REGISTERS)
strandel_prefix_kind(NAME files REGISTERS)

# test_wiring: every test that runs Wine does so in one of these kinds, with
# all the kind brings (cmake/check_test_wiring.cmake).
if(WIN32)
  get_property(_kinds GLOBAL PROPERTY STRANDEL_KINDS)
  string(REPLACE ";" "\n" _kinds "${_kinds}")
  set(_kinds_file ${CMAKE_BINARY_DIR}/wine-prefix-kinds.txt)
  file(WRITE ${_kinds_file} "${_kinds}\n")
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 _emulator)
  add_test(NAME test_wiring
           COMMAND ${CMAKE_COMMAND} -DTREE=${CMAKE_BINARY_DIR} -DEMULATOR=${_emulator}
                   -DKINDS=${_kinds_file} -P ${CMAKE_CURRENT_LIST_DIR}/check_test_wiring.cmake)
  set_tests_properties(test_wiring PROPERTIES TIMEOUT 60)
endif()

# _strandel_test_cost(<name>): the test's COST from STRANDEL_LONGEST_TESTS
# (pairs of a name and its seconds, set where the tests are declared), so
# ctest starts the longest first.
function(_strandel_test_cost name)
  list(FIND STRANDEL_LONGEST_TESTS ${name} _at)
  if(_at GREATER_EQUAL 0)
    math(EXPR _at "${_at} + 1")
    list(GET STRANDEL_LONGEST_TESTS ${_at} _seconds)
    set_tests_properties(${name} PROPERTIES COST ${_seconds})
  endif()
endfunction()

# strandel_wine_test(NAME <name> [PREFIX <kind>] [NEEDS_X] [TIMEOUT <seconds>]
#                    [ENVIRONMENT <var>=<value>...] COMMAND <command>...)
#
# A ctest test running <command> (which names the Wine loader,
# CMAKE_CROSSCOMPILING_EMULATOR, where it needs one) in the prefix of
# <kind> (default: wine): its environment, with ENVIRONMENT's variables
# added or put in place of the kind's, its fixture, its lock, and under a
# kind of WINDOWS, or with NEEDS_X, DISPLAY set to the tree's X server.
function(strandel_wine_test)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "NEEDS_X" "NAME;PREFIX;TIMEOUT"
                        "ENVIRONMENT;COMMAND")
  if(NOT ARG_NAME OR NOT ARG_COMMAND OR ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "strandel_wine_test(${ARG_NAME}): NAME and COMMAND are "
                        "required; unknown: ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_PREFIX)
    set(ARG_PREFIX wine)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT ${STRANDEL_TEST_TIMEOUT})
  endif()
  get_property(_x GLOBAL PROPERTY STRANDEL_KIND_${ARG_PREFIX}_X)
  if(NOT _x)
    message(FATAL_ERROR "strandel_wine_test(${ARG_NAME}): no prefix kind ${ARG_PREFIX}")
  endif()
  if(ARG_NEEDS_X AND _x STREQUAL "none")
    message(FATAL_ERROR "strandel_wine_test(${ARG_NAME}): NEEDS_X in prefix kind "
                        "${ARG_PREFIX}, which does not start under the X server")
  endif()
  get_property(_env GLOBAL PROPERTY STRANDEL_KIND_${ARG_PREFIX}_ENV)
  get_property(_fixtures GLOBAL PROPERTY STRANDEL_KIND_${ARG_PREFIX}_FIXTURE)
  get_property(_lock GLOBAL PROPERTY STRANDEL_KIND_${ARG_PREFIX}_LOCK)
  foreach(_entry ${ARG_ENVIRONMENT})
    string(REGEX REPLACE "=.*" "" _key "${_entry}")
    list(FILTER _env EXCLUDE REGEX "^${_key}=")
    list(APPEND _env "${_entry}")
  endforeach()

  set(_command ${ARG_COMMAND})
  if(ARG_NEEDS_X OR _x STREQUAL "windows")
    set(_command ${STRANDEL_X_RUN} ${ARG_COMMAND})
    list(APPEND _fixtures strandel_x)
  endif()
  add_test(NAME ${ARG_NAME} COMMAND ${_command})
  set_tests_properties(${ARG_NAME} PROPERTIES
    ENVIRONMENT "${_env}"
    FIXTURES_REQUIRED "${_fixtures}"
    TIMEOUT ${ARG_TIMEOUT})
  _strandel_test_cost(${ARG_NAME})
  if(_lock)
    set_tests_properties(${ARG_NAME} PROPERTIES RESOURCE_LOCK ${_lock})
  endif()
endfunction()

function(strandel_add_test)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "WINE_ONLY;NEEDS_X;SEPARATE_UNITS"
                        "NAME;TIMEOUT;PREFIX" "SOURCES;LIBS")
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
  # Up to eight of a program's files compile as one unit (CMake's unity
  # build): loading the precompiled header and the work every unit repeats
  # were a fifth of a test program's compile. A file that defines a name
  # another file of the program defines too opts out (the source property
  # SKIP_UNITY_BUILD_INCLUSION), a program of many such files says
  # SEPARATE_UNITS.
  if(NOT ARG_SEPARATE_UNITS)
    set_target_properties(${ARG_NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
  # C units go without the header, and so does a unit the platform's headers
  # must see first (a GUID definition: strandel_pch_unsafe); both compile
  # alone.
  foreach(_source ${ARG_SOURCES})
    get_filename_component(_path ${_source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    strandel_pch_unsafe(${_path} _skip)
    if(_skip)
      set_source_files_properties(${_source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON
                                  SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()

  if(WIN32)
    set(_x)
    if(ARG_NEEDS_X)
      set(_x NEEDS_X)
    endif()
    strandel_wine_test(NAME ${ARG_NAME} PREFIX "${ARG_PREFIX}" TIMEOUT ${ARG_TIMEOUT} ${_x}
      COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${ARG_NAME}>)
    return()
  endif()
  add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME})
  set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  _strandel_test_cost(${ARG_NAME})
  if(STRANDEL_SANITIZE STREQUAL "address")
    set_tests_properties(${ARG_NAME} PROPERTIES ENVIRONMENT
      "ASAN_OPTIONS=strict_string_checks=1:detect_stack_use_after_return=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  elseif(STRANDEL_SANITIZE STREQUAL "thread")
    set_tests_properties(${ARG_NAME} PROPERTIES ENVIRONMENT
      "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1")
  endif()
endfunction()

# strandel_demo_tests(PREFIX <kind> CASES "<name>|<status>|<arg>;<arg>..." ...)
# ctest cases of strandel-demo, each run as an application finds the filter
# (examples/run_under_wine.sh: strandel.ax registered first, unregistered
# after) in a prefix of <kind>, passing when the demo exits with <status>.
function(strandel_demo_tests)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "PREFIX" "CASES")
  if(NOT ARG_PREFIX OR ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "strandel_demo_tests: PREFIX <kind> CASES ...; unknown: "
                        "${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET strandel-demo OR NOT TARGET strandel)
    return()
  endif()
  set(_run ${PROJECT_SOURCE_DIR}/examples/run_under_wine.sh)
  foreach(_case ${ARG_CASES})
    string(REPLACE "|" ";" _parts "${_case}")
    list(GET _parts 0 _name)
    list(GET _parts 1 _expect)
    list(SUBLIST _parts 2 -1 _args)
    strandel_wine_test(NAME ${_name} PREFIX ${ARG_PREFIX}
      COMMAND bash ${_run} --expect ${_expect} ${CMAKE_CROSSCOMPILING_EMULATOR}
              $<TARGET_FILE:strandel> $<TARGET_FILE:strandel-demo> ${_args})
  endforeach()
endfunction()
