# Windows: the same PNGs as real BITMAP resources 271..289 of the module. A small
# program of ours, built for the build machine, writes each as a 32-bit BMP;
# windres compiles the generated .rc; the resource object goes into every module
# that links veltrane_resources (a static library would drop it: it defines no
# symbol anyone asks for).
enable_language(RC)
find_program(VELTRANE_HOST_CXX NAMES c++ g++ clang++ NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_path(VELTRANE_HOST_STB_INCLUDE stb_image.h PATHS /usr/include/stb /usr/local/include/stb
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)

set(png_to_bmp ${CMAKE_CURRENT_BINARY_DIR}/png-to-bmp)
add_custom_command(OUTPUT ${png_to_bmp}
  COMMAND ${VELTRANE_HOST_CXX} -std=c++17 -O2 -w -I${VELTRANE_HOST_STB_INCLUDE}
    ${CMAKE_CURRENT_SOURCE_DIR}/win32/png_to_bmp.cpp -o ${png_to_bmp}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win32/png_to_bmp.cpp
  COMMENT "Building the build machine's png-to-bmp"
  VERBATIM)

set(panel_bmps "")
set(VELTRANE_BITMAP_RESOURCES "")
foreach(png ${panel_pngs})
  get_filename_component(png_name ${png} NAME_WE)
  string(REGEX MATCH "^[0-9]+" png_id ${png_name})
  set(bmp ${CMAKE_CURRENT_BINARY_DIR}/bitmaps/${png_name}.bmp)
  add_custom_command(OUTPUT ${bmp}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/bitmaps
    COMMAND ${png_to_bmp} ${png} ${bmp}
    DEPENDS ${png} ${png_to_bmp}
    VERBATIM)
  list(APPEND panel_bmps ${bmp})
  string(APPEND VELTRANE_BITMAP_RESOURCES "${png_id} BITMAP \"${bmp}\"\n")
endforeach()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/win32/panel_bitmaps.rc.in ${CMAKE_CURRENT_BINARY_DIR}/panel_bitmaps.rc @ONLY)
# CMake does not see the files an .rc names.
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/panel_bitmaps.rc PROPERTIES OBJECT_DEPENDS "${panel_bmps}")
add_custom_target(veltrane_panel_bmps DEPENDS ${panel_bmps})

add_library(veltrane_resources_rc OBJECT ${CMAKE_CURRENT_BINARY_DIR}/panel_bitmaps.rc)
add_dependencies(veltrane_resources_rc veltrane_panel_bmps)

add_library(veltrane_resources STATIC ${CMAKE_CURRENT_SOURCE_DIR}/win32/panel_bitmaps_win32.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/win32/dib_image.cpp)
target_include_directories(veltrane_resources PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(veltrane_resources PUBLIC veltrane_gui)
target_sources(veltrane_resources INTERFACE $<TARGET_OBJECTS:veltrane_resources_rc>)
