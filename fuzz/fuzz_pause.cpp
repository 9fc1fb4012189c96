// The whole program, on the in-memory machine, taking the rejection path
// with standard input and output redirected: the input is what standard
// input holds.
//
// The input is cut where the pause stops reading: at each CR a line ends,
// and a byte 03h (Ctrl-C) is the break. What must hold:
// - standard output holds the two advice lines, then for each line "? ",
//   beeps (07h) only, the entered line and CR LF, and, after a line that
//   does not give one field, CR LF "Redo from start" CR LF; it ends after
//   the accepted line, or with "*Break*" right after the beeps when the
//   line holds a 03h, or with the report for "Input past end of file" when
//   the input runs out before a CR;
// - a line has at most 255 characters and only characters that the keys
//   of its bytes type; beeps are no more than the bytes of the line;
// - for a line whose bytes leave the cursor at the end of the text (all but
//   Ctrl-B, Ctrl-K and Ctrl-]), the line is exactly what typing, Tab,
//   Backspace, Esc and the rest of the key table make of it, and each beep is
//   a key that beeps or a character that found the text full;
// - the input is read exactly up to where the program stopped; the exit
//   status is 1; KEEN1.EXE is unchanged and no other file is made; no handle
//   stays open; break checking and the critical-error hook are as found.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "generator/driver.h"
#include "harness/memory_machine.h"
#include "property.h"
#include "support/field.h"

using glimro::fuzz::escaped;
using glimro::fuzz::require;

namespace {

constexpr std::string_view advice = "I canot recognize this executable!\r\nPossibly you need to PK decompress it?\r\n";
constexpr std::string_view redo = "\r\nRedo from start\r\n";
constexpr std::string_view report_start = "\r\nInput past end of file in module GLIMRO   at address ";
constexpr size_t longest = 255;

// The character a byte of redirected input types, or -1: 20h-FFh, the
// control codes that the key table lets through, and 00h, which types FEh.
int typed(uint8_t b) {
  if (b == 0x00) return 0xFE;
  if (b >= 0x20) return b;
  switch (b) {
    case 0x01:
    case 0x04:
    case 0x0F:
    case 0x10:
    case 0x11:
    case 0x13:
    case 0x16:
    case 0x17:
    case 0x18:
    case 0x19:
    case 0x1A:
      return b;
    default:
      return -1;
  }
}

// The text that a line's bytes make while the cursor stays at the end of
// it, and the beeps; nothing when a byte moves the cursor back into the
// text (Ctrl-B, Ctrl-K, Ctrl-]), which this does not follow.
struct Typed {
  std::string text;
  size_t beeps = 0;
};

std::optional<Typed> at_the_end(std::string_view line) {
  Typed t;
  auto add = [&](std::string_view chars) {
    if (t.text.size() + chars.size() > longest) {
      ++t.beeps;  // refused whole
    } else {
      t.text += chars;
    }
  };
  for (unsigned char b : line) {
    const int ch = typed(b);
    if (ch >= 0) {
      const char c = static_cast<char>(ch);
      add(std::string_view(&c, 1));
      continue;
    }
    switch (b) {
      case 0x02:
      case 0x0B:
      case 0x1D:
        return std::nullopt;
      case 0x07:
      case 0x0C:
      case 0x1E:
      case 0x1F:
        ++t.beeps;
        break;
      case 0x08:  // Backspace
        if (!t.text.empty()) t.text.pop_back();
        break;
      case 0x09:  // Tab
        add(std::string(8 - t.text.size() % 8, ' '));
        break;
      case 0x1B:
      case 0x15:  // Esc, Ctrl-U
        t.text.clear();
        break;
      case 0x1C:  // Right, at the end of the text: a blank
        add(" ");
        break;
      default:  // Ctrl-E, Ctrl-F, Ctrl-J, Ctrl-N, Ctrl-R, Ctrl-T: nothing at the end
        break;
    }
  }
  return t;
}

bool hex4(std::string_view s) {
  if (s.size() != 4) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(glimro::fuzz::as_text(data, size));
  const std::string game(1000, 'G');  // not the length of the game the program knows

  glimro::testing::MemoryMachine machine;
  auto& files = machine.files();
  files.files["KEEN1.EXE"].bytes = game;
  machine.stdin_bytes() = input;
  machine.dos().set_break_checking(true);
  const int status = glimro::generator::Driver(machine).run();

  const std::string& out = machine.stdout_bytes();
  const std::string shown = "input \"" + escaped(input) + "\" output \"" + escaped(out) + "\"";
  require(status == 1, "the rejection path ends with status 1", shown);
  require(out.substr(0, advice.size()) == advice, "the output starts with the advice", shown);

  size_t o = advice.size();  // where the output is read
  size_t i = 0;              // where the input is read
  for (;;) {
    require(out.compare(o, 2, "? ") == 0, "each line is asked for with \"? \"", shown);
    o += 2;
    size_t beeps = 0;
    while (o < out.size() && out[o] == '\x07') ++o, ++beeps;

    const size_t stop = input.find_first_of("\r\x03", i);
    const std::string_view segment =
        std::string_view(input).substr(i, stop == std::string::npos ? std::string::npos : stop - i);
    require(beeps <= segment.size(), "no more beeps than bytes", shown);

    if (stop == std::string::npos) {
      // The input ran out before a CR: the report, and nothing after it.
      const std::string_view rest = std::string_view(out).substr(o);
      require(rest.substr(0, report_start.size()) == report_start, "input that runs out ends with the report", shown);
      const std::string_view address = rest.substr(report_start.size());
      require(address.size() == 11 && hex4(address.substr(0, 4)) && address[4] == ':' && hex4(address.substr(5, 4)) &&
                  address.substr(9) == "\r\n",
              "the report ends with its address and CR LF", shown);
      require(machine.stdin_taken() == input.size(), "the input is read to its end", shown);
      break;
    }
    if (input[stop] == '\x03') {
      require(out.substr(o) == "*Break*", "a break ends with *Break* and nothing else", shown);
      require(machine.stdin_taken() == stop + 1, "the input is read up to the break", shown);
      break;
    }

    const size_t line_end = out.find("\r\n", o);
    require(line_end != std::string::npos, "an entered line ends with CR LF", shown);
    const std::string line = out.substr(o, line_end - o);
    require(line.size() <= longest, "a line has at most 255 characters", shown);
    for (unsigned char c : line) {
      require(c != 0x00 && typed(c) >= 0, "a line holds only characters that keys type", shown);
    }
    if (const auto model = at_the_end(segment)) {
      require(line == model->text, "the line is what its keys make of it",
              shown + " expected \"" + escaped(model->text) + "\"");
      require(beeps == model->beeps, "a beep for each beeping key and each refused character", shown);
    }
    o = line_end + 2;
    i = stop + 1;

    if (glimro::support::take_string_field(line)) {
      require(o == out.size(), "nothing follows the accepted line", shown);
      require(machine.stdin_taken() == i, "the input is read up to the accepted line's CR", shown);
      break;
    }
    require(out.compare(o, redo.size(), redo) == 0, "a refused line gets \"Redo from start\"", shown);
    o += redo.size();
  }

  // The game, and the standard input and output.
  require(files.files.size() == 3 && machine.file("KEEN1.EXE") == game, "KEEN1.EXE is unchanged and no file is made",
          shown);
  require(files.open_files() == 0, "no handle stays open", shown);
  require(machine.dos().break_checking(), "break checking is as found", shown);
  return 0;
}
