// The terminal screen's own work, scene by scene, for renderer_instructions.py: the screen is
// set up, then one scene's change is made and flushed COUNT times. Only the flushes run inside
// statcalc_measured_flush(), which callgrind is told to count (--toggle-collect); the setup
// and the changes to the model are left out.
//
//     renderer_scenes SCENE COUNT
//
// Scenes, all on a full 25 x 80 screen (every row of the window written across, the key
// labels on row 25):
//   key      a character typed at the entry on row 24, as the line editor does it
//   scroll   the window scrolled by a line, and the new line written on row 24
//   repaint  the whole screen drawn again after a resize
//   change   every line of the window changed: two full screens in turn
//   title    the title screen's first frame on a terminal found with the user's lines
// Prints the scene, its count, the bytes sent per flush and the wall time per flush.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calculator/title_screen.h"
#include "console/console.h"
#include "platform/simulated/simulated_platform.h"
#include "platform/terminal/terminal_renderer.h"

extern "C" [[gnu::noinline]] void statcalc_measured_flush(platform::TerminalScreen* screen) {
  screen->show();
  // Keeps the call from being folded into its caller's loop.
  asm volatile("" ::: "memory");
}

namespace {

using platform::TerminalScreen;

constexpr platform::TerminalSize kFull{25, 80};

void write(TerminalScreen& screen, int row, int column, std::string_view text) {
  screen.write_cells(row, column, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                     platform::kNormalAttribute);
}

// Line n of a screen of output: 80 characters, different on every line.
std::string line(int n) {
  std::string text = "line " + std::to_string(n) + " ";
  while (text.size() < platform::kScreenColumns) {
    text += static_cast<char>('a' + (static_cast<std::size_t>(n) * 7 + text.size()) % 26);
  }
  return text;
}

std::string key_labels() {
  std::string text;
  for (int n = 1; n <= 10; ++n) {
    text += std::to_string(n);
    text.resize(static_cast<std::size_t>(n) * 8, ' ');
  }
  return text;
}

// A full screen, with the prompt of an entry on row 24 and the cursor after it.
void fill(TerminalScreen& screen, int first_line) {
  for (int r = 1; r <= 23; ++r) write(screen, r, 1, line(first_line + r));
  write(screen, 24, 1, "how many numbers? " + std::string(62, '7'));
  write(screen, 25, 1, key_labels());
  screen.place_cursor(24, 19);
  screen.show_cursor(platform::CursorShape::kUnderline);
}

// The title screen's cells as the program draws them, and its scroll.
struct Title {
  platform::CellGrid cells;
  int scrolls = 0;
};

Title title_cells() {
  platform::SimulatedPlatform sim;
  sim.keyboard.type_at(10, "x");
  platform::Platform host = sim.platform();
  console::Console console(host);
  console.screen.attach_console();
  Title title;
  sim.keyboard.set_wait_observer([&](std::optional<platform::Ticks>) {
    if (title.scrolls != 0) return;
    for (int r = 1; r <= platform::kScreenRows; ++r) {
      for (int c = 1; c <= platform::kScreenColumns; ++c) {
        title.cells.at(r, c) = sim.screen.cell(r, c);
      }
    }
    title.scrolls = std::max(sim.screen.scrolls(), 1);
  });
  calculator::TitleScreen(console).show();
  return title;
}

int usage() {
  std::fprintf(stderr, "usage: renderer_scenes key|scroll|repaint|change|title COUNT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return usage();
  const std::string scene = argv[1];
  const long count = std::strtol(argv[2], nullptr, 10);
  if (count <= 0) return usage();

  std::size_t bytes = 0;
  auto sink = [&bytes](std::string_view sent, const platform::DrawnSettings&) {
    bytes += sent.size();
  };
  using Clock = std::chrono::steady_clock;
  Clock::duration elapsed{};
  auto measure = [&](TerminalScreen& screen) {
    const auto start = Clock::now();
    statcalc_measured_flush(&screen);
    elapsed += Clock::now() - start;
  };

  if (scene == "title") {
    const Title title = title_cells();
    for (long i = 0; i < count; ++i) {
      TerminalScreen screen(kFull, platform::GlyphEncoding::kUtf8, sink);
      screen.hide_cursor();
      for (int s = 0; s < title.scrolls; ++s) screen.scroll_window_up();
      for (int r = 1; r <= platform::kScreenRows; ++r) {
        for (int c = 1; c <= platform::kScreenColumns; ++c) {
          const platform::ScreenCell cell = title.cells.at(r, c);
          screen.write_cells(r, c, {&cell.character, 1}, cell.attribute);
        }
      }
      measure(screen);
    }
  } else {
    TerminalScreen screen(kFull, platform::GlyphEncoding::kUtf8, sink);
    fill(screen, 0);
    screen.show();
    bytes = 0;
    for (long i = 0; i < count; ++i) {
      if (scene == "key") {
        // Across the entry and back, a different digit each time, so that every key changes
        // the cell it is typed on.
        const int column = 19 + static_cast<int>(i % 60);
        const char digit = static_cast<char>('0' + (i / 60 + column) % 10);
        write(screen, 24, column, std::string_view(&digit, 1));
        screen.hide_cursor();
        screen.place_cursor(24, column + 1);
        screen.show_cursor(platform::CursorShape::kUnderline);
      } else if (scene == "scroll") {
        screen.scroll_window_up();
        write(screen, 24, 1, line(static_cast<int>(i) + 100));
      } else if (scene == "repaint") {
        screen.resize(kFull);
      } else if (scene == "change") {
        fill(screen, i % 2 == 0 ? 50 : 0);
      } else {
        return usage();
      }
      measure(screen);
    }
  }
  std::printf(
      "%s %ld flushes: %.1f bytes and %.0f ns per flush\n", scene.c_str(), count,
      static_cast<double>(bytes) / static_cast<double>(count),
      std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(count));
  return 0;
}
