# Turns the manual's source into OUT with groff passes: the first lays the
# document out without output and collects the headings with their pages (the
# "vt-toc" lines the heading macros write), the next include them as the
# contents until their pages stay put. Any other message of groff or its
# preprocessors fails the build, so a table that lost a cell or a line that
# does not fit is never shipped.
# Arguments: GROFF, SOURCE (manual.ms), GEN (the generated fragments), OUT.
get_filename_component(source_dir ${SOURCE} DIRECTORY)
set(groff_args -s -t -k -ms -Tpdf -I${GEN} -I${source_dir})

function(run_pass name output toc_var)
  if(output)
    execute_process(COMMAND ${GROFF} ${groff_args} -P-pa4 ${SOURCE}
      WORKING_DIRECTORY ${GEN} OUTPUT_FILE ${output} ERROR_VARIABLE log RESULT_VARIABLE rc)
  else()
    execute_process(COMMAND ${GROFF} ${groff_args} -z ${SOURCE}
      WORKING_DIRECTORY ${GEN} OUTPUT_QUIET ERROR_VARIABLE log RESULT_VARIABLE rc)
  endif()
  # Headings are collected by pattern, not by splitting the log into a list:
  # groff's messages may hold brackets and semicolons, which a CMake list would
  # take for its own syntax.
  set(toc_pattern "vt-toc ([12]) ([0-9]+) ([0-9.]+) ([^\n]+)")
  string(REGEX MATCHALL "${toc_pattern}" entries "${log}")
  set(toc "")
  foreach(entry IN LISTS entries)
    string(REGEX MATCH "${toc_pattern}" parsed "${entry}")
    string(REPLACE "\"" "\\(dq" title "${CMAKE_MATCH_4}")
    string(APPEND toc ".vt-toc-entry ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} \"${title}\"\n")
  endforeach()
  string(REGEX REPLACE "${toc_pattern}\n?" "" problems "${log}")
  string(STRIP "${problems}" problems)
  if(NOT rc EQUAL 0 OR NOT problems STREQUAL "")
    message(FATAL_ERROR "groff (${name}) failed with status ${rc}:\n${problems}")
  endif()
  set(${toc_var} "${toc}" PARENT_SCOPE)
endfunction()

file(WRITE ${GEN}/toc.ms "")
run_pass("first pass" "" toc_first)
if(toc_first STREQUAL "")
  message(FATAL_ERROR "the manual has no headings: ${SOURCE}")
endif()
# The contents themselves take pages: when they grow by a page, every heading
# after them moves, and one more layout pass with the new pages settles it.
foreach(pass RANGE 2 4)
  file(WRITE ${GEN}/toc.ms "${toc_first}")
  run_pass("pass ${pass}" ${OUT}.part toc_second)
  if(toc_first STREQUAL toc_second)
    break()
  endif()
  set(toc_first "${toc_second}")
endforeach()
if(NOT toc_first STREQUAL toc_second)
  message(FATAL_ERROR "the contents kept moving between the passes:\n${toc_first}\nthen\n${toc_second}")
endif()
file(RENAME ${OUT}.part ${OUT})
