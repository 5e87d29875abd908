# Warnings for the project's own targets (not for third-party code).
add_library(kinorama_warnings INTERFACE)
target_compile_options(kinorama_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor -Wno-missing-field-initializers)
