// One JSON value as one line of text. Names, tags and messages may hold bytes that are not
// UTF-8 (file names are bytes); they are written as U+FFFD instead of stopping the program.
#pragma once

#include <string>

namespace kino::cli {

template <typename Json>
std::string JsonLine(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace kino::cli
