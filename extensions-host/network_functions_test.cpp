/*
 * Tests the network function from the guest's side, against a loopback HTTP server and a services
 * object that keeps each request before answering it. Requests are built as component values,
 * called through a program fixture, and the answer or failure is flattened to one string for
 * comparison. Counting requests both at the services and at the server shows where a call was
 * stopped. The last test runs a real guest on a second thread and unloads it while its fetch is
 * blocked, so its steps depend on their order.
 */
#include "extensions-host/network_functions.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "extensions-host/fetch.hpp"
#include "extensions-host/host_test_support.hpp"
#include "extensions-host/loading.hpp"
#include "extensions-host/program_host.hpp"
#include "extensions-host/program_thread.hpp"
#include "extensions-model/validation/host_profile.hpp"

namespace morvik::extensions {
namespace {

using namespace std::chrono_literals;
using testing::Guest;
using testing::HostFixture;
using testing::ProgramFixture;
using wasm::component::Value;

constexpr char k_network[] = "morvik:extension/network";

// A loopback server that answers with how it was asked, or with a body of the size asked for.
class Server {
 public:
  // Binding comes before the thread starts, so the port is known to url() from then on. The
  // constructor returns once the server is running, so a test can send its first request at once.
  Server() {
    const auto echo = [this](const httplib::Request& req, httplib::Response& res) {
      // Counted for /echo alone; requests to /body and /slow leave the number as it was.
      ++requests;
      res.set_header("X-Seen", std::to_string(req.body.size()));
      res.set_content(req.method + " " + req.path, "text/plain");
    };
    server.Get("/echo", echo);
    server.Put("/echo", echo);
    server.Post("/echo", echo);
    server.Patch("/echo", echo);
    server.Delete("/echo", echo);
    server.Get("/body", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::string(std::stoul(req.get_param_value("n")), 'b'), "application/octet-stream");
    });
    server.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mutex);
      // The predicate is tested before sleeping, so a release that came earlier is not missed. The
      // 20 second bound lets the handler finish even when nobody releases it.
      released.wait_for(lock, 20s, [this] { return release; });
      res.set_content("late", "text/plain");
    });
    port = server.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks until stop() is called, so it needs a thread of its own.
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~Server() {
    // A handler still waiting in /slow is let go first; otherwise the shutdown could be held up
    // for the rest of its 20 seconds. The join comes last because the thread uses this object's
    // members.
    let_slow_answer();
    server.stop();
    thread.join();
  }
  void let_slow_answer() {
    {
      // The flag is set under the mutex the handler waits with, so the change cannot fall between
      // its test of the flag and its going to sleep.
      std::lock_guard lock(mutex);
      release = true;
    }
    released.notify_all();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

  httplib::Server server;
  // Atomic because the server's threads add to it while the test thread reads it.
  std::atomic<int> requests{0};
  int port = 0;
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::thread thread;
};

// Builds the record fetch_function takes apart by position: method, address, header pairs,
// optional body. No body becomes the "none" case, which differs from an empty body that is
// present.
Value fetch_request(std::string method, std::string url, std::optional<std::string> body = {},
                    std::vector<std::pair<std::string, std::string>> headers = {}) {
  Value::Members h;
  for (auto& [name, value] : headers) h.push_back(Value::members({Value::text(name), Value::text(value)}));
  return Value::members({Value::text(std::move(method)), Value::text(std::move(url)), Value::members(std::move(h)),
                         body ? Value::some(Value::bytes(Value::Bytes(body->begin(), body->end()))) : Value::none()});
}

Permissions may_reach(std::vector<std::string> hosts) {
  Permissions g;
  g.network_connect = Hosts{std::move(hosts), "why"};
  return g;
}

// The answer as "{status} {body}", or the failure's words.
std::string fetched(ProgramFixture& p, Value request) {
  auto called = p.call(k_network, "fetch", {request});
  // Two layers are tested: the call itself may fail, or it may return without a value. Both give
  // "trap", which no expected answer in these tests equals.
  if (!called || !*called) return "trap";
  const auto& c = (*called)->as_case();
  // Case 1 holds the host error and case 0 the answer, a record of status, headers and body. The
  // headers are left out of the string, so a test that needs them calls the program directly.
  if (c.index == 1) return display_host_error(host_error_of(c.payload.at(0)));
  const auto& answer = c.payload.at(0).as_members();
  const auto& body = answer.at(2).as_bytes();
  return std::to_string(answer.at(0).as_integer()) + " " + std::string(body.begin(), body.end());
}

// The recording services, but with fetches of their own: each request is kept, and answered by
// `on_fetch` (a real fetch by default).
class FetchingServices final : public HostServices {
 public:
  // Shares ownership of the recording services and passes everything but fetch_url on to them, so
  // what the fixture records about events, logs and actions still arrives there.
  explicit FetchingServices(std::shared_ptr<testing::RecordingServices> inner) : inner_(std::move(inner)) {}
  std::string current_person_name() override { return inner_->current_person_name(); }
  void post_event(HostEvent event) override { inner_->post_event(std::move(event)); }
  void report_failure(const std::string& e, const std::string& r) override { inner_->report_failure(e, r); }
  std::optional<std::string> register_action(ExtensionActionRecord r) override { return inner_->register_action(r); }
  void remove_action(const std::string& id) override { inner_->remove_action(id); }
  void remove_extension_actions(const std::string& e) override { inner_->remove_extension_actions(e); }
  std::optional<std::string> action_owner(const std::string& id) override { return inner_->action_owner(id); }
  std::vector<ProjectSummary> list_projects() override { return inner_->list_projects(); }
  std::expected<std::string, std::string> read_brain(const std::string& p, const std::string& v) override {
    return inner_->read_brain(p, v);
  }
  std::optional<std::string> session_writing_in(const std::filesystem::path& f) override {
    return inner_->session_writing_in(f);
  }
  std::string start_agent_profiles(std::vector<AgentProfile> p) override { return inner_->start_agent_profiles(p); }
  void extension_changed(const std::string& e, bool flag) override { inner_->extension_changed(e, flag); }
  std::expected<std::string, std::string> inbox_ask(const std::string& e, const std::string& n, const std::string& q,
                                                    const std::optional<std::string>& d) override {
    return inner_->inbox_ask(e, n, q, d);
  }
  std::expected<std::string, std::string> say_to_orchestrator(const std::string& e, const std::optional<SessionRef>& s,
                                                              const std::string& w,
                                                              const nlohmann::ordered_json& a) override {
    return inner_->say_to_orchestrator(e, s, w, a);
  }
  std::string run_ide_action(const std::string& a, const std::optional<SessionRef>& s) override {
    return inner_->run_ide_action(a, s);
  }
  std::expected<ProcessOutput, HostError> run_process(ProcessRequest r) override { return inner_->run_process(r); }
  std::string start_agent_tool(AgentToolRequest r) override { return inner_->start_agent_tool(r); }
  std::string post_to_panel() override { return inner_->post_to_panel(); }
  std::optional<std::string> folder_writer(const std::filesystem::path& r) override { return inner_->folder_writer(r); }

  std::expected<FetchAnswer, HostError> fetch_url(FetchRequest request) override {
    {
      // The lock covers the recording and is released before the fetch starts. Held through a slow
      // fetch, it would block asked() and wait_for_requests(), which the test thread needs while
      // the fetch is still waiting.
      std::lock_guard lock(mutex_);
      asked_.push_back(request);
    }
    // The request was copied into asked_ above, so it can be moved away here.
    return on_fetch ? on_fetch(request) : extensions::fetch_url(std::move(request));
  }
  std::vector<FetchRequest> asked() const {
    // Returns a copy, so the caller can look through it while further requests are added.
    std::lock_guard lock(mutex_);
    return asked_;
  }
  // Polls up to 1000 times with 10 ms between, about ten seconds, then gives up with false.
  bool wait_for_requests(std::size_t n) const {
    for (int i = 0; i < 1000; ++i) {
      if (asked().size() >= n) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // Not covered by the mutex, so set it while no fetch is running.
  std::function<std::expected<FetchAnswer, HostError>(const FetchRequest&)> on_fetch;

 private:
  std::shared_ptr<testing::RecordingServices> inner_;
  mutable std::mutex mutex_;
  std::vector<FetchRequest> asked_;
};

// A fixture whose host fetches through `FetchingServices`.
struct NetworkFixture {
  NetworkFixture() {
    // Replaces the fixture's host with one that uses these services. Programs that are to fetch
    // through them must be made after this.
    f.host = std::make_shared<ExtensionHost>(f.dir / "extensions", built_in_host_profile(), services);
  }
  HostFixture f;
  // Declared after `f` because its initializer reads f.services; members are built in the order
  // they are declared.
  std::shared_ptr<FetchingServices> services = std::make_shared<FetchingServices>(f.services);
};

TEST(NetworkFunctions, AddressSchemeHostsMethodAndBodyAreCheckedBeforeTheDesktopIsAsked) {
  NetworkFixture n;
  Server server;
  ProgramFixture p(n.f, may_reach({"*.example.org", "Example.NET:8080", "127.0.0.1"}));
  const std::string hosts = " (*.example.org, Example.NET:8080, 127.0.0.1). (outside-scope)";
  struct Case {
    Value request;
    std::string answer;
  };
  // The first nine requests are refused before the services see them, the ninth for a body of
  // 4194305 bytes, one over the limit. The other five go on. The last of these passes the tests on
  // the request and is stopped by the real fetch, as its different wording shows.
  const Case cases[] = {
      {fetch_request("GET", "https://example.org/"), "example.org is not one of the hosts Tool was granted" + hosts},
      {fetch_request("GET", "http://EXAMPLE.net/"), "example.net is not one of the hosts Tool was granted" + hosts},
      {fetch_request("GET", "ftp://api.example.org/"),
       "Tool reaches the network only over http and https. (outside-scope)"},
      {fetch_request("GET", "file:///etc/passwd"),
       "Tool reaches the network only over http and https. (outside-scope)"},
      {fetch_request("GET", "api.example.org/x"), "\"api.example.org/x\" is not an address. (failed)"},
      {fetch_request("GET", "http://[::1/"), "\"http://[::1/\" is not an address. (failed)"},
      {fetch_request("TRACE", "https://api.example.org/"), "\"TRACE\" is not a method. (failed)"},
      {fetch_request("connect", "https://api.example.org/"), "\"connect\" is not a method. (failed)"},
      {fetch_request("GET", server.url("/echo"), std::string(4'194'305, 'x')),
       "What it would send is too large. (too-large)"},
      {fetch_request("get", server.url("/echo")), "200 GET /echo"},
      {fetch_request("Delete", server.url("/./echo")), "200 DELETE /echo"},
      {fetch_request("patch", server.url("/echo"), "p"), "200 PATCH /echo"},
      {fetch_request("GET", server.url("/body?n=4194304")), "200 " + std::string(4'194'304, 'b')},
      {fetch_request("GET", server.url("/body?n=4194305")),
       server.url("/body?n=4194305") + " sent more than the 4194304 bytes allowed. (too-large)"},
  };
  for (const auto& c : cases) EXPECT_EQ(fetched(p, c.request), c.answer) << c.request.as_members().at(1).as_text();
  // The "get", "Delete" and "patch" cases reach /echo; the two /body requests are not counted.
  EXPECT_EQ(server.requests.load(), 3);
  const auto asked = n.services->asked();
  ASSERT_EQ(asked.size(), 5u) << "only the requests that passed every check reach the desktop program";
  EXPECT_EQ(asked.at(0).method, "GET");
  // Request 1 is the "Delete" case, written with "/./echo" and passed on as "/echo".
  EXPECT_EQ(asked.at(1).url, server.url("/echo")) << "the address goes on in its written form";
  EXPECT_EQ(asked.at(0).hosts, (std::vector<std::string>{"*.example.org", "Example.NET:8080", "127.0.0.1"}));
  EXPECT_EQ(asked.at(0).size_limit, 4'194'304u);
  EXPECT_EQ(asked.at(0).time_limit, 30s);

  server.requests = 0;
  auto sent = p.call(k_network, "fetch",
                     {fetch_request("PUT", server.url("/echo"), std::string(4'194'304, 'x'),
                                    {{"Content-Type", "application/octet-stream"}})});
  ASSERT_TRUE(sent && *sent);
  const auto& answer = (**sent).as_case().payload.at(0).as_members();
  const auto headers = answer.at(1).as_members();
  // The server sets "X-Seen", and the name is looked for in lower case, the form in which the
  // fetch returns it.
  const auto seen = std::find_if(headers.begin(), headers.end(),
                                 [](const Value& h) { return h.as_members().at(0).as_text() == "x-seen"; });
  ASSERT_NE(seen, headers.end()) << answer.at(0).as_integer();
  // The server reports the size it received, so this shows that the whole body arrived and not
  // just that the call succeeded.
  EXPECT_EQ(seen->as_members().at(1).as_text(), "4194304") << "a body of exactly the limit is sent";
}

// on_fetch stands in for the network here, so oversized answers and failures can be produced
// without a server.
TEST(NetworkFunctions, AnAnswerOverTheLimitAndTheDesktopsFailuresComeBackAsHostErrors) {
  NetworkFixture n;
  ProgramFixture p(n.f, may_reach({"example.org"}));
  // Ignores the size limit it is given and returns one byte too many, which leaves the size test
  // in fetch_function to catch it. 4194305 / 1048576 rounds down to 4, hence "4 MiB" in the
  // message.
  n.services->on_fetch = [](const FetchRequest&) -> std::expected<FetchAnswer, HostError> {
    std::this_thread::sleep_for(30ms);
    return FetchAnswer{200, {}, std::string(4'194'305, 'a')};
  };
  // Read before the call, so the difference below is what the call added. The sleep sets a lower
  // bound of 30 ms; the measured wait may be longer.
  const auto deadline = p.state.call_deadline;
  EXPECT_EQ(fetched(p, fetch_request("GET", "http://example.org/")), "The answer is larger than 4 MiB. (too-large)");
  EXPECT_GE(p.state.call_deadline - deadline, 30ms) << "the wait is given back to the call";
  n.services->on_fetch = [](const FetchRequest& r) -> std::expected<FetchAnswer, HostError> {
    return std::unexpected(HostError{ErrorCause::timed_out, r.url + " did not answer in time."});
  };
  // The address is asked for without its last slash and comes back with it, since the failure text
  // uses the address as passed on.
  EXPECT_EQ(fetched(p, fetch_request("GET", "http://example.org")),
            "http://example.org/ did not answer in time. (timed-out)");
  EXPECT_TRUE(n.f.log("pub.tool").empty()) << "nothing of a fetch is written to the log";

  // Made without permissions, so the grant test answers before on_fetch could be reached.
  ProgramFixture none(n.f);
  EXPECT_EQ(
      fetched(none, fetch_request("GET", "http://example.org/")),
      "Tool was not granted network:connect; it would have to ask for it, and the person grant it. (not-granted)");
}

// The order matters: the fetch must be waiting before the unload, the reload must be tried before
// the server answers, and the last load must come after the old run has ended.
TEST(NetworkFunctions, AProgramStoppedWhileItsFetchWaitsEndsWithinSecondsAndItsRunIsStillFinishing) {
  // The arguments are pointer and length pairs: "GET" at 96 with length 3, then the action's input
  // as the address, then an empty header list. The next three zeros are an absent body, and 2048
  // is where the result is written.
  const Guest fetcher{
      .run_action =
          "(call $fetch (i32.const 96) (i32.const 3) (local.get $input) (local.get $input_len) "
          "(i32.const 0) (i32.const 0) (i32.const 0) (i32.const 0) (i32.const 0) (i32.const 2048)) "
          "(call $ok_text (i32.const 64) (i32.const 4))",
      .imports =
          R"((import "morvik:extension/network" "fetch" (func $fetch (param i32 i32 i32 i32 i32 i32 i32 i32 i32 i32))))",
      .extra = R"((data (i32.const 96) "GET"))"};
  NetworkFixture n;
  HostFixture& f = n.f;
  Server server;
  f.install("pub.fetcher", "Fetcher", testing::guest_components({fetcher}).at(0),
            R"({"network:connect": {"hosts": ["127.0.0.1"], "why": "w"}})");
  ASSERT_TRUE(load_extension(f.host, "pub.fetcher"));
  // The action blocks until its fetch ends, so it runs on its own thread while the test goes on to
  // stop it.
  std::thread call([&] { (void)run_program_action(*f.host, "pub.fetcher", "act", std::nullopt, server.url("/slow")); });
  // Once the services have recorded the request, the program is known to be inside its fetch.
  // Unloading earlier could stop it before it asked, and the test would prove nothing.
  ASSERT_TRUE(n.services->wait_for_requests(1));
  const auto began = std::chrono::steady_clock::now();
  const auto stopped = unload_extension(*f.host, "pub.fetcher");
  // Four seconds is far below the 20 the slow handler may wait, so passing means the unload did
  // not wait for the answer.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 4s);
  EXPECT_EQ(stopped, (UnloadOutcome{true, true, false}));
  // The server has not answered yet, so the old run still occupies its thread and a second load
  // must be refused.
  const auto again = load_extension(f.host, "pub.fetcher");
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().starts_with("Fetcher's last run is still finishing")) << again.error();
  server.let_slow_answer();
  call.join();
  // The run may take a moment to be marked as ended after the answer, so this polls for up to
  // about five seconds before the load is tried again.
  for (int i = 0; i < 500 && last_run_still_finishing(*f.host, "pub.fetcher"); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(load_extension(f.host, "pub.fetcher"));
}

}  // namespace
}  // namespace morvik::extensions
