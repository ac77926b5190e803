// statcalc.exe end to end on a console of its own: started on a fresh console, typed at with
// exact key records (WriteConsoleInputW) and read back cell by cell
// (ReadConsoleOutputCharacterW), as a user at the console would see it.
//
// The console belongs to a holder, this program started again with --hold and no window: the
// test attaches to the holder's console, notes its settings, and starts statcalc.exe on it, so
// that the settings the program leaves behind can be compared with those it found. The bell
// cannot be seen in the cells; wine's console host reports each one it sounds in its log
// (WINEDEBUG=fixme+console), which tests/windows/console_session.sh hands over in
// STATCALC_WINE_LOG.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/cp437.h"
#include "tests/title_text.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kRows = 25;
constexpr int kColumns = 80;
constexpr auto kPatience = std::chrono::seconds(15);

// A Unix path as wine's drive Z: shows it.
std::wstring windows_path(const std::string& unix_path) {
  std::wstring path = L"Z:";
  for (const char c : unix_path) path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
  return path;
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The whole of a file, shared with whoever writes it.
std::string read_file(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "";
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

HANDLE open_console(const wchar_t* name) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inherited, OPEN_EXISTING, 0, nullptr);
}

// What a program may change on a console and must give back.
struct ConsoleSettings {
  DWORD input_mode = 0;
  DWORD output_mode = 0;
  COORD buffer{};
  COORD window{};  // the window's size; where it stands follows what is written
  CONSOLE_CURSOR_INFO cursor{};

  bool operator==(const ConsoleSettings& other) const {
    return input_mode == other.input_mode && output_mode == other.output_mode &&
           buffer.X == other.buffer.X && buffer.Y == other.buffer.Y && window.X == other.window.X &&
           window.Y == other.window.Y && cursor.dwSize == other.cursor.dwSize &&
           cursor.bVisible == other.cursor.bVisible;
  }
  friend std::ostream& operator<<(std::ostream& out, const ConsoleSettings& s) {
    return out << std::hex << "input mode 0x" << s.input_mode << ", output mode 0x" << s.output_mode
               << std::dec << ", buffer " << s.buffer.X << " x " << s.buffer.Y << ", window "
               << s.window.X << " x " << s.window.Y << ", cursor " << s.cursor.dwSize
               << (s.cursor.bVisible ? " shown" : " hidden");
  }
};

// The console's active screen buffer, opened anew: the run's own while it runs.
class ActiveBuffer {
 public:
  ActiveBuffer()
      : handle_(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr)) {}
  ~ActiveBuffer() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  ActiveBuffer(const ActiveBuffer&) = delete;
  ActiveBuffer& operator=(const ActiveBuffer&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// The text of `rows` rows of `buffer` from row `top`, each without its trailing blanks.
std::vector<std::string> buffer_rows(HANDLE buffer, SHORT top, int rows, int columns) {
  std::vector<std::string> text;
  std::vector<wchar_t> cells(static_cast<std::size_t>(columns));
  for (int r = 0; r < rows; ++r) {
    DWORD got = 0;
    ReadConsoleOutputCharacterW(buffer, cells.data(), static_cast<DWORD>(columns),
                                COORD{0, static_cast<SHORT>(top + r)}, &got);
    std::string row;
    for (DWORD c = 0; c < got; ++c) {
      row += static_cast<char>(platform::unicode_to_cp437(cells[c]).value_or('?'));
    }
    row.erase(row.find_last_not_of(' ') + 1);
    text.push_back(row);
  }
  return text;
}

// The number of bells wine's console host has sounded so far.
int bells_sounded() {
  const std::string all = read_file(windows_path(environment("STATCALC_WINE_LOG")));
  int count = 0;
  for (std::size_t at = all.find("write_console beep"); at != std::string::npos;
       at = all.find("write_console beep", at + 1)) {
    ++count;
  }
  return count;
}

// The program and the sessions share the console: Ctrl+C raised on it stops only the program.
BOOL WINAPI keep_running(DWORD event) { return event == CTRL_C_EVENT ? TRUE : FALSE; }

// A console's buffer and window size, as the user left them before the run.
struct Shape {
  SHORT columns;
  SHORT buffer_rows;
  SHORT window_rows;
};

class Session {
 public:
  // `shape`: the console's buffer and window before the run; none, wine's own. `input_mode`:
  // the console's input mode before the run; none, wine's own.
  explicit Session(std::optional<Shape> shape = std::nullopt,
                   std::optional<DWORD> input_mode = std::nullopt) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --hold";
    STARTUPINFOW startup{sizeof startup};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &holder_)) {
      ADD_FAILURE() << "cannot start the console's holder: " << GetLastError();
      return;
    }
    FreeConsole();
    // The holder's console exists once the holder runs.
    const auto until = Clock::now() + kPatience;
    while (!AttachConsole(holder_.dwProcessId) && Clock::now() < until) {
      std::this_thread::sleep_for(milliseconds(5));
    }
    input_ = open_console(L"CONIN$");
    output_ = open_console(L"CONOUT$");
    if (input_ == INVALID_HANDLE_VALUE || output_ == INVALID_HANDLE_VALUE) {
      ADD_FAILURE() << "no console to attach to";
    }
    if (shape) reshape(*shape);
    if (input_mode) SetConsoleMode(input_, *input_mode);
    found_ = settings();
  }

  ~Session() {
    if (program_.hProcess != nullptr) {
      if (WaitForSingleObject(program_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(program_.hProcess, 1);
      }
      CloseHandle(program_.hProcess);
      CloseHandle(program_.hThread);
    }
    if (input_ != INVALID_HANDLE_VALUE) CloseHandle(input_);
    if (output_ != INVALID_HANDLE_VALUE) CloseHandle(output_);
    FreeConsole();
    if (holder_.hProcess != nullptr) {
      TerminateProcess(holder_.hProcess, 0);
      WaitForSingleObject(holder_.hProcess, 5000);
      CloseHandle(holder_.hProcess);
      CloseHandle(holder_.hThread);
    }
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The user's buffer's settings, and the input mode.
  ConsoleSettings settings() const { return settings_of(output_); }
  // The active buffer's: the run's own while it runs.
  ConsoleSettings running() const { return settings_of(ActiveBuffer().get()); }
  const ConsoleSettings& found() const { return found_; }
  // The user's screen buffer, which was active when the session began.
  HANDLE output() const { return output_; }

  // Starts statcalc.exe with `arguments` on the console; standard input and output are the
  // console unless handles are given.
  void start(const std::wstring& arguments = L"", HANDLE in = nullptr, HANDLE out = nullptr) {
    std::wstring command = L"\"" + windows_path(environment("STATCALC_EXE")) + L"\"" +
                           (arguments.empty() ? L"" : L" ") + arguments;
    STARTUPINFOW startup{sizeof startup};
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in != nullptr ? in : input_;
    startup.hStdOutput = out != nullptr ? out : output_;
    startup.hStdError = output_;
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                               &startup, &program_))
        << "cannot start statcalc.exe: " << GetLastError();
  }

  // The program's exit status, once it has ended; -1 if it has not within the time.
  int exit_code(milliseconds within = kPatience) {
    if (WaitForSingleObject(program_.hProcess, static_cast<DWORD>(within.count())) !=
        WAIT_OBJECT_0) {
      return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(program_.hProcess, &code);
    return static_cast<int>(code);
  }

  // Makes the program fault, from outside: a thread of its own that starts at no code.
  bool crash() {
    HANDLE thread =
        CreateRemoteThread(program_.hProcess, nullptr, 0,
                           reinterpret_cast<LPTHREAD_START_ROUTINE>(16), nullptr, 0, nullptr);
    if (thread == nullptr) return false;
    CloseHandle(thread);
    return true;
  }

  void key(bool down, WORD vk, wchar_t text, DWORD control) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    KEY_EVENT_RECORD& k = record.Event.KeyEvent;
    k.bKeyDown = down ? TRUE : FALSE;
    k.wRepeatCount = 1;
    k.wVirtualKeyCode = vk;
    k.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    k.uChar.UnicodeChar = down ? text : 0;
    k.dwControlKeyState = control;
    DWORD written = 0;
    WriteConsoleInputW(input_, &record, 1, &written);
  }
  // A key pressed and released.
  void press(WORD vk, wchar_t text = 0, DWORD control = 0) {
    key(true, vk, text, control);
    key(false, vk, text, control);
  }
  // Each character as its key, with Shift where the layout needs it; CR as Enter.
  void type(std::string_view text) {
    for (const char c : text) {
      if (c == '\r') {
        press(VK_RETURN, L'\r');
        continue;
      }
      const SHORT scan = VkKeyScanW(static_cast<wchar_t>(c));
      const DWORD shift = (scan & 0x100) ? SHIFT_PRESSED : 0;
      press(static_cast<WORD>(scan & 0xFF), static_cast<wchar_t>(c), shift);
    }
  }

  // Gives the active buffer another size, as a user resizing the window would.
  bool resize(SHORT columns, SHORT rows) const {
    const ActiveBuffer active;
    const SMALL_RECT window{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)};
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(active.get(), &info);
    if (rows < info.dwSize.Y) SetConsoleWindowInfo(active.get(), TRUE, &window);
    const bool sized = SetConsoleScreenBufferSize(active.get(), COORD{columns, rows}) != 0;
    SetConsoleWindowInfo(active.get(), TRUE, &window);
    return sized;
  }

  // The active buffer's 25 rows as code page 437 text.
  std::vector<std::string> screen() const {
    const ActiveBuffer active;
    std::vector<std::string> rows = buffer_rows(active.get(), 0, kRows, kColumns);
    for (std::string& r : rows) r.resize(kColumns, ' ');
    return rows;
  }
  // Row `r` (from 1) without its trailing blanks.
  std::string row(int r) const {
    std::string text = screen()[static_cast<std::size_t>(r - 1)];
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  std::string dump() const {
    std::string text;
    for (const std::string& r : screen()) text += "|" + r + "|\n";
    return text;
  }

  // Waits until `ready` holds; false, and the screen in the failure, if it never does.
  bool wait_for(const std::function<bool()>& ready, std::chrono::nanoseconds within = kPatience) {
    const auto until = Clock::now() + within;
    while (!ready()) {
      if (Clock::now() > until) {
        ADD_FAILURE() << "the screen never got there:\n" << dump();
        return false;
      }
      std::this_thread::sleep_for(milliseconds(5));
    }
    return true;
  }
  bool wait_for_row(int r, const std::string& text) {
    return wait_for([&] { return row(r) == text; });
  }

 private:
  ConsoleSettings settings_of(HANDLE buffer) const {
    ConsoleSettings s;
    GetConsoleMode(input_, &s.input_mode);
    GetConsoleMode(buffer, &s.output_mode);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(buffer, &info);
    s.buffer = info.dwSize;
    s.window = COORD{static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1),
                     static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1)};
    GetConsoleCursorInfo(buffer, &s.cursor);
    return s;
  }

  // The user's buffer and window made `shape`, the window at the buffer's top.
  void reshape(const Shape& shape) const {
    const SMALL_RECT small{0, 0, 0, 0};
    SetConsoleWindowInfo(output_, TRUE, &small);
    if (!SetConsoleScreenBufferSize(output_, COORD{shape.columns, shape.buffer_rows})) {
      ADD_FAILURE() << "the console refused a buffer of " << shape.columns << " x "
                    << shape.buffer_rows;
    }
    const SMALL_RECT window{0, 0, static_cast<SHORT>(shape.columns - 1),
                            static_cast<SHORT>(shape.window_rows - 1)};
    if (!SetConsoleWindowInfo(output_, TRUE, &window)) {
      ADD_FAILURE() << "the console refused a window of " << shape.columns << " x "
                    << shape.window_rows;
    }
  }

  PROCESS_INFORMATION holder_{};
  PROCESS_INFORMATION program_{};
  HANDLE input_ = INVALID_HANDLE_VALUE;
  HANDLE output_ = INVALID_HANDLE_VALUE;
  ConsoleSettings found_;
};

std::string stars(std::size_t n) { return std::string(n, '*'); }

// The title screen while the program waits for its key, row by row.
std::vector<std::string> title_screen() {
  using namespace calculator::testing;
  std::vector<std::string> rows(kRows, std::string(kColumns, ' '));
  rows[1] = stars(80);
  rows[2] = stars(29) + std::string(kHeading) + stars(30);
  rows[3] = stars(80);
  const auto framed = [](std::string_view text) {
    std::string row = "***" + std::string(text);
    row.resize(77, ' ');
    return row + "***";
  };
  for (int r = 5; r <= 19; ++r) rows[static_cast<std::size_t>(r - 1)] = framed("");
  for (std::size_t i = 0; i < kInstructionLines.size(); ++i)
    rows[4 + i] = framed(kInstructionLines[i]);
  rows[19] = framed(kPressAnyKey);
  for (int r = 21; r <= 23; ++r) rows[static_cast<std::size_t>(r - 1)] = stars(80);
  return rows;
}

// From the title to the count prompt.
void pass_title(Session& s) {
  ASSERT_TRUE(s.wait_for([&] { return s.screen() == title_screen(); }));
  s.type(" ");
  ASSERT_TRUE(s.wait_for_row(1, "how many numbers?"));
}

TEST(ConsoleSessionTest, TitleCalculationAndTheConsoleGivenBack) {
  Session s;
  s.start();
  ASSERT_TRUE(s.wait_for([&] { return s.screen() == title_screen(); }));
  // Every cell light grey on black.
  for (SHORT r = 0; r < kRows; ++r) {
    WORD attributes[kColumns];
    DWORD got = 0;
    ReadConsoleOutputAttribute(ActiveBuffer().get(), attributes, kColumns, COORD{0, r}, &got);
    ASSERT_EQ(got, static_cast<DWORD>(kColumns));
    for (const WORD a : attributes) ASSERT_EQ(a, 7) << "row " << r + 1;
  }
  // The run's own buffer is the screen's size, its cursor hidden.
  EXPECT_EQ(s.running().buffer.X, kColumns);
  EXPECT_EQ(s.running().buffer.Y, kRows);
  EXPECT_FALSE(s.running().cursor.bVisible);
  s.type(" ");
  ASSERT_TRUE(s.wait_for_row(1, "how many numbers?"));
  // The entry's cursor is the underline.
  ASSERT_TRUE(s.wait_for([&] { return s.running().cursor.bVisible; }));
  EXPECT_EQ(s.running().cursor.dwSize, 25u);
  s.type("4\r1\r2\r3\r4\r");
  ASSERT_TRUE(s.wait_for_row(10, "run again(y/n)?"));
  const std::vector<std::string> expected = {
      "how many numbers? 4", "number: 1",         "number: 2",
      "number: 3",           "number: 4",         "",
      "mean =  2.5",         "variation =  1.25", "standard deviatoin =  1.118034",
      "run again(y/n)?"};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(s.row(static_cast<int>(i + 1)), expected[i]) << "row " << i + 1;
  }
  // Insert mode's cursor is the lower half block.
  s.press(VK_INSERT, 0, ENHANCED_KEY);
  ASSERT_TRUE(s.wait_for([&] { return s.running().cursor.dwSize == 50u; }));
  s.type("n\r");
  EXPECT_EQ(s.exit_code(), 0);
  EXPECT_EQ(s.settings(), s.found());
  // The screen stays as the program left it.
  EXPECT_EQ(s.row(7), "mean =  2.5");
}

TEST(ConsoleSessionTest, AResizedBufferIsDrawnAgain) {
  Session s;
  s.start();
  ASSERT_TRUE(s.wait_for([&] { return s.screen() == title_screen(); }));
  // Five rows short: the rows that fit, down to the cursor's: rows 2 to 21.
  ASSERT_TRUE(s.resize(kColumns, 20));
  const std::vector<std::string> title = title_screen();
  ASSERT_TRUE(s.wait_for([&] {
    const std::vector<std::string> shown = s.screen();
    return std::equal(shown.begin(), shown.begin() + 20, title.begin() + 1);
  }));
  // The whole screen again, as it was.
  ASSERT_TRUE(s.resize(kColumns, kRows));
  ASSERT_TRUE(s.wait_for([&] { return s.screen() == title_screen(); }));
  s.type(" 0\r");
  EXPECT_EQ(s.exit_code(), 0);
}

TEST(ConsoleSessionTest, ARefusedEntryIsAskedAgain) {
  Session s;
  s.start();
  pass_title(s);
  // The section sign, typed as text, is a character of the entry (code 21), not Ctrl+U.
  s.type("abc");
  s.press(VK_OEM_2, L'\u00a7');
  s.type("\r");
  ASSERT_TRUE(s.wait_for_row(4, "how many numbers?"));
  EXPECT_EQ(s.row(1), "how many numbers? abc\x15");
  EXPECT_EQ(s.row(2), "");
  EXPECT_EQ(s.row(3), "Redo from start");
  s.type("0\r");
  EXPECT_EQ(s.exit_code(), 0);
}

TEST(ConsoleSessionTest, AModifierAloneEndsThePauseEarly) {
  struct Case {
    const char* name;
    WORD vk;
    DWORD control;
    // Before the count that pauses: the modifier's key-down whose release the console lost,
    // as when the focus leaves with the key held.
    bool release_lost_before;
  };
  const Case cases[] = {
      {"Shift pressed alone, and held", VK_SHIFT, SHIFT_PRESSED, false},
      {"Alt after a release of Alt that never came", VK_MENU, LEFT_ALT_PRESSED, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.start();
    pass_title(s);
    // The pause's own length, here, with no key...
    s.type("12\r");
    ASSERT_TRUE(s.wait_for_row(2, "Number out of range"));
    auto began = Clock::now();
    ASSERT_TRUE(s.wait_for_row(2, ""));
    const auto whole_pause = Clock::now() - began;
    if (c.release_lost_before) s.key(true, c.vk, 0, c.control);
    // ...and with the modifier pressed alone, as soon as the pause begins.
    s.type("12\r");
    ASSERT_TRUE(s.wait_for_row(2, "Number out of range"));
    began = Clock::now();
    s.key(true, c.vk, 0, c.control);
    ASSERT_TRUE(s.wait_for_row(2, ""));
    const auto cut_short = Clock::now() - began;
    s.key(false, c.vk, 0, 0);
    EXPECT_LT(cut_short * 2, whole_pause)
        << "the pause took " << std::chrono::duration_cast<milliseconds>(whole_pause).count()
        << " ms alone and " << std::chrono::duration_cast<milliseconds>(cut_short).count()
        << " ms with the modifier";
    // The modifier entered nothing: the count prompt is empty.
    EXPECT_EQ(s.row(1), "how many numbers?");
    s.type("0\r");
    EXPECT_EQ(s.exit_code(), 0);
  }
}

// A character outside the Basic Multilingual Plane comes as two records: one character, which
// code page 437 lacks, refused with one bell.
TEST(ConsoleSessionTest, AnEmojiIsRefusedWithOneBell) {
  Session s;
  s.start();
  pass_title(s);
  const int before = bells_sounded();
  s.press(VK_PACKET, 0xD83D);
  s.press(VK_PACKET, 0xDE00);
  s.type("0");
  ASSERT_TRUE(s.wait_for_row(1, "how many numbers? 0"));
  EXPECT_TRUE(s.wait_for([&] { return bells_sounded() >= before + 1; }));
  // Any second bell would have come before the digit was drawn.
  EXPECT_EQ(bells_sounded(), before + 1);
  s.type("\r");
  EXPECT_EQ(s.exit_code(), 0);
}

// How a run is ended at the count prompt.
enum class WayOut { kOrderly, kCtrlC, kCtrlBreak };

void end_at_count_prompt(Session& s, WayOut way) {
  switch (way) {
    case WayOut::kOrderly:
      s.type("0\r");
      return;
    case WayOut::kCtrlC:
      s.press('C', 3, LEFT_CTRL_PRESSED);
      break;
    case WayOut::kCtrlBreak:
      s.press(VK_CANCEL, 0, LEFT_CTRL_PRESSED);
      break;
  }
  ASSERT_TRUE(s.wait_for_row(2, "Hit any key to return to system"));
  s.type("x");
}

// The console found is the console given back, whatever its size and however the run ends:
// the run draws in a buffer of its own and never sizes the user's.
TEST(ConsoleSessionTest, TheConsoleIsGivenBackAtEverySizeOnEveryWayOut) {
  struct Size {
    const char* name;
    std::optional<Shape> shape;
  };
  const Size sizes[] = {
      {"70 x 30 over 70 x 300", Shape{70, 300, 30}},
      {"79 x 30 over 79 x 9001", Shape{79, 9001, 30}},
      {"120 x 24", Shape{120, 24, 24}},
      {"60 x 20", Shape{60, 20, 20}},
      {"the console's own", std::nullopt},
  };
  const std::pair<const char*, WayOut> ways[] = {
      {"the orderly end", WayOut::kOrderly},
      {"Ctrl+C", WayOut::kCtrlC},
      {"Ctrl+Break", WayOut::kCtrlBreak},
  };
  for (const Size& size : sizes) {
    for (const auto& [way_name, way] : ways) {
      SCOPED_TRACE(std::string(size.name) + ", " + way_name);
      Session s(size.shape);
      s.start();
      pass_title(s);
      // The window of a console smaller than the screen keeps the cursor's row in view.
      const ActiveBuffer active;
      CONSOLE_SCREEN_BUFFER_INFO info{};
      GetConsoleScreenBufferInfo(active.get(), &info);
      EXPECT_GE(info.dwCursorPosition.Y, info.srWindow.Top);
      EXPECT_LE(info.dwCursorPosition.Y, info.srWindow.Bottom);
      end_at_count_prompt(s, way);
      EXPECT_EQ(s.exit_code(), 0);
      EXPECT_EQ(s.settings(), s.found());
    }
  }
}

// A window smaller than the screen shows part of it, and follows the cursor down.
TEST(ConsoleSessionTest, ASmallWindowKeepsTheCursorsRowInView) {
  Session s(Shape{60, 8, 8});
  s.start();
  pass_title(s);
  s.type("4\r1\r2\r3\r4\r");
  ASSERT_TRUE(s.wait_for_row(10, "run again(y/n)?"));
  const ActiveBuffer active;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(s.wait_for([&] {
    GetConsoleScreenBufferInfo(active.get(), &info);
    return info.dwCursorPosition.Y == 9;
  }));
  EXPECT_EQ(info.srWindow.Bottom - info.srWindow.Top + 1, 8);
  EXPECT_GE(info.dwCursorPosition.Y, info.srWindow.Top);
  EXPECT_LE(info.dwCursorPosition.Y, info.srWindow.Bottom);
  s.type("n\r");
  EXPECT_EQ(s.exit_code(), 0);
  EXPECT_EQ(s.settings(), s.found());
}

// The input mode comes back as GetConsoleMode read it, with or without the extended flags.
TEST(ConsoleSessionTest, TheInputModeIsGivenBackExactly) {
  for (const DWORD mode : {0x7u, 0x217u, 0x0u, 0x1f7u, 0x2f7u, 0x1b7u}) {
    SCOPED_TRACE(mode);
    Session s(std::nullopt, mode);
    ASSERT_EQ(s.found().input_mode, mode);
    s.start();
    pass_title(s);
    s.type("0\r");
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_EQ(s.settings(), s.found());
  }
}

// The user's lines stay, every one, and the run's last screen follows them as text.
TEST(ConsoleSessionTest, TheHistoryStaysAndTheLastScreenFollowsIt) {
  constexpr int kHistory = 100;
  Session s(Shape{120, 9001, 30});
  std::wstring history;
  for (int i = 1; i <= kHistory; ++i) history += L"history line " + std::to_wstring(i) + L"\r\n";
  DWORD written = 0;
  WriteConsoleW(s.output(), history.data(), static_cast<DWORD>(history.size()), &written, nullptr);
  const ConsoleSettings found = s.settings();
  s.start();
  pass_title(s);
  s.type("2\r1\r2\r");
  ASSERT_TRUE(s.wait_for_row(8, "run again(y/n)?"));
  s.type("n\r");
  EXPECT_EQ(s.exit_code(), 0);
  EXPECT_EQ(s.settings(), found);
  const std::vector<std::string> lines = buffer_rows(s.output(), 0, kHistory + 9, 120);
  for (int i = 1; i <= kHistory; ++i) {
    EXPECT_EQ(lines[static_cast<std::size_t>(i - 1)], "history line " + std::to_string(i));
  }
  const std::vector<std::string> last_screen = {"how many numbers? 2",
                                                "number: 1",
                                                "number: 2",
                                                "",
                                                "mean =  1.5",
                                                "variation =  .25",
                                                "standard deviatoin =  .5",
                                                "run again(y/n)? n"};
  for (std::size_t i = 0; i < last_screen.size(); ++i) {
    EXPECT_EQ(lines[kHistory + i], last_screen[i]) << "row " << kHistory + i + 1;
  }
  // The prompt follows on the next line, in view.
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(s.output(), &info);
  EXPECT_EQ(info.dwCursorPosition.X, 0);
  EXPECT_EQ(info.dwCursorPosition.Y, kHistory + static_cast<SHORT>(last_screen.size()));
  EXPECT_LE(info.dwCursorPosition.Y, info.srWindow.Bottom);
  EXPECT_GE(info.dwCursorPosition.Y, info.srWindow.Top);
}

TEST(ConsoleSessionTest, CtrlBreakEndsTheRunWithTheClosingPrompt) {
  Session s;
  s.start();
  pass_title(s);
  s.type("12");
  ASSERT_TRUE(s.wait_for_row(1, "how many numbers? 12"));
  s.press(VK_CANCEL, 0, LEFT_CTRL_PRESSED);
  ASSERT_TRUE(s.wait_for_row(2, "Hit any key to return to system"));
  EXPECT_EQ(s.row(1), "how many numbers? 12*Break*");
  s.type("x");
  EXPECT_EQ(s.exit_code(), 0);
  EXPECT_EQ(s.settings(), s.found());
}

TEST(ConsoleSessionTest, CtrlCIsTheBreakKeyOfAnEntry) {
  Session s;
  s.start();
  pass_title(s);
  s.press('C', 3, LEFT_CTRL_PRESSED);
  ASSERT_TRUE(s.wait_for_row(2, "Hit any key to return to system"));
  EXPECT_EQ(s.row(1), "how many numbers? *Break*");
  s.type("x");
  EXPECT_EQ(s.exit_code(), 0);
  EXPECT_EQ(s.settings(), s.found());
}

TEST(ConsoleSessionTest, ACrashGivesTheConsoleBack) {
  Session s;
  s.start();
  pass_title(s);
  // A thread of the program's that starts at no code: an access violation nothing catches.
  ASSERT_TRUE(s.crash());
  EXPECT_NE(s.exit_code(), 0);
  EXPECT_EQ(s.settings(), s.found());
}

TEST(ConsoleSessionTest, CtrlPrtScBeeps) {
  Session s;
  s.start();
  pass_title(s);
  const int before = bells_sounded();
  s.press(VK_SNAPSHOT, 0, LEFT_CTRL_PRESSED);
  EXPECT_TRUE(s.wait_for([&] { return bells_sounded() == before + 1; }))
      << "bells sounded: " << bells_sounded() - before;
  // Nothing else happened to the entry.
  s.type("0\r");
  EXPECT_EQ(s.exit_code(), 0);
  EXPECT_EQ(s.row(1), "how many numbers? 0");
}

// A file of `bytes` to read from, or an empty one to write to.
class ScratchFile {
 public:
  ScratchFile(const std::wstring& name, const std::string& bytes) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    path_ = std::wstring(folder) + name;
    HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
  }
  ~ScratchFile() { DeleteFileW(path_.c_str()); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  HANDLE open(DWORD access) const {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    return CreateFileW(path_.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                       OPEN_EXISTING, 0, nullptr);
  }
  std::string bytes() const { return read_file(path_); }

 private:
  std::wstring path_;
};

// --printer FILE: Ctrl+PrtSc's copy is appended to the file, a line at a time, CR LF ended; the
// file is opened when the copy is first switched on. A file that cannot be opened (a folder
// here) beeps once more, and the run goes on with the copy off.
TEST(ConsoleSessionTest, ThePrinterCopyGoesToTheNamedFile) {
  const ScratchFile copy(L"statcalc printer copy.txt", "earlier\r\n");
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  const std::wstring path = std::wstring(folder) + L"statcalc printer copy.txt";
  {
    Session s;
    s.start(L"--printer \"" + path + L"\"");
    pass_title(s);
    EXPECT_EQ(copy.bytes(), "earlier\r\n");
    s.press(VK_SNAPSHOT, 0, LEFT_CTRL_PRESSED);
    s.type("2\r");
    EXPECT_TRUE(s.wait_for([&] { return copy.bytes() == "earlier\r\n2\r\n"; })) << copy.bytes();
    s.type("1\r2\r");
    EXPECT_TRUE(s.wait_for_row(8, "run again(y/n)?"));
    s.press(VK_SNAPSHOT, 0, LEFT_CTRL_PRESSED);
    s.type("n\r");
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_EQ(copy.bytes(),
              "earlier\r\n2\r\nnumber: 1\r\nnumber: 2\r\n\r\nmean =  1.5 \r\n"
              "variation =  .25 \r\nstandard deviatoin =  .5 \r\nrun again(y/n)? ");
  }
  {
    Session s;
    s.start(L"--printer \"" + std::wstring(folder) + L"\"");
    pass_title(s);
    const int before = bells_sounded();
    s.press(VK_SNAPSHOT, 0, LEFT_CTRL_PRESSED);
    EXPECT_TRUE(s.wait_for([&] { return bells_sounded() == before + 2; }))
        << "bells sounded: " << bells_sounded() - before;
    s.type("0\r");
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_EQ(s.row(1), "how many numbers? 0");
  }
}

TEST(ConsoleSessionTest, RedirectedRunsAndTheirExitCodes) {
  const std::string batch = "\n3\n1\n2\n4\ny\n2\n-7\nx\n9\nn\n";
  struct Case {
    const char* name;
    std::wstring arguments;
    std::string input;    // standard input from a file with these bytes
    bool output_to_file;  // standard output to a file, else the console
    bool output_closed;   // standard output a pipe whose reader has gone
    int exit_code;
    std::string output_starts;  // what the file's output starts with
  };
  const Case cases[] = {
      {"--version", L"--version", "", true, false, 0, "statcalc "},
      {"/? is --help", L"/?", "", true, false, 0, "usage: statcalc"},
      {"a refused argument", L"-x", "", true, false, 2, ""},
      {"a batch", L"", batch, true, false, 0, "\r\n"},
      {"input that ends during an entry", L"", "\n3\n1\n", true, false, 0, "\r\n"},
      {"output to a reader that has gone", L"", batch, false, true, 255, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    ScratchFile input(L"statcalc-session-input", c.input);
    ScratchFile output(L"statcalc-session-output", "");
    HANDLE in = input.open(GENERIC_READ);
    HANDLE out = nullptr;
    HANDLE pipe_read = nullptr;
    if (c.output_to_file) out = output.open(GENERIC_WRITE);
    if (c.output_closed) {
      SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
      CreatePipe(&pipe_read, &out, &inherited, 0);
      CloseHandle(pipe_read);
    }
    s.start(c.arguments, in, out);
    CloseHandle(in);
    if (out != nullptr) CloseHandle(out);
    EXPECT_EQ(s.exit_code(), c.exit_code);
    EXPECT_EQ(s.settings(), s.found());
    if (c.output_to_file) {
      EXPECT_EQ(output.bytes().substr(0, c.output_starts.size()), c.output_starts);
    }
  }
}

// A run that reads its input from elsewhere stops at Ctrl+C (and Ctrl+Break) as a filter does,
// with the status of an interrupt and what it wrote flushed, whether it waits in a pause or for
// its input.
TEST(ConsoleSessionTest, CtrlCAndCtrlBreakStopARunWhoseInputIsNotTheConsole) {
  struct Case {
    const char* name;
    std::string input;  // written to the program's input pipe, which stays open
    std::string output_holds;
    WORD vk;  // the key: C or, as Ctrl+Break's key record, VK_CANCEL; with Ctrl
    wchar_t text;
  };
  std::string counts;
  for (int i = 0; i < 200; ++i) counts += "12\n";
  // wine raises no CTRL_BREAK_EVENT: its key record is read in a pause alone (the event's own
  // path has a unit test).
  const Case cases[] = {
      {"in a pause, on an endless input", "\n" + counts,
       "Number out of range\r\nRedo from start\r\n", 'C', 3},
      {"waiting for its input", "\n", "how many numbers? ", 'C', 3},
      {"Ctrl+Break in a pause", "\n" + counts, "Number out of range\r\nRedo from start\r\n",
       VK_CANCEL, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    SetConsoleCtrlHandler(keep_running, TRUE);
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE input_read = nullptr;
    HANDLE input_write = nullptr;
    ASSERT_TRUE(CreatePipe(&input_read, &input_write, &inherited, 1 << 16));
    SetHandleInformation(input_write, HANDLE_FLAG_INHERIT, 0);
    ScratchFile output(L"statcalc-session-interrupted", "");
    HANDLE out = output.open(GENERIC_WRITE);
    s.start(L"", input_read, out);
    CloseHandle(input_read);
    CloseHandle(out);
    DWORD written = 0;
    WriteFile(input_write, c.input.data(), static_cast<DWORD>(c.input.size()), &written, nullptr);
    std::this_thread::sleep_for(milliseconds(300));
    s.press(c.vk, c.text, LEFT_CTRL_PRESSED);
    EXPECT_EQ(s.exit_code(), 130);
    EXPECT_NE(output.bytes().find(c.output_holds), std::string::npos) << output.bytes();
    EXPECT_EQ(s.settings(), s.found());
    CloseHandle(input_write);
    SetConsoleCtrlHandler(keep_running, FALSE);
  }
}

// Ctrl+C while the run is blocked writing to a pipe nobody reads (`... | more` with the pager
// waiting): the interrupt's status, and what was written before it kept.
TEST(ConsoleSessionTest, CtrlCStopsARunBlockedOnAStalledPipe) {
  Session s;
  SetConsoleCtrlHandler(keep_running, TRUE);
  std::string batch = "\n";
  for (int i = 0; i < 2000; ++i) batch += "1\n5\ny\n";
  ScratchFile input(L"statcalc-session-stalled", batch);
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE pipe_read = nullptr;
  HANDLE pipe_write = nullptr;
  ASSERT_TRUE(CreatePipe(&pipe_read, &pipe_write, &inherited, 4096));
  SetHandleInformation(pipe_read, HANDLE_FLAG_INHERIT, 0);
  HANDLE in = input.open(GENERIC_READ);
  s.start(L"", in, pipe_write);
  CloseHandle(in);
  CloseHandle(pipe_write);
  // The pipe fills, and the program blocks in its write.
  DWORD waiting = 0;
  ASSERT_TRUE(s.wait_for([&] {
    return PeekNamedPipe(pipe_read, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0;
  }));
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(s.exit_code(milliseconds(0)), -1) << "the run did not block";
  s.press('C', 3, LEFT_CTRL_PRESSED);
  EXPECT_EQ(s.exit_code(), 130);
  std::string kept(4096, '\0');
  DWORD got = 0;
  ReadFile(pipe_read, kept.data(), static_cast<DWORD>(kept.size()), &got, nullptr);
  kept.resize(got);
  EXPECT_EQ(kept.substr(0, 2), "\r\n");
  EXPECT_NE(kept.find("WELCOME TO STATISTICS"), std::string::npos) << kept;
  CloseHandle(pipe_read);
  EXPECT_EQ(s.settings(), s.found());
  SetConsoleCtrlHandler(keep_running, FALSE);
}

// The usage text in a Windows user's words, the same for --help, /? and -?, with CR LF line
// ends.
TEST(ConsoleSessionTest, TheUsageTextIsForWindowsUsers) {
  std::string first;
  for (const wchar_t* argument : {L"--help", L"/?", L"-?"}) {
    SCOPED_TRACE(std::string(argument, argument + wcslen(argument)));
    Session s;
    ScratchFile output(L"statcalc-session-usage", "");
    HANDLE out = output.open(GENERIC_WRITE);
    s.start(argument, nullptr, out);
    CloseHandle(out);
    EXPECT_EQ(s.exit_code(), 0);
    const std::string text = output.bytes();
    if (first.empty()) first = text;
    EXPECT_EQ(text, first);
    EXPECT_EQ(text.substr(0, 38), "usage: statcalc.exe [--printer FILE]\r\n");
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
      ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << "a bare line feed at byte " << at;
    }
    for (const char* words :
         {"type nums.txt | statcalc.exe > results.txt", "Get-Content nums.txt | .\\statcalc.exe",
          "Ctrl+Break", "130", "STATCALC_PRINTER=FILE"}) {
      EXPECT_NE(text.find(words), std::string::npos) << words;
    }
    for (const char* linux_words : {"statcalc(1)", "wc -l", "echo"}) {
      EXPECT_EQ(text.find(linux_words), std::string::npos) << linux_words;
    }
  }
}

// The version resource, the manifest and the icon, read back from the built program.
TEST(ConsoleSessionTest, TheProgramCarriesItsVersionManifestAndIcon) {
  const std::wstring exe = windows_path(environment("STATCALC_EXE"));
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  ASSERT_GT(size, 0u) << "no version resource";
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));
  const auto value = [&](const wchar_t* name) {
    void* text = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(info.data(), path.c_str(), &text, &length) || length == 0)
      return std::string();
    const auto* wide = static_cast<const wchar_t*>(text);
    return std::string(wide, wide + wcslen(wide));
  };
  const std::string version = environment("STATCALC_VERSION");
  EXPECT_EQ(value(L"FileVersion"), version);
  EXPECT_EQ(value(L"ProductVersion"), version);
  EXPECT_EQ(value(L"ProductName"), "statcalc");
  EXPECT_EQ(value(L"OriginalFilename"), "statcalc.exe");
  EXPECT_NE(value(L"FileDescription").find("standard deviation"), std::string::npos);
  EXPECT_NE(value(L"LegalCopyright").find("MIT"), std::string::npos);
  void* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", &fixed, &length));
  const auto* numbers = static_cast<const VS_FIXEDFILEINFO*>(fixed);
  const std::string dotted = std::to_string(HIWORD(numbers->dwFileVersionMS)) + "." +
                             std::to_string(LOWORD(numbers->dwFileVersionMS)) + "." +
                             std::to_string(HIWORD(numbers->dwFileVersionLS));
  EXPECT_EQ(dotted, version);

  HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  const HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(manifest, nullptr) << "no manifest";
  const auto* xml = static_cast<const char*>(LockResource(LoadResource(module, manifest)));
  const std::string text(xml, SizeofResource(module, manifest));
  EXPECT_NE(text.find("asInvoker"), std::string::npos);
  // Windows 7 and Windows 10 (and 11), the first and the last named.
  EXPECT_NE(text.find("35138b9a-5d96-4fbd-8e2d-a2440225f93a"), std::string::npos);
  EXPECT_NE(text.find("8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"), std::string::npos);
  EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)), nullptr) << "no icon";
  FreeLibrary(module);
}

}  // namespace

int main(int argc, char** argv) {
  // The holder of a session's console: it only keeps the console alive.
  if (argc == 2 && std::string_view(argv[1]) == "--hold") {
    SetConsoleCtrlHandler(keep_running, TRUE);
    Sleep(INFINITE);
    return 0;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
