# Read by cpack before it makes the package.
if(NOT CPACK_VIROVE_READY)
  message(FATAL_ERROR "This build is not the package build: use scripts/package, which configures "
                      "the package's tool defaults and the man pages.")
endif()
