/*
 * Checks when RedirectedOutput passes gathered bytes on: at a flush, when a full buffer meets
 * another byte, and in the destructor. The memory machine's standard output shows what has gone
 * out.
 */
#include "support/redirected_output.h"

#include <gtest/gtest.h>

#include <string>

#include "harness/memory_machine.h"

namespace glimro::support {
namespace {

using testing::MemoryMachine;

TEST(RedirectedOutput, GatheredUntilWrittenOutInTheirOrder) {
  MemoryMachine m;
  RedirectedOutput out(m.dos());
  out.write("? ");
  out.put('x');
  out.line_end();
  EXPECT_EQ(m.stdout_bytes(), "");
  // line_end sets the count to 0 after its CR and LF, whether or not they have gone out.
  EXPECT_EQ(out.column(), 1);
  out.flush();
  EXPECT_EQ(m.stdout_bytes(), "? x\r\n");
  out.write("ab");
  EXPECT_EQ(out.column(), 3);
  out.flush();
  out.flush();  // nothing left: nothing more
  EXPECT_EQ(m.stdout_bytes(), "? x\r\nab");
}

TEST(RedirectedOutput, AFullBufferIsWrittenBeforeTheNextByte) {
  MemoryMachine m;
  RedirectedOutput out(m.dos());
  const size_t full = platform::UnwrittenOutput::capacity;
  std::string bytes;
  // put flushes before bytes full + 1 and 2 * full + 1, so the last 3 stay gathered.
  for (size_t i = 0; i < 2 * full + 3; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
  out.write(bytes);
  EXPECT_EQ(m.stdout_bytes(), bytes.substr(0, 2 * full));
  EXPECT_EQ(out.column(), static_cast<int>(bytes.size()) + 1);  // nothing breaks long lines
}

TEST(RedirectedOutput, WhatIsLeftIsWrittenAtTheEnd) {
  MemoryMachine m;
  {
    // The end of this scope runs the destructor, which flushes before it leaves.
    RedirectedOutput out(m.dos());
    out.write("left");
    EXPECT_EQ(platform::UnwrittenOutput::enrolled() != nullptr, true);
  }
  EXPECT_EQ(m.stdout_bytes(), "left");
  EXPECT_EQ(platform::UnwrittenOutput::enrolled(), nullptr);
}

}  // namespace
}  // namespace glimro::support
