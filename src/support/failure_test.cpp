/*
 * Checks that failure_text gives the exact text for each number in the table and the fallback for
 * the other numbers from 0 to 255, and that fail throws a StepFailure holding the enumerator it
 * was given.
 */
#include "support/failure.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace glimro::support {
namespace {

// Every number of the message table with the exact text the report shows.
TEST(FailureText, EveryNumberHasItsText) {
  struct Case {
    int number;
    const char* text;
  };
  // Written out by hand instead of read from failure_texts, so a changed enumerator value or a
  // mistyped text there shows up as a mismatch.
  const Case cases[] = {
      {5, "Illegal function call"},
      {7, "Out of memory"},
      {24, "Device timeout"},
      {25, "Device fault"},
      {27, "Out of paper"},
      {52, "Bad file name or number"},
      {53, "File not found"},
      {54, "Bad file mode"},
      {55, "File already open"},
      {57, "Device I/O error"},
      {61, "Disk full"},
      {62, "Input past end of file"},
      {63, "Bad record number"},
      {64, "Bad file name"},
      {67, "Too many files"},
      {68, "Device unavailable"},
      {70, "Permission denied"},
      {71, "Disk not ready"},
      {72, "Disk-media error"},
      {75, "Path/File access error"},
      {76, "Path not found"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure_text(static_cast<Failure>(c.number)), c.text) << c.number;
  }
  // The loop can't notice a row that was added to the table without a case here; comparing the
  // sizes does.
  EXPECT_EQ(std::size(failure_texts), std::size(cases));
}

TEST(FailureText, NumbersWithoutARowAreUnprintable) {
  std::set<int> known;
  for (const FailureText& row : failure_texts) known.insert(static_cast<int>(row.failure));
  // Failure is stored in a uint8_t, so this range covers every value it can hold.
  for (int n = 0; n <= 255; ++n) {
    if (known.count(n)) continue;
    EXPECT_EQ(failure_text(static_cast<Failure>(n)), "Unprintable error") << n;
  }
}

TEST(FailureText, AFailureCarriesItsEnumerator) {
  try {
    fail(Failure::disk_full);
    FAIL() << "fail returned";
  } catch (const StepFailure& f) {
    EXPECT_EQ(f.failure, Failure::disk_full);
  }
}

}  // namespace
}  // namespace glimro::support
