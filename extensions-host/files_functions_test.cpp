/*
 * Calls the read, write and entries functions of `morvik:extension/files` as a program would and
 * compares what comes back as one flat string: the payload or "ok" on success, otherwise the
 * refusal's words with its cause in brackets. A HostFixture holds the folders on disk and a
 * ProgramFixture over it carries one set of grants, so a test can share files between programs
 * with different grants. After writes the tests also look at the disk, since an answer alone does
 * not show what was left there. CallingProgram adds a hand-made guest memory and allocator, for
 * the read that places a file straight into the program.
 */
#include "extensions-host/files_functions.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "extensions-host/host_test_support.hpp"
#include "extensions-host/wasm/fixtures_test_support.hpp"

namespace morvik::extensions {
namespace {

namespace fs = std::filesystem;
using testing::HostFixture;
using testing::ProgramFixture;
using wasm::component::Value;

// 4 * 1024 * 1024 bytes, the largest size that still passes; 4'194'305 is refused.
constexpr std::size_t k_limit = 4'194'304;
constexpr char k_files[] = "morvik:extension/files";

// Case 0 carries a repository's name and case 1 carries nothing and means the extension's own data
// folder. The path is the second member, which the read test relies on when it labels its cases.
Value place(std::optional<std::string> repository, std::string path) {
  return Value::members(
      {repository ? Value::case_of(0, Value::text(*repository)) : Value::case_of(1), Value::text(std::move(path))});
}
Value data(std::string path) { return place(std::nullopt, std::move(path)); }
Value bytes(std::string_view s) { return Value::bytes(Value::Bytes(s.begin(), s.end())); }
Paths paths(std::vector<std::string> p) { return Paths{std::move(p), "why"}; }

Permissions reading(std::vector<std::string> p) {
  Permissions g;
  g.fs_read = paths(std::move(p));
  return g;
}

// The first use copies the list and the second moves it; the other way round, the later permission
// would be built from a moved-from vector.
Permissions reading_and_writing(std::vector<std::string> p) {
  Permissions g;
  g.fs_read = paths(p);
  g.fs_write = paths(std::move(p));
  return g;
}

// Gives an empty string for a file that cannot be opened, so a missing file and an empty one look
// alike here. It follows links, as fopen does.
std::string file_text(const fs::path& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
  }
  return out;
}

// Every path below `folder`, relative, sorted.
std::vector<std::string> tree(const fs::path& folder) {
  std::vector<std::string> out;
  // With an error code a missing folder yields the end iterator instead of throwing, so its tree
  // is empty.
  std::error_code e;
  for (auto it = fs::recursive_directory_iterator(folder, e); it != fs::recursive_directory_iterator(); ++it)
    out.push_back(fs::relative(it->path(), folder).generic_string());
  // Directory order is unspecified, so the list is sorted before it is compared.
  std::sort(out.begin(), out.end());
  return out;
}

// A host whose person has one project with the repository "app", and another project later with
// an "app" of its own.
struct Repositories {
  Repositories() {
    fs::create_directories(repo);
    fs::create_directories(later);
    morvik::testing::make_repository(repo);
    // Both repositories are called app, so a lookup by name has to settle on one. The read cases
    // expect the first project's: its docs/a.md holds "alpha", the later one's holds "later".
    f.services->set_projects({{"shop", {{"app", repo.string(), true, std::nullopt}}},
                              {"later", {{"app", later.string(), true, std::nullopt}}}});
  }
  // Declared before the two paths because their initialisers read `f.dir`, and members are built
  // in declaration order.
  HostFixture f;
  fs::path repo = f.dir.path() / "code" / "app";
  fs::path later = f.dir.path() / "code" / "later-app";
};

TEST(FilesFunctions, PathsAreReadAsRelativeWithNoDotDot) {
  struct Case {
    std::string_view path;
    // None means refused, which differs from an empty string: "" and "." are accepted and name the
    // root itself.
    std::optional<std::string> normalized;
  };
  // Only a whole part equal to ".." is refused, so "a..b" stays as it is. The backslash is read as
  // "/" before the other rules apply: "\docs" becomes "/docs" and is refused as absolute, and
  // "a\..\b" is found to hold a ".." part.
  const Case cases[] = {
      {"docs/a.md", "docs/a.md"},
      {"docs\\a.md", "docs/a.md"},
      {"./docs//a.md", "docs/a.md"},
      {"", ""},
      {".", ""},
      {"docs/", "docs"},
      {"a..b", "a..b"},
      {"docs/../a.md", {}},
      {"/docs/a.md", {}},
      {"\\docs", {}},
      {"C:/a.md", {}},
      {"docs/a:b", {}},
      {"~/a.md", {}},
      {"..", {}},
      {"a\\..\\b", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_scoped_path(c.path), c.normalized) << c.path;
}

TEST(FilesFunctions, AReadIsHeldToTheGrantAndEachRefusalNamesWhatWasAsked) {
  Repositories r;
  morvik::testing::write_file(r.repo / "docs/a.md", "alpha");
  morvik::testing::write_file(r.repo / "docs/sub/b.md", "beta");
  morvik::testing::write_file(r.later / "docs/a.md", "later");
  morvik::testing::write_file(r.f.folder("pub.tool") / "data/notes.txt", "mine");
  struct Case {
    std::vector<std::string> grant;
    Value at;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {{"project:"}, place("app", "docs/sub/b.md"), "beta"},
      {{"project:docs/*"}, place("app", "docs\\a.md"), "alpha"},
      {{"project:docs/*"}, place("app", "./docs//a.md"), "alpha"},
      {{"project:docs/*", "data:x"},
       place("app", "docs/sub/b.md"),
       "project:docs/sub/b.md is outside the fs:read Tool was granted (project:docs/*, data:x). (outside-scope)"},
      {{"project:docs/**"}, place("app", "docs/sub/b.md"), "beta"},
      {{"data:"}, data("notes.txt"), "mine"},
      {{"data:"},
       place("app", "docs/a.md"),
       "project:docs/a.md is outside the fs:read Tool was granted (data:). (outside-scope)"},
      {{}, data("notes.txt"), "data:notes.txt is outside the fs:read Tool was granted (). (outside-scope)"},
      {{"project:"},
       place("app", "../x"),
       "\"../x\" leaves its folder; a path is relative, with no .. (outside-scope)"},
      {{"project:"},
       place("app", "C:/a.md"),
       "\"C:/a.md\" leaves its folder; a path is relative, with no .. (outside-scope)"},
      {{"project:"},
       place("app", "~/a.md"),
       "\"~/a.md\" leaves its folder; a path is relative, with no .. (outside-scope)"},
      {{"project:"}, place("App", "docs/a.md"), "There is no repository called App in your projects. (not-found)"},
      {{"project:"}, place("app ", "docs/a.md"), "There is no repository called app  in your projects. (not-found)"},
      {{"project:"}, place("app", "docs"), "There is no file docs. (not-found)"},
      {{"project:"}, place("app", "docs/none.md"), "There is no file docs/none.md. (not-found)"},
      {{"data:"}, data("none"), "There is no file none. (not-found)"},
  };
  for (const auto& c : cases) {
    // The grant belongs to the program, so each case gets a program of its own over the same
    // files.
    ProgramFixture p(r.f, reading(c.grant));
    EXPECT_EQ(p.answer(k_files, "read", {c.at}), c.answer) << c.at.as_members()[1].as_text();
  }
}

TEST(FilesFunctions, EachFunctionNeedsItsOwnPermissionAndTheUngrantedFormsTouchNothing) {
  HostFixture f;
  // The file exists, so a read that got past the permission test would answer "a" and not the
  // refusal.
  morvik::testing::write_file(f.folder("pub.tool") / "data/a", "a");
  const std::string no_read =
      "Tool was not granted fs:read; it would have to ask for it, and the person grant it. "
      "(not-granted)";
  const std::string no_write =
      "Tool was not granted fs:write; it would have to ask for it, and the person grant "
      "it. (not-granted)";
  Permissions write_only;
  write_only.fs_write = paths({"data:"});
  // The two grants are refused in different places. With neither file permission guard_of denies
  // the interface as a whole; with fs:write alone it lets the interface through, and the read and
  // entries functions have to refuse by themselves. The words must be the same both ways.
  for (const Permissions& grants : {Permissions{}, write_only}) {
    ProgramFixture p(f, grants);
    EXPECT_EQ(p.answer(k_files, "read", {data("a")}), no_read);
    EXPECT_EQ(p.answer(k_files, "entries", {data("")}), no_read);
  }
  ProgramFixture none(f);
  EXPECT_EQ(none.answer(k_files, "write", {data("b"), bytes("b")}), no_write);
  // The mirror case: fs:read opens the interface, so the write function's own test is what refuses
  // here.
  ProgramFixture read_only(f, reading({"data:"}));
  EXPECT_EQ(read_only.answer(k_files, "write", {data("b"), bytes("b")}), no_write);
  EXPECT_FALSE(fs::exists(f.folder("pub.tool") / "data/b"));
}

TEST(FilesFunctions, NoLinkLeadsAReadOrAWriteOutOfItsFolder) {
  Repositories r;
  const fs::path outside = r.f.dir.path() / "outside";
  morvik::testing::write_file(outside / "secret", "secret");
  fs::create_symlink(outside / "secret", r.repo / "link-out");
  fs::create_symlink(outside / "gone", r.repo / "dangling-out");
  fs::create_symlink(outside, r.repo / "folder-out");
  // /dev/zero never runs out, so a read that followed this link would meet endless bytes, not a
  // small file.
  fs::create_symlink("/dev/zero", r.repo / "zero");
  morvik::testing::write_file(r.repo / "inside.txt", "inside");
  // Relative targets that stay inside the repository: one as the last part of a path, one (below)
  // as a folder on the way.
  fs::create_symlink("inside.txt", r.repo / "link-in");
  fs::create_directories(r.repo / "real");
  fs::create_symlink("real", r.repo / "folder-in");
  // Opening a FIFO for reading ordinarily blocks until a writer comes, and none does here, so a
  // host that opened it that way would hang the test.
  ASSERT_EQ(::mkfifo((r.repo / "fifo").c_str(), 0600), 0);
  ProgramFixture p(r.f, reading_and_writing({"project:"}));
  struct Case {
    std::string path;
    std::string read;
    std::string write;
  };
  // The place of the link decides. As the last part it is refused to a read when it leads out,
  // while a write replaces the link and succeeds. As a folder on the way it has to be followed, so
  // folder-out/secret is refused both ways, and folder-in/x is allowed because it stays inside.
  const Case cases[] = {
      {"link-out", "link-out leads outside the folder (outside-scope)", "ok"},
      {"dangling-out", "dangling-out leads outside the folder (outside-scope)", "ok"},
      {"folder-out/secret", "folder-out/secret leads outside the folder (outside-scope)",
       "folder-out/secret leads outside the folder (outside-scope)"},
      {"folder-out/new/x", "folder-out/new/x leads outside the folder (outside-scope)",
       "folder-out/new/x leads outside the folder (outside-scope)"},
      {"zero", "zero leads outside the folder (outside-scope)", "ok"},
      {"fifo", "There is no file fifo. (not-found)", "ok"},
      {"link-in", "inside", "ok"},
      {"folder-in/x", "There is no file folder-in/x. (not-found)", "ok"},
  };
  // The reads run for every case before the first write, because a write replaces the links:
  // afterwards link-out would simply read "new".
  for (const auto& c : cases) EXPECT_EQ(p.answer(k_files, "read", {place("app", c.path)}), c.read) << c.path;
  for (const auto& c : cases)
    EXPECT_EQ(p.answer(k_files, "write", {place("app", c.path), bytes("new")}), c.write) << c.path;
  // Nothing outside the base changed: a link at the target was replaced, never written through.
  EXPECT_EQ(tree(outside), std::vector<std::string>{"secret"});
  EXPECT_EQ(file_text(outside / "secret"), "secret");
  // link-in was written to as well, but the link gave way to a new file, so its old target keeps
  // its text.
  EXPECT_EQ(file_text(r.repo / "inside.txt"), "inside");
  // file_text follows links, so the text alone would not show that link-out is now a plain file.
  EXPECT_FALSE(fs::is_symlink(r.repo / "link-out"));
  EXPECT_EQ(file_text(r.repo / "link-out"), "new");
  // The link on the way was followed, so the new file lies in the real folder.
  EXPECT_EQ(file_text(r.repo / "real/x"), "new");
}

TEST(FilesFunctions, ALinkSwappedInDuringTheCallStillCannotLeadOut) {
  Repositories r;
  const fs::path outside = r.f.dir.path() / "outside";
  morvik::testing::write_file(outside / "x", "secret");
  ProgramFixture p(r.f, reading_and_writing({"project:"}));
  // A folder of the checkout turns into a link out and back while the program reads and writes
  // through it: every answer is the real file, a refusal or nothing there, never the outside file.
  std::atomic<bool> done{false};
  // One round goes from folder to link and back to a folder with a file in it, as fast as it can,
  // so that a call may meet `w` in either shape or not at all.
  std::thread swapper([&] {
    while (!done) {
      std::error_code e;
      // The steps take an error code because the program's write can make `w` again between two of
      // them; a step that fails this way is made up for in a later round.
      fs::remove_all(r.repo / "w", e);
      fs::create_symlink(outside, r.repo / "w", e);
      // Takes away the link itself, not the folder it points to. This thread alone makes the link,
      // so its own write below does not land in `outside`.
      fs::remove(r.repo / "w", e);
      fs::create_directories(r.repo / "w", e);
      try {
        morvik::testing::write_file(r.repo / "w/x", "inside");
      } catch (const std::exception&) {
        // The program's own write got there first.
      }
    }
  });
  // Timing decides which rounds meet the link, so the exact answers cannot be foretold; many
  // rounds make a meeting likely, and the outside text is the one answer ruled out.
  for (int i = 0; i < 300; ++i) {
    const std::string read = p.answer(k_files, "read", {place("app", "w/x")});
    EXPECT_NE(read, "secret");
    (void)p.answer(k_files, "write", {place("app", "w/x"), bytes("new")});
  }
  // Must be set before the join, which would otherwise wait forever. The checks come after it,
  // when nothing changes the disk any more.
  done = true;
  swapper.join();
  EXPECT_EQ(file_text(outside / "x"), "secret");
  // Catches a new or temporary file left outside, which the text of x would not reveal.
  EXPECT_EQ(tree(outside), std::vector<std::string>{"x"});
}

TEST(FilesFunctions, FourMebibytesPassBothWaysAndOneByteMoreIsRefused) {
  HostFixture f;
  ProgramFixture p(f, reading_and_writing({"data:"}));
  const std::string exact(k_limit, 'a');
  morvik::testing::write_file(f.folder("pub.tool") / "data/exact", exact);
  morvik::testing::write_file(f.folder("pub.tool") / "data/over", exact + "b");
  EXPECT_EQ(p.answer(k_files, "read", {data("exact")}), exact);
  EXPECT_EQ(p.answer(k_files, "read", {data("over")}), "over is larger than 4 MiB. (too-large)");
  EXPECT_EQ(p.answer(k_files, "write", {data("w"), bytes(exact)}), "ok");
  // Comparing the size is enough to show that the largest allowed write was not cut short.
  EXPECT_EQ(file_text(f.folder("pub.tool") / "data/w").size(), k_limit);
  EXPECT_EQ(p.answer(k_files, "write", {data("w2"), bytes(exact + "b")}),
            "What it would write is larger than 4 MiB. (too-large)");
  EXPECT_FALSE(fs::exists(f.folder("pub.tool") / "data/w2"));
}

// The memory and allocator of a program calling a host function, made by hand so that the test runs
// between the file's size and its read: `on_allocate` is told which allocation it is (from 1) and
// may answer an address of its own instead of the next free one.
struct CallingProgram {
  // Lets memory and tables grow and answers a reached epoch deadline with 1 rather than a failure,
  // so the limiter itself refuses nothing during these calls.
  struct Limiter final : wasm::StoreLimiter {
    wasm::Outcome<bool, std::string> memory_growing(std::uint64_t, std::uint64_t) override { return true; }
    bool table_growing(std::uint64_t, std::uint64_t) override { return true; }
    wasm::Outcome<std::uint64_t, std::string> epoch_deadline_reached() override { return std::uint64_t{1}; }
  };

  CallingProgram() {
    // 160 pages of 65'536 bytes make 10'485'760, which holds two files of the full 4'194'304 bytes
    // above the first address, 4096.
    const auto wasm = wasm::testing::wat(R"((module (memory (export "memory") 160)))");
    module = std::make_unique<wasm::CompiledModule>(wasm::CompiledModule::compile(wasm.data(), wasm.size()).value());
    const std::size_t instance = store.instantiate(*module, {}).value();
    guest.memory = store.instance_export(instance, "memory");
    using wasm::ValType;
    // The four parameters are those of the component model's realloc: old address, old size,
    // alignment and new size, the last being index 3.
    guest.realloc = store.host_function({{ValType::i32, ValType::i32, ValType::i32, ValType::i32}, {ValType::i32}},
                                        [this](const std::vector<wasm::Val>& params, std::vector<wasm::Val>& results) {
                                          const auto own = on_allocate ? on_allocate(++allocations) : std::nullopt;
                                          results.at(0) = wasm::Val::i32(own.value_or(next));
                                          // Only space taken from `next` moves it on: a request
                                          // for 10 bytes is answered with 4096 and leaves 4106.
                                          // Nothing is freed, reused, aligned or copied, so this
                                          // allocator suits byte lists only.
                                          if (!own) next += params.at(3).as_u32();
                                          return wasm::Outcome<void, wasm::CallError>();
                                        });
  }

  // What `read` answered when this program called it: the bytes in its memory, the host's refusal,
  // or "trap: " and why the call stopped.
  std::string read(ProgramFixture& p, const std::string& path) {
    // Stands for the calling program while the host function runs, and must still be there when
    // `failure` is read after the call.
    wasm::component::abi::CallerScope caller(guest);
    auto answer = p.call(k_files, "read", {data(path)});
    // A trap must also be recorded in the caller's scope; the suffix makes the comparison fail
    // when it was not.
    if (!answer) return "trap: " + answer.error() + (caller.failure() ? "" : " (not kept for the call)");
    const auto& c = (*answer)->as_case();
    if (c.index == 1) return display_host_error(host_error_of(c.payload.at(0)));
    // The ok case should hold an address and a length in the guest's memory, not bytes kept by the
    // host. Anything else is turned into words that match no expected answer.
    const auto* placed = std::get_if<wasm::component::Placed>(&c.payload.at(0).v);
    if (!placed) return "not placed in the program's memory";
    // The base is fetched after the call, since a memory that grows may move.
    const std::uint8_t* at = store.memory(*guest.memory).first + placed->address;
    return std::string(at, at + placed->length);
  }

  // The order of the members matters: the store is built from the engine and the limiter, and the
  // guest refers to the store.
  std::shared_ptr<wasm::Engine> engine = std::make_shared<wasm::Engine>();
  Limiter limiter;
  wasm::Store store{engine, limiter};
  std::unique_ptr<wasm::CompiledModule> module;
  // The constructor fills in the memory and the allocator once the store has an instance.
  wasm::component::abi::Guest guest{store, std::nullopt, std::nullopt, nullptr};
  std::function<std::optional<std::uint32_t>(int)> on_allocate;
  int allocations = 0;
  std::uint32_t next = 4096;
};

TEST(FilesFunctions, AFileReadStraightIntoTheProgramIsReadAsItIsWhenReadAndTheAllocatorIsChecked) {
  HostFixture f;
  ProgramFixture p(f, reading({"data:"}));
  const fs::path file = f.folder("pub.tool") / "data/f";
  // Appends to the file in place, so a host that already has it open sees the growth, which a
  // replaced file would not show.
  const auto append = [&](std::size_t n, char c) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the host goes on to read it.
    std::ofstream(file, std::ios::binary | std::ios::app) << std::string(n, c);
  };
  const std::string out_of_bounds = "trap: the space the program's allocator gave lies outside the program's memory";
  struct Case {
    std::string label;
    std::size_t size;  // of a file of 'a's
    std::function<std::optional<std::uint32_t>(int)> on_allocate;
    std::string answer;
  };
  // Changes the file when the host asks for space the first time, and answers the next free address.
  const auto first_changing = [](std::function<void()> change) {
    return [change](int n) {
      // Only the first request changes the file. A file that has grown makes the host ask for
      // space again, and growing it once more then would spoil the expected length.
      if (n == 1) change();
      return std::optional<std::uint32_t>();
    };
  };
  // The answer follows the file as it is at the read, not the size seen before: 10 bytes that grow
  // by 100'000 come back as 100'010, and 100'000 cut to 10 come back as 10. Growth from 10 by
  // 4'194'304 passes the limit and is refused although the first size was fine.
  const std::vector<Case> cases = {
      {"grows", 10, first_changing([&] { append(100'000, 'g'); }), std::string(10, 'a') + std::string(100'000, 'g')},
      {"shrinks", 100'000, first_changing([&] { fs::resize_file(file, 10); }), std::string(10, 'a')},
      {"grows past the limit", 10, first_changing([&] { append(k_limit, 'g'); }),
       "f is larger than 4 MiB. (too-large)"},
      {"is empty", 0, nullptr, ""},
      {"is read whole", k_limit, nullptr, std::string(k_limit, 'a')},
      {"gets space outside the memory", 10, [](int) { return std::optional<std::uint32_t>(0xffff'fff0u); },
       out_of_bounds},
      {"grows and then gets space outside the memory", 10,
       [&](int n) {
         // The second address is 10'485'760 - 5 = 10'485'755. It lies inside the memory but has
         // only five bytes after it, so testing the start alone would let the 100'010 bytes run
         // past the end.
         if (n == 1) append(100'000, 'g');
         return n == 1 ? std::nullopt : std::optional<std::uint32_t>(160 * 65536 - 5);
       },
       out_of_bounds},
  };
  for (const auto& c : cases) {
    morvik::testing::write_file(file, std::string(c.size, 'a'));
    // A new program for each case, so allocations count from 1 again and `next` is back at 4096.
    CallingProgram program;
    program.on_allocate = c.on_allocate;
    const std::string answer = program.read(p, "f");
    // Sizes are compared first and the text through EXPECT_TRUE, so a mismatch prints at most 200
    // characters instead of 4 MiB.
    EXPECT_EQ(answer.size(), c.answer.size()) << c.label;
    EXPECT_TRUE(answer == c.answer) << c.label << ": " << answer.substr(0, 200);
  }
}

TEST(FilesFunctions, AWriteMakesItsFoldersOnlyOnceEveryCheckHasPassed) {
  Repositories r;
  const fs::path tool = r.f.folder("pub.tool");
  struct Case {
    std::vector<std::string> grant;
    Value at;
    std::string answer;
  };
  const std::vector<Case> refused = {
      {{"data:"}, data(""), "A file needs a name. (refused)"},
      {{"data:"}, data("."), "A file needs a name. (refused)"},
      {{"data:notes/*"}, data(""), "data: is outside the fs:write Tool was granted (data:notes/*). (outside-scope)"},
      {{"data:"}, data("/"), "\"/\" leaves its folder; a path is relative, with no .. (outside-scope)"},
      {{"data:notes/*"},
       data("other/x.md"),
       "data:other/x.md is outside the fs:write Tool was granted (data:notes/*). (outside-scope)"},
      {{"project:"}, place("web", "a/b"), "There is no repository called web in your projects. (not-found)"},
  };
  for (const auto& c : refused) {
    Permissions g;
    g.fs_write = paths(c.grant);
    ProgramFixture p(r.f, g);
    EXPECT_EQ(p.answer(k_files, "write", {c.at, bytes("x")}), c.answer);
  }
  // The data folder itself is made by the first write that succeeds, so its absence shows that
  // none of the refusals got that far.
  EXPECT_FALSE(fs::exists(tool / "data")) << "a refused write made its folders";

  Permissions g;
  g.fs_write = paths({"data:notes/*"});
  ProgramFixture p(r.f, g);
  EXPECT_EQ(p.answer(k_files, "write", {data("notes/today.md"), bytes("today")}), "ok");
  EXPECT_EQ(file_text(tool / "data/notes/today.md"), "today");
  // The listing would also show a temporary sibling that had not been renamed.
  EXPECT_EQ(tree(tool / "data"), (std::vector<std::string>{"notes", "notes/today.md"})) << "no temporary is left";
}

TEST(FilesFunctions, ARepositoryWriteWaitsForNoAgentButADataWriteIsNotAsked) {
  Repositories r;
  // Marks the checkout as being written by s-42, which a repository write has to ask about first.
  r.f.services->set_writer(r.repo, "s-42");
  ProgramFixture p(r.f, reading_and_writing({"project:", "data:"}));
  EXPECT_EQ(p.answer(k_files, "write", {place("app", "a.md"), bytes("x")}),
            "s-42 is writing in app; one writer at a time there. (refused)");
  EXPECT_FALSE(fs::exists(r.repo / "a.md"));
  EXPECT_EQ(p.answer(k_files, "write", {data("a.md"), bytes("x")}), "ok");
  // The program holds its host weakly, so dropping it here leaves the program able to call but
  // with no one to ask about the repository.
  r.f.host.reset();
  EXPECT_EQ(p.answer(k_files, "write", {place("app", "a.md"), bytes("x")}), "The host is closing. (failed)");
}

TEST(FilesFunctions, AWriteKilledMidwayLeavesTheOldFileOrTheNewOne) {
  HostFixture f;
  ProgramFixture p(f, reading_and_writing({"data:"}));
  // The two texts differ in letter and in length (1 MiB and 4 MiB), so a mixture or a shortened
  // file equals neither.
  const std::string old_text(1 << 20, 'o'), new_text(k_limit, 'n');
  ASSERT_EQ(p.answer(k_files, "write", {data("f"), bytes(old_text)}), "ok");
  // The pauses range from none to 20 ms so that the kill falls at different moments of a write.
  for (int delay_us : {0, 200, 1000, 5000, 20000}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child never leaves this loop, so it runs no later test and no destructor that would
    // clear away the folder it shares with the parent. SIGKILL gives it no chance to tidy up.
    if (child == 0) {
      for (;;) (void)p.answer(k_files, "write", {data("f"), bytes(new_text)});
    }
    ::usleep(static_cast<useconds_t>(delay_us));
    ::kill(child, SIGKILL);
    // The wait below returns once the child is gone, so no write is still under way when the file
    // is read.
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string now = file_text(f.folder("pub.tool") / "data/f");
    // Once some round has completed a write the file holds new_text, and later rounds replace it
    // with the same text.
    EXPECT_TRUE(now == old_text || now == new_text) << "after " << delay_us << " us: " << now.size() << " bytes";
  }
}

TEST(FilesFunctions, EntriesShowWhatAPatternReachesAndTheFoldersOnTheWay) {
  HostFixture f;
  const fs::path d = f.folder("pub.tool") / "data";
  for (const char* file : {"notes/a.md", "notes/a.txt", "notes/deep/c.md", "other/x.md", "B.md", "a.md"})
    morvik::testing::write_file(d / file, "x");
  struct Case {
    std::vector<std::string> grant;
    std::string path;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {{"data:notes/*.md"}, "", "notes"},
      {{"data:notes/*.md"}, "notes", "a.md"},
      {{"data:"}, "", "B.md,a.md,notes,other"},
      {{"data:*.md"}, "", "B.md,a.md"},
      {{"data:x/**"}, "notes", "deep"},
      {{"data:notes/*.md", "project:"}, "other", ""},
      {{"project:"}, "", "Tool was not granted fs:read in data:. (outside-scope)"},
      {{"data:"}, "a.md", "There is no folder a.md. (not-found)"},
      {{"data:"}, "none", "There is no folder none. (not-found)"},
      {{"data:"}, "../x", "\"../x\" leaves its folder. (outside-scope)"},
  };
  for (const auto& c : cases) {
    ProgramFixture p(f, reading(c.grant));
    EXPECT_EQ(p.answer(k_files, "entries", {data(c.path)}), c.answer) << c.path;
  }
  // Nothing has written to this host, so its data folder does not exist yet. The path is empty,
  // which is why the words read "no folder ." with nothing before the full stop.
  HostFixture empty;
  ProgramFixture p(empty, reading({"data:"}));
  EXPECT_EQ(p.answer(k_files, "entries", {data("")}), "There is no folder . (not-found)");
}

}  // namespace
}  // namespace morvik::extensions
