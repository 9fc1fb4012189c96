/*
 * Keeps one record for each file name and, apart from it, a list of the handles open now, each
 * tied to its record by index. Writes and cuts find their record through the handle and set flags
 * that are never cleared, while a close drops only the handle. The summary reads the records
 * alone, so it still holds once the files are closed.
 */
#include "platform/win32/written_files.h"

#include <algorithm>

namespace glimro::platform {
namespace {

// The sizes are compared first because std::equal takes no end for `b` and would read past a
// shorter one.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper(x) == upper(y); });
}

// "A", "A and B", "A, B and C".
std::string listed(const std::vector<std::string_view>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

}  // namespace

void WrittenFiles::opened(HostFile file, std::string_view name, bool made) {
  auto known = std::find_if(changes_.begin(), changes_.end(), [&](const Change& c) { return same_name(c.name, name); });
  if (known == changes_.end()) {
    changes_.push_back(Change{std::string(name)});
    known = changes_.end() - 1;
  }
  // Once made, a file stays made: a later open of the same name finds it there and passes false.
  known->made = known->made || made;
  closed(file);  // a handle Windows gives again is a new file's
  // An index outlives the growth of changes_, which may move the records; none is ever removed, so
  // it stays right.
  open_.emplace_back(file, size_t(known - changes_.begin()));
}

WrittenFiles::Change* WrittenFiles::change_of(HostFile file) {
  const auto at = std::find_if(open_.begin(), open_.end(), [&](const auto& entry) { return entry.first == file; });
  return at == open_.end() ? nullptr : &changes_[at->second];
}

void WrittenFiles::wrote(HostFile file) {
  if (Change* c = change_of(file)) c->written = true;
}

void WrittenFiles::cut(HostFile file) {
  if (Change* c = change_of(file)) c->cut = true;
}

void WrittenFiles::closed(HostFile file) {
  std::erase_if(open_, [&](const auto& entry) { return entry.first == file; });
}

std::string WrittenFiles::summary() const {
  std::vector<std::string_view> written, emptied, made_empty;
  for (const Change& c : changes_) {
    // The order of the tests decides: a file cut and then written counts as written, and one with
    // no flag set is left out.
    if (c.written) {
      written.push_back(c.name);
    } else if (c.made) {
      made_empty.push_back(c.name);
    } else if (c.cut) {
      emptied.push_back(c.name);
    }
  }
  std::string line;
  const auto sentence = [&line](const std::vector<std::string_view>& names, std::string_view what) {
    if (names.empty()) return;
    if (!line.empty()) line += ' ';
    line += listed(names);
    line += what;
  };
  sentence(written, " written.");
  sentence(emptied, " emptied.");
  sentence(made_empty, " created empty.");
  return line.empty() ? "No file written." : line;
}

}  // namespace glimro::platform
