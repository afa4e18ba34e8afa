/*
 * Turns one tool output into JSON text, an ordered JSON tree or a diagnostic line, and searches
 * JSON values for a text worth showing. All three forms start by visiting the payload variant. For
 * the tree, each record's `describe` calls back into `TreeOut`, which hands field values to
 * `tree_of`, which in turn makes a new `TreeOut` for nested records and unions.
 */
#include "ide/mv_door/tool_output.hpp"

#include "common/json/nlohmann.hpp"

namespace morvik::ide::door {
namespace {

using Tree = nlohmann::ordered_json;

// Declared ahead because `TreeOut` and `tree_of` call each other; for a std::string argument,
// lookup at instantiation would not search this namespace.
template <class T>
Tree tree_of(const T& x);

// Builds a value tree from the same declarations the JSON text is written from.
class TreeOut {
 public:
  explicit TreeOut(Tree& object) : object_(object) {}

  // The record name is dropped, so it never appears in the tree.
  void record(std::string_view) {}
  // Must be called before `describe`, because `variant` reads the form at once.
  void set_form(view::Form form) { form_ = form; }
  // A tagged union puts its word beside the fields, as in {"outcome": "waiting", "reason": "..."}.
  // Otherwise the word becomes a key, null until a field or value fills it.
  void variant(std::string_view word) {
    if (form_.kind == view::FormKind::tagged) {
      object_[std::string(form_.tag)] = std::string(word);
    } else {
      word_ = std::string(word);
      object_[word_] = nullptr;
    }
  }
  // An absent optional is always left out, but an empty list only with `omit_empty`: empty
  // `events` gives [], while empty `limits` gives no key.
  template <class F>
  void field(std::string_view key, const F& value, view::Opt opt = {}) {
    if constexpr (view::detail::is_optional<F>) {
      if (!value) return;
    }
    if (opt.omit_empty && view::detail::empty(value)) return;
    Tree& into = word_.empty() ? object_ : object_[word_];
    // Turns the null left by `variant` into an object at the first field; later fields find it
    // already made.
    if (!into.is_object()) into = Tree::object();
    into[std::string(key)] = tree_of(value);
  }
  template <class F>
  void value(const F& value, view::Opt = {}) {
    object_[word_] = tree_of(value);
  }
  // The key is ignored so that the union's members land beside the enclosing record's own.
  template <class U>
  void in_place(std::string_view, const U& u) {
    add_union_members(object_, u);
  }

  // The form comes from the union type, not the alternative, and a fresh `TreeOut` keeps the outer
  // visitor's form and word untouched.
  template <class U>
  static void add_union_members(Tree& object, const U& u) {
    std::visit(
        [&](const auto& alt) {
          TreeOut out(object);
          out.set_form(view_form(view::Tag<U>{}));
          describe(out, alt);
        },
        u);
  }

 private:
  Tree& object_;
  view::Form form_;
  std::string word_;
};

template <class T>
Tree tree_of(const T& x) {
  // bool must be caught before the integer branches: it counts as an unsigned integral type, and
  // true would become 1.
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool>) {
    return x;
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    return static_cast<std::uint64_t>(x);
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<std::int64_t>(x);
  } else if constexpr (view::detail::is_optional<T>) {
    return x ? tree_of(*x) : Tree(nullptr);
  } else if constexpr (view::detail::is_vector<T>) {
    Tree list = Tree::array();
    for (const auto& e : x) list.push_back(tree_of(e));
    return list;
  } else if constexpr (view::detail::Worded<T>) {
    // The enumerator's number indexes its word list, so both must keep the same order:
    // `orchestrated` is 1 and picks the second word.
    return std::string(view_words(view::Tag<T>{})[static_cast<std::size_t>(x)]);
  } else if constexpr (view::detail::is_variant<T>) {
    Tree object = Tree::object();
    TreeOut::add_union_members(object, x);
    return object;
  } else {
    Tree object = Tree::object();
    TreeOut out(object);
    describe(out, x);
    return object;
  }
}

}  // namespace

void write_door_output(json::Writer& w, const ToolOutput& output) {
  w.begin_object();
  w.key("tool");
  w.string(tool_name(output.tool));
  w.key("output");
  std::visit([&](const auto& payload) { view::write_json(w, payload); }, output.payload);
  w.end_object();
}

std::expected<void, std::string> serialize_door_output(const ToolOutput& output, std::string& out) {
  json::Writer w;
  write_door_output(w, output);
  // Checked before appending, so a failed write leaves no partial text in `out`.
  if (w.failure()) return std::unexpected(*w.failure());
  out += w.text();
  return {};
}

nlohmann::ordered_json door_output_tree(const ToolOutput& output) {
  Tree tree = Tree::object();
  tree["tool"] = std::string(tool_name(output.tool));
  tree["output"] = std::visit([](const auto& payload) { return tree_of(payload); }, output.payload);
  return tree;
}

void render_door_output(std::string& out, const ToolOutput& output) {
  std::visit(
      [&](const auto& payload) {
        using P = std::decay_t<decltype(payload)>;
        // These two payloads declare the record names "WhatsNew" and "AskPerson" themselves; the
        // others are wrapped in a name taken from the tool, since a type such as `AgentOutcome`
        // does not identify one.
        if constexpr (std::is_same_v<P, WhatsNewOutput> || std::is_same_v<P, AskPersonOutput>) {
          view::render_into(out, payload);
        } else {
          out += view::variant_name(tool_name(output.tool));
          out += '(';
          view::render_into(out, payload);
          out += ')';
        }
      },
      output.payload);
}

// An object's own `line`, then its own `reason`, wins over anything nested, whatever the key
// order: {"a": {"line": "x"}, "reason": "r"} gives "r". A non-string under either key is not taken
// but is still searched, and an empty string counts as found.
std::optional<std::string> first_line_or_reason(const json::Value& value) {
  if (value.is_array()) {
    for (const json::Value& item : value.elements())
      if (auto found = first_line_or_reason(item)) return found;
  } else if (value.is_object()) {
    for (const char* key : {"line", "reason"}) {
      const json::Value* member = value.find(key);
      if (member && member->is_string()) return std::string(member->string());
    }
    for (const json::Member& m : value.object_members())
      if (auto found = first_line_or_reason(m.value)) return found;
  }
  return std::nullopt;
}

// Follows the same search order as the overload above; change both together or the two forms of
// one output may give different texts.
std::optional<std::string> first_line_or_reason(const nlohmann::ordered_json& value) {
  if (value.is_array()) {
    for (const auto& item : value)
      if (auto found = first_line_or_reason(item)) return found;
  } else if (value.is_object()) {
    for (const char* key : {"line", "reason"}) {
      auto member = value.find(key);
      if (member != value.end() && member->is_string()) return member->get<std::string>();
    }
    for (const auto& [key, member] : value.items())
      if (auto found = first_line_or_reason(member)) return found;
  }
  return std::nullopt;
}

}  // namespace morvik::ide::door
