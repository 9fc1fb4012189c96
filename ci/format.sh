#!/usr/bin/env bash
# Whether every C and C++ source the repository tracks is formatted as
# .clang-format says; names each file that is not, with what would change.
#
# Needs clang-format (Debian's clang-format package) and git.
set -euo pipefail
cd "$(dirname "$0")/.."

git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
echo "format: every source as .clang-format has it"
