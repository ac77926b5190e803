/*
 * Checks two decisions taken from the environment: whether a TERM value can draw screens, and
 * which glyph encoding the locale variables select. The first test passes its value straight in;
 * the second changes the process environment through LocaleVariables, whose destructor puts back
 * what it found after each case.
 */
#include "platform/posix/terminal_probe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

TEST(TerminalKindTest, DumbOrUnsetTermCannotDrawTheScreen) {
  struct Case {
    const char* term;
    bool draws;
  };
  const Case cases[] = {{nullptr, false},         {"", false},    {"dumb", false},
                        {"xterm-256color", true}, {"tmux", true}, {"linux", true},
                        {"vt100", true}};
  for (const Case& c : cases) {
    EXPECT_EQ(terminal_draws_screens(c.term), c.draws) << (c.term ? c.term : "(unset)");
  }
}

// Sets the locale variables for one case and puts the old ones back.
class LocaleVariables {
 public:
  LocaleVariables(const char* lc_all, const char* lc_ctype, const char* lang) {
    set("LC_ALL", lc_all);
    set("LC_CTYPE", lc_ctype);
    set("LANG", lang);
  }
  ~LocaleVariables() {
    for (auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  // Saves the old value before changing it; nullopt records that the variable was unset, so the
  // destructor can tell that from an empty value.
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(LocaleGlyphEncodingTest, Utf8OnlyWhereTheLocaleSaysSo) {
  struct Case {
    const char *lc_all, *lc_ctype, *lang;
    GlyphEncoding encoding;
  };
  // LC_ALL outranks LC_CTYPE, which outranks LANG: "C" in LC_ALL gives ASCII although LANG names
  // UTF-8.
  const Case cases[] = {
      {nullptr, nullptr, "C.UTF-8", GlyphEncoding::kUtf8},
      {nullptr, nullptr, nullptr, GlyphEncoding::kAscii},
      {nullptr, nullptr, "C", GlyphEncoding::kAscii},
      {"C", nullptr, "C.UTF-8", GlyphEncoding::kAscii},
      {nullptr, "C.UTF-8", "C", GlyphEncoding::kUtf8},
      // Named but not installed here: the name still tells.
      {nullptr, nullptr, "xx_YY.utf8", GlyphEncoding::kUtf8},
      {nullptr, nullptr, "xx_YY.ISO-8859-1", GlyphEncoding::kAscii},
  };
  for (const Case& c : cases) {
    // Lives for one pass of the loop, so each case starts from the environment the test found, not
    // from the case before.
    LocaleVariables variables(c.lc_all, c.lc_ctype, c.lang);
    EXPECT_EQ(locale_glyph_encoding(), c.encoding)
        << "LC_ALL=" << (c.lc_all ? c.lc_all : "") << " LC_CTYPE=" << (c.lc_ctype ? c.lc_ctype : "")
        << " LANG=" << (c.lang ? c.lang : "");
  }
}

}  // namespace
}  // namespace platform
