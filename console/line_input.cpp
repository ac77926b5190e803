#include "console/line_input.h"

#include <array>
#include <cstdint>
#include <optional>

#include "console/field_rules.h"
#include "console/line_editor.h"
#include "console/stream_io.h"

namespace console {
namespace {

void write_prompt(TextScreen& screen, std::string_view prompt, bool question_mark) {
  if (!question_mark) {
    screen.write_text<TextCodes::kPlain>(prompt);
    return;
  }
  // The prompt and its question mark and blank as one text, so that a stream takes them in
  // one piece; a long prompt in two.
  std::array<char, 64> joined;
  if (prompt.size() + 2 <= joined.size()) {
    detail::copy_bytes(reinterpret_cast<std::uint8_t*>(joined.data()), bytes_of(prompt));
    joined[prompt.size()] = '?';
    joined[prompt.size() + 1] = ' ';
    screen.write_text<TextCodes::kPlain>({joined.data(), prompt.size() + 2});
  } else {
    screen.write_text<TextCodes::kPlain>(prompt);
    screen.write_text<TextCodes::kPlain>("? ");
  }
}

EntrySource source_of(const Console& console) {
  return console.flags.input_is_console() ? EntrySource::kKeyboard : EntrySource::kRedirectedInput;
}

// Every entry, good or bad, ends its line before it is examined.
void end_entry_line(Console& console) {
  TextScreen& screen = console.screen;
  screen.new_line();
  if (console.flags.output() == ConsoleFlags::Output::kStreamAndScreen) {
    // The line end went to the standard output; the echo on the console screen takes its own.
    screen.set_echo_mode(true);
    screen.new_line();
    screen.set_echo_mode(false);
  }
}

// An empty row, the failure's own text where it has one, and "Redo from start".
void refuse(TextScreen& screen, FieldFailure failure) {
  screen.new_line();
  if (failure == FieldFailure::kOverflow || failure == FieldFailure::kTypeMismatch) {
    screen.write_text(failure == FieldFailure::kOverflow ? "Overflow" : "Type mismatch");
    screen.new_line();
  }
  screen.write_text("Redo from start");
  screen.new_line();
}

}  // namespace

std::int16_t input_integer(Console& console, std::string_view prompt, bool question_mark,
                           lifecycle::Location where) {
  while (true) {
    write_prompt(console.screen, prompt, question_mark);
    EntryLine line;
    const std::string_view entry = edit_line(console, where, line);
    end_entry_line(console);
    const IntegerField field = parse_integer_field(entry, source_of(console));
    if (field.accepted()) return field.value;
    refuse(console.screen, field.failure);
  }
}

std::string input_string(Console& console, std::string_view prompt, bool question_mark,
                         lifecycle::Location where) {
  while (true) {
    write_prompt(console.screen, prompt, question_mark);
    EntryLine line;
    const std::string_view entry = edit_line(console, where, line);
    end_entry_line(console);
    std::optional<std::string> text = parse_string_field(entry, source_of(console));
    if (text) return std::move(*text);
    refuse(console.screen, FieldFailure::kRefused);
  }
}

}  // namespace console
