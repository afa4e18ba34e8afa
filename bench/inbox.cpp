// The inbox file: a save of 500 cards of about 3 KB each (the whole file written through its
// temporary), against writing the same bytes with the same atomic writer; the start-up load of
// that file (every card read, revived and settled), against nlohmann::json::parse of the same lines;
// `inbox_list` over those cards, 20 of them open landing cards, called as the page calls it,
// against reading `inbox.jsonl` and writing the same answer once; and the landing check
// `inbox_settle_landed` makes for 10 open landing cards (work not landed, so each card is checked
// again every time), against the same git commands run bare.
// The figures that matter are the ratios to the baselines of the same run.

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "common/fs/read_file.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "ide/app/main_state.hpp"
#include "ide/command/registry.hpp"
#include "ide/git/git.hpp"
#include "ide/inbox/inbox_commands.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/inbox/landed_cards.hpp"
#include "ide/state/events.hpp"
#include "testsupport/testsupport.hpp"

namespace {

using namespace morvik::ide;

// 500 cards, half answered, each with about 3 KB of question, detail and basis.
std::vector<Stored> cards() {
  std::vector<Stored> out;
  for (int n = 1; n <= 500; ++n) {
    Stored c;
    c.id = "q" + std::to_string(n);
    c.kind = n % 3 == 0 ? "choice" : "question";
    c.from_session = "s-" + std::to_string(n % 7);
    c.from_label = "Claude Code · shop";
    c.about = "shop";
    c.question = "Should the café's \"cart\" page keep the old checkout? " + std::string(600, 'q');
    c.detail = "$ rm -rf build\n" + std::string(1200, 'd');
    c.choices = {"Yes", "No", "No, and tell the agent what to do differently"};
    c.basis = {CardBasis{"quote", "D-12", std::string(900, 'b')}};
    c.asked_at = 1'760'000'000 + n;
    if (n % 2 == 0) {
      c.answer = "Yes";
      c.answered_at = c.asked_at + 60;
    }
    out.push_back(std::move(c));
  }
  return out;
}

struct Fixture {
  morvik::testing::TempDir dir;
  std::shared_ptr<InboxStore> store;
  std::string text;
  Fixture() {
    store = std::make_shared<InboxStore>();
    store->file = dir / "inbox.jsonl";
    **store->cards.lock() = cards();
    save_inbox(*store);
    text = morvik::testing::read_file(store->file);
  }
};
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_SaveInbox(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) save_inbox(*f.store);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.text.size()));
}
BENCHMARK(BM_SaveInbox)->Unit(benchmark::kMillisecond);

void BM_SaveInbox_WriteSameBytesBaseline(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) (void)morvik::fs::write_file_atomic(f.dir / "baseline.jsonl", f.text);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.text.size()));
}
BENCHMARK(BM_SaveInbox_WriteSameBytesBaseline)->Unit(benchmark::kMillisecond);

// The two above in alternating runs. Counters: the medians of both by the clock and in this
// thread's processor time, and their ratios.
void BM_SaveInboxBesideAtomicWrite(benchmark::State& state) {
  auto& f = fixture();
  const auto cpu_now = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  };
  std::vector<double> save_ms, save_cpu, write_ms, write_cpu;
  const auto timed = [&](auto&& work, std::vector<double>& wall, std::vector<double>& cpu) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_now();
    work();
    cpu.push_back(cpu_now() - cpu_start);
    wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  };
  for (auto _ : state) {
    timed([&] { (void)morvik::fs::write_file_atomic(f.dir / "baseline.jsonl", f.text); }, write_ms, write_cpu);
    timed([&] { save_inbox(*f.store); }, save_ms, save_cpu);
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  state.counters["save_ms"] = median(save_ms);
  state.counters["write_ms"] = median(write_ms);
  state.counters["ratio"] = median(save_ms) / median(write_ms);
  state.counters["cpu_ratio"] = median(save_cpu) / median(write_cpu);
}
BENCHMARK(BM_SaveInboxBesideAtomicWrite)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_LoadInbox(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(load_inbox(f.store->file));
}
BENCHMARK(BM_LoadInbox)->Unit(benchmark::kMillisecond);

void BM_LoadInbox_NlohmannParseBaseline(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    std::istringstream in(morvik::testing::read_file(f.store->file));
    for (std::string line; std::getline(in, line);) benchmark::DoNotOptimize(nlohmann::json::parse(line));
  }
}
BENCHMARK(BM_LoadInbox_NlohmannParseBaseline)->Unit(benchmark::kMillisecond);

// The same cards, 20 of the open ones made landing cards with their work recorded, in a main state
// as the program holds it.
struct ListFixture {
  morvik::testing::TempDir dir;
  std::shared_ptr<MainState> main;
  CommandList commands;
  std::shared_ptr<StateRegistry> states = std::make_shared<StateRegistry>();
  PageCards answer;  // what the baseline writes: the answer, already in order
  ListFixture() {
    main = std::make_shared<MainState>(
        MainState::Basics{dir / "data", dir / "worktrees", "20250307-091502-4242", std::make_shared<Emitter>()});
    auto store = std::make_shared<InboxStore>();
    store->file = dir / "data" / "inbox.jsonl";
    std::vector<Stored> all = cards();
    int landing = 0;
    for (Stored& c : all) {
      if (c.answer || landing == 20) continue;
      c.kind = "landing";
      c.rank = card_rank("landing");
      c.landing_work = {LandingWork{c.from_session, "/src/shop", "work/" + c.id, std::string(40, 'a')}};
      ++landing;
    }
    **store->cards.lock() = std::move(all);
    save_inbox(*store);
    main->inbox = std::move(store);
    states->add(main->inbox);
    register_inbox_commands(commands);
    answer.cards = inbox_items_sorted(*main->inbox);
  }
};
ListFixture& list_fixture() {
  static ListFixture f;
  return f;
}

void BM_InboxList(benchmark::State& state) {
  auto& f = list_fixture();
  const CommandContext ctx("main", f.states, nullptr, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(f.commands.call("inbox_list", "{}", ctx));
}
BENCHMARK(BM_InboxList)->Unit(benchmark::kMillisecond);

void BM_InboxList_ReadFileAndWriteAnswerBaseline(benchmark::State& state) {
  auto& f = list_fixture();
  for (auto _ : state) {
    benchmark::DoNotOptimize(morvik::fs::read_file(f.main->inbox->file, morvik::fs::k_state_file_limit));
    benchmark::DoNotOptimize(morvik::json::write_text(f.answer));
  }
}
BENCHMARK(BM_InboxList_ReadFileAndWriteAnswerBaseline)->Unit(benchmark::kMillisecond);

struct LandingFixture {
  morvik::testing::TempDir dir;
  std::shared_ptr<MainState> main;
  std::filesystem::path repo = dir / "shop";
  std::vector<std::string> heads;
  LandingFixture() {
    morvik::testing::isolate_git();
    morvik::testing::make_repository(repo);
    main = std::make_shared<MainState>(
        MainState::Basics{dir / "data", dir / "worktrees", "20250307-091502-4242", std::make_shared<Emitter>()});
    std::filesystem::create_directories(dir / "data");
    main->inbox = load_inbox(dir / "data" / "inbox.jsonl");
    for (int n = 0; n < 10; ++n) {
      const std::string branch = "work/" + std::to_string(n);
      morvik::testing::sh_ok(
          "git checkout -q -b " + branch + " && git commit -q --allow-empty -m w && git checkout -q -", repo);
      heads.push_back(*run_git(repo, {"rev-parse", branch}));
      Stored card;
      card.id = "q" + std::to_string(n + 1);
      card.kind = "landing";
      card.landing_work = {LandingWork{"s", repo.string(), branch, heads.back()}};
      (void)push_inbox_card(*main->inbox, card);
    }
  }
};
LandingFixture& landing_fixture() {
  static LandingFixture f;
  return f;
}

void BM_SettleLandedCheck(benchmark::State& state) {
  auto& f = landing_fixture();
  for (auto _ : state) settle_landed_cards(*f.main->inbox, *f.main->sessions, f.main->events.get());
}
BENCHMARK(BM_SettleLandedCheck)->Unit(benchmark::kMillisecond);

void BM_SettleLandedCheck_BareGitBaseline(benchmark::State& state) {
  auto& f = landing_fixture();
  for (auto _ : state) {
    for (const std::string& head : f.heads) {
      const auto current = run_git(f.repo, {"symbolic-ref", "--short", "-q", "HEAD"});
      benchmark::DoNotOptimize(run_git(f.repo, {"merge-base", "--is-ancestor", head, *current}));
    }
  }
}
BENCHMARK(BM_SettleLandedCheck_BareGitBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
