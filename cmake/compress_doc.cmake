# cmake -DINPUT=<file> -DOUTPUT=<file.gz> [-DSCDOC=<scdoc> -DPAGE=<file>] -P compress_doc.cmake
# Compresses one documentation file the way Debian wants it (gzip -9n: no
# name, no time stamp). With SCDOC, INPUT is first turned into the roff man
# page PAGE. No shell: each tool gets its input and output as files.
foreach(var INPUT OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "compress_doc.cmake needs -D${var}=...")
  endif()
endforeach()
set(source "${INPUT}")
if(DEFINED SCDOC)
  execute_process(COMMAND "${SCDOC}" INPUT_FILE "${INPUT}" OUTPUT_FILE "${PAGE}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE "${PAGE}")
    message(FATAL_ERROR "scdoc failed on ${INPUT} (${status})")
  endif()
  set(source "${PAGE}")
endif()
execute_process(COMMAND gzip -9 -n -c INPUT_FILE "${source}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "gzip failed on ${source} (${status})")
endif()
