/*
 * Builds the callback through which a guest program makes a web request. The grant, address,
 * scheme, host, method and body size are tested in that order, and the first test to fail ends the
 * call with a host error, before the host services are looked up. What passes is copied into a
 * FetchRequest together with the host rules and limits, and the answer is packed back into
 * component values. The callback holds a reference to the ProgramState, so the state must outlive
 * it.
 */
#include "extensions-host/network_functions.hpp"

#include <algorithm>
#include <array>

#include "common/net/url.hpp"
#include "common/text/join.hpp"
#include "extensions-model/host_rules.hpp"

namespace morvik::extensions {
namespace {

using wasm::component::Value;

constexpr std::array<std::string_view, 7> k_methods = {"GET", "PUT", "HEAD", "POST", "PATCH", "DELETE", "OPTIONS"};

// Changes ASCII letters alone and does not depend on the locale; other bytes pass through as they
// are.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

Value header_values(const std::vector<std::pair<std::string, std::string>>& headers) {
  Value::Members out;
  out.reserve(headers.size());
  for (const auto& [name, value] : headers) out.push_back(Value::members({Value::text(name), Value::text(value)}));
  return Value::members(std::move(out));
}

}  // namespace

wasm::component::HostFunc fetch_function(ProgramState& state) {
  return [&state](std::vector<Value>& args) -> HostAnswer {
    if (!state.grants.network_connect) return fail_with(not_granted(state, "network:connect"));
    const auto& request = args.at(0).as_members();
    const std::string& method = request.at(0).as_text();
    const std::string& written = request.at(1).as_text();
    const auto url = net::parse_url(written);
    if (!url) return fail_with({ErrorCause::failed, "\"" + written + "\" is not an address."});
    if (url->scheme != "http" && url->scheme != "https")
      return fail_with({ErrorCause::outside_scope, state.name + " reaches the network only over http and https."});
    const auto& rules = state.grants.network_connect->hosts;
    if (!address_allowed(rules, *url)) {
      return fail_with({ErrorCause::outside_scope, (url->host.empty() ? std::string("that host") : url->host) +
                                                       " is not one of the hosts " + state.name + " was granted (" +
                                                       text::join(rules, ", ") + ")."});
    }
    const std::string asked = upper(method);
    // The message quotes the method as the program wrote it, so "connect" is refused as "connect",
    // not "CONNECT".
    if (std::find(k_methods.begin(), k_methods.end(), asked) == k_methods.end())
      return fail_with({ErrorCause::failed, "\"" + method + "\" is not a method."});
    FetchRequest fetch;
    fetch.method = asked;
    // The parsed address goes on, so what is fetched is what the host rules were tested against.
    fetch.url = url->href();
    for (const auto& header : request.at(2).as_members()) {
      const auto& pair = header.as_members();
      fetch.headers.emplace_back(pair.at(0).as_text(), pair.at(1).as_text());
    }
    const auto& body = request.at(3).as_case();
    const std::uint64_t limit = state.limits.answer_bytes;
    // Case 1 is a body that is present; otherwise fetch.body keeps its default.
    if (body.index == 1) {
      const auto& bytes = body.payload.at(0).as_bytes();
      if (bytes.size() > limit) return fail_with({ErrorCause::too_large, "What it would send is too large."});
      fetch.body = std::string(bytes.begin(), bytes.end());
    }
    fetch.hosts = rules;
    fetch.time_limit = state.limits.request_time;
    fetch.size_limit = limit;
    auto host = host_services(state);
    if (!host) return fail_with(host.error());
    // The wait for the network does not count against the program's own time.
    const auto began = state.clock->steady_now();
    auto answer = (*host)->services().fetch_url(std::move(fetch));
    // Runs before the error test, so a failed fetch gives its waiting time back too.
    state.call_deadline += state.clock->steady_now() - began;
    if (!answer) return fail_with(answer.error());
    // The services were given size_limit, but an implementation may still return more, so the size
    // is tested again here. The message divides in whole MiB: 4194304 / 1048576 gives 4.
    if (answer->body.size() > limit) {
      return fail_with(
          {ErrorCause::too_large, "The answer is larger than " + std::to_string(limit / 1'048'576) + " MiB."});
    }
    return succeed(Value::members({Value::integer(answer->status), header_values(answer->headers),
                                   Value::bytes(Value::Bytes(answer->body.begin(), answer->body.end()))}));
  };
}

}  // namespace morvik::extensions
