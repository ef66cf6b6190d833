# Man pages (scdoc sources in man/, turned into roff at build time) and the
# compressed documents the Debian package carries. The man page of virove
# shows the tool defaults of this build.
option(VIROVE_MAN_PAGES "Build the man pages (needs scdoc)" ON)

set(virove_doc_dir "${PROJECT_BINARY_DIR}/doc")
set(virove_docs)

# virove_compressed_doc(<input> <output.gz> [SCDOC <page>])
function(virove_compressed_doc input output)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "" "SCDOC" "")
  set(args -DINPUT=${input} -DOUTPUT=${output})
  set(outputs ${output})
  if(ARG_SCDOC)
    list(APPEND args -DSCDOC=${SCDOC_EXECUTABLE} -DPAGE=${ARG_SCDOC})
    list(APPEND outputs ${ARG_SCDOC})
  endif()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} ${args} -P ${PROJECT_SOURCE_DIR}/cmake/compress_doc.cmake
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/compress_doc.cmake
    COMMENT "Making ${output}"
    VERBATIM)
  set(virove_docs ${virove_docs} ${outputs} PARENT_SCOPE)
endfunction()

if(VIROVE_MAN_PAGES)
  find_program(SCDOC_EXECUTABLE scdoc)
  if(NOT SCDOC_EXECUTABLE)
    message(FATAL_ERROR "scdoc not found: install it (scripts/install-deps) or configure with -DVIROVE_MAN_PAGES=OFF")
  endif()
  set(VIROVE_SHOWN_FFPROBE "${VIROVE_DEFAULT_FFPROBE}")
  if(VIROVE_SHOWN_FFPROBE STREQUAL "")
    set(VIROVE_SHOWN_FFPROBE /usr/local/bin/ffprobe)
  endif()
  set(VIROVE_SHOWN_FFMPEG "${VIROVE_DEFAULT_FFMPEG}")
  if(VIROVE_SHOWN_FFMPEG STREQUAL "")
    set(VIROVE_SHOWN_FFMPEG /usr/local/bin/ffmpeg)
  endif()
  configure_file(man/virove.1.scd.in "${virove_doc_dir}/virove.1.scd" @ONLY)
  virove_compressed_doc("${virove_doc_dir}/virove.1.scd" "${virove_doc_dir}/virove.1.gz"
    SCDOC "${virove_doc_dir}/virove.1")
  virove_compressed_doc("${PROJECT_SOURCE_DIR}/man/virove-ffmpeg.1.scd" "${virove_doc_dir}/virove-ffmpeg.1.gz"
    SCDOC "${virove_doc_dir}/virove-ffmpeg.1")
  virove_compressed_doc("${PROJECT_SOURCE_DIR}/man/virove-batch.1.scd" "${virove_doc_dir}/virove-batch.1.gz"
    SCDOC "${virove_doc_dir}/virove-batch.1")
  set(VIROVE_MAN_PAGE_FILES "${virove_doc_dir}/virove.1" "${virove_doc_dir}/virove-ffmpeg.1"
    "${virove_doc_dir}/virove-batch.1")
endif()

virove_compressed_doc("${PROJECT_SOURCE_DIR}/packaging/changelog" "${virove_doc_dir}/changelog.gz")
add_custom_target(virove_docs ALL DEPENDS ${virove_docs})
