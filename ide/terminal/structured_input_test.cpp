/*
 * Runs the line writer against real pipes: a shell child that copies its input to a file, then a
 * pipe whose reader is closed before the write.
 */
#include "ide/terminal/structured_input.hpp"

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

TEST(StructuredInput, LinesReachTheChildWholeAndAClosedInputIsAnEndedSession) {
  morvik::testing::TempDir dir;
  platform::Command command;
  command.program = "/bin/sh";
  command.args = {"-c", "cat > '" + (dir / "got").string() + "'"};
  command.in = platform::Stdio::pipe();
  auto child = platform::spawn(command);
  ASSERT_TRUE(child);
  StructuredInput input;
  *input.pipe.lock_anyway() = std::move(child->stdin_pipe());
  ASSERT_TRUE(write_process_session_line(input, R"({"type":"user","text":"one"})"));
  ASSERT_TRUE(write_process_session_line(input, "two"));
  // Empties the optional and closes the write end, which gives `cat` its end of input; without it
  // the wait below would not return.
  input.pipe.lock_anyway()->reset();
  // The file is complete only once the child has exited, so this comes before reading it.
  ASSERT_TRUE(child->wait());
  EXPECT_EQ(morvik::testing::read_file(dir / "got"), "{\"type\":\"user\",\"text\":\"one\"}\ntwo\n");
  const auto ended = write_process_session_line(input, "three");
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().code, "unknown-session");
  EXPECT_EQ(ended.error().message, "the session has ended");
}

TEST(StructuredInput, AReaderThatIsGoneIsAVendorErrorNotTheProgramsEnd) {
  auto pipe = platform::make_pipe();
  ASSERT_TRUE(pipe);
  // With no read end left, the write fails with EPIPE, which is 32 on Linux.
  pipe->read.reset();
  StructuredInput input;
  *input.pipe.lock_anyway() = std::move(pipe->write);
  // Such a write also raises SIGPIPE, which by default ends the process, so getting past this call
  // is part of the test.
  const auto failed = write_process_session_line(input, "hello");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, "vendor-error");
  EXPECT_EQ(failed.error().message, "could not write to the session (Broken pipe (os error 32))");
}

}  // namespace
}  // namespace morvik::ide
