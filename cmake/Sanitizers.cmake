# AddressSanitizer + UndefinedBehaviorSanitizer, halting on the first report.
add_library(virove_sanitizers INTERFACE)
if(VIROVE_SANITIZE)
  # Every file is instrumented, but those of a target whose property
  # VIROVE_UNINSTRUMENTED is set (the end-to-end test programs, which only
  # start the instrumented programs); such a target still links the runtime.
  target_compile_options(virove_sanitizers INTERFACE
    "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:VIROVE_UNINSTRUMENTED>>>:-fsanitize=address$<COMMA>undefined;-fno-sanitize-recover=all;-fno-omit-frame-pointer>")
  target_link_options(virove_sanitizers INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all)
  # Programs at fixed addresses: the checks' data holds a pointer a check,
  # hundreds of thousands of them, which a position-independent program
  # relocates at every start (a third of a sanitized start; the tests start
  # the programs thousands of times).
  target_link_options(virove_sanitizers INTERFACE $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()

# The fuzzing build (clang only): every library object is instrumented for
# coverage, and the harnesses link libFuzzer's driver.
if(VIROVE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VIROVE_FUZZ needs clang (for example -DCMAKE_CXX_COMPILER=clang++-14)")
  endif()
  target_compile_options(virove_sanitizers INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(virove_sanitizers INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
