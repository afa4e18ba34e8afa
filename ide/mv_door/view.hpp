#pragma once
// One declaration per loop value drives both of its written forms: the compact JSON that leaves for
// the interface or an agent, and the one-line diagnostic rendering that only error messages show.
//
// A record declares its fields, in declared order, in one function template found by
// argument-dependent lookup beside the type:
//
//   template <class V> void describe(V& v, const TakenOver& x) {
//     v.record("TakenOver");                                  // the name the rendering shows
//     v.field("project", x.project, view::id("ProjectId"));   // a text that is an identifier
//     v.field("lanes", x.lanes);                              // always written ([] when empty)
//     v.field("derived", x.derived, view::omit_empty);        // left out when empty (or false)
//     v.field("derivedIn", x.derived_in);                     // optional: left out when absent
//     v.field("line", x.line);
//   }
//
// The key given is the JSON key; the rendering shows the declared name, the key in snake case
// ("derivedIn" shows as derived_in), or the name given with view::named when the two differ.
//
// A union is a std::variant whose alternatives each declare one variant, by its JSON word (the
// rendering shows the word with capitals: "theLoopChooses" as TheLoopChooses, "could-not-run" as
// CouldNotRun):
//
//   template <class V> void describe(V& v, const OutcomeDone& x) {
//     v.variant("done");
//     v.field("agent", x.agent, view::id("AgentId"));
//     v.field("line", x.line);
//   }
//   template <class V> void describe(V& v, const TokenKnown& x) { v.variant("known"); v.value(x.tokens); }
//
// and the union says how it is written, beside its alternatives:
//
//   constexpr view::Form view_form(view::Tag<AgentOutcome>) { return view::tagged("outcome"); }
//
// Forms: tagged ({"outcome":"done", ...fields}), in place (the tag and fields among the enclosing
// record's members: declare the field with v.in_place), and one-member ({"known": value}). A word
// enumeration lists its words in the enumerators' order:
//
//   inline std::span<const std::string_view> view_words(view::Tag<ContractState>) {
//     static constexpr std::string_view w[] = {"draft", "acknowledged", "stub", "served"};
//     return w;
//   }
//
// Then view::write_json(writer, value), view::json_text(value) and view::render(value). Values
// held: texts, truth values, whole numbers (written as integers, never through a double),
// std::optional, std::vector, std::tuple (an unnamed group: a JSON array), word enumerations,
// unions and records. Writing and rendering are pure and safe from any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "common/json/write.hpp"

namespace morvik::ide::view {

template <class T>
struct Tag {};

// How a field is written and shown.
struct Opt {
  bool omit_empty = false;  // left out of the JSON when an empty list or text, or false
  std::string_view id;      // a text (or a list or optional of texts) that is an identifier of this type
  std::string_view name;    // the declared name, when it is not the key in snake case
};
inline constexpr Opt omit_empty{true, {}, {}};
constexpr Opt id(std::string_view type) { return {false, type, {}}; }
constexpr Opt ids_omit_empty(std::string_view type) { return {true, type, {}}; }
constexpr Opt named(std::string_view declared) { return {false, {}, declared}; }

enum class FormKind : std::uint8_t { tagged, one_member };
struct Form {
  FormKind kind = FormKind::tagged;
  std::string_view tag;
};
constexpr Form tagged(std::string_view tag) { return {FormKind::tagged, tag}; }
constexpr Form one_member() { return {FormKind::one_member, {}}; }

// "derivedIn" -> "derived_in".
std::string snake_case(std::string_view key);
// "theLoopChooses" -> "TheLoopChooses", "could-not-run" -> "CouldNotRun", "whats_new" -> "WhatsNew".
std::string variant_name(std::string_view word);
// A text as the rendering quotes it: \" \\ \t \n \r \0 escaped, \u{hex} for what does not print and
// for grapheme-extending characters.
void append_render_text(std::string& out, std::string_view text);

namespace detail {

template <class T>
constexpr bool is_optional = false;
template <class T>
constexpr bool is_optional<std::optional<T>> = true;
template <class T>
constexpr bool is_vector = false;
template <class T>
constexpr bool is_vector<std::vector<T>> = true;
template <class T>
constexpr bool is_tuple = false;
template <class... T>
constexpr bool is_tuple<std::tuple<T...>> = true;
template <class T>
constexpr bool is_variant = false;
template <class... T>
constexpr bool is_variant<std::variant<T...>> = true;

template <class E>
concept Worded = std::is_enum_v<E> && requires {
  view_words(Tag<E>{});
};

template <class T>
bool empty(const T& x) {
  if constexpr (std::is_same_v<T, bool>)
    return !x;
  else if constexpr (is_optional<T>)
    return !x.has_value();
  else if constexpr (requires { x.empty(); })
    return x.empty();
  else
    return false;
}

}  // namespace detail

// ---- JSON -------------------------------------------------------------------------------------

template <class T>
void write_json(json::Writer& w, const T& x, Opt opt = {});

class JsonOut {
 public:
  explicit JsonOut(json::Writer& w) : w_(w) {}

  void record(std::string_view) {}
  void variant(std::string_view word) {
    if (form_.kind == FormKind::tagged) {
      w_.key(form_.tag);
      w_.string(word);
    } else {
      w_.key(word);
      word_ = true;
    }
  }
  template <class F>
  void field(std::string_view key, const F& value, Opt opt = {}) {
    if constexpr (detail::is_optional<F>) {
      if (!value) return;
    }
    if (opt.omit_empty && detail::empty(value)) return;
    if (word_ && !opened_) {
      w_.begin_object();
      opened_ = true;
    }
    w_.key(key);
    write_json(w_, value, opt);
  }
  template <class F>
  void value(const F& value, Opt opt = {}) {
    write_json(w_, value, opt);
    valued_ = true;
  }
  template <class U>
  void in_place(std::string_view, const U& u);

  // Ends a one-member variant: its fields' object, or null for a word that carries nothing.
  void close_word() {
    if (opened_)
      w_.end_object();
    else if (word_ && !valued_)
      w_.null();
  }
  void set_form(Form form) { form_ = form; }

 private:
  json::Writer& w_;
  Form form_;
  bool word_ = false;
  bool opened_ = false;
  bool valued_ = false;
};

template <class U>
void write_union_members(json::Writer& w, const U& u) {
  constexpr Form form = view_form(Tag<U>{});
  std::visit(
      [&](const auto& alt) {
        JsonOut out(w);
        out.set_form(form);
        describe(out, alt);
        out.close_word();
      },
      u);
}

template <class U>
void JsonOut::in_place(std::string_view, const U& u) {
  write_union_members(w_, u);
}

template <class T>
void write_json(json::Writer& w, const T& x, Opt opt) {
  if constexpr (std::is_same_v<T, std::string>) {
    w.string(x);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.boolean(x);
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    w.number(static_cast<std::uint64_t>(x));
  } else if constexpr (std::is_integral_v<T>) {
    w.number(static_cast<std::int64_t>(x));
  } else if constexpr (detail::is_optional<T>) {
    if (x)
      write_json(w, *x, opt);
    else
      w.null();
  } else if constexpr (detail::is_vector<T>) {
    w.begin_array();
    for (const auto& e : x) write_json(w, e, opt);
    w.end_array();
  } else if constexpr (detail::is_tuple<T>) {
    w.begin_array();
    std::apply([&](const auto&... e) { (write_json(w, e), ...); }, x);
    w.end_array();
  } else if constexpr (detail::Worded<T>) {
    w.string(view_words(Tag<T>{})[static_cast<std::size_t>(x)]);
  } else if constexpr (detail::is_variant<T>) {
    w.begin_object();
    write_union_members(w, x);
    w.end_object();
  } else {
    w.begin_object();
    JsonOut out(w);
    describe(out, x);
    w.end_object();
  }
}

// The compact JSON text of a value.
template <class T>
std::string json_text(const T& x) {
  json::Writer w;
  write_json(w, x);
  return w.take();
}

// ---- Diagnostic rendering ------------------------------------------------------------------------

template <class T>
void render_into(std::string& out, const T& x, Opt opt = {});

class RenderOut {
 public:
  explicit RenderOut(std::string& out) : out_(out) {}

  void record(std::string_view name) { name_ = name; }
  void variant(std::string_view word) { name_ = variant_name(word); }
  template <class F>
  void field(std::string_view key, const F& value, Opt opt = {}) {
    open_fields();
    if (opt.name.empty())
      out_ += snake_case(key);
    else
      out_ += opt.name;
    out_ += ": ";
    render_into(out_, value, opt);
  }
  template <class F>
  void value(const F& value, Opt opt = {}) {
    out_ += name_;
    out_ += '(';
    render_into(out_, value, opt);
    out_ += ')';
    state_ = State::valued;
  }
  template <class U>
  void in_place(std::string_view declared, const U& u) {
    open_fields();
    out_ += declared;
    out_ += ": ";
    render_into(out_, u);
  }
  void finish() {
    if (state_ == State::fields)
      out_ += " }";
    else if (state_ == State::none)
      out_ += name_;
  }

 private:
  void open_fields() {
    if (state_ == State::fields) {
      out_ += ", ";
      return;
    }
    out_ += name_;
    out_ += " { ";
    state_ = State::fields;
  }
  enum class State : std::uint8_t { none, fields, valued };
  std::string& out_;
  std::string name_;
  State state_ = State::none;
};

template <class T>
void render_into(std::string& out, const T& x, Opt opt) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (!opt.id.empty()) {
      out += opt.id;
      out += '(';
      append_render_text(out, x);
      out += ')';
    } else {
      append_render_text(out, x);
    }
  } else if constexpr (std::is_same_v<T, bool>) {
    out += x ? "true" : "false";
  } else if constexpr (std::is_integral_v<T>) {
    out += std::to_string(x);
  } else if constexpr (detail::is_optional<T>) {
    if (x) {
      out += "Some(";
      render_into(out, *x, opt);
      out += ')';
    } else {
      out += "None";
    }
  } else if constexpr (detail::is_vector<T>) {
    out += '[';
    bool first = true;
    for (const auto& e : x) {
      if (!first) out += ", ";
      first = false;
      render_into(out, e, opt);
    }
    out += ']';
  } else if constexpr (detail::is_tuple<T>) {
    out += '(';
    bool first = true;
    std::apply([&](const auto&... e) { ((out += first ? "" : ", ", first = false, render_into(out, e)), ...); }, x);
    out += ')';
  } else if constexpr (detail::Worded<T>) {
    out += variant_name(view_words(Tag<T>{})[static_cast<std::size_t>(x)]);
  } else if constexpr (detail::is_variant<T>) {
    std::visit([&](const auto& alt) { render_into(out, alt); }, x);
  } else {
    RenderOut r(out);
    describe(r, x);
    r.finish();
  }
}

// The one-line diagnostic rendering of a value.
template <class T>
std::string render(const T& x) {
  std::string out;
  render_into(out, x);
  return out;
}

}  // namespace morvik::ide::view
