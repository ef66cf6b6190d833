# Run by cpack on the staged files before they are packed: strips the
# executables as Debian's own packaging does (debug symbols, the .comment
# and .note sections, symbols not needed for relocation).
file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*")
foreach(program IN LISTS programs)
  file(READ "${program}" magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")  # not ELF: a script
    continue()
  endif()
  execute_process(
    COMMAND strip --remove-section=.comment --remove-section=.note --strip-unneeded "${program}"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "strip failed on ${program}")
  endif()
endforeach()
