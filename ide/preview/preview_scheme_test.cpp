/*
 * Runs the preview handler against real files, links and git worktrees in a temporary folder,
 * going through the real roots and worktree cache. The fixture's callables read its members at the
 * moment of each request, so a test changes the start state, the project list, the viewer table or
 * the clock by assigning to a member. Most tests are tables of addresses with the exact status,
 * text or headers expected. The cache's count of listings shows when git was asked. The decoders
 * and the content type are tested on their own at the end.
 */
#include "ide/preview/preview_scheme.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "ide/files/room_file_url.hpp"
#include "ide/preview/preview_roots.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// The unsigned type matters for bytes above 127, which would otherwise give a negative index. The
// byte C5 gives digits 12 and 5, "c5".
std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
  return out;
}

// The small default piece makes even short files take several reads: the 9 bytes of "<p>hi</p>"
// come as 7, then 2, then 0. A refusal has no file, so its sentence is returned.
std::string body_of(PreviewResponse& response, std::size_t piece = 7) {
  if (!response.file) return response.text;
  std::string body;
  std::vector<char> buffer(piece);
  for (;;) {
    const auto n = response.file->read(buffer);
    // A failed read ends the loop like the end of the file; the comparison with the expected body
    // then shows the missing bytes.
    if (!n || *n == 0) break;
    body.append(buffer.data(), *n);
  }
  return body;
}

// Refusals carry this one header, with neither a policy nor a cache rule.
const std::vector<PreviewHeader> k_refusal_headers{{"Content-Type", "text/plain; charset=utf-8"}};

// A project with one repository that has a worktree, a folder with a file open in a viewer
// window, and files outside both.
class PreviewScheme : public ::testing::Test {
 protected:
  PreviewScheme()
      : base_(stdfs::canonical(tmp_.path())),
        cache_({}, [this] { return now_; }),
        roots_({[this] { return started_; },
                [this]() -> std::expected<std::vector<RepositoryEntry>, std::string> {
                  if (project_problem_) return std::unexpected(*project_problem_);
                  return std::vector<RepositoryEntry>{{"repo", repo().string()}};
                },
                [this]() -> std::optional<std::vector<std::string>> {
                  if (viewer_unavailable_) return std::nullopt;
                  return std::vector<std::string>{viewed().string()};
                }},
               cache_) {
    testing::make_repository(repo());
    // The path is relative to the repository, so the worktree lies beside it in the base folder.
    testing::sh_ok("git worktree add -q -b side ../wt", repo());
    write_file(repo() / "index.html", "<p>hi</p>");
    write_file(repo() / "a" / "b.png", "PNG");
    // A real "%" in a file name, to be reached both as a bare "%" and as "%25".
    write_file(repo() / "50%.txt", "fifty");
    write_file(repo() / "PAGE.HTML", "page");
    // The length is given because the text starts with a zero byte, which would otherwise end it
    // at once.
    write_file(repo() / "data.bin", std::string("\0\1\2", 3));
    write_file(repo() / "sub" / "inner.txt", "inner");
    write_file(repo() / "dir name" / "\xE2\x82\xAC.txt", "euro");
    write_file(base_ / "wt" / "only-here.txt", "worktree");
    write_file(base_ / "outside" / "secret.txt", "secret");
    // The name begins with the repository's own name, so a check that compared only the start of
    // the paths would let it through.
    write_file(base_ / "repo-old" / "secret.txt", "old secret");
    // The links cover the different ways out: an absolute target outside, a relative one to the
    // neighbour folder, a harmless one within the repository, and one into its git folder.
    stdfs::create_symlink(base_ / "outside" / "secret.txt", repo() / "out.txt");
    stdfs::create_symlink("../repo-old/secret.txt", repo() / "sibling.txt");
    stdfs::create_symlink("sub/inner.txt", repo() / "inner-link.txt");
    stdfs::create_symlink(".git/config", repo() / "config-link.txt");
    write_file(viewed() / "note.md", "# note");
    write_file(viewed() / "page.html", "<script>1</script>");
  }

  stdfs::path repo() const { return base_ / "repo"; }
  stdfs::path viewed() const { return base_ / "viewed"; }
  // Joins the path as given, without encoding it, so that a test can put any "%", "?" or "#" into
  // it.
  std::string address(const stdfs::path& folder, std::string_view path_and_query) const {
    return std::string(k_preview_origin) + "/" + hex(folder.string()) + "/" + std::string(path_and_query);
  }
  PreviewResponse get(std::string_view uri) { return preview_scheme_handler(uri, roots_); }

  // The order of these members matters: the base folder is made from the temporary one, and the
  // roots keep a reference to the cache, so both must be built after what they use.
  TempDir tmp_;
  stdfs::path base_;
  // Stands still until a test moves it, so the age of the worktree lists does not depend on how
  // long a test takes.
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  WorktreeListCache cache_;
  ProjectPreviewRoots roots_;
  bool started_ = true;
  std::optional<std::string> project_problem_;
  bool viewer_unavailable_ = false;
};

TEST_F(PreviewScheme, AnswersEachAddressWithItsStatusAndSentence) {
  const std::string r = hex(repo().string());
  std::string upper = r;
  // Upper-case digits must name the same folder. The cast is needed because toupper is undefined
  // for negative values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string o(k_preview_origin);
  struct Case {
    std::string uri;
    int status;
    std::string body;
  };
  const std::string no_root = "Only a project's own folders are shown here.";
  const std::string not_address = "This is not a preview address.";
  const std::string no_file = "There is no such file here.";
  // The order of the checks shows in the statuses. A root that does not decode gives 400: one
  // digit short, no digits at all, or bytes that are not UTF-8. A folder that decodes but is no
  // root gives 403, even when it lies inside a root, like "sub", or differs only in letter case. A
  // missing file gives 404, but a missing parent folder already fails while the path is resolved
  // and gives 403 with the system's reason.
  for (const auto& c : std::vector<Case>{
           {o + "/" + r + "/index.html", 200, "<p>hi</p>"},
           {o + "/" + upper + "/index.html", 200, "<p>hi</p>"},
           {o + "/" + hex(repo().string() + "/") + "/index.html", 200, "<p>hi</p>"},
           {o + "///" + r + "/index.html#part", 200, "<p>hi</p>"},
           {o + "/" + r + "/a%2Fb.png", 200, "PNG"},
           {o + "/" + r + "/50%.txt", 200, "fifty"},
           {o + "/" + r + "/50%25.txt", 200, "fifty"},
           {room_file_url(repo().string(), "dir name/\xE2\x82\xAC.txt", false), 200, "euro"},
           {o + "/" + r + "/inner-link.txt", 200, "inner"},
           {o + "/" + hex((base_ / "wt").string()) + "/only-here.txt", 200, "worktree"},
           {o + "/" + hex(viewed().string()) + "/note.md", 200, "# note"},
           {o + "/" + r.substr(1) + "/index.html", 400, not_address},
           {o + "/zz/index.html", 400, not_address},
           {o + "/2f\xC3\xA9/index.html", 400, not_address},
           {o + "/%2f61/index.html", 400, not_address},
           {o + "/ff/index.html", 400, not_address},
           {o + "/" + hex((repo() / "sub").string()) + "/inner.txt", 403, no_root},
           {o + "/" + hex(base_.string() + "/REPO") + "/index.html", 403, no_root},
           {o + "/" + hex((base_ / "outside").string()) + "/secret.txt", 403, no_root},
           {o + "/", 403, no_root},
           {o, 403, no_root},
           {o + "/" + r + "/..%2Foutside%2Fsecret.txt", 403, "../outside/secret.txt is outside the folder"},
           {o + "/" + r + "/sub/../../outside/secret.txt", 403, "sub/../../outside/secret.txt is outside the folder"},
           {o + "/" + r + "/out.txt", 403, "out.txt leads outside the folder"},
           {o + "/" + r + "/sibling.txt", 403, "sibling.txt leads outside the folder"},
           {o + "/" + r + "/gone/x.txt", 403,
            repo().string() + "/gone cannot be read (No such file or directory (os error 2))"},
           {o + "/" + r, 404, no_file},
           {o + "/" + r + "/", 404, no_file},
           {o + "/" + r + "/sub", 404, no_file},
           {o + "/" + r + "/gone.txt", 404, no_file},
           // The git folder is never served, however it is named or reached.
           {o + "/" + r + "/.git/config", 404, no_file},
           {o + "/" + r + "/.git%2Fconfig", 404, no_file},
           {o + "/" + r + "/.GIT/config", 404, no_file},
           {o + "/" + r + "/sub/../.git/config", 404, no_file},
           {o + "/" + r + "/.git/gone/x", 404, no_file},
           {o + "/" + r + "/.git", 404, no_file},
           {o + "/" + r + "/config-link.txt", 404, no_file},
           {o + "/" + hex((base_ / "wt").string()) + "/.git", 404, no_file},
       }) {
    auto response = get(c.uri);
    EXPECT_EQ(response.status, c.status) << c.uri;
    EXPECT_EQ(body_of(response), c.body) << c.uri;
    // A refusal must also hold no open file and none of the headers of a served one.
    if (c.status != 200) {
      EXPECT_EQ(response.headers, k_refusal_headers) << c.uri;
      EXPECT_FALSE(response.file) << c.uri;
    }
  }
}

TEST_F(PreviewScheme, SendsTypePolicyAndNoStoreInOrderWithScriptsOnlyWhereAsked) {
  const std::string o(k_preview_origin);
  // Spelled out here instead of taken from the function under test, so that any change to the
  // policy has to be made on purpose in both places.
  const std::string policy_start = "default-src " + o + " data:; style-src " + o + " 'unsafe-inline'; img-src " + o +
                                   " data:; font-src " + o + " data:; ";
  const std::string policy_end = "; connect-src 'none'; form-action 'none'";
  const std::string scripts = policy_start + "script-src " + o + " 'unsafe-inline'" + policy_end;
  const std::string no_scripts = policy_start + "script-src 'none'" + policy_end;
  struct Case {
    stdfs::path folder;
    std::string path_and_query;
    std::string type, policy;
  };
  // Only the exact parameter "scripts=1" in the query counts, wherever it stands among others;
  // "scripts=true" and one behind the "#" do not. The policy does not depend on the file's type,
  // as data.bin shows, and the viewed folder is served without scripts although its page asks for
  // them.
  for (const auto& c : std::vector<Case>{
           {repo(), "index.html?scripts=1", "text/html; charset=utf-8", scripts},
           {repo(), "index.html?a=1&scripts=1&b=2", "text/html; charset=utf-8", scripts},
           {repo(), "index.html?scripts=true", "text/html; charset=utf-8", no_scripts},
           {repo(), "index.html?x=1", "text/html; charset=utf-8", no_scripts},
           {repo(), "index.html", "text/html; charset=utf-8", no_scripts},
           {repo(), "index.html#scripts=1", "text/html; charset=utf-8", no_scripts},
           {repo(), "PAGE.HTML", "text/html; charset=utf-8", no_scripts},
           {repo(), "data.bin?scripts=1", "application/octet-stream", scripts},
           {viewed(), "page.html?scripts=1", "text/html; charset=utf-8", no_scripts},
       }) {
    auto response = get(address(c.folder, c.path_and_query));
    // Stops at a refusal and prints its sentence, since the headers would say nothing useful then.
    ASSERT_EQ(response.status, 200) << c.path_and_query << ": " << response.text;
    // Comparing whole lists checks the order as well, and that no further header is sent.
    EXPECT_EQ(response.headers,
              (std::vector<PreviewHeader>{
                  {"Content-Type", c.type}, {"Content-Security-Policy", c.policy}, {"Cache-Control", "no-store"}}))
        << c.folder << " " << c.path_and_query;
  }
}

TEST_F(PreviewScheme, IsUnavailableBeforeStartAndPassesOnTheProjectListsAndViewersTrouble) {
  // Everything else is in place for a normal answer, so the empty 503 comes from the start state
  // alone.
  started_ = false;
  auto early = get(address(repo(), "index.html"));
  EXPECT_EQ(early.status, 503);
  EXPECT_TRUE(early.headers.empty());
  EXPECT_TRUE(early.text.empty());
  EXPECT_FALSE(early.file);

  started_ = true;
  // The sentence has to reach the page unchanged, under status 500.
  project_problem_ = "the project list is unavailable";
  auto no_list = get(address(repo(), "index.html"));
  EXPECT_EQ(no_list.status, 500);
  EXPECT_EQ(no_list.text, "the project list is unavailable");
  EXPECT_EQ(no_list.headers, k_refusal_headers);

  project_problem_.reset();
  viewer_unavailable_ = true;
  // Without the viewer's table its folder is no longer known and is refused, while the repository
  // does not depend on that table and is served as before.
  EXPECT_EQ(get(address(viewed(), "note.md")).status, 403);
  EXPECT_EQ(get(address(repo(), "index.html")).status, 200);
}

TEST_F(PreviewScheme, KnownFoldersCostNoGitAndANewWorktreeIsFoundOnceTheListsAreOld) {
  EXPECT_EQ(get(address(repo(), "index.html")).status, 200);
  // Taken after the first request, which has listed the repository, so the checks below count only
  // what comes later.
  const std::size_t listed = cache_.listings();
  // Makes the kept lists an hour old. Both folders in the loop are still accepted on the first
  // look, the viewed one because it asks for no scripts, so the count must not move.
  now_ += std::chrono::hours(1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(get(address(repo(), "index.html")).status, 200);
    EXPECT_EQ(get(address(viewed(), "note.md")).status, 200);
  }
  EXPECT_EQ(cache_.listings(), listed);

  testing::sh_ok("git worktree add -q -b late ../wt-late", repo());
  write_file(base_ / "wt-late" / "late.txt", "late");
  now_ += std::chrono::seconds(3);
  // The kept lists do not hold the new worktree and no viewer shows it, so the handler asks for
  // fresh ones: one more listing, after which the folder is found in the same request.
  auto late = get(address(base_ / "wt-late", "late.txt"));
  EXPECT_EQ(late.status, 200) << late.text;
  EXPECT_EQ(body_of(late), "late");
  EXPECT_EQ(cache_.listings(), listed + 1);
  // A folder that is no root still costs git at most once per moment.
  EXPECT_EQ(get(address(base_ / "outside", "secret.txt")).status, 403);
  EXPECT_EQ(cache_.listings(), listed + 1);
}

TEST_F(PreviewScheme, StreamsTheFileFromItsDescriptor) {
  // Far larger than the buffer used below: at 4096 bytes a piece it takes 73 full reads and a last
  // one of 992 bytes.
  const std::string content(300'000, 'x');
  write_file(repo() / "big.txt", content);
  auto response = get(address(repo(), "big.txt"));
  ASSERT_TRUE(response.file);
  // The length is known from the open file, before anything has been read.
  EXPECT_EQ(response.file->size(), content.size());
  EXPECT_EQ(body_of(response, 4096), content);

  auto handed = get(address(repo(), "index.html"));
  // From here the test owns the descriptor and has to close it. Nothing was read before, so it
  // stands at the start, and one read gives all 9 bytes.
  const int fd = handed.file->release();
  char buffer[16];
  EXPECT_EQ(::read(fd, buffer, sizeof buffer), 9);
  ::close(fd);
  // The object no longer holds the descriptor, so it reports the end instead of reading from a
  // closed number.
  EXPECT_EQ(*handed.file->read(buffer), 0u);
}

TEST(PreviewAddressParts, DecodeAsTheBuilderEncodes) {
  struct RootCase {
    std::string_view part;
    std::optional<std::string> folder;
  };
  // The accepted cases mix the letter case of the digits, even within one address. The refused
  // ones are an odd length, a wrong digit in the first or second place, bytes outside ASCII, and
  // half of a two-byte character.
  for (const auto& c : std::initializer_list<RootCase>{{"2f61", "/a"},
                                                       {"2F61", "/a"},
                                                       {"2fC582", "/\xC5\x82"},
                                                       {"", ""},
                                                       {"2f6", std::nullopt},
                                                       {"zz", std::nullopt},
                                                       {"2g", std::nullopt},
                                                       {"2f\xC3\xA9", std::nullopt},
                                                       {"c5", std::nullopt}}) {
    EXPECT_EQ(decode_preview_root(c.part), c.folder) << c.part;
  }
  struct PathCase {
    std::string_view part, path;
  };
  // A "%" without two digits after it is kept as it stands, also at the very end. Bytes that form
  // no valid character become U+FFFD, which is EF BF BD in UTF-8, and this is decided within each
  // segment. Empty segments are kept.
  for (const auto& c : std::initializer_list<PathCase>{{"a%2Fb.png", "a/b.png"},
                                                       {"50%.txt", "50%.txt"},
                                                       {"100%25", "100%"},
                                                       {"%zz%4", "%zz%4"},
                                                       {"a%2", "a%2"},
                                                       {"%C3%A9/%e2%82%ac", "\xC3\xA9/\xE2\x82\xAC"},
                                                       {"%FF.txt", "\xEF\xBF\xBD.txt"},
                                                       {"%C3/%A9", "\xEF\xBF\xBD/\xEF\xBF\xBD"},
                                                       {"a//b/", "a//b/"},
                                                       {"", ""}}) {
    EXPECT_EQ(decode_path_segments(c.part), c.path) << c.part;
  }
}

TEST(PreviewContentType, FollowsTheExtensionInAnyCase) {
  struct Case {
    std::string_view name, type;
  };
  // The last cases fall back to the general type for different reasons: an extension that is not
  // in the table, no dot at all, a name that is only a dot and letters, and a double extension of
  // which just ".gz" is looked up.
  for (const auto& c : std::initializer_list<Case>{{"PAGE.HTML", "text/html; charset=utf-8"},
                                                   {"a.htm", "text/html; charset=utf-8"},
                                                   {"s.Css", "text/css; charset=utf-8"},
                                                   {"m.MJS", "text/javascript; charset=utf-8"},
                                                   {"d.json", "application/json"},
                                                   {"f.woff2", "font/woff2"},
                                                   {"i.ico", "image/x-icon"},
                                                   {"n.md", "text/plain; charset=utf-8"},
                                                   {"data.bin", "application/octet-stream"},
                                                   {"Makefile", "application/octet-stream"},
                                                   {".md", "application/octet-stream"},
                                                   {"a.tar.gz", "application/octet-stream"}}) {
    EXPECT_EQ(preview_content_type(c.name), c.type) << c.name;
  }
}

}  // namespace
}  // namespace morvik::ide
