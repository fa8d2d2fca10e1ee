#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "console/console.h"

namespace vormak {
namespace {

TEST(FormatIntegerTest, SignPositionThenDigits) {
  const struct {
    int16_t value;
    const char* text;
  } cases[] = {
      {640, " 640"}, {0, " 0"}, {-5, "-5"}, {-32768, "-32768"}, {32767, " 32767"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatInteger(c.value), c.text) << c.value;
}

TEST(FormatSingleTest, PlainAndExponentForms) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      // Whole numbers and fractions without a leading 0.
      {37.0f, " 37"},
      {100.0f, " 100"},
      {0.0f, " 0"},
      {-0.0f, " 0"},
      {0.5f, " .5"},
      {-0.25f, "-.25"},
      {2.5f, " 2.5"},
      {123.456f, " 123.456"},
      {1234567.0f, " 1234567"},
      {1200000.0f, " 1200000"},
      {0.0000001f, " .0000001"},
      {0.0000012f, " .0000012"},
      // Past seven digits before the point, or e outside -7..7.
      {10000000.0f, " 1E+07"},
      {12345678.0f, " 1.234568E+07"},
      {12345670.0f, " 1.234567E+07"},
      {0.00000012f, " 1.2E-07"},
      {0.00000125f, " 1.25E-06"},
      {1e-8f, " 1E-08"},
      {-1.5e-10f, "-1.5E-10"},
      {1e20f, " 1E+20"},
      {std::numeric_limits<float>::max(), " 3.402823E+38"},
      {std::numeric_limits<float>::denorm_min(), " 1.401298E-45"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSingle(c.value), c.text) << "value " << c.value;
}

TEST(FormatSingleTest, RoundsTheEighthDigitHalfUpWithCarries) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      // Exact halves in the eighth digit go up, even after an even digit.
      {1234568.5f, " 1234569"},
      {10.890625f, " 10.89063"},
      {1234567.5f, " 1234568"},
      // Just below a half stays.
      {999999.9375f, " 999999.9"},
      {0.99999994f, " .9999999"},
      // A carry through the nines adds a digit in front.
      {1.9999999f, " 2"},
      {0.099999998f, " .1"},
      {1234567.9f, " 1234568"},
      {9999999.0f, " 9999999"},
      {9999999.5f, " 1E+07"},      // the single itself is 10,000,000
      {-99999.996f, "-99999.99"},  // the single is -99999.9921875
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSingle(c.value), c.text) << "value " << c.value;
}

TEST(FormatSingleTest, NonFiniteValuesHaveTexts) {
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(FormatSingle(inf), " INF");
  EXPECT_EQ(FormatSingle(-inf), "-INF");
  EXPECT_EQ(FormatSingle(std::nanf("")), " NAN");
}

}  // namespace
}  // namespace vormak
