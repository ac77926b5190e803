/*
 * Checks how the program's arguments are judged and how the verdict is delivered.
 * answer_command_line gives nothing when the program should run, or else a text, an exit code and
 * the choice of stream; run_options then supplies the printer file for a run. The tables compare
 * whole messages, so a change of wording must be made here too. The last two tests pass answers to
 * give_answer with real streams, one of them a device that fails each write.
 */
#include "lifecycle/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lifecycle/program.h"

namespace lifecycle {
namespace {

// Taken by value so that a test can write the arguments as a braced list. The program's own name
// is not among them: an empty list means it was started bare.
std::optional<CommandLineAnswer> answer(std::vector<const char*> arguments) {
  return answer_command_line(arguments);
}

// `named` goes in as it should be printed, so a row with control characters gives the escaped
// form.
std::string refusal(const std::string& named) {
  return "statcalc: unexpected argument '" + named + "'; see 'statcalc --help'\n";
}

TEST(CommandLineTest, NoArgumentsRunTheProgram) { EXPECT_FALSE(answer({}).has_value()); }

TEST(CommandLineTest, HelpIsTheUsageOnStandardOutput) {
  const auto help = answer({"--help"});
  ASSERT_TRUE(help.has_value());
  EXPECT_FALSE(help->to_error);
  EXPECT_EQ(help->exit_code, 0);
  // Searching backwards from position 0 can match only at the very start, so 0 means the text
  // begins with the usage lines.
  EXPECT_EQ(
      help->text.rfind("usage: statcalc [--printer FILE]\n       statcalc --help | --version\n", 0),
      0u);
  EXPECT_NE(help->text.find("a lone\n- or -- is refused"), std::string::npos);
  EXPECT_NE(help->text.find("STATCALC_PRINTER=FILE"), std::string::npos);
  EXPECT_EQ(help->text.back(), '\n');
}

TEST(CommandLineTest, VersionIsTheNameAndVersion) {
  const auto version = answer({"--version"});
  ASSERT_TRUE(version.has_value());
  EXPECT_FALSE(version->to_error);
  EXPECT_EQ(version->exit_code, 0);
  // The version is joined to its neighbours by the compiler, so the macro has to be a string
  // literal.
  EXPECT_EQ(version->text, "statcalc " STATCALC_VERSION "\n");
}

TEST(CommandLineTest, AnythingElseIsRefusedOnStandardErrorWithStatus2) {
  struct Case {
    std::vector<const char*> arguments;
    std::string named;
  };
  // --help and --version count only alone: followed by another argument, it is that one which is
  // named. The name with UTF-8 bytes is split into two literals because a hex escape takes in
  // every hex digit after it, and the "e" of "es.txt" would become part of \xa9.
  const Case cases[] = {
      {{"--frobnicate"}, "--frobnicate"},
      {{"data.txt"}, "data.txt"},
      {{"-"}, "-"},
      {{"--"}, "--"},
      {{"-h"}, "-h"},
      {{"--he"}, "--he"},
      {{"--help=yes"}, "--help=yes"},
      {{""}, ""},
      {{"--help", "data.txt"}, "data.txt"},
      {{"--version", "--help"}, "--help"},
      {{"--", "--help"}, "--"},
      {{"data.txt", "--help"}, "data.txt"},
      // A control character would break the line or command the terminal.
      {{"a\nb\x1b[2J\x7f"}, "a\\x0Ab\\x1B[2J\\x7F"},
      {{"donn\xc3\xa9"
        "es.txt"},
       "donn\xc3\xa9"
       "es.txt"},  // UTF-8 as it is
  };
  for (const Case& c : cases) {
    // Reads the first argument, so each row needs at least one.
    SCOPED_TRACE(testing::Message() << "with the arguments starting " << c.arguments[0]);
    const auto refused = answer(c.arguments);
    ASSERT_TRUE(refused.has_value());
    EXPECT_TRUE(refused->to_error);
    EXPECT_EQ(refused->exit_code, kUsageExitCode);
    EXPECT_EQ(refused->text, refusal(c.named));
  }
}

// --printer FILE names the printer copy's file, as STATCALC_PRINTER does; the option wins,
// the last one counts, and a name is needed.
TEST(CommandLineTest, ThePrinterFile) {
  // A null `variable` stands for one that is not set, an empty string for one set to nothing; both
  // mean no printer copy. An empty `refusal` marks a row where the program runs, and `printer` is
  // compared only there.
  struct Case {
    std::vector<const char*> arguments;
    const char* variable;
    std::optional<std::string> printer;  // when the program runs
    std::string refusal;                 // else
  };
  const std::string no_name = "statcalc: --printer needs a file name; see 'statcalc --help'\n";
  // The word after --printer is its file name even if it looks like an option. An empty name is
  // refused although the variable offers env.txt: the option does not fall back on it.
  const Case cases[] = {
      {{}, nullptr, std::nullopt, ""},
      {{}, "", std::nullopt, ""},
      {{}, "/tmp/copy", "/tmp/copy", ""},
      {{"--printer", "copy.txt"}, nullptr, "copy.txt", ""},
      {{"--printer=copy.txt"}, "env.txt", "copy.txt", ""},
      {{"--printer", "a", "--printer", "b"}, nullptr, "b", ""},
      {{"--printer", "--help"}, nullptr, "--help", ""},  // a file of that name
      {{"--printer", "my copy; rm -rf ~"}, nullptr, "my copy; rm -rf ~", ""},  // a name, as it is
      {{"--printer"}, nullptr, std::nullopt, no_name},
      {{"--printer", ""}, nullptr, std::nullopt, no_name},
      {{"--printer="}, "env.txt", std::nullopt, no_name},
      {{"--printer", "copy.txt", "--help"}, nullptr, std::nullopt, refusal("--help")},
      {{"--version", "--printer", "copy.txt"}, nullptr, std::nullopt, refusal("--version")},
      {{"--printer", "copy.txt", "data.txt"}, nullptr, std::nullopt, refusal("data.txt")},
      {{"--printerx"}, nullptr, std::nullopt, refusal("--printerx")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.arguments.size() << " arguments, the variable "
                                    << (c.variable ? c.variable : "unset"));
    const auto refused = answer(c.arguments);
    if (!c.refusal.empty()) {
      ASSERT_TRUE(refused.has_value());
      EXPECT_EQ(refused->text, c.refusal);
      EXPECT_EQ(refused->exit_code, kUsageExitCode);
      continue;
    }
    EXPECT_FALSE(refused.has_value());
    // Reached only with arguments that were not refused, the order in which the two functions are
    // meant to be used here.
    EXPECT_EQ(run_options(c.arguments, c.variable).printer, c.printer);
  }
}

// A stream opened on `path` for writing, unbuffered so that a failure shows at once.
std::FILE* open_for_writing(const char* path) {
  std::FILE* stream = std::fopen(path, "w");
  // Has to come before the first output on the stream. A failed open is passed on as null for the
  // caller to assert on.
  if (stream != nullptr) std::setvbuf(stream, nullptr, _IONBF, 0);
  return stream;
}

// Both answers get the same two streams, and each stream is compared in full, so a text sent to
// the wrong one, or to both, fails.
TEST(CommandLineTest, TheAnswerGoesToItsStreamOnly) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ASSERT_NE(out, nullptr);
  ASSERT_NE(err, nullptr);
  auto contents = [](std::FILE* stream) {
    std::rewind(stream);
    std::string text;
    // `c` is an int so that EOF stays distinct from every byte value.
    for (int c; (c = std::fgetc(stream)) != EOF;) text += static_cast<char>(c);
    return text;
  };
  EXPECT_EQ(give_answer(*answer({"--version"}), out, err), 0);
  EXPECT_EQ(give_answer(*answer({"-x"}), out, err), kUsageExitCode);
  EXPECT_EQ(contents(out), "statcalc " STATCALC_VERSION "\n");
  EXPECT_EQ(contents(err), refusal("-x"));
  std::fclose(out);
  std::fclose(err);
}

// /dev/full is a Linux device that opens normally and then fails writes as a full disk would.
TEST(CommandLineTest, AFailedWriteOfHelpOrVersionIsTheFailureCode) {
  std::FILE* full = open_for_writing("/dev/full");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(give_answer(*answer({"--help"}), full, stderr), kFailureExitCode);
  EXPECT_EQ(give_answer(*answer({"--version"}), full, stderr), kFailureExitCode);
  // A refusal that cannot be shown is still a refusal.
  EXPECT_EQ(give_answer(*answer({"-x"}), stdout, full), kUsageExitCode);
  std::fclose(full);
}

}  // namespace
}  // namespace lifecycle
