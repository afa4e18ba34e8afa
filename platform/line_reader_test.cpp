/*
 * Runs the reader on a thread of its own against a pipe the test writes to, and looks at the
 * collected lines only after the join, so the vector needs no lock.
 */
#include "platform/line_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.hpp"

namespace morvik::platform {
namespace {

TEST(ReadLines, LinesSplitAcrossWritesComeWholeAndALastLineWithoutItsFeedCounts) {
  auto pipe = make_pipe();
  ASSERT_TRUE(pipe);
  std::vector<std::string> lines;
  std::thread reader(read_lines, std::move(pipe->read), [&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  });
  for (std::string_view piece : {"one\ntw", "o\n", "\nthree\nfo", "ur"})
    ASSERT_TRUE(write_all_fd(pipe->write.get(), piece));
  // End of input comes only once the write end is closed; without this the join would not return.
  pipe->write.reset();
  reader.join();
  EXPECT_EQ(lines, (std::vector<std::string>{"one\n", "two\n", "\n", "three\n", "four"}));
}

TEST(ReadLines, StopsAtTheLineItsTakerRefusesWithTheWriterStillOpen) {
  auto pipe = make_pipe();
  ASSERT_TRUE(pipe);
  std::vector<std::string> lines;
  std::thread reader(read_lines, std::move(pipe->read), [&](std::string_view line) {
    lines.emplace_back(line);
    return line != "stop\n";
  });
  ASSERT_TRUE(write_all_fd(pipe->write.get(), "go\nstop\nafter\n"));
  // The write end is still open, so the join returns only because "stop\n" was refused.
  reader.join();
  EXPECT_EQ(lines, (std::vector<std::string>{"go\n", "stop\n"}));
}

}  // namespace
}  // namespace morvik::platform
