// Bytes the renderer sends to the terminal: for the title screen, per character typed in the
// line editor, and for a window scroll. The program runs on the simulated host with the real
// terminal screen in place of the simulated one, which the console shows before each wait.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "calculator/title_screen.h"
#include "console/console.h"
#include "console/line_editor.h"
#include "platform/simulated/simulated_platform.h"
#include "platform/terminal/terminal_renderer.h"

namespace {

struct RendererHost {
  platform::SimulatedPlatform sim;
  std::string sent;
  std::vector<std::size_t> sent_at_wait;  // bytes sent so far, at each keyboard wait
  platform::TerminalScreen screen{
      {25, 80},
      platform::GlyphEncoding::kUtf8,
      [this](std::string_view bytes, const platform::DrawnSettings&) { sent += bytes; }};
  platform::Platform host{screen, sim.keyboard, sim.clock, sim.streams, sim.printer};

  RendererHost() {
    sim.keyboard.set_wait_observer([this](std::optional<platform::Ticks> deadline) {
      if (!blocks(deadline)) return;
      sent_at_wait.push_back(sent.size());
    });
  }

  // A wait whose deadline has come only looks; the console shows the screen before waits that
  // can block.
  bool blocks(std::optional<platform::Ticks> deadline) const {
    return !deadline || *deadline > sim.clock.now();
  }

  int visible_characters() const {
    int count = 0;
    for (const platform::ScreenCell& cell : screen.model().cells) count += cell.character != ' ';
    return count;
  }
};

void BM_TitleScreenBytes(benchmark::State& state) {
  std::size_t bytes = 0;
  int visible = 0;
  for (auto _ : state) {
    RendererHost rig;
    rig.sim.keyboard.type_at(10, "x");
    console::Console console(rig.host);
    console.screen.attach_console();
    int at_wait = 0;
    rig.sim.keyboard.set_wait_observer([&](std::optional<platform::Ticks> deadline) {
      if (rig.blocks(deadline) && rig.sent_at_wait.empty()) {
        rig.sent_at_wait.push_back(rig.sent.size());
        at_wait = rig.visible_characters();
      }
    });
    calculator::TitleScreen(console).show();
    bytes = rig.sent_at_wait.front();
    visible = at_wait;
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["visible_chars"] = visible;
  state.counters["bytes_per_visible"] = static_cast<double>(bytes) / visible;
}
BENCHMARK(BM_TitleScreenBytes)->Unit(benchmark::kMicrosecond);

void BM_EditorBytesPerTypedCharacter(benchmark::State& state) {
  const std::string typed = "12345678901234567890";
  double per_character = 0;
  for (auto _ : state) {
    RendererHost rig;
    console::Console console(rig.host);
    console.screen.attach_console();
    console.screen.clear_screen();
    console.screen.print_text("how many numbres: ", false);
    for (std::size_t i = 0; i < typed.size(); ++i) {
      rig.sim.keyboard.type_at(10 * (i + 1), typed.substr(i, 1));
    }
    rig.sim.keyboard.type_at(10 * (typed.size() + 1), "\r");
    console::EntryLine entry;
    benchmark::DoNotOptimize(console::edit_line(console, {}, entry));
    // The first blocking wait shows the prompt; each later one one more typed character.
    const std::size_t first = rig.sent_at_wait.at(0);
    const std::size_t last = rig.sent_at_wait.at(typed.size());
    per_character = static_cast<double>(last - first) / static_cast<double>(typed.size());
  }
  state.counters["bytes_per_char"] = per_character;
}
BENCHMARK(BM_EditorBytesPerTypedCharacter)->Unit(benchmark::kMicrosecond);

// A full text window scrolled by one line, sent as a scroll (arg 1) or as the same screen
// rewritten cell by cell (arg 0).
void BM_WindowScrollBytes(benchmark::State& state) {
  const bool as_scroll = state.range(0) == 1;
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string sent;
    platform::TerminalScreen screen(
        {25, 80}, platform::GlyphEncoding::kUtf8,
        [&sent](std::string_view b, const platform::DrawnSettings&) { sent = b; });
    auto line = [](int n) {
      std::string text = "line " + std::to_string(n) + " ";
      while (text.size() < 80)
        text += static_cast<char>('a' + (static_cast<std::size_t>(n) + text.size()) % 26);
      return text;
    };
    auto write = [&screen](int row, const std::string& text) {
      screen.write_cells(row, 1, {reinterpret_cast<const std::uint8_t*>(text.data()), 80}, 7);
    };
    for (int r = 1; r <= 24; ++r) write(r, line(r));
    screen.hide_cursor();
    screen.show();
    if (as_scroll) {
      screen.scroll_window_up();
    } else {
      for (int r = 1; r <= 23; ++r) write(r, line(r + 1));
      screen.blank_rows(24, 24);
    }
    screen.show();
    bytes = sent.size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WindowScrollBytes)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
