// How DOS finds a name on a host whose names have two cases: DOS names have
// one, so an existing file or directory is found whatever the case of its
// host name. The name as spelt first; else, of the names that differ from
// it in the case of ASCII letters alone, the least in byte order, so that
// the choice never depends on the order of a directory's listing. A name
// that matches none is made as spelt. Written once, here, for every host:
// the host lists a directory's names, the core matches them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_path.h"

namespace glimro::platform {

// What a host's listing of a directory offers its names to, one at a time.
class NameSink {
 public:
  virtual void offer(std::string_view name) = 0;

 protected:
  ~NameSink() = default;
};

// Whether two names differ in the case of ASCII letters at most.
bool same_but_case(std::string_view a, std::string_view b);

// The name of a listing that stands for `wanted`, by the rule above. Keeps
// one string, for whichever name is best so far: nothing is allocated for
// each name offered.
class CaseBlindMatch final : public NameSink {
 public:
  explicit CaseBlindMatch(std::string_view wanted) : wanted_(wanted) {}

  void offer(std::string_view name) override;
  // The name found; none when no name matched. Valid while this lives.
  [[nodiscard]] std::optional<std::string_view> found() const;

 private:
  std::string_view wanted_;
  std::string best_;
  bool any_ = false;
  bool exact_ = false;
};

// A DOS path as the host spells it: each directory as its listing had it,
// then the name (as given, when no name of the listing matched).
class FoundPath {
 public:
  // Starts from the path as given, before anything is matched.
  void start(const DosPath& given);
  void add_directory(std::string_view name);
  void set_name(std::string_view name) { name_.assign(name); }
  // The directory's listing holds no name that matches.
  void set_missing() { missing_ = true; }
  [[nodiscard]] bool missing() const { return missing_; }
  // The path so far; views into this, valid until it changes.
  [[nodiscard]] DosPath path() const;
  // The directories found so far, for the next listing.
  [[nodiscard]] const std::vector<std::string_view>& directories() const { return views_; }

 private:
  std::vector<std::string> directories_;
  std::vector<std::string_view> views_;
  std::string name_;
  bool missing_ = false;
};

}  // namespace glimro::platform
