# Compiler and linker settings shared by every target of both configurations.
# Included by the top-level CMakeLists.txt before any target exists, so the
# directory-wide options below reach every target, GoogleTest's included.

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

# Warnings. Not -Wnon-virtual-dtor: COM interfaces have no virtual destructor
# by design (Release deletes). GoogleTest's headers reach the tests as SYSTEM
# headers, so its macros do not add noise to our own warnings.
add_compile_options(-Wall -Wextra)

set(STRANDEL_SANITIZE "" CACHE STRING
  "Host only: empty, 'address' (ASan+UBSan) or 'thread' (TSan)")
set_property(CACHE STRANDEL_SANITIZE PROPERTY STRINGS "" address thread)

if(WIN32)
  if(STRANDEL_SANITIZE)
    message(FATAL_ERROR "STRANDEL_SANITIZE is for the host build only")
  endif()
  # Windows 7 API level. UNICODE/_UNICODE stay undefined on purpose: the
  # code names the A or W function it means.
  add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601)
  # Static runtime (libgcc, libstdc++, winpthread) so the .ax and the test
  # programs import only system DLLs.
  add_link_options(-static)
else()
  if(STRANDEL_SANITIZE STREQUAL "address")
    set(_strandel_san -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  elseif(STRANDEL_SANITIZE STREQUAL "thread")
    set(_strandel_san -fsanitize=thread)
  elseif(STRANDEL_SANITIZE)
    message(FATAL_ERROR
      "STRANDEL_SANITIZE='${STRANDEL_SANITIZE}': use '', 'address' or 'thread'")
  endif()
  if(_strandel_san)
    add_compile_options(${_strandel_san} -fno-omit-frame-pointer)
    add_link_options(${_strandel_san})
  endif()
endif()
