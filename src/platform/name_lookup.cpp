/*
 * Picks, from host names offered one by one, the one that stands for a DOS name, and gathers the
 * matched parts into a path of views over its own strings.
 */
#include "platform/name_lookup.h"

#include <algorithm>

#include "platform/platform.h"

namespace glimro::platform {

bool same_but_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper(x) == upper(y); });
}

void CaseBlindMatch::offer(std::string_view name) {
  // The dot entries are turned away before the comparison, so even a wanted ".." finds nothing.
  if (exact_ || name == "." || name == ".." || !same_but_case(name, wanted_)) return;
  if (name == wanted_) {
    // With "ab" wanted, "aB" and then "Ab" leaves "Ab", as 41h sorts before 61h.
    exact_ = true;
  } else if (any_ && !(name < std::string_view(best_))) {
    return;
  }
  best_.assign(name);
  any_ = true;
}

std::optional<std::string_view> CaseBlindMatch::found() const {
  if (!any_) return std::nullopt;
  return std::string_view(best_);
}

void FoundPath::start(const DosPath& given) {
  directories_.clear();
  views_.clear();
  // Room for every directory, so that no view into them moves.
  directories_.reserve(given.directories.size());
  views_.reserve(given.directories.size());
  name_.assign(given.name);
  missing_ = false;
}

void FoundPath::add_directory(std::string_view name) {
  directories_.emplace_back(name);
  // The view must be of the stored copy, which outlives the argument.
  views_.push_back(directories_.back());
}

DosPath FoundPath::path() const { return {views_, name_}; }

}  // namespace glimro::platform
