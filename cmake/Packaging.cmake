# What an install holds, and the Debian package CPack makes of it
# (scripts/package builds it with the package's tool defaults).
include(GNUInstallDirs)

# The tool defaults of the package build: Debian's ffprobe, and the encoder
# driver installed beside virove.
set(VIROVE_PACKAGE_FFPROBE /usr/bin/ffprobe)
set(VIROVE_PACKAGE_FFMPEG /usr/bin/virove-ffmpeg)

install(TARGETS virove RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The encoder driver, beside virove.
install(TARGETS virove-ffmpeg RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The batch over several runs and hosts (GNU parallel), under virove's name:
# "batch-parallel" would name the tool it drives rather than what it makes.
install(PROGRAMS scripts/virove-batch DESTINATION ${CMAKE_INSTALL_BINDIR})
if(VIROVE_MAN_PAGES)
  install(FILES "${virove_doc_dir}/virove.1.gz" "${virove_doc_dir}/virove-ffmpeg.1.gz" "${virove_doc_dir}/virove-batch.1.gz"
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES packaging/bash-completion/virove packaging/bash-completion/virove-batch
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES packaging/copyright "${virove_doc_dir}/changelog.gz" DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME virove)
set(CPACK_PACKAGE_VENDOR "virove maintainers")
set(CPACK_PACKAGE_CONTACT "virove maintainers <maintainers@users.noreply.c-seed-09ddf191.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "cut size-limited clips with a burnt-in clock from recorded footage")
set(CPACK_PACKAGE_DESCRIPTION
  "For one input video, virove cuts the stretch between two offsets and\n"
  "re-encodes it with H.264 at the bitrate that makes the clip come out at a\n"
  "requested size in megabytes, without audio, with a running date and time\n"
  "burnt into the picture. It also takes overlaid stills, prints a video's\n"
  "recording time as JSON and works through CSV lists of clips.\n"
  "virove-ffmpeg, the encoder it runs, keeps every clip within its size;\n"
  "virove-batch spreads a list over several runs and hosts.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# ffmpeg and ffprobe; fontconfig and a font for the texts, which name no font file.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ffmpeg, fontconfig, fonts-dejavu-core")
# virove-batch runs GNU parallel, and ssh for other hosts.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "parallel, openssh-client")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/CPackStrip.cmake")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_SOURCE_GENERATOR "")
# Checked when the package is made: a package whose virove looks for its tools
# elsewhere would not work once installed.
if(VIROVE_DEFAULT_FFPROBE STREQUAL VIROVE_PACKAGE_FFPROBE AND VIROVE_DEFAULT_FFMPEG STREQUAL VIROVE_PACKAGE_FFMPEG
   AND VIROVE_MAN_PAGES)
  set(CPACK_VIROVE_READY ON)
else()
  set(CPACK_VIROVE_READY OFF)
endif()
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/CPackChecks.cmake")
include(CPack)
