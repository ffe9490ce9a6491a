# Writes OUT, the panel picture of the manual: the renderer's snapshot of the
# panel when it has a --snapshot option, else the background bitmap.
# Arguments: RENDER, MAKE_LIBRARY, BACKGROUND, WORK (a scratch folder), OUT.
execute_process(COMMAND ${RENDER} --help OUTPUT_VARIABLE help ERROR_QUIET RESULT_VARIABLE rc)
get_filename_component(out_dir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${out_dir})
if(rc EQUAL 0 AND help MATCHES "--snapshot")
  # A library of its own, named in the settings of a config folder of its own,
  # so the picture shows factory names whatever the user has installed.
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK}/config/Quillfen/Veltrane)
  execute_process(COMMAND ${MAKE_LIBRARY} --sets 0 ${WORK}/library RESULT_VARIABLE rc OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "veltrane-make-library failed (${rc}); no panel snapshot for the manual")
  endif()
  file(WRITE ${WORK}/config/Quillfen/Veltrane/settings.txt "InstallPath=${WORK}/library\n")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env XDG_CONFIG_HOME=${WORK}/config ${RENDER} --quiet --snapshot ${OUT}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT EXISTS ${OUT})
    message(FATAL_ERROR "veltrane-render --snapshot failed (${rc}); no panel picture for the manual")
  endif()
  file(WRITE ${OUT}.source "snapshot\n")
else()
  file(COPY_FILE ${BACKGROUND} ${OUT})
  file(WRITE ${OUT}.source "background\n")
endif()
