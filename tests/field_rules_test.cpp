#include "console/field_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace console {
namespace {

using enum FieldFailure;

std::string name(FieldFailure failure) {
  switch (failure) {
    case kNone:
      return "accepted";
    case kRefused:
      return "refused";
    case kOverflow:
      return "Overflow";
    case kTypeMismatch:
      return "Type mismatch";
  }
  return "?";
}

struct IntegerCase {
  std::string entry;
  IntegerField expected;
};

IntegerField value(std::int16_t v) { return {v, kNone}; }
IntegerField failure(FieldFailure f) { return {0, f}; }

void expect_integers(std::initializer_list<IntegerCase> cases) {
  for (const IntegerCase& c : cases) {
    const IntegerField got = parse_integer_field(c.entry);
    EXPECT_EQ(name(got.failure), name(c.expected.failure)) << "entry [" << c.entry << "]";
    if (got.accepted() && c.expected.accepted()) {
      EXPECT_EQ(got.value, c.expected.value) << "entry [" << c.entry << "]";
    }
  }
}

TEST(IntegerFieldTest, WholeNumbersAndBlanks) {
  expect_integers({
      {"", value(0)},
      {"   ", value(0)},
      {"42", value(42)},
      {"  42  ", value(42)},
      {"1 2 3", value(123)},
      {"- 7", value(-7)},
      {"+5", value(5)},
      {"007", value(7)},
      {"1\t2", value(12)},
      {"32767", value(32767)},
      {"-32768", value(-32768)},
      {"000000000000000000000000000000012", value(12)},
      {"-", value(0)},
      {"+", value(0)},
      {".", value(0)},
      {"-0", value(0)},
  });
}

TEST(IntegerFieldTest, RefusedEntries) {
  expect_integers({
      {"abc", failure(kRefused)},
      {"12abc", failure(kRefused)},
      {"12 abc", failure(kRefused)},
      {"1,2", failure(kRefused)},
      {"12,", failure(kRefused)},
      {"5%%", failure(kRefused)},
      {"1.2.3", failure(kRefused)},  // a second point ends the number
      {"--5", failure(kRefused)},
      {"1E2.5", failure(kRefused)},
      {"&18", failure(kRefused)},  // 8 is no octal digit
      {"&H 1F", failure(kRefused)},
      {"&H1F %", failure(kRefused)},  // no blanks inside a prefixed number
      {"5!x", failure(kRefused)},
  });
}

TEST(IntegerFieldTest, RoundingTiesToEven) {
  expect_integers({
      {"2.5", value(2)},
      {"3.5", value(4)},
      {"-2.5", value(-2)},
      {"-3.5", value(-4)},
      {"0.5", value(0)},
      {"1.5", value(2)},
      {"2.51", value(3)},
      {"2.49", value(2)},
      {".5", value(0)},
      {"-.5", value(0)},
      {"1.5E1", value(15)},
      {"1e4", value(10000)},
      {"1D2", value(100)},
      {"1d+2", value(100)},
      {"25E-1", value(2)},
      {"1 . 5 E 1", value(15)},
      {"1E", value(1)},
      {"1E-", value(1)},
      {"-32768.5", value(-32768)},
      {"32767.4", value(32767)},
      {"1E-400", value(0)},
      {"1E-310", value(0)},  // subnormal
      {"0.0000000000000000000000000000001E31", value(1)},
  });
}

TEST(IntegerFieldTest, DoublePrecisionFromTheFirstEighteenDigits) {
  expect_integers({
      // 3.4999999999999999 is the double 3.5, which rounds to 4.
      {"3.4999999999999999", value(4)},
      {"2.4999999999999999", value(2)},
      // The 19th digit would lift this past the midpoint between 2.5 and the next double;
      // only the first 18 count, so it stays 2.5 and rounds to 2.
      {"2.500000000000000223", value(2)},
      {"2.5000000000000002230000", value(2)},
      {"2.50000000000000023", value(3)},
      // Further digits still place the point.
      {"12345678901234567890123E-19", value(1235)},
      {"0.00000000000000000000000000000123456789012345678999E32", value(123)},
  });
}

TEST(IntegerFieldTest, Overflow) {
  expect_integers({
      {"32768", failure(kOverflow)},
      {"-32769", failure(kOverflow)},
      {"32767.5", failure(kOverflow)},
      {"99999", failure(kOverflow)},
      {"1E5", failure(kOverflow)},
      {"1E400", failure(kOverflow)},
      {"-1E400", failure(kOverflow)},
      {"1E99999999999999999999", failure(kOverflow)},
      {"123456789012345678901234567890", failure(kOverflow)},
      {"99999abc", failure(kOverflow)},  // the value is judged before the end
      {"&H10000", failure(kOverflow)},
      {"&H100000000", failure(kOverflow)},  // more than 32 bits
      {"&HFFFFFFFF", failure(kOverflow)},
      {"&H-8001", failure(kOverflow)},
      {"&H-FFFF", failure(kOverflow)},
      {"40000&", failure(kOverflow)},
      {"&HFFFF&", failure(kOverflow)},  // a long integer is not reread
  });
}

TEST(IntegerFieldTest, Prefixes) {
  expect_integers({
      {"&HFF", value(255)},
      {"&hff", value(255)},
      {"&H0FF", value(255)},
      {"&HFFFF", value(-1)},
      {"&H8000", value(-32768)},
      {"&H7FFF", value(32767)},
      {"&O177777", value(-1)},
      {"&o17", value(15)},
      {"&O17", value(15)},
      {"&17", value(15)},
      {"&H-1", value(-1)},
      {"&H-8000", value(-32768)},
      {"&H+FFFF", value(-1)},
      {"&H1F  ", value(31)},
      {"  &H1F", value(31)},
      {"&H", value(0)},
      {"&", value(0)},
  });
}

TEST(IntegerFieldTest, Suffixes) {
  expect_integers({
      {"5%", value(5)},
      {"5 %", value(5)},
      {"-32768%", value(-32768)},
      {"&HFFFF%", value(-1)},
      {"5&", value(5)},
      {"5!", value(5)},
      {"5#", value(5)},
      {"2.5#", value(2)},
      {"2.5!", value(2)},
      {"1E2!", value(100)},
      {"&H1F&", value(31)},
      {"40000%", failure(kTypeMismatch)},
      {"1.5%", failure(kTypeMismatch)},
      {"1E2%", failure(kTypeMismatch)},
      {"%", failure(kTypeMismatch)},
      {"1.5&", failure(kTypeMismatch)},
      {"1E2&", failure(kTypeMismatch)},
      {"&", value(0)},
      {"&H%", failure(kTypeMismatch)},
      {"&H10000%", failure(kTypeMismatch)},
      {"-&H1", failure(kTypeMismatch)},  // a lone sign, then & as its suffix
  });
}

// The usual entry, a sign and up to five digits, is read on a short path of its own. The same
// entry behind a blank, which the rules skip, takes the full rules: every such entry, leading
// zeros and values beyond 16 bits included, and a few with a sixth digit, must come out the
// same both ways.
TEST(IntegerFieldTest, PlainDecimalsAsTheFullRulesReadThem) {
  std::vector<std::string> numbers = {"000001", "032767", "032768", "100000", "999999"};
  for (int digits = 1, limit = 10; digits <= 5; ++digits, limit *= 10) {
    for (int n = 0; n < limit; ++n) {
      const std::string text = std::to_string(n);
      numbers.push_back(std::string(static_cast<std::size_t>(digits) - text.size(), '0') + text);
    }
  }
  for (const char* sign : {"", "-", "+"}) {
    for (const std::string& number : numbers) {
      const std::string entry = sign + number;
      const IntegerField quick = parse_integer_field(entry);
      const IntegerField full = parse_integer_field(" " + entry);
      ASSERT_EQ(name(quick.failure), name(full.failure)) << "entry [" << entry << "]";
      ASSERT_EQ(quick.value, full.value) << "entry [" << entry << "]";
    }
  }
}

TEST(StringFieldTest, Table) {
  struct Case {
    std::string entry;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"", ""},
      {"    ", ""},
      {"y", "y"},
      {"Y", "Y"},
      {"  yes  ", "yes"},
      {"\"  yes  \"", "  yes  "},
      {"  \"yes\"  ", "yes"},
      {"y,n", std::nullopt},
      {"y,", std::nullopt},
      {",", std::nullopt},
      {"\"y,n\"", "y,n"},
      {"\"y\" n", std::nullopt},
      {"\"y\",", std::nullopt},
      {"\"open  ", "open  "},
      {"\"", ""},
      {"\"\"", ""},
      {"ab\"c\"", "ab\"c\""},
      {"\tx\n", "x\n"},  // only spaces are trailing blanks of an unquoted text
      {"a\x01\xFF", "a\x01\xFF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_string_field(c.entry), c.expected) << "entry [" << c.entry << "]";
  }
}

// Codes 9, 10 and 13 are blanks in an entry read from a redirected input, and characters
// (the typed glyphs ○ ◙ ♪) in one typed at the keyboard, where only the space is a blank.
TEST(FieldRulesTest, ControlCodesAreBlanksOnlyFromARedirectedInput) {
  struct Both {
    std::string entry;
    IntegerField redirected;
    IntegerField typed;
  };
  const Both numbers[] = {
      {"\r", value(0), failure(kRefused)},  // a lone note: no count of 0 that ends the run
      {"\t", value(0), failure(kRefused)},
      {"\n", value(0), failure(kRefused)},
      {"1\r2", value(12), failure(kRefused)},
      {"1\t2", value(12), failure(kRefused)},
      {"\n5", value(5), failure(kRefused)},
      {"5\r", value(5), failure(kRefused)},
      {"&H1F\t", value(31), failure(kRefused)},
      {"5 %", value(5), value(5)},  // the space stays a blank either way
      {"  42  ", value(42), value(42)},
  };
  for (const Both& c : numbers) {
    for (const auto& [source, expected] : {std::pair{EntrySource::kRedirectedInput, c.redirected},
                                           std::pair{EntrySource::kKeyboard, c.typed}}) {
      const IntegerField got = parse_integer_field(c.entry, source);
      const bool typed = source == EntrySource::kKeyboard;
      EXPECT_EQ(name(got.failure), name(expected.failure))
          << "entry [" << c.entry << "]" << (typed ? " typed" : " redirected");
      if (got.accepted() && expected.accepted()) {
        EXPECT_EQ(got.value, expected.value);
      }
    }
  }
  struct Texts {
    std::string entry;
    std::optional<std::string> redirected;
    std::optional<std::string> typed;
  };
  const Texts texts[] = {
      {"\ny", "y", "\ny"},  // ◙y at the run-again question is no y
      {"\t\"y\"", "y", "\t\"y\""}, {"\"y\"\t", "y", std::nullopt},
      {"\r", "\r", "\r"},          {"  y  ", "y", "y"},
  };
  for (const Texts& c : texts) {
    EXPECT_EQ(parse_string_field(c.entry, EntrySource::kRedirectedInput), c.redirected)
        << "entry [" << c.entry << "] redirected";
    EXPECT_EQ(parse_string_field(c.entry, EntrySource::kKeyboard), c.typed)
        << "entry [" << c.entry << "] typed";
  }
}

}  // namespace
}  // namespace console
