#include "generator/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glimro::generator {
namespace {

std::optional<std::string_view> text_for(std::vector<const char*> words) {
  words.push_back(nullptr);
  return informational_text(static_cast<int>(words.size() - 1), words.data());
}

TEST(CommandLine, OnlyASoleHelpOrVersionIsAnswered) {
  struct Case {
    std::vector<const char*> words;
    const char* starts;  // nullptr: the program runs as if no argument stood there
  };
  const std::string version = std::string("glimro ") + GLIMRO_VERSION + "\n";
  // clang-format off
  const Case cases[] = {
      {{"glimro", "--help"}, "Usage: glimro\n"},
      {{"glimro", "--version"}, version.c_str()},
      {{"glimro"}, nullptr},
      {{}, nullptr},  // no name at all, as the web page starts it
      {{"glimro", "--help", "x"}, nullptr},
      {{"glimro", "x", "--help"}, nullptr},
      {{"glimro", "--version", "--help"}, nullptr},
      {{"glimro", "--help", ""}, nullptr},
      {{"glimro", "-h"}, nullptr},
      {{"glimro", "/?"}, nullptr},
      {{"glimro", "--HELP"}, nullptr},
      {{"glimro", "--help="}, nullptr},
      {{"glimro", "--versio"}, nullptr},
      {{"glimro", ""}, nullptr},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::string line;
    for (const char* w : c.words) line += std::string(w) + " ";
    const auto text = text_for(c.words);
    if (c.starts == nullptr) {
      EXPECT_FALSE(text.has_value()) << line;
    } else {
      ASSERT_TRUE(text.has_value()) << line;
      EXPECT_EQ(text->substr(0, std::string_view(c.starts).size()), c.starts) << line;
    }
  }
  EXPECT_EQ(*text_for({"glimro", "--version"}), version);
}

// The usage fits a terminal of 80 columns and names what a user looks for:
// the files, the exit statuses and where the manual is.
TEST(CommandLine, UsageFitsTheScreenAndSaysWhatMatters) {
  const std::string usage(*text_for({"glimro", "--help"}));
  ASSERT_EQ(usage.back(), '\n');
  size_t start = 0;
  for (size_t end; (end = usage.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);
  }
  for (const char* part : {"KEEN1.EXE", "TILES.TLI", "PAT.TXT", "game's directory", "  0  ", "  1  ", "  2  ",
                           "man glimro", "--version"}) {
    EXPECT_NE(usage.find(part), std::string::npos) << part;
  }
}

}  // namespace
}  // namespace glimro::generator
