# Cross build of the 32-bit Windows plug-in with MinGW-w64 (Debian's
# g++-mingw-w64-i686-posix). Test executables run through Wine.
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw32.cmake
# scripts/windows/test does this and runs the suite under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(VELTRANE_MINGW_TRIPLE i686-w64-mingw32)
# The posix thread model: the win32 one of GCC 12 has no std::thread or
# std::mutex, which GoogleTest and the threaded tests need.
set(CMAKE_C_COMPILER ${VELTRANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELTRANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VELTRANE_MINGW_TRIPLE}-windres)

# SSE2 arithmetic, as on x86_64, instead of the x87 unit: no 80-bit
# intermediates, so floats round the same way on both builds. Hosts built
# with other compilers may call in with a stack aligned to 4 bytes only, so
# functions that keep SSE values on the stack realign it themselves.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")

set(CMAKE_FIND_ROOT_PATH /usr/${VELTRANE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A static runtime: a DLL that needs libstdc++-6.dll or libwinpthread-1.dll
# beside it fails to load in a host (error 126).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# add_test and ctest run the .exe files through Wine. Test discovery runs at
# test time, inside the Wine session the test script starts, not while building.
find_program(VELTRANE_WINE NAMES wine wine-stable)
if(VELTRANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELTRANE_WINE})
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR wine)
endif()
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
