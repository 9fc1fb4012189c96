// What a run did to the files it opened for writing, told in one line for
// a user who started glimro.exe with a double-click and sees nothing else
// of its work (lone_console.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos_core.h"

namespace glimro::platform {

class WrittenFiles {
 public:
  // A file opened for writing under `name` (its DOS path, as the program
  // gave it); `made`: it did not exist before. Calls on files never given
  // here (the standard handles, devices) are ignored.
  void opened(HostFile file, std::string_view name, bool made);
  void wrote(HostFile file);  // bytes went into it
  void cut(HostFile file);    // it was cut where its pointer stood
  void closed(HostFile file);

  // One sentence for each kind of change, or "No file written.": for
  // example "TILES.TLI and PAT.TXT written." or "KEEN1.EXE created empty."
  std::string summary() const;

 private:
  struct Change {
    std::string name;
    bool made = false;
    bool written = false;
    bool cut = false;
  };
  Change* change_of(HostFile file);

  std::vector<Change> changes_;                    // by name, in the order first opened
  std::vector<std::pair<HostFile, size_t>> open_;  // open file, index into changes_
};

}  // namespace glimro::platform
