// The number text of the clip values, whatever the user's locale.
#include <gtest/gtest.h>

#include <clocale>
#include <locale>

#include "model/clip.h"

namespace kino::app {
namespace {

struct TCommaPoint : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

// The process under a locale with a decimal comma: a German one when installed, else the C
// library's default with a comma in the C++ locale.
class CommaLocale {
 public:
  CommaLocale() : FOld(std::locale()) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
      if (std::setlocale(LC_ALL, name)) break;
    std::locale::global(std::locale(std::locale::classic(), new TCommaPoint));
  }
  ~CommaLocale() {
    std::locale::global(FOld);
    std::setlocale(LC_ALL, "C");
  }

 private:
  std::locale FOld;
};

void ExpectTexts() {
  const struct {
    double value;
    const char* text;
  } cases[] = {{2.5, "2.5"},
               {12, "12"},
               {0.04, "0.04"},
               {1.0 / 3, "0.333333333333333"},
               {2.0 / 3, "0.666666666666667"},
               {0.00001, "0.00001"},
               {0.0000015, "1.5E-6"},
               {0.000001, "1E-6"},
               {1234567.125, "1234567.125"},
               {100, "100"},
               {0, "0"},
               {-0.5, "-0.5"},
               {3723.456789, "3723.456789"},
               {1e15, "1E15"}};
  for (const auto& c : cases) EXPECT_EQ(GeneralNumber(c.value), c.text) << c.text;
}

TEST(GeneralNumber, FifteenDigitsFullStop) { ExpectTexts(); }

TEST(GeneralNumber, FullStopUnderADecimalCommaLocale) {
  CommaLocale comma;
  ExpectTexts();
}

}  // namespace
}  // namespace kino::app
