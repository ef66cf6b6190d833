# Every target of the project links this to get the same warning set.
add_library(virove_warnings INTERFACE)
target_compile_options(virove_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
