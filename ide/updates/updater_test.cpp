/*
 * Runs the update check and installation end to end against a loopback HTTPS server that plays
 * both the update endpoint and the package host. A test builds an `UpdateRig`, changes what its
 * handlers serve, checks, then installs. The check leaves its offer in `state->kept` and the
 * installation takes it from there, so an install has to follow a check. Handlers run on the
 * server's threads, which is why what they share with the test thread is atomic or guarded by
 * `mutex`.
 */
#include "ide/updates/updater.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "common/json/nlohmann.hpp"
#include "ide/command/registry.hpp"
#include "ide/state/events.hpp"
#include "testsupport/https_server.hpp"
#include "testsupport/minisign_signer.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

// The whole program folder as "name=content" lines, folders marked with '/'.
std::string listing(const stdfs::path& folder) {
  // Turns a folder into one string, so that a before and after comparison covers added, missing
  // and changed files at once.
  std::vector<std::string> lines;
  for (const auto& entry : stdfs::recursive_directory_iterator(folder)) {
    const auto name = stdfs::relative(entry.path(), folder).string();
    lines.push_back(entry.is_directory() ? name + "/" : name + "=" + testing::read_file(entry.path()));
  }
  // Directory iteration has no fixed order; without the sort, equal folders could give different
  // texts.
  std::ranges::sort(lines);
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

// An update endpoint and a package host on one loopback HTTPS server, a release signed with a key
// made for the test, and a program folder holding the old program. What the handlers read is
// declared before the server, so the server stops (a late answer given) before any of it goes.
struct UpdateRig {
  testing::MinisignTestKey key;
  testing::TempDir dir;
  stdfs::path program = dir / "program";
  // Filled before the server starts and only read afterwards, so the handlers use it without the
  // lock.
  std::string package;
  std::atomic<int> check_status{200};
  std::atomic<int> check_requests{0};
  std::atomic<int> package_delay_ms{0};
  std::atomic<bool> chunked{false};
  std::mutex mutex;
  nlohmann::ordered_json release;  // guarded by mutex
  std::string last_query;          // guarded by mutex
  testing::TestHttpsServer https;
  // Needs `dir` to be declared earlier, since members are initialised in order of declaration. The
  // built settings that it starts with are replaced at the end of the constructor.
  std::shared_ptr<UpdatesState> state = std::make_shared<UpdatesState>(dir / "updates.json");
  // The folders handed to the restart callback, one entry a call; empty means that no restart was
  // asked for through the rig's own callback.
  std::vector<stdfs::path> restarts;

  // A signature of the package whose trusted comment states `version` (none: states no version).
  std::string signed_for(std::optional<std::string_view> version) const {
    std::string comment = "timestamp:1800000000\tfile:package.tar.gz";
    if (version) comment += "\tversion:" + std::string(*version);
    // Signs the bytes that `package` holds now, so the archive has to be read in before this is
    // called.
    return key.sign(package, true, comment);
  }

  // Works in a fixed order: pack the archive, register the handlers, start the server, then fill
  // `release` and the settings with addresses asked of the running server.
  UpdateRig() {
    testing::write_file(dir / "new" / "morvik-ide", "the new program");
    testing::write_file(dir / "new" / "changes" / "new.json", "{}");
    // Packed from inside `new`, so the entries are `morvik-ide` and `changes/...` with no folder
    // in front, matching the layout of the program folder.
    testing::sh_ok("tar -czf ../package.tar.gz morvik-ide changes", dir / "new");
    package = testing::read_file(dir / "package.tar.gz");
    // `morvik-ide` and `changes` are in the package too and get replaced; `notes.txt` is not,
    // which lets a test see that other files survive.
    testing::write_file(program / "morvik-ide", "the old program");
    testing::write_file(program / "changes" / "old.json", "{}");
    testing::write_file(program / "notes.txt", "left alone");

    https.server().Get("/ide/updates/check", [this](const httplib::Request& req, httplib::Response& res) {
      ++check_requests;
      std::lock_guard lock(mutex);
      last_query = req.get_param_value("current") + " " + req.get_param_value("target") + " " +
                   req.get_param_value("arch") + " " + req.get_header_value("accept");
      // Only a 200 carries the release as its body; the other statuses go out empty.
      res.status = check_status;
      if (check_status == 200) res.set_content(release.dump(), "application/json");
    });
    https.server().Get("/package.tar.gz", [this](const httplib::Request&, httplib::Response& res) {
      if (package_delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(package_delay_ms.load()));
      if (!chunked) return res.set_content(package, "application/gzip");
      // Sends no total length, so the client cannot know the size from the response. `offset`
      // counts the bytes already sent: a package of 250 bytes would go out as 100, 100 and 50, and
      // the next call ends the stream.
      res.set_chunked_content_provider("application/gzip", [this](std::size_t offset, httplib::DataSink& sink) {
        if (offset < package.size()) {
          sink.write(package.data() + offset, std::min<std::size_t>(100, package.size() - offset));
        } else {
          sink.done();
        }
        // Returning false here would make httplib drop the connection instead of going on.
        return true;
      });
    });
    https.start();
    // The server is already running, so `release` is written under the lock even here.
    std::lock_guard lock(mutex);
    release = {{"version", "9.0.0"},
               {"notes", "Faster."},
               {"url", https.address("/package.tar.gz")},
               {"size", package.size()},
               {"signature", signed_for("9.0.0")}};
    // The values follow the order of the fields in `UpdaterSettings`. One second replaces the
    // default limit of twenty, which keeps the time-out case short.
    state->updater = {https.address("/ide/updates/check"),
                      key.public_key_line(),
                      https.ca_file(),
                      std::chrono::seconds(1),
                      program,
                      [this](const stdfs::path& folder) -> std::expected<void, std::string> {
                        // Records the call and reports success without starting a process. It
                        // captures the rig's address, so it must not run once the rig is gone.
                        restarts.push_back(folder);
                        return {};
                      }};
  }
};

std::string text_of(const CheckAnswer& answer) { return json::write_text(answer); }

// One rig serves the whole table, because the last assertions are about what the earlier checks
// left in `kept`.
TEST(UpdatesCheck, TheEndpointsAnswerDecidesAndOnlyAnOfferedUpdateIsKept) {
  UpdateRig rig;
  struct Case {
    int status;
    std::string version;
    bool notes;
    std::string answer;
    // How often the endpoint is expected to be asked during one check: once when the status alone
    // settles the answer, twice after a 200.
    int requests;
  };
  // The order matters: 9.1.0 is the last offer, and the row after it announces 0.0.1, older than
  // the current 0.2.7, which has to answer "newest" without clearing that offer.
  const Case cases[] = {
      {204, "", true, R"({"kind":"newest"})", 1},
      {500, "", true, R"({"kind":"notReady","status":500})", 1},
      {404, "", true, R"({"kind":"notReady","status":404})", 1},
      {200, "9.0.0", true, R"({"kind":"available","version":"9.0.0","notes":"Faster."})", 2},
      {200, "9.1.0", false, R"({"kind":"available","version":"9.1.0","notes":""})", 2},
      {200, "0.0.1", true, R"({"kind":"newest"})", 2},
  };
  for (const auto& c : cases) {
    rig.check_status = c.status;
    rig.check_requests = 0;
    {
      // The block ends before the check starts. The handler takes the same mutex, so holding it
      // any longer would stall the answer until the client gave up.
      std::lock_guard lock(rig.mutex);
      rig.release["version"] = c.version;
      if (c.notes)
        rig.release["notes"] = "Faster.";
      else
        rig.release.erase("notes");
    }
    EXPECT_EQ(text_of(check_for_update(*rig.state, "0.2.7")), c.answer) << c.status << " " << c.version;
    EXPECT_EQ(rig.check_requests, c.requests) << c.status << " " << c.version;
  }
  {
    std::lock_guard lock(rig.mutex);
    EXPECT_EQ(rig.last_query, "0.2.7 linux x86_64 application/json");
  }
  // The later "newest" left the update of the last offer kept.
  ASSERT_TRUE(**rig.state->kept.lock());
  // The first star opens the result of `lock()`, the second reaches the optional inside the guard,
  // and the arrow reaches the update itself.
  EXPECT_EQ((**rig.state->kept.lock())->version, "9.1.0");

  // An endpoint whose certificate the client does not trust cannot be asked; the kept one stays.
  rig.state->updater.ca_file.reset();
  const auto untrusted = check_for_update(*rig.state, "0.2.7");
  EXPECT_EQ(untrusted.kind, "unreachable");
  // Only the presence of a detail is tested, not its wording.
  EXPECT_FALSE(untrusted.detail.value_or("").empty());
  EXPECT_TRUE(**rig.state->kept.lock());
}

// Goes through the registered commands rather than the functions, once with a declared length and
// once chunked, since the progress events differ between the two.
TEST(UpdatesInstall, AGoodReleaseReplacesTheProgramsFilesWithProgressInOrderAndKeepsTheOldUntilTheNewStarts) {
  for (const bool chunked : {false, true}) {
    UpdateRig rig;
    rig.chunked = chunked;
    CommandList commands;
    register_updater_commands(commands);
    // The commands get their `UpdatesState` from this registry, and it is the rig's own, so they
    // talk to the rig's server.
    auto states = std::make_shared<StateRegistry>();
    states->add(rig.state);
    auto emitter = std::make_shared<Emitter>();
    std::vector<std::string> progress;
    emitter->listen("update-progress",
                    [&](std::string_view, std::string_view payload) { progress.emplace_back(payload); });
    const CommandContext ctx("main", states, emitter, nullptr);

    ASSERT_EQ(commands.call("updates_check", "{}", ctx).value_or(""),
              R"({"kind":"available","version":"9.0.0","notes":"Faster."})");
    // A command without a result answers the JSON text "null"; the fallback "failed" can never
    // equal it, so an error shows up as a mismatch.
    ASSERT_EQ(commands.call("updates_install", "{}", ctx).value_or("failed"), "null");

    // `old.json` is found only under `.update-old`: the folder `changes` was swapped as a whole,
    // not merged with the new one.
    EXPECT_EQ(listing(rig.program),
              ".update-old/\n.update-old/changes/\n.update-old/changes/old.json={}\n.update-old/morvik-ide=the old "
              "program\nchanges/\nchanges/new.json={}\nmorvik-ide=the new program\nnotes.txt=left alone\n");
    EXPECT_EQ(rig.restarts, std::vector<stdfs::path>{rig.program});
    ASSERT_FALSE(progress.empty());
    // Starting at zero with a strict comparison means that the first event must already report
    // some bytes and that no count may repeat or fall.
    std::uint64_t last = 0;
    for (const auto& p : progress) {
      const auto event = nlohmann::ordered_json::parse(p);
      EXPECT_GT(event["done"].get<std::uint64_t>(), last) << p;
      last = event["done"].get<std::uint64_t>();
      // The total comes from the response and not from the `size` in the release, so a chunked
      // download reports null although the size was announced.
      if (chunked)
        EXPECT_TRUE(event["total"].is_null()) << p;
      else
        EXPECT_EQ(event["total"], rig.package.size()) << p;
    }
    EXPECT_EQ(last, rig.package.size());
    if (chunked) {
      EXPECT_GT(progress.size(), 1u);
    }

    // The new program started: the old files go.
    forget_replaced_program_files(rig.program);
    EXPECT_FALSE(stdfs::exists(rig.program / ".update-old"));
    // The installation used up the kept update, so a second one is refused until another check has
    // been made.
    EXPECT_EQ(commands.call("updates_install", "{}", ctx).error(), "Check for updates first.");
  }
}

// Each row spoils one thing in an otherwise good release. Afterwards the program folder must be
// unchanged and the kept update gone.
TEST(UpdatesInstall, AFailedDownloadCheckOrRestartInstallsNothingAndNeedsANewCheck) {
  struct Case {
    const char* what;
    // Runs with `rig.mutex` held and before the check, so it must not take the lock itself. A
    // change made after the check could miss the copy of address, size and signature already kept.
    std::function<void(UpdateRig&)> spoil;
    std::string reason;  // what the sentence after "The update could not be installed: " holds
  };
  const Case cases[] = {
      {"a bad signature",
       [](UpdateRig& r) { r.release["signature"] = r.key.sign(r.package + "x", true, "version:9.0.0"); },
       "The signature verification failed"},
      {"another key",
       [](UpdateRig& r) { r.release["signature"] = testing::MinisignTestKey().sign(r.package, true, "version:9.0.0"); },
       "The signature was created with a different key than the one provided"},
      {"a wrong size", [](UpdateRig& r) { r.release["size"] = r.package.size() + 1; }, "bytes, not the"},
      {"a missing package", [](UpdateRig& r) { r.release["url"] = r.https.address("/nothing.tar.gz"); },
       "Download request failed with status: 404"},
      {"a TLS failure",
       [](UpdateRig& r) {
         // The same server and port, but under the name `localhost`. The check still goes to the
         // address from `https.address`, so only the download is expected to fail on the
         // certificate.
         r.release["url"] = "https://localhost:" + std::to_string(r.https.port()) + "/package.tar.gz";
       },
       "certificate"},
      {"a time-out", [](UpdateRig& r) { r.package_delay_ms = 3000; }, "too slow"},
      {"a restart that fails",
       [](UpdateRig& r) {
         // Takes the place of the recording callback. The restart comes after the files are
         // replaced, so an unchanged folder in this case means that the old files were put back.
         r.state->updater.restart = [](const stdfs::path&) -> std::expected<void, std::string> {
           return std::unexpected(std::string("the new program could not be started: no"));
         };
       },
       "the new program could not be started: no"},
  };
  for (const auto& c : cases) {
    UpdateRig rig;
    {
      std::lock_guard lock(rig.mutex);
      c.spoil(rig);
    }
    // The check has to succeed in every row: it takes the announcement as given, and the fault
    // comes to light only during installation.
    ASSERT_EQ(check_for_update(*rig.state, "0.2.7").kind, "available") << c.what;
    const std::string before = listing(rig.program);
    const auto installed = install_kept_update(*rig.state, {});
    ASSERT_FALSE(installed) << c.what;
    const std::string prefix = "The update could not be installed: ";
    EXPECT_TRUE(installed.error().starts_with(prefix)) << c.what << ": " << installed.error();
    // The search begins behind the prefix, so the reason has to stand in the part that follows it.
    EXPECT_NE(installed.error().find(c.reason, prefix.size()), std::string::npos)
        << c.what << ": " << installed.error();
    // Comparing the full listing also rules out a leftover `.update-old` or half a download in the
    // program folder.
    EXPECT_EQ(listing(rig.program), before) << c.what;
    if (std::string_view(c.what) != "a restart that fails") {
      EXPECT_TRUE(rig.restarts.empty()) << c.what;
    }
    // A failed attempt uses up the kept update as well, so trying again takes a new check.
    EXPECT_EQ(install_kept_update(*rig.state, {}).error(), "Check for updates first.") << c.what;
  }
}

// An answer that announces one release and serves another that the same key signed (an older
// one, say) installs nothing, nor does a package whose signature states no version at all.
TEST(UpdatesInstall, APackageSignedForAnotherVersionThanTheOneAnnouncedIsRefused) {
  struct Case {
    std::optional<std::string_view> signed_version;
    std::string error;
  };
  // The last row is the counterpart: it differs from the refused ones only in the signed version,
  // which shows that nothing else in the setup causes the refusals.
  const Case cases[] = {
      {"0.1.0",
       "The update could not be installed: The update was signed for version 0.1.0 but the update endpoint "
       "announced version 9.9.9. The endpoint response may have been tampered with to force installing a different "
       "release."},
      {std::nullopt,
       "The update could not be installed: The update signature does not specify the version it was signed for, "
       "which `requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
       "`requireSignedVersion`."},
      {"9.9.9", ""},
  };
  for (const auto& c : cases) {
    UpdateRig rig;
    {
      std::lock_guard lock(rig.mutex);
      rig.release["version"] = "9.9.9";
      // The signature is genuine in every row, with the right key and the right bytes; only the
      // version in its trusted comment changes.
      rig.release["signature"] = rig.signed_for(c.signed_version);
    }
    ASSERT_EQ(check_for_update(*rig.state, "0.2.7").version.value_or(""), "9.9.9");
    const std::string before = listing(rig.program);
    const auto installed = install_kept_update(*rig.state, {});
    // An empty string stands for success, so one comparison covers both outcomes.
    EXPECT_EQ(installed ? "" : installed.error(), c.error) << c.signed_version.value_or("no version");
    if (c.error.empty()) {
      EXPECT_EQ(testing::read_file(rig.program / "morvik-ide"), "the new program");
    } else {
      EXPECT_EQ(listing(rig.program), before);
      EXPECT_TRUE(rig.restarts.empty());
    }
  }
}

}  // namespace
}  // namespace morvik::ide
