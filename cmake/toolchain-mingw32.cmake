# Cross build of the 32-bit Windows plug-in (for 32-bit hosts) with MinGW-w64,
# Debian's g++-mingw-w64-i686-posix. Test executables run through Wine.
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw32.cmake
# scripts/windows/test --arch x86 does this and runs the suite under Wine.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(VELTRANE_MINGW_TRIPLE i686-w64-mingw32)
# Hosts built with other compilers may call in with a stack aligned to 4 bytes
# only, so functions that keep SSE values on the stack realign it themselves.
set(VELTRANE_MINGW_ARCH_FLAGS "-msse2 -mfpmath=sse -mstackrealign")
find_program(VELTRANE_WINE NAMES wine wine-stable)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
