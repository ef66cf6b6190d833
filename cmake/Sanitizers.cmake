# AddressSanitizer + UndefinedBehaviorSanitizer, halting on the first report.
add_library(virove_sanitizers INTERFACE)
if(VIROVE_SANITIZE)
  target_compile_options(virove_sanitizers INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(virove_sanitizers INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
