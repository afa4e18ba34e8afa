#pragma once
// Registering commands. Each feature folder fills its commands in one function of its own, called
// once by start-up with the program's command table. A command is its argument record and one
// function; the whole of a new one:
//
//   struct RenameArgs {
//     std::string id;
//     std::string label;
//   };
//   const json::Record<RenameArgs>& json_codec(json::Tag<RenameArgs>) {
//     static const auto codec = json::record<RenameArgs>("RenameArgs")
//         .field("id", &RenameArgs::id).field("label", &RenameArgs::label);
//     return codec;
//   }
//   std::expected<AccountsFile, std::string> rename(const RenameArgs& a, CommandContext& ctx) {
//     auto store = ctx.state<AccountsStore>();
//     if (!store) return std::unexpected(std::string(k_unavailable));
//     return account_rename(*store, a.id, a.label);
//   }
//   ...
//   commands.add("account_rename", rename);  // in register_accounts_commands(CommandRegistry&)
//
// and its name in command_names.inc: a name that is not there does not compile.
//
// The adapter reads the arguments with the record `json_codec(json::Tag<Args>)` gives, declared
// beside the argument type (found by argument-dependent lookup, so inside the same anonymous
// namespace when the type is in one): camelCase keys, and a missing or unusable key refuses the
// call with "invalid args `KEY` for command `NAME`: REASON" before the function runs. It writes the
// answer once, with the codec of `T` (`null` for void); nothing parses it again. A page channel is
// an argument of type `ChannelRef` ("onEvent"), opened with `ctx.channel(ref)`. A function takes
// one of these forms:
//
//   std::expected<T, std::string> f(const Args&, CommandContext&);  // answers when it returns
//   std::expected<T, std::string> f(CommandContext&);               // takes no arguments
//   void f(const Args&, CommandContext&, Reply<T>);                 // answers later, exactly once
//
// Where it runs is declared here too, once: a task of the runtime by default; work that may take
// long (git, child programs) with {.work = Work::blocking}; a quick read or change of memory that
// must answer before the window's next event with {.work = Work::at_once}. A function that throws
// still answers: "the command NAME stopped unexpectedly: WHAT", or with the verb of its options
// ({.stopped = "adding"}: "adding stopped unexpectedly: WHAT").

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>

#include "ide/command/command.hpp"
#include "ide/command/command_names.hpp"

namespace morvik::ide {

// A command as the table holds it: takes the call's arguments and context and answers through the
// responder exactly once, now or later.
using CommandHandler = std::function<void(CommandArgs, CommandContext, Responder)>;

// Where a command runs.
enum class Work : std::uint8_t {
  task,      // a task of the runtime, started as the call comes in
  at_once,   // on the thread that delivered the call (the window's main thread), answering before
             // the dispatcher returns
  blocking,  // on the runtime's blocking pool once its arguments are read: for git, children and
             // files that may take long
};

struct CommandOptions {
  Work work = Work::task;
  // The verb of the sentence a function that throws answers; "the command NAME" when empty.
  std::string_view stopped = {};
};

// Runs `body` where `options` says, answering "… stopped unexpectedly: WHAT" through `responder`
// when it throws. Without a runtime, blocking work runs here.
void run_command_body(const CommandContext& ctx, const CommandOptions& options, const std::string& command,
                      const Responder& responder, std::function<void()> body);

namespace detail {

struct NoArgs {};

template <class R>
struct AnswerOf;
template <class T>
struct AnswerOf<std::expected<T, std::string>> {
  using type = T;
};

// The forms a command function takes, told apart by their parameters.
template <class F>
struct CommandShape : CommandShape<decltype(&F::operator())> {};
template <class C, class M>
struct CommandShape<M C::*> : CommandShape<M> {};
template <class R, class A>
struct CommandShape<R(const A&, CommandContext&)> {
  using Args = A;
  using Answer = typename AnswerOf<R>::type;
  static constexpr bool later = false;
  template <class F>
  static R call(F& f, const A& a, CommandContext& ctx) {
    return f(a, ctx);
  }
};
template <class R>
struct CommandShape<R(CommandContext&)> {
  using Args = NoArgs;
  using Answer = typename AnswerOf<R>::type;
  static constexpr bool later = false;
  template <class F>
  static R call(F& f, const NoArgs&, CommandContext& ctx) {
    return f(ctx);
  }
};
template <class A, class T>
struct CommandShape<void(const A&, CommandContext&, Reply<T>)> {
  using Args = A;
  using Answer = T;
  static constexpr bool later = true;
};
template <class R, class... P>
struct CommandShape<R(P...) const> : CommandShape<R(P...)> {};
template <class R, class... P>
struct CommandShape<R (*)(P...)> : CommandShape<R(P...)> {};

template <class Args>
std::expected<Args, std::string> read_command_args(const CommandArgs& args) {
  if constexpr (std::is_same_v<Args, NoArgs>)
    return NoArgs{};
  else
    return json::read_args(json_codec(json::Tag<Args>{}), args.tree(), args.command());
}

}  // namespace detail

// What start-up fills: the program's command table, or a list of commands in tests.
class CommandRegistry {
 public:
  // Fills the slot of `name` with an adapted command that runs where `work` says. A name the
  // registry does not take is a bug: the program's table throws std::logic_error.
  virtual void set(std::string_view name, CommandHandler handler, Work work) = 0;

  // Registers a typed command function (see the top of this file).
  template <class F>
  void add(CommandName name, F fn, CommandOptions options = {}) {
    using Shape = detail::CommandShape<std::decay_t<F>>;
    using Args = typename Shape::Args;
    if constexpr (Shape::later) {
      set(
          name.view(),
          [fn = std::move(fn)](CommandArgs args, CommandContext ctx, Responder responder) {
            auto read = detail::read_command_args<Args>(args);
            if (!read) return responder.reject(std::move(read.error()));
            run_command_body(ctx, {}, args.command(), responder,
                             [&] { fn(*read, ctx, Reply<typename Shape::Answer>(responder)); });
          },
          options.work);
    } else {
      set(
          name.view(),
          [fn = std::move(fn), options](CommandArgs args, CommandContext ctx, Responder responder) {
            auto read = detail::read_command_args<Args>(args);
            if (!read) return responder.reject(std::move(read.error()));
            run_command_body(ctx, options, args.command(), responder,
                             [fn, read = std::move(*read), ctx, responder]() mutable {
                               answer_with(responder, Shape::call(fn, read, ctx));
                             });
          },
          options.work);
    }
  }

 protected:
  ~CommandRegistry() = default;
};

// Commands kept by name and called on this thread, for tests and tools that need no table.
class CommandList final : public CommandRegistry {
 public:
  // Every command is called on the calling thread, whatever its work says (blocking work still
  // moves to the runtime's blocking pool when the context has a runtime).
  void set(std::string_view name, CommandHandler handler, Work work) override;
  // Calls `name` as the dispatcher would, with the arguments' JSON text: the answer's JSON text, or
  // the error sentence. A command that has not answered by the time it returns answers
  // "the command NAME did not answer at once"; an unknown name "Command NAME not found".
  std::expected<std::string, std::string> call(std::string_view name, std::string_view args_json,
                                               const CommandContext& ctx) const;
  // The adapted command `name`, for a caller that answers through a responder of its own; null when
  // there is none.
  const CommandHandler* find(std::string_view name) const;

 private:
  std::map<std::string, CommandHandler, std::less<>> commands_;
};

}  // namespace morvik::ide
