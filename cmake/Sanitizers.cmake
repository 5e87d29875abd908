if(KINORAMA_SANITIZE STREQUAL "asan")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(KINORAMA_SANITIZE STREQUAL "tsan")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT KINORAMA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KINORAMA_SANITIZE must be '', 'asan' or 'tsan'")
endif()
# The fuzz build instruments every target for coverage; only the fuzzer executables link the
# libFuzzer driver.
if(KINORAMA_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
