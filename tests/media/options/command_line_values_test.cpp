// Values of today's command-line options that the option layer reads itself.
#include <gtest/gtest.h>

#include <cmath>

#include "media/options/autorotate.h"
#include "media/options/disposition_text.h"
#include "tests/media/options/task_fixture.h"

namespace kino {
namespace {

class CommandLineValuesTest : public test::TaskTest {};

TEST_F(CommandLineValuesTest, DispositionTexts) {
  const int def = AV_DISPOSITION_DEFAULT;
  const int forced = AV_DISPOSITION_FORCED;
  struct TCase {
    const char* text;
    int current;
    bool ok;
    int result;
  };
  const TCase cases[] = {
      {"default", forced, true, def},
      {"default+forced", 0, true, def | forced},
      {"+forced", def, true, def | forced},
      {"-default", def | forced, true, forced},
      {"-default+forced", def, true, forced},
      {"0", def, true, 0},
      {"sideways", def, false, 0},
      {"default+", def, false, 0},
      {"", def, false, 0},
  };
  for (const TCase& c : cases) {
    int result = -1;
    EXPECT_EQ(ApplyDispositionText(c.text, c.current, result), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(result, c.result) << c.text;
    }
  }
}

// The turn a matrix asks for and the filters that make it; odd angles are left alone.
TEST_F(CommandLineValuesTest, RotationByTheDisplayMatrix) {
  struct TCase {
    double written;  // the clockwise angle the matrix is made with
    double turn;
    std::vector<std::string> filters;
    bool ok;
  };
  const TCase cases[] = {
      {0, 0, {}, true},
      {90, 90, {"transpose=clock"}, true},
      {-90, 270, {"transpose=cclock"}, true},
      {180, 180, {"hflip=", "vflip="}, true},
      {270, 270, {"transpose=cclock"}, true},
      {89.6, 89.6, {"transpose=clock"}, true},
      {-0.3, -0.3, {}, true},  // within a degree of upright
      {45, 45, {}, false},
      {-30, 330, {}, false},
  };
  for (const TCase& c : cases) {
    std::int32_t matrix[9];
    av::av_display_rotation_set(matrix, c.written);
    const double turn = DisplayMatrixTurn(matrix);
    EXPECT_NEAR(turn, c.turn, 0.01) << c.written;
    std::vector<TRotationFilter> filters;
    EXPECT_EQ(RotationFilters(turn, filters), c.ok) << c.written;
    std::vector<std::string> named;
    for (const TRotationFilter& f : filters) named.push_back(std::string(f.filter) + "=" + f.args);
    EXPECT_EQ(named, c.filters) << c.written;
  }
}

}  // namespace
}  // namespace kino
