#include <gtest/gtest.h>

#include "media/options/option_parser.h"

namespace kino {
namespace {

using Words = std::vector<std::string>;

TEST(SplitOptionString, QuotingAndBackslashRules) {
  const std::pair<std::string, Words> cases[] = {
      {"", {}},
      {" \t  ", {}},
      {"-ss 10 -c:v libx264", {"-ss", "10", "-c:v", "libx264"}},
      {"  -y\t-n  ", {"-y", "-n"}},
      // A quoted section may start and end inside a word and hold blanks.
      {"-metadata title=\"My clip\"", {"-metadata", "title=My clip"}},
      {"-vf \"scale=352:288, hflip\" -an", {"-vf", "scale=352:288, hflip", "-an"}},
      {"a\"b c\"d e", {"ab cd", "e"}},
      // An empty quoted section is an empty word.
      {"-metadata \"\" -y", {"-metadata", "", "-y"}},
      {"\"\"", {""}},
      // Backslash runs before a quote are halved; an odd run makes the quote literal.
      {"say \\\"hi\\\"", {"say", "\"hi\""}},
      {"a\\\\\"b c\"", {"a\\b c"}},
      {"a\\\\\\\"b", {"a\\\"b"}},
      // Backslashes not followed by a quote are kept.
      {"C:\\dir\\file.mp4 x\\\\y", {"C:\\dir\\file.mp4", "x\\\\y"}},
      // Inside a quoted section a doubled quote is one literal quote.
      {"\"a \"\"quoted\"\" word\"", {"a \"quoted\" word"}},
      {"\"abc\"\"", {"abc\""}},
      // An unterminated quoted section runs to the end.
      {"-t \"10 -y", {"-t", "10 -y"}},
      // UTF-8 passes through byte for byte.
      {"-metadata title=\"Mangoré клип\"", {"-metadata", "title=Mangoré клип"}},
  };
  for (const auto& [text, words] : cases) EXPECT_EQ(split_option_string(text), words) << text;
}

TEST(SplitOptionString, ZeroByteEndsTheText) {
  const std::string text("-y\0-n", 5);
  EXPECT_EQ(split_option_string(text), Words{"-y"});
}

}  // namespace
}  // namespace kino
