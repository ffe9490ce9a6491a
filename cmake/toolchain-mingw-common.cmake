# What the two MinGW-w64 toolchain files share; each sets CMAKE_SYSTEM_PROCESSOR,
# VELTRANE_MINGW_TRIPLE, VELTRANE_MINGW_ARCH_FLAGS and VELTRANE_WINE first.
set(CMAKE_SYSTEM_NAME Windows)

# The posix thread model: the win32 one of GCC 12 has no std::thread or
# std::mutex, which GoogleTest and the threaded tests need.
set(CMAKE_C_COMPILER ${VELTRANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELTRANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VELTRANE_MINGW_TRIPLE}-windres)

# SSE2 arithmetic on both builds, never the x87 unit: no 80-bit intermediates,
# so floats round the same way as on Linux x86_64.
set(CMAKE_C_FLAGS_INIT "${VELTRANE_MINGW_ARCH_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${VELTRANE_MINGW_ARCH_FLAGS}")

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
if(VELTRANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELTRANE_WINE})
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR wine)
endif()
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
