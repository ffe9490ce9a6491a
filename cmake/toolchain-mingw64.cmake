# Cross build of the 64-bit Windows plug-in (for 64-bit hosts) with MinGW-w64,
# Debian's g++-mingw-w64-x86-64-posix. Test executables run through 64-bit Wine.
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
# scripts/windows/test --arch x64 does this and runs the suite under Wine.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(VELTRANE_MINGW_TRIPLE x86_64-w64-mingw32)
# SSE2 is the x86_64 baseline and the ABI keeps the stack aligned to 16 bytes.
set(VELTRANE_MINGW_ARCH_FLAGS "-msse2 -mfpmath=sse")
# Debian's wine64 runs 64-bit programs; `wine` may start the 32-bit loader.
find_program(VELTRANE_WINE NAMES wine64 wine wine-stable PATHS /usr/lib/wine)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
