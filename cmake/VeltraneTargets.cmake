# Each source folder is one static library of every .cpp it holds, so adding a
# file needs no edit here.
function(veltrane_folder_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# One GoogleTest executable per folder under tests/.
function(veltrane_test_folder folder)
  cmake_parse_arguments(ARG "WIN32_CASES_ONLY" "LOCK" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  # A folder whose other cases need POSIX gives the Windows build its test_win32* files only.
  if(WIN32 AND ARG_WIN32_CASES_ONLY)
    list(FILTER srcs INCLUDE REGEX "/test_win32[^/]*\\.cpp$")
  endif()
  if(NOT srcs)
    return()
  endif()
  string(REPLACE "/" "_" tname "test_${folder}")
  add_executable(${tname} ${srcs})
  target_link_libraries(${tname} PRIVATE ${ARG_DEPS} veltrane_testsupport GTest::gtest GTest::gmock veltrane_test_main)
  if(TARGET veltrane_test_sandbox)
    target_link_libraries(${tname} PRIVATE veltrane_test_sandbox)
  endif()
  # LOCK names a resource the folder's cases share with others, so CTest runs them one at a time.
  set(lock "")
  if(ARG_LOCK)
    set(lock RESOURCE_LOCK ${ARG_LOCK})
  endif()
  gtest_discover_tests(${tname} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${tname} ${lock})
endfunction()

# A loadable module that leaves no symbol to be found at load time. Clang links
# a sanitizer's runtime into executables only, so a module built with one has
# the runtime's symbols undefined until the host (built with it too) loads it:
# there the check is left out. GCC links its runtime into the module as well.
function(veltrane_module_links_completely target)
  if(VELTRANE_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
endfunction()

# stb, header-only: its PNG, TrueType and deflate code is compiled into the
# target's own files with their static switches. Its headers are system headers
# to the compiler, so its own warnings stay out of ours.
function(veltrane_use_stb target)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(STB REQUIRED stb)
  target_include_directories(${target} SYSTEM PRIVATE ${STB_INCLUDE_DIRS})
endfunction()
