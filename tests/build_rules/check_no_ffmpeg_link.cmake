# The media library reaches FFmpeg only through the loader: a binary built on it must not
# depend on any FFmpeg library at link time.
execute_process(COMMAND ldd ${BINARY} OUTPUT_VARIABLE deps RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ldd failed on ${BINARY}")
endif()
if(deps MATCHES "lib(avcodec|avformat|avfilter|avdevice|avutil|swscale|swresample)\\.so")
  message(FATAL_ERROR "${BINARY} is linked against an FFmpeg library:\n${deps}")
endif()
