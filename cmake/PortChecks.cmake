# Feature checks for the port layer (src/port). Each found call is used; every
# missing one falls back to plain POSIX. VIROVE_PORTABLE_FALLBACKS forces the
# fallbacks everywhere, so that the code macOS and other hosts compile is
# built and tested on Linux too.
include(CheckSymbolExists)

option(VIROVE_PORTABLE_FALLBACKS "Use the portable POSIX fallback of every host-specific call" OFF)

set(CMAKE_REQUIRED_DEFINITIONS -D_GNU_SOURCE)
check_symbol_exists(pipe2 "unistd.h;fcntl.h" HAVE_PIPE2)
check_symbol_exists(posix_spawn_file_actions_addclosefrom_np "spawn.h" HAVE_SPAWN_ADDCLOSEFROM_NP)
check_symbol_exists(POSIX_SPAWN_CLOEXEC_DEFAULT "spawn.h" HAVE_POSIX_SPAWN_CLOEXEC_DEFAULT)
check_symbol_exists(strerrordesc_np "string.h" HAVE_STRERRORDESC_NP)
check_symbol_exists(strtod_l "stdlib.h;locale.h" HAVE_STRTOD_L)
check_symbol_exists(PR_SET_PDEATHSIG "sys/prctl.h" HAVE_PR_SET_PDEATHSIG)
unset(CMAKE_REQUIRED_DEFINITIONS)
# Linux shows each process's state in /proc/<pid>/stat.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(HAVE_PROC_PID_STAT 1)
endif()

foreach(feature PIPE2 SPAWN_ADDCLOSEFROM_NP POSIX_SPAWN_CLOEXEC_DEFAULT STRERRORDESC_NP STRTOD_L PR_SET_PDEATHSIG
        PROC_PID_STAT)
  if(HAVE_${feature} AND NOT VIROVE_PORTABLE_FALLBACKS)
    set(VIROVE_HAVE_${feature} 1)
  else()
    set(VIROVE_HAVE_${feature} 0)
  endif()
endforeach()

configure_file(${PROJECT_SOURCE_DIR}/src/port/features.h.in ${PROJECT_BINARY_DIR}/generated/port/features.h)
