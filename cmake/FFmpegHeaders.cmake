# The media libraries are compiled against the FFmpeg headers only: every call goes through the
# loader's entry tables, so this target carries include paths and flags but never link libraries.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFMPEG REQUIRED
  libavcodec>=59 libavformat>=59 libavfilter>=8 libavdevice>=59 libavutil>=57 libswscale>=6 libswresample>=4)
add_library(kinorama_ffmpeg_headers INTERFACE)
target_include_directories(kinorama_ffmpeg_headers SYSTEM INTERFACE ${FFMPEG_INCLUDE_DIRS})
target_compile_definitions(kinorama_ffmpeg_headers INTERFACE __STDC_CONSTANT_MACROS)
target_compile_options(kinorama_ffmpeg_headers INTERFACE -Werror=deprecated-declarations)
