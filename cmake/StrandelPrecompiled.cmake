# Precompiled headers for our own code in the Windows trees.
#
#   strandel_precompile_platform()   # once, after every target exists
#
# Under mingw-w64 most of one of our units' compile is reading the SDK's
# headers (windows.h and the DirectShow headers that base/platform.h pulls
# in: about 0.8 s of 1 s), once per unit. So every C++ target of ours that
# has no precompiled header of its own reuses one of base/platform.h, made
# once per tree by a stub with the same flags: the tree's for the code under
# test, the test programs' for the libraries only they link
# (strandel_test_code). The flags of every unit stay what they were; only
# where the SDK's declarations are read from changes. The host trees read
# our thin compat/ headers, which cost little, and are left alone.
#
# A unit opts out when the platform's headers must see something it sets
# first: a GUID definition (INITGUID), or a switch such as CINTERFACE.

# strandel_pch_unsafe(<path> <out-var>): set <out-var> when the unit at
# <path> must be compiled without a precompiled platform header.
function(strandel_pch_unsafe path out)
  set(_unsafe OFF)
  if(path MATCHES "\\.c$")
    set(_unsafe ON)   # the headers are C++ ones
  elseif(path MATCHES "\\.cpp$" AND EXISTS ${path})
    file(STRINGS ${path} _unsafe LIMIT_COUNT 1 REGEX
      "INITGUID|<initguid\\.h>|^#[ \t]*define[ \t]+(CINTERFACE|COBJMACROS|WIN32_LEAN_AND_MEAN|NOMINMAX|UNICODE|_UNICODE)")
  endif()
  if(_unsafe)
    set(${out} ON PARENT_SCOPE)
  else()
    set(${out} OFF PARENT_SCOPE)
  endif()
endfunction()

# _strandel_targets_below(<dir> <out-var>): the targets of <dir> and of
# every directory below it.
function(_strandel_targets_below dir out)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_sub ${_subdirs})
    _strandel_targets_below(${_sub} _below)
    list(APPEND _targets ${_below})
  endforeach()
  set(${out} ${_targets} PARENT_SCOPE)
endfunction()

# _strandel_platform_pch_stub(<name> <test-code>): the stub that makes one
# precompiled base/platform.h; with <test-code> ON at the test programs'
# flags.
function(_strandel_platform_pch_stub name test_code)
  add_library(${name} STATIC EXCLUDE_FROM_ALL
              ${PROJECT_SOURCE_DIR}/cmake/precompiled_platform.cpp)
  target_link_libraries(${name} PRIVATE strandel_platform)
  if(test_code)
    strandel_test_code(${name})
  endif()
  target_precompile_headers(${name} PRIVATE
    "$<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}/base/platform.h>")
endfunction()

function(strandel_precompile_platform)
  if(NOT WIN32)
    return()
  endif()
  _strandel_platform_pch_stub(strandel_platform_pch OFF)
  _strandel_platform_pch_stub(strandel_test_platform_pch ON)
  _strandel_targets_below(${PROJECT_SOURCE_DIR} _targets)
  foreach(_target ${_targets})
    get_target_property(_type ${_target} TYPE)
    get_target_property(_dir ${_target} SOURCE_DIR)
    get_target_property(_own ${_target} PRECOMPILE_HEADERS)
    get_target_property(_reused ${_target} PRECOMPILE_HEADERS_REUSE_FROM)
    if(NOT _type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
       OR _own OR _reused OR _target MATCHES "^strandel(_test)?_platform_pch$")
      continue()
    endif()
    # GoogleTest is not ours: it never includes the platform.
    file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${_dir})
    if(_rel MATCHES "^\\.\\.")
      continue()
    endif()
    get_target_property(_sources ${_target} SOURCES)
    set(_cxx OFF)
    foreach(_source ${_sources})
      if(_source MATCHES "^\\$<")
        continue()   # objects of another target
      endif()
      get_filename_component(_path ${_source} ABSOLUTE BASE_DIR ${_dir})
      if(_path MATCHES "\\.cpp$")
        set(_cxx ON)
      endif()
      strandel_pch_unsafe(${_path} _unsafe)
      if(_unsafe)
        set_source_files_properties(${_path} TARGET_DIRECTORY ${_target}
                                    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
    if(NOT _cxx)
      continue()
    endif()
    get_target_property(_test_code ${_target} STRANDEL_TEST_CODE)
    if(_test_code)
      target_precompile_headers(${_target} REUSE_FROM strandel_test_platform_pch)
    else()
      target_precompile_headers(${_target} REUSE_FROM strandel_platform_pch)
    endif()
  endforeach()
endfunction()
