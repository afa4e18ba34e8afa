// The tools that put questions to the person and read how they stand: ask_person and read_answer.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "common/clock.hpp"
#include "common/fs/paths.hpp"
#include "common/json/read.hpp"
#include "common/json/value.hpp"
#include "common/text/join.hpp"
#include "common/text/unicode.hpp"
#include "ide/events/event_log.hpp"
#include "ide/inbox/agent_question.hpp"
#include "ide/inbox/away_forward.hpp"
#include "ide/inbox/card_wording.hpp"
#include "ide/inbox/delivery.hpp"
#include "ide/inbox/inbox_reach.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/inbox/session_cards.hpp"
#include "ide/mcp/tool_bodies.hpp"
#include "ide/projects/person.hpp"
#include "ide/sessions/sessions_context.hpp"

namespace morvik::ide {
namespace {

// Turns an agent's question into an inbox card for the person, and later tells the agent how that
// card stands. For ask_person, arguments pass through tolerant codecs, then pictures, wording and
// options are checked, and only then does fill_question_card raise the card and attach its parts.
// Problems come in two kinds along the way: a returned text refuses the call, while an entry in
// the notes list lets the card through and comes back as advice in the answer. read_answer looks
// up a card by id and reports its state to the session or seat that it belongs to.
constexpr std::size_t k_most_pictures = 6;
// 8 shifted left by 20 is 8,388,608 bytes; a file of exactly that size is still accepted.
constexpr std::uint64_t k_picture_bytes = std::uint64_t{8} << 20;
constexpr std::array<unsigned char, 8> k_png_signature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

struct AskedPicture {
  std::filesystem::path path;
  std::optional<std::string> caption;
};

// A picture as the agent names it; an element that is not an object names none.
struct GivenImage {
  // Optional so that a missing path gets as far as read_card_pictures, which can refuse it with
  // the picture's number.
  std::optional<std::string> path;
  std::optional<std::string> caption;
};
const json::Record<GivenImage>& json_codec(json::Tag<GivenImage>) {
  static const auto codec = json::record<GivenImage>("GivenImage")
                                .field("path", &GivenImage::path, tool_bodies::k_text | json::optional)
                                .field("caption", &GivenImage::caption, tool_bodies::k_text | json::optional);
  return codec;
}

// A card's guided or direct line as the agent gives it: the line alone (trimmed), or {line, means}.
struct GivenWords {
  CardWords words;
};
// Accepts two JSON shapes for one value, so an agent may write a plain text where an object would
// also do.
struct GivenWordsCodec {
  using value_type = GivenWords;
  bool read(const json::Value& v, json::Reader& r, GivenWords& out) const {
    // Anything but a string goes to the object codec, which needs `line` and takes `means` if it
    // is there. A plain string leaves `means` unset.
    if (!v.is_string()) return parts.read(v, r, out.words);
    out.words.line = std::string(text::trim_white_space(v.string()));
    return true;
  }
  // Writing uses the object form even if the value was read from a plain string.
  void write(json::Writer& w, const GivenWords& x) const { parts.write(w, x.words); }
  json::Record<CardWords> parts = json::record<CardWords>("CardWords")
                                      .field("line", &CardWords::line)
                                      .field("means", &CardWords::means, json::optional);
};
const GivenWordsCodec& json_codec(json::Tag<GivenWords>) {
  static const GivenWordsCodec codec;
  return codec;
}

// The question with a suggestion that leaked into it as tool-call markup taken out, and that suggestion.
std::pair<std::string, std::optional<std::string>> split_leaked_suggestion(std::string_view text) {
  // The marker stops at "suggest", so it matches a parameter named either suggested or suggestion.
  // For a text of "Ship it?", a closing question tag and then such a parameter holding "Yes", the
  // result is the question "Ship it?" and the suggestion "Yes".
  const auto at = text.find("<parameter name=\"suggest");
  if (at == std::string_view::npos) return {std::string(text::trim_white_space(text)), std::nullopt};
  std::string question(text.substr(0, at));
  // Each pass erases one closing tag and searches again from the start, so the loop ends once none
  // is left before the marker.
  for (auto close = question.find("</question>"); close != std::string::npos; close = question.find("</question>"))
    question.erase(close, std::string_view("</question>").size());
  question = std::string(text::trim_white_space(question));
  const std::string_view rest = text.substr(at);
  const auto opened = rest.find('>');
  // The opening tag was cut off before its end, so there is no suggestion to take; the cleaned
  // question is still used.
  if (opened == std::string_view::npos) return {question, std::nullopt};
  std::string_view inside = rest.substr(opened + 1);
  // Without a closing tag, find gives npos and substr keeps everything to the end of the text.
  inside = inside.substr(0, inside.find("</parameter>"));
  inside = text::trim_white_space(inside);
  if (inside.empty()) return {question, std::nullopt};
  return {question, std::string(inside)};
}

// Resolves links and dot segments. A path that doesn't exist, or can't be resolved, gives nullopt
// instead of throwing.
std::optional<std::filesystem::path> real_path(const std::filesystem::path& path) {
  std::error_code error;
  auto real = std::filesystem::canonical(path, error);
  if (error) return std::nullopt;
  return real;
}

// The folders a question's pictures may come from: the asking session's own, every repository of
// its projects, and the folders of the sessions it reaches.
std::vector<std::filesystem::path> picture_roots(const ToolCallContext& call) {
  const Session& caller = call.caller;
  SessionsContext& sessions = call.sessions();
  std::vector<std::filesystem::path> roots;
  auto add = [&](const std::string& folder) {
    // Folders that are empty or can't be resolved are left out. The roots that remain are
    // canonical, which the containment test in read_card_pictures relies on.
    if (folder.empty()) return;
    if (auto real = real_path(folder)) roots.push_back(*real);
  };
  // The same fallback from cwd to repo_path is used for relative picture paths, so a relative path
  // starts from a folder that is itself a root.
  add(caller.cwd.empty() ? caller.repo_path : caller.cwd);
  for (const Project& project : call.scope())
    for (const Repository& repository : project.repositories) add(repository.path);
  // Every session in the snapshot is tested for reach from the caller; those out of reach add
  // nothing.
  for (const Session& session : sessions_snapshot(*sessions.sessions))
    if (session_in_reach(sessions, caller, session.id)) add(session.cwd);
  return roots;
}

bool starts_like_a_png(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open from hanging on a pipe with no writer, and O_NOFOLLOW makes it fail
  // if the last part of the path is a link.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  std::array<unsigned char, 8> head{};
  const ssize_t got = ::read(fd, head.data(), head.size());
  ::close(fd);
  // A file shorter than eight bytes gives a short read and counts as not a PNG, as does a failed
  // read, where got is -1.
  return got == static_cast<ssize_t>(head.size()) && head == k_png_signature;
}

// Checks the pictures in the order given and stops at the first bad one, so one refusal drops the
// whole list. No file is copied here; the result holds resolved paths, and fill_question_card has
// them kept once the card has an id.
std::expected<std::vector<AskedPicture>, std::string> read_card_pictures(
    const ToolCallContext& call, const std::vector<tool_bodies::Readable<GivenImage>>& images,
    std::vector<std::string>& notes) {
  std::vector<AskedPicture> pictures;
  if (images.empty()) return pictures;
  const Session& caller = call.caller;
  const auto roots = picture_roots(call);
  if (images.size() > k_most_pictures)
    return std::unexpected("A card shows at most " + std::to_string(k_most_pictures) +
                           " pictures; this one was given " + std::to_string(images.size()) +
                           ". Choose the ones that decide it.");
  std::size_t n = 0;
  for (const auto& image : images) {
    const std::string number = std::to_string(++n);
    // An element that couldn't be read has no value and is treated like one without a path.
    // Numbers in the messages count from 1.
    const auto given = image.value ? image.value->path : std::nullopt;
    if (!given)
      return std::unexpected("Picture " + number +
                             " has no `path`. Each picture is { \"path\": \"\u2026\", \"caption\": \"\u2026\" }.");
    const std::string named = "Picture " + number + " (" + *given + ")";
    std::filesystem::path path(*given);
    if (path.is_relative()) path = std::filesystem::path(caller.cwd.empty() ? caller.repo_path : caller.cwd) / path;
    // Resolving comes before the containment test, so a link inside a worktree that points
    // elsewhere is judged by where it leads.
    const auto real = real_path(path);
    if (!real) return std::unexpected(named + " is not there.");
    if (std::ranges::none_of(roots, [&](const auto& root) { return fs::is_inside(real->string(), root.string()); }))
      return std::unexpected(named +
                             " is outside this project's worktrees, so it is not shown. Put it in the worktree or its "
                             "design/ folder.");
    std::error_code error;
    const auto status = std::filesystem::symlink_status(*real, error);
    if (error) return std::unexpected(named + " cannot be read: " + error.message());
    if (!std::filesystem::is_regular_file(status)) return std::unexpected(named + " is a folder, not a picture.");
    const auto size = std::filesystem::file_size(*real, error);
    if (error) return std::unexpected(named + " cannot be read: " + error.message());
    // The size in the message is rounded up to whole megabytes: 8,388,609 bytes is one byte over
    // the limit and reads as 9 MB, where rounding down would say 8 MB and contradict the refusal.
    if (size > k_picture_bytes)
      return std::unexpected(named + " is " + std::to_string((size + (1 << 20) - 1) >> 20) +
                             " MB; a card takes pictures up to 8 MB.");
    if (!starts_like_a_png(*real))
      return std::unexpected(named + " is not a PNG, whatever its name says. Save it as a PNG.");
    std::optional<std::string> caption = image.value->caption;
    // A wording problem in a caption refuses the call, while lint findings only add to the notes.
    if (caption) {
      if (auto problem = card_wording_problems("A picture's caption", *caption))
        return std::unexpected(std::move(*problem));
      lint_card_text("A picture's caption", *caption, 80, notes);
    }
    pictures.push_back({*real, std::move(caption)});
  }
  return pictures;
}

// Built by position in ask_person, so the order of the fields matters: guided and direct have the
// same type, and swapping them would still compile.
struct QuestionRequest {
  std::string question;
  std::optional<std::string> suggestion;
  std::optional<CardWords> guided;
  std::optional<CardWords> direct;
  std::vector<CardOption> options;
  std::vector<CardBasis> basis;
  std::vector<AskedPicture> pictures;
};

// Returns a text when the wording must be refused. Otherwise it returns nullopt, having passed the
// limit to the lint, which may add notes.
std::optional<std::string> check_wording(std::string_view label, std::string_view text, std::size_t limit,
                                         std::vector<std::string>& notes) {
  if (auto problem = card_wording_problems(label, text)) return problem;
  lint_card_text(label, text, limit, notes);
  return std::nullopt;
}

// Returns the first reason to refuse the options, or nullopt. No options at all is fine and needs
// no suggestion; one is refused; two or more need labels and a suggestion that names one of them.
std::optional<std::string> option_problems(const QuestionRequest& request, std::vector<std::string>& notes) {
  if (request.options.size() == 1)
    return "One button is not a choice. Either give at least two options, or give none and take the person's own "
           "words.";
  if (request.options.empty()) return std::nullopt;
  std::vector<std::string> ids;
  for (const CardOption& option : request.options) {
    const std::string label(text::trim_white_space(option.label));
    if (label.empty()) return "An answer with no words cannot be a button: give every option a `label`.";
    const std::string name = "The answer \u201c" + label + "\u201d";
    if (auto problem = check_wording(name, label, 24, notes)) return problem;
    // Counts runs of characters between spaces, tabs and newlines. For "Ship it" the first word
    // starts at 0 and ends at 4, the second starts at 5 and has no blank after it, so the count is
    // 2 and the loop breaks.
    std::size_t words = 0;
    for (std::size_t at = 0; at < label.size();) {
      const auto start = label.find_first_not_of(" \t\n", at);
      if (start == std::string::npos) break;
      ++words;
      at = label.find_first_of(" \t\n", start);
      if (at == std::string::npos) break;
    }
    // Length only earns a note: five words pass silently, six or more are remarked on and the card
    // is still raised.
    if (words >= 6) notes.push_back(name + " is " + std::to_string(words) + " words; two to four reads as a button.");
    ids.emplace_back(text::trim_white_space(option.id));
  }
  const std::string suggestion(text::trim_white_space(request.suggestion.value_or("")));
  if (suggestion.empty())
    return "No recommended answer was given. Say which option you would choose in `suggested`, by its `id`, so the "
           "person sees one marked and can take it with a single tap.";
  // The suggestion may name an option by id or by label. Both sides are trimmed, but capitals must
  // match.
  const bool known = std::ranges::any_of(request.options, [&](const CardOption& o) {
    return text::trim_white_space(o.id) == suggestion || text::trim_white_space(o.label) == suggestion;
  });
  if (!known)
    return "The recommended answer \u201c" + suggestion +
           "\u201d is not one of the options; name one of them by its `id`: " + text::join(ids, ", ") + ".";
  return std::nullopt;
}

// Checks the wording, raises the card, keeps its pictures and gives it its parts.
std::expected<Stored, std::string> fill_question_card(InboxStore& inbox, EventLog* events, const Session& caller,
                                                      const QuestionRequest& request, std::vector<std::string>& notes) {
  // The checks from here down to the one on the inbox file come before add_session_card, so a
  // refusal by any of them leaves no card behind.
  if (text::trim_white_space(request.question).empty()) return std::unexpected(std::string("A question needs words."));
  if (request.guided) {
    if (auto problem = check_wording("The guided line", request.guided->line, 80, notes))
      return std::unexpected(*problem);
    // Kept in a named string because `means` is a view into it; a view of the temporary would
    // dangle after this statement.
    const std::string given_means = request.guided->means.value_or("");
    const std::string_view means = text::trim_white_space(given_means);
    if (!means.empty())
      if (auto problem = check_wording("The guided line's plain meaning", means, 140, notes))
        return std::unexpected(*problem);
  }
  if (request.direct)
    if (auto problem = check_wording("The direct line", request.direct->line, 80, notes))
      return std::unexpected(*problem);
  if (auto problem = option_problems(request, notes)) return std::unexpected(std::move(*problem));
  // Pictures are kept in a folder beside the inbox file, so a file name with no folder part is
  // refused as well as an empty one.
  if (!request.pictures.empty() && (inbox.file.empty() || !inbox.file.has_parent_path()))
    return std::unexpected(
        std::string("This inbox is not kept in a file, so it cannot keep pictures; ask without them."));
  std::optional<std::string> suggestion;
  // A blank suggestion becomes none, so the card isn't given an empty recommendation. The named
  // string keeps the trimmed view valid.
  const std::string given_suggestion = request.suggestion.value_or("");
  if (const auto trimmed = text::trim_white_space(given_suggestion); !trimmed.empty())
    suggestion = std::string(trimmed);
  // The card is raised before its pictures are kept because its id names their folder: card q1
  // keeps them under pictures/inbox/q1.
  auto card = add_session_card(inbox, events, caller, "question", text::trim_white_space(request.question), suggestion);
  if (!card) return std::unexpected(std::move(card.error()));
  std::vector<CardImage> images;
  if (!request.pictures.empty()) {
    std::vector<GivenPicture> given;
    for (const AskedPicture& p : request.pictures) given.push_back({p.path, p.caption});
    const std::vector<std::string> below{"pictures", "inbox", card->id};
    auto kept = keep_card_pictures(given, inbox.file.parent_path(), below);
    if (kept) {
      images = std::move(*kept);
    } else {
      // By now the card exists, so failing to keep the pictures becomes a note instead of a
      // refusal, and the question still reaches the person.
      notes.push_back("The card was asked without its pictures: " + kept.error() + ".");
    }
  }
  // Blank labels were refused in option_problems, so this is true as soon as there are options.
  const bool has_detail = std::ranges::any_of(request.options, [](const CardOption& o) {
    return !text::trim_white_space(o.label).empty() || !text::trim_white_space(o.consequence.value_or("")).empty();
  });
  // add_session_card takes only the question and the suggestion; the remaining parts are put on
  // the stored card here, and the changed card is what the caller gets back.
  return change_inbox_card(inbox, card->id, [&](Stored& stored) {
    stored.options = request.options;
    stored.images = images;
    stored.guided = request.guided;
    stored.direct = request.direct;
    stored.basis = request.basis;
    stored.has_detail = has_detail;
  });
}

// Empty when there are no notes, so callers can append the result without a check.
std::string card_lint_text(const std::vector<std::string>& notes) {
  if (notes.empty()) return {};
  return "\ncardLint \u2014 the card was shown as you wrote it; next time:\n- " + text::join(notes, "\n- ");
}

// The name goes into the middle of sentences, so a blank one is replaced by words that read well
// there.
std::string person_or_default(const std::filesystem::path& data_folder) {
  std::string name(text::trim_white_space(person_name(data_folder)));
  return name.empty() ? "the person" : name;
}

// The words fit after "this session, or" in read_answer's refusal. A project or repository missing
// from the seat is replaced by "its project" or "its repository".
std::string seat_words(const Seat& seat) {
  switch (seat.level) {
    case SeatLevel::main:
      return "the main orchestrator";
    case SeatLevel::project:
      return "the orchestrator of " + seat.project.value_or("its project");
    case SeatLevel::repository:
      return "the orchestrator of " + seat.repository.value_or("its repository") + " in " +
             seat.project.value_or("its project");
  }
  // Reached only if the level holds a value outside the three enumerators.
  return "its seat";
}

// The answers offered; the first that cannot be read refuses them all.
std::expected<std::vector<CardOption>, std::string> card_options(
    const std::vector<tool_bodies::Readable<OfferedOption>>& offered) {
  // Unlike an unreadable basis, which ask_person skips, an unreadable option refuses the call:
  // dropping it would show the person fewer answers than the agent offered.
  std::vector<CardOption> options;
  for (const auto& given : offered) {
    if (!given.value)
      return std::unexpected(std::string(
          "Each answer in `options` is { \"id\": \"short-name\", \"label\": \"what the button says\" }, with "
          "\"consequence\" if it helps."));
    options.push_back(given.value->option);
  }
  return options;
}

}  // namespace

namespace tool_bodies {
namespace {

struct AskPersonArgs {
  // Holds either the text or the refusal, so ask_person can report a missing inbox before a bad
  // question. The Checked fields work alike, with a third state for a value that wasn't given.
  std::expected<std::string, std::string> question;
  Checked<std::string> suggested;  // a value that is not a text stands for no suggestion
  std::optional<std::string> suggestion;
  std::optional<std::string> for_session;
  Checked<std::vector<Readable<GivenImage>>> images;
  Checked<GivenWords> guided;
  Checked<GivenWords> direct;
  Checked<std::vector<Readable<OfferedOption>>> options;
  std::vector<Readable<OfferedBasis>> basis;  // what cannot be read is passed over
  std::optional<std::string> meanwhile;
};
const json::Record<AskPersonArgs>& json_codec(json::Tag<AskPersonArgs>) {
  using A = AskPersonArgs;
  // Built once, on the first call, and shared after that.
  static const auto codec =
      tool_arguments<A>("AskPersonArgs")
          .field("question", &A::question, k_text)
          .field("suggested", &A::suggested, json::defaulted)
          .field("suggestion", &A::suggestion, json::lenient | json::optional)
          .field("for_session", &A::for_session, k_text | json::optional)
          .field("images", &A::images, json::defaulted)
          .refusal("`images` is a list of { path, caption? }.")
          .field("guided", &A::guided, json::defaulted)
          .refusal(
              "`guided` is an object: { \"line\": \"the question\" }, and \"means\" for one plain line of what it is "
              "about.")
          .field("direct", &A::direct, json::defaulted)
          .refusal("`direct` is an object: { \"line\": \"the question\" }.")
          .field("options", &A::options, json::defaulted)
          .refusal(
              "`options` is a list of answers, each { \"id\": \"short-name\", \"label\": \"what the button says\" }.")
          .field("basis", &A::basis, json::lenient | json::defaulted)
          .field("meanwhile", &A::meanwhile, k_text | json::optional);
  return codec;
}

// Raises the question as a card and, when it is asked on behalf of another session, also tells
// that session to wait for the person. Arguments are judged in a fixed order: question,
// for_session, images, guided, direct, options. The first failure is the one the agent sees.
Answer ask_person(const AskPersonArgs& a, const ToolCallContext& call) {
  const auto inbox = call.state<InboxStore>();
  if (!inbox) return std::unexpected(std::string("the inbox is unavailable"));
  const auto events = call.state<EventLog>();
  if (!a.question) return std::unexpected(a.question.error());
  auto [question, carved] = split_leaked_suggestion(*a.question);
  std::optional<std::string> suggestion;
  // `suggested` wins over `suggestion`, and a suggestion leaked into the question is used only
  // when neither gave one. A blank text counts as given here, so it keeps the leaked one out and
  // is dropped later in fill_question_card.
  if (!a.suggested) {
    // Given, but not as a text: no suggestion, and `suggestion` is not read.
  } else if (*a.suggested) {
    suggestion = **a.suggested;
  } else {
    suggestion = a.suggestion;
  }
  if (!suggestion) suggestion = std::move(carved);

  std::optional<Session> helper;
  // A session that names itself is treated as asking on its own behalf, so it isn't sent a message
  // about its own question.
  if (const auto& named = a.for_session; named && *named != call.caller.id) {
    auto reached = session_in_reach(call.sessions(), call.caller, *named);
    if (!reached) return std::unexpected(std::move(reached.error()));
    helper = std::move(*reached);
  }

  // Caption notes are gathered apart because captions are checked before the question; they are
  // appended after the other notes below.
  std::vector<std::string> caption_notes;
  if (!a.images) return std::unexpected(a.images.error());
  auto pictures = read_card_pictures(call, a.images->value_or(std::vector<Readable<GivenImage>>{}), caption_notes);
  if (!pictures) return std::unexpected(std::move(pictures.error()));
  if (!a.guided) return std::unexpected(a.guided.error());
  if (!a.direct) return std::unexpected(a.direct.error());
  const auto words_of = [](const std::optional<GivenWords>& given) {
    return given ? std::optional<CardWords>(given->words) : std::nullopt;
  };
  if (!a.options) return std::unexpected(a.options.error());
  auto options = card_options(a.options->value_or(std::vector<Readable<OfferedOption>>{}));
  if (!options) return std::unexpected(std::move(options.error()));
  std::vector<CardBasis> basis;
  // Basis entries that couldn't be read are skipped without a note, and the question is asked with
  // the rest.
  for (const auto& given : a.basis)
    if (given.value) basis.push_back({given.value->kind, given.value->reference, given.value->words});

  std::vector<std::string> notes;
  const QuestionRequest request{question, suggestion, words_of(*a.guided), words_of(*a.direct), *options,
                                basis,    *pictures};
  auto card = fill_question_card(*inbox, events.get(), call.caller, request, notes);
  if (!card) return std::unexpected(std::move(card.error()));
  notes.insert(notes.end(), caption_notes.begin(), caption_notes.end());
  const std::string lint = card_lint_text(notes);
  const auto reach = call.reach<InboxReach>();
  // Uses the question and suggestion as stored on the card, not as the agent sent them.
  const std::string away = away_card_forward_text(*reach, call.caller, card->id, card->question, card->suggested);

  // Without another session involved the work ends here; what follows is for a question asked on a
  // helper's behalf.
  if (!helper)
    return "Asked the person (" + card->id +
           "). Their answer will arrive in your input beginning with [from the person]. Carry on with anything that "
           "does not depend on it." +
           away + lint;

  // Records which helper waits on this card, under the card's id. If the lock can't be had, the
  // entry is skipped and the helper is still told. The guard lives only for this statement, so it
  // is released before the delivery.
  if (auto held = inbox->deferred_cards.lock()) (**held)[card->id] = helper->id;
  const std::string person = person_or_default(call.data_folder());
  const auto& meanwhile = a.meanwhile;
  const std::string tail = meanwhile ? " Meanwhile: " + *meanwhile : "";
  (void)deliver_to_session(*reach, helper->id, call.caller.label,
                           "That is " + person + "'s call, not ours: I've asked them in Needs you." + tail);
  // The event log is optional; without it the deferral still happens but isn't recorded.
  if (events) {
    // Only the first line goes into the event. For a question with Windows line ends, cutting at
    // the newline leaves a carriage return, which is removed next. With no newline, the whole
    // question is taken.
    std::string first_line = question.substr(0, question.find('\n'));
    if (first_line.ends_with('\r')) first_line.pop_back();
    record_event(*events,
                 event_with_repository(event_with_session(new_event("deferred", call.caller.label + " deferred to " +
                                                                                    person + " on purpose, for " +
                                                                                    helper->label + ": " + first_line),
                                                          call.caller.id, call.caller.label),
                                       helper->repo_path));
  }
  return "Deferred on purpose: asked " + person + " (" + card->id + "), and told " + helper->label + " so" +
         (meanwhile ? ", with what to do meanwhile" : "") + ". Their answer arrives in your input, and in " +
         helper->label + "'s, beginning with [from the person]." + away + lint;
}

struct ReadAnswerArgs {
  std::string id;
};
const json::Record<ReadAnswerArgs>& json_codec(json::Tag<ReadAnswerArgs>) {
  static const auto codec = tool_arguments<ReadAnswerArgs>("ReadAnswerArgs").field("id", &ReadAnswerArgs::id, k_text);
  return codec;
}

// Reports one state per card, tested in this order: answered, failed to run, waiting for the
// person, written but not committed. An earlier state hides a later one, so an answered card reads
// as answered even if a problem is also stored on it.
Answer read_answer(const ReadAnswerArgs& a, const ToolCallContext& call) {
  const auto inbox = call.state<InboxStore>();
  if (!inbox) return std::unexpected(std::string("the inbox is unavailable"));
  const auto card = find_inbox_card(*inbox, a.id);
  const auto seat = orchestrator_seat_of_session(call.caller);
  // Besides the asking session, a session in the same orchestrator seat may read the card, so a
  // successor can follow up its predecessor's questions. An unknown id and another session's card
  // get the same refusal.
  const bool readable = card && (card->from_session == call.caller.id || (seat && card->seat == seat));
  if (!readable) {
    if (!seat) return std::unexpected(a.id + " is nothing this session asked or proposed.");
    return std::unexpected(a.id + " is nothing this session, or " + seat_words(*seat) +
                           " before it, asked or proposed.");
  }
  if (card->answer) {
    // An answer can also be set by something other than the person, and the wording keeps an agent
    // from taking that as the person's word.
    if (card->by_person) return card->id + " was answered: " + *card->answer;
    return card->id + " was settled, not by the person: " + *card->answer;
  }
  if (card->landing_problem)
    return card->id + " couldn't run: " + *card->landing_problem +
           " It stays open for the person to try again; don't wait on it. Carry on, or settle_card it on their word.";
  // No answer, no landing problem and nothing pending means that the person simply hasn't replied
  // yet.
  if (!card->record_pending) return card->id + " is still waiting for the person: " + card->question;
  const Pending& pending = *card->record_pending;
  return card->id + ": NOT recorded in history: " + text::join(pending.written, ", ") +
         " is written but not committed \u2014 " + pending.reason + " (written in " + pending.folder +
         ") The card stays open for the person to Retry; don't wait on it.";
}

}  // namespace

// These public overloads take only the call; with_arguments reads its arguments through the codec
// and runs the body of the same name above.
Answer ask_person(const ToolCallContext& call) { return with_arguments(call, ask_person); }
Answer read_answer(const ToolCallContext& call) { return with_arguments(call, read_answer); }

}  // namespace tool_bodies
}  // namespace morvik::ide
