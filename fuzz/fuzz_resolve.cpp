// Resolving a file name into the full path that DOS is asked for, over the
// DOS core on files in memory, for any name and any current directory of
// drive C:, the current drive (DOS refuses to tell the directory of any
// other drive, there being none).
//
// The input: two bytes that no longer choose anything (they chose a drive
// and a refusal once; the seeds keep them), one byte giving the length of
// the current directory, the directory, then the name.
//
// What must hold:
// - a resolved path is a drive letter, ":\" and components separated by
//   single backslashes; it names the name's own drive, or the current one;
//   it has no "." or ".." components, no empty ones, no component with two
//   full stops, no lower-case letter and none of the bytes DOS refuses in a
//   name (control bytes, " + , : ; < = > [ ] | * ?, and no slash);
// - resolving it again gives it back unchanged;
// - the case of the letters and slash against backslash change nothing;
// - the path is the drive, then the current directory (unless the name
//   starts at the root) and the name's components, with "." dropped, ".."
//   taking off the component before it, and letters in upper case;
// - a name is refused with "Bad file name" exactly when its drive is not a
//   letter, it climbs above the root, or one of its components has a refused
//   byte or two full stops; with "Device unavailable" only when DOS refused
//   to tell the current directory and the name needed it; with nothing else.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "harness/memory_files.h"
#include "property.h"
#include "support/channels.h"
#include "support/failure.h"

using glimro::fuzz::escaped;
using glimro::fuzz::require;
using glimro::support::Failure;

namespace {

// DOS's current drive is C:, whose current directory is `directory`; the
// current directory of any other drive is refused, there being none.
struct Setting {
  std::string directory;
};

// A resolved path, or the failure of a refused name.
using Result = std::variant<std::string, Failure>;

Result resolve(const Setting& s, std::string_view name) {
  glimro::testing::MemoryDos dos;
  dos.dos->change_directory(s.directory);
  glimro::support::Channels channels(*dos.dos, {5, 0});
  try {
    return channels.resolve(name);
  } catch (const glimro::support::StepFailure& f) {
    return f.failure;
  }
}

bool refused_byte(unsigned char c) {
  return c < 0x20 || std::string_view("\"+,:;<=>[]|*?/").find(static_cast<char>(c)) != std::string_view::npos;
}

void check_path(const std::string& path, const std::string& shown) {
  require(path.size() >= 3 && path[0] >= 'A' && path[0] <= 'Z' && path[1] == ':' && path[2] == '\\',
          "a resolved path starts with a drive letter and :\\", shown);
  for (size_t i = 0; i < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    require(!(c >= 'a' && c <= 'z'), "a resolved path has no lower-case letter", shown);
    if (i >= 2) require(!refused_byte(c), "a resolved path has no refused byte", shown);
  }
  if (path.size() == 3) return;  // the root
  const std::string_view rest = std::string_view(path).substr(3);
  size_t start = 0;
  for (;;) {
    const size_t end = rest.find('\\', start);
    const std::string_view part = rest.substr(start, end == std::string_view::npos ? end : end - start);
    require(!part.empty(), "a resolved path has no empty component", shown);
    require(part != "." && part != "..", "a resolved path has no . or .. component", shown);
    require(part.find('.') == part.rfind('.'), "no component has two full stops", shown);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

// What resolving does to the components, seen from outside: the current
// directory (unless the name starts at the root), then the name's own
// components, with "." dropped and ".." taking off the one before it.
struct Walk {
  std::vector<std::string> components;
  bool climbs_above_root = false;
  bool refused_component = false;  // a refused byte, or two full stops
};

void walk_into(Walk& w, std::string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (w.components.empty()) {
        w.climbs_above_root = true;
      } else {
        w.components.pop_back();
      }
      continue;
    }
    for (unsigned char c : part) {
      if (refused_byte(c)) w.refused_component = true;
    }
    if (part.find('.') != part.rfind('.')) w.refused_component = true;
    w.components.emplace_back(part);
  }
}

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string backslashes(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  Setting s;  // the first two bytes once chose a drive and a refusal, which DOS decides now
  const size_t directory_length = data[2] < size - 3 ? data[2] : size - 3;
  const std::string_view rest = glimro::fuzz::as_text(data + 3, size - 3);
  s.directory = std::string(rest.substr(0, directory_length));
  const std::string_view name = rest.substr(directory_length);
  const std::string shown = "directory \"" + escaped(s.directory) + "\" name \"" + escaped(name) + "\"";

  const Result result = resolve(s, name);

  const bool has_drive = name.size() >= 2 && name[1] == ':';
  const std::string_view after_drive = has_drive ? name.substr(2) : name;
  const bool drive_letter_valid =
      !has_drive || (upper_ascii(name.substr(0, 1))[0] >= 'A' && upper_ascii(name.substr(0, 1))[0] <= 'Z');
  const bool needs_directory = after_drive.empty() || (after_drive[0] != '\\' && after_drive[0] != '/');
  const bool directory_refused = has_drive && upper_ascii(name.substr(0, 1))[0] != 'C';

  Walk walk;
  if (needs_directory) walk_into(walk, s.directory);
  walk_into(walk, after_drive);
  const bool name_refused = !drive_letter_valid || walk.climbs_above_root || walk.refused_component;

  if (const Failure* failure = std::get_if<Failure>(&result)) {
    const bool bad_name = *failure == Failure::bad_file_name;
    const bool unavailable = *failure == Failure::device_unavailable;
    require(bad_name || unavailable, "a name is refused only with Bad file name or Device unavailable", shown);
    if (unavailable) {
      require(directory_refused && needs_directory,
              "Device unavailable only when the current directory was needed and refused", shown);
    }
    if (directory_refused && needs_directory && drive_letter_valid) {
      require(unavailable, "a refused current directory makes the device unavailable", shown);
    }
    if (bad_name) {
      require(name_refused,
              "Bad file name only for a bad drive, a refused byte or two full stops in a "
              "component, or a name that climbs above the root",
              shown);
    }
  } else {
    const std::string& path = std::get<std::string>(result);
    check_path(path, shown + " gave \"" + escaped(path) + "\"");
    const char expected_drive = has_drive ? upper_ascii(name.substr(0, 1))[0] : 'C';
    require(path[0] == expected_drive, "the path is on the name's drive, or the current one", shown);
    require(!(directory_refused && needs_directory), "a name that needs a refused current directory is not resolved",
            shown);
    require(!name_refused,
            "a bad drive, a refused byte, two full stops in a component or a climb above the "
            "root is refused",
            shown);
    std::string expected{expected_drive, ':'};
    for (const std::string& c : walk.components) expected += "\\" + upper_ascii(c);
    if (walk.components.empty()) expected += "\\";
    require(path == expected, "the path is the current directory and the name, with . and .. applied",
            shown + " gave \"" + escaped(path) + "\" expected \"" + escaped(expected) + "\"");
    require(resolve(s, path) == result, "resolving a resolved path gives it back", shown);
  }

  require(resolve(s, upper_ascii(name)) == result, "the case of letters changes nothing", shown);
  require(resolve(s, backslashes(name)) == result, "a slash is a backslash", shown);
  return 0;
}
