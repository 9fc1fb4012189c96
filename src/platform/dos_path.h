// How the DOS paths the program opens correspond to the host's files: the
// host's current directory stands as the root of drive C:, so "C:\NAME.EXT"
// is NAME.EXT in it and "C:\DIR\NAME" is DIR/NAME below it. Shared by the
// host implementations.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace glimro::platform {

// A DOS path taken apart: the directories below the root, then the name.
struct DosPath {
  std::vector<std::string_view> directories;
  std::string_view name;
};

// 0 when the path names a file on drive C: (out then views into path), else
// the DOS error: another drive is invalid, and a path that names no file
// (the root itself, an empty component, a NUL byte) is not found.
uint16_t split_path(std::string_view path, DosPath& out);

}  // namespace glimro::platform
