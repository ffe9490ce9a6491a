# The --help of veltrane-render, veltrane-make-library and veltrane-play as groff displays.
# Arguments: TABLES, RENDER, MAKE_LIBRARY, PLAY, BINARY_DIR, GEN.
file(MAKE_DIRECTORY ${GEN})
foreach(tool render make-library play)
  if(tool STREQUAL "render")
    set(exe ${RENDER})
  elseif(tool STREQUAL "play")
    set(exe ${PLAY})
  else()
    set(exe ${MAKE_LIBRARY})
  endif()
  execute_process(COMMAND ${exe} --help OUTPUT_FILE ${GEN}/${tool}-help.txt RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${exe} --help failed (${rc})")
  endif()
  # The tools print paths of this build: say them as a reader's installation has them.
  execute_process(
    COMMAND ${TABLES} --verbatim ${GEN}/${tool}-help.txt ${GEN}/${tool}-help.ms --width 82
      --replace "${BINARY_DIR}/Veltrane/Veltrane.so=../Veltrane/Veltrane.so, beside its own folder"
      --replace "${BINARY_DIR}/bin/="
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "veltrane-manual-tables --verbatim failed (${rc})")
  endif()
endforeach()
