/*
 * Runs the preview scheme in a memory shell with a real runtime: a request before start-up has
 * finished gets a bare 503, a file in a viewed folder comes back as an open file with its headers,
 * and a missing file gets a 404 with a sentence.
 */
#include "ide/app/preview_serving.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "common/runtime/runtime.hpp"
#include "ide/files/room_file_url.hpp"
#include "ide/preview/preview_roots.hpp"
#include "ide/shell/memory_shell.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using morvik::testing::TempDir;
using morvik::testing::write_file;
using Headers = std::vector<std::pair<std::string, std::string>>;

// The scheme as the window shell serves it: answered off the main thread, files streamed.
TEST(PreviewServing, AnswersThroughTheShellWithItsStatusHeadersAndStreamedFile) {
  TempDir viewed;
  const std::string folder = std::filesystem::canonical(viewed.path()).string();
  write_file(viewed / "note.md", std::string(300 * 1024, 'n'));
  // Atomic because the answer is worked out on the runtime's blocking thread while the test thread
  // sets it.
  std::atomic<bool> started = false;
  PreviewSources sources;
  sources.started = [&] { return started.load(); };
  sources.viewer_folders = [&] { return std::optional(std::vector<std::string>{folder}); };
  WorktreeListCache cache;
  // Declared after what the sources and roots refer to and before the shell. Destruction runs
  // backwards, so the shell goes first, then the runtime, while the cache and `started` still
  // stand.
  runtime::Runtime runtime({.task_threads = 1, .blocking_threads = 1, .name = "preview-test"});
  shell::MemoryShell shell;
  ASSERT_TRUE(shell.register_scheme(std::string(k_preview_scheme),
                                    preview_scheme(std::make_shared<ProjectPreviewRoots>(sources, cache), &runtime)));

  const std::string note = room_file_url(folder, "note.md", false);
  auto early = shell.fetch(note);
  ASSERT_TRUE(early);
  EXPECT_EQ(early->status, 503);
  EXPECT_TRUE(early->headers.empty() && early->body.empty() && !early->file);

  started = true;
  auto served = shell.fetch(note);
  ASSERT_TRUE(served && served->file);
  EXPECT_EQ(served->status, 200);
  // A response carries either a file or a text, so the body is empty here.
  EXPECT_TRUE(served->body.empty());
  EXPECT_EQ(served->headers, (Headers{{"Content-Type", "text/plain; charset=utf-8"},
                                      {"Content-Security-Policy", preview_content_security_policy(false)},
                                      {"Cache-Control", "no-store"}}));
  EXPECT_EQ(served->file->size(), 300u * 1024);
  EXPECT_EQ(served->file->read_all(), std::string(300 * 1024, 'n'));

  auto missing = shell.fetch(room_file_url(folder, "gone.md", false));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  // A refusal carries its content type alone, without the policy and cache headers of a served
  // file.
  EXPECT_EQ(missing->headers, (Headers{{"Content-Type", "text/plain; charset=utf-8"}}));
  EXPECT_EQ(missing->body, "There is no such file here.");
}

}  // namespace
}  // namespace morvik::ide
