/*
 * Turns a DOS path into views of its components, resolving "." and ".." while scanning, so a path
 * that would climb above the root is refused, and out is written only on success.
 */
#include "platform/dos_path.h"

#include <algorithm>

#include "platform/platform.h"

namespace glimro::platform {

uint16_t split_path(std::string_view path, DosPath& out) {
  if (path.size() >= 2 && path[1] == ':') {
    if (path[0] != 'C' && path[0] != 'c') return dos_error::invalid_drive;
    path.remove_prefix(2);
  }
  std::vector<std::string_view> parts;
  const auto is_separator = [](char ch) { return ch == '\\' || ch == '/'; };
  // One leading separator is dropped, so NAME and \NAME mean the same; a second one leaves an
  // empty component, which the loop refuses.
  if (!path.empty() && is_separator(path.front())) path.remove_prefix(1);
  while (true) {
    const auto end = std::find_if(path.begin(), path.end(), is_separator);
    const std::string_view part(path.data(), size_t(end - path.begin()));
    if (part.empty() || part.find('\0') != std::string_view::npos) return dos_error::path_not_found;
    if (part == "..") {
      if (parts.empty()) return dos_error::path_not_found;
      // For A\..\B, A is dropped here and only B remains.
      parts.pop_back();
    } else if (part != ".") {
      parts.push_back(part);
    }
    if (end == path.end()) break;
    path.remove_prefix(part.size() + 1);
  }
  if (parts.empty()) return dos_error::path_not_found;  // the root is no file
  out.name = parts.back();
  parts.pop_back();
  out.directories = std::move(parts);
  return dos_error::none;
}

}  // namespace glimro::platform
