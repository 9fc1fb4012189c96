#include "platform/unwritten_output.h"

#include <gtest/gtest.h>

#include <string>

namespace glimro::platform {
namespace {

std::string text(std::span<const uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

void append(UnwrittenOutput& u, const std::string& s) {
  for (char c : s) u.append(static_cast<uint8_t>(c));
}

// What a signal's end finds to write: what is gathered, except while the
// program writes it itself, and never what went out already.
TEST(UnwrittenOutput, WhatASignalsEndWritesOut) {
  UnwrittenOutput u;
  EXPECT_TRUE(u.empty());
  EXPECT_EQ(text(u.left_at_signal()), "");
  append(u, "abcdef");
  EXPECT_EQ(text(u.left_at_signal()), "abcdef");

  EXPECT_EQ(text(u.begin_write()), "abcdef");
  EXPECT_EQ(text(u.left_at_signal()), "") << "the program's own write has these bytes";
  u.end_write(4);  // it stopped short
  EXPECT_EQ(text(u.left_at_signal()), "ef");
  EXPECT_FALSE(u.empty());

  EXPECT_EQ(text(u.begin_write()), "ef");
  u.end_write(2);
  EXPECT_TRUE(u.empty());
  EXPECT_EQ(text(u.left_at_signal()), "");
  append(u, "g");
  EXPECT_EQ(text(u.left_at_signal()), "g") << "gathering starts again at the front";
}

TEST(UnwrittenOutput, FullAtItsCapacity) {
  UnwrittenOutput u;
  for (size_t i = 0; i + 1 < UnwrittenOutput::capacity; ++i) u.append('x');
  EXPECT_FALSE(u.full());
  u.append('y');
  EXPECT_TRUE(u.full());
  EXPECT_EQ(u.left_at_signal().size(), UnwrittenOutput::capacity);
}

TEST(UnwrittenOutput, TheLatestEnrolledUntilItLeaves) {
  UnwrittenOutput a, b;
  UnwrittenOutput::enrol(&a);
  UnwrittenOutput::enrol(&b);
  EXPECT_EQ(UnwrittenOutput::enrolled(), &b);
  UnwrittenOutput::leave(&a);  // not the one enrolled: nothing changes
  EXPECT_EQ(UnwrittenOutput::enrolled(), &b);
  UnwrittenOutput::leave(&b);
  EXPECT_EQ(UnwrittenOutput::enrolled(), nullptr);
}

}  // namespace
}  // namespace glimro::platform
