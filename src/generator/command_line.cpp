/*
 * Compares a lone argument with two exact spellings and returns a view of a constant text, which
 * the caller is left to print.
 */
#include "generator/command_line.h"

#include <cstring>

namespace glimro::generator {

namespace {

// The tests allow at most 79 characters a line and search for the file names and exit statuses.
constexpr char usage[] =
    "Usage: glimro\n"
    "\n"
    "Run it in the game's directory, with no arguments. It checks that KEEN1.EXE\n"
    "is the uncompressed executable of Keen 1.34 (exactly 100,644 bytes long),\n"
    "copies its 8,192-byte tile block into TILES.TLI and writes PAT.TXT, a script\n"
    "for a patching tool that puts TILES.TLI back into the game at $1340A.\n"
    "KEEN1.EXE is only read. Any other length gets two lines of advice and a\n"
    "prompt, and nothing is written (a missing KEEN1.EXE is created empty).\n"
    "\n"
    "Exit status:\n"
    "  0  TILES.TLI and PAT.TXT were written\n"
    "  1  KEEN1.EXE was not recognised (however the prompt ended)\n"
    "  2  a file operation failed (a one-line report says which)\n"
    "\n"
    "glimro --help shows this text and glimro --version the version; both touch\n"
    "no file. Any other arguments are ignored. The manual: man glimro, or the\n"
    "README that comes with glimro.\n";

// GLIMRO_VERSION must be a string literal to be joined here.
constexpr char version[] = "glimro " GLIMRO_VERSION "\n";

}  // namespace

std::optional<std::string_view> informational_text(int argc, const char* const* argv) {
  // argc counts the program's name, so 0 or 1 leaves before argv[1] is read.
  if (argc != 2 || argv == nullptr || argv[1] == nullptr) return std::nullopt;
  // The - 1 drops the terminating null; static storage keeps the view valid after the return.
  if (std::strcmp(argv[1], "--help") == 0) return std::string_view(usage, sizeof usage - 1);
  if (std::strcmp(argv[1], "--version") == 0) return std::string_view(version, sizeof version - 1);
  return std::nullopt;
}

}  // namespace glimro::generator
