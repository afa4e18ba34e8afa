/*
 * Turns a manifest, as text or as parsed JSON, into either a typed manifest or a list of its
 * problems. check_manifest_value runs the checks one after another over one shared list, and only
 * when that list is empty does a validate function let read_manifest_value build the typed form.
 * The order of the steps matters, because the publisher, the program flag and the permission
 * scopes found by earlier steps are handed to later ones. Apart from this,
 * manifest_permission_list lays out the permissions of a typed manifest with their reasons, and
 * content_hash gives one hash for a set of named files.
 */
#include "extensions-model/validation/validate.hpp"

#include <algorithm>
#include <array>

#include "common/crypto/sha256.hpp"
#include "common/fs/read_file.hpp"
#include "common/json/value.hpp"
#include "common/json/write.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "extensions-model/validation/checks.hpp"
#include "extensions-model/validation/contribution_checks.hpp"
#include "extensions-model/validation/dialect.hpp"
#include "extensions-model/validation/permission_checks.hpp"
#include "extensions-model/validation/versions.hpp"

namespace morvik::extensions {
namespace {

// The sentence about unknown members in check_manifest_value repeats these names by hand, so a new
// member has to be added in both places.
constexpr std::array<std::string_view, 12> k_members = {"id",          "name",     "publisher",   "version",
                                                        "ide_api",     "kind",     "entry",       "assets",
                                                        "description", "homepage", "permissions", "contributes"};
// Leaves out `entry`, `assets`, `description` and `homepage`. An entry is still demanded from a
// program, but by check_entry_and_assets, which knows the kind.
constexpr std::array<std::string_view, 8> k_required = {"id",      "name", "publisher",   "version",
                                                        "ide_api", "kind", "permissions", "contributes"};

bool contains(const std::vector<std::string>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// What a name holds that keeps it from reading as it is stored, as a sentence goes on to say it.
std::string_view unshowable_phrase(text::Unshowable kind) {
  // Each phrase completes "The name ... contains " and brings its own full stop, since check_names
  // goes straight on with a new sentence.
  switch (kind) {
    case text::Unshowable::nul:
      return "a NUL byte.";
    case text::Unshowable::control:
      return "a control character \u2014 an escape sequence, a bell, or another byte that is not text.";
    case text::Unshowable::direction_override:
      return "a bidirectional override character, which makes the text a reader SEES differ from the text that is "
             "stored. (Hebrew, Arabic and every other right-to-left script are unaffected \u2014 they need no "
             "override, and nothing here touches them.)";
    case text::Unshowable::direction_embedding:
      return "a bidirectional embedding character, which makes the text a reader SEES differ from the text that is "
             "stored. (Hebrew, Arabic and every other right-to-left script are unaffected \u2014 they need no "
             "embedding, and nothing here touches them.)";
    case text::Unshowable::direction_isolate:
      return "a bidirectional isolate character, which makes the text a reader SEES differ from the text that is "
             "stored. (Hebrew, Arabic and every other right-to-left script are unaffected \u2014 they need no "
             "isolate, and nothing here touches them.)";
    case text::Unshowable::direction_mark:
      return "an invisible direction mark (U+200E, U+200F or U+061C), which shows nothing itself and can move what "
             "a reader SEES around it, so the text a reader sees may differ from the text that is stored.";
    case text::Unshowable::zero_width:
      return "a zero-width character (U+200B, U+2060 or U+FEFF), which a reader cannot see, so the text a reader "
             "SEES differs from the text that is stored.";
    // Whatever has no case of its own ends up here, `none` included, so the caller must rule out
    // `none` first, as check_names does.
    default:
      return "a line separator (U+2028) or paragraph separator (U+2029), which breaks the line a reader sees.";
  }
}

// Steps on `id`, `publisher` and `name`; gives the publisher when it is a text.
std::optional<std::string> check_names(const json::Value& value, const Dialect& d, Problems& problems) {
  // All three are read before any is judged, because the check of the id needs the publisher.
  const auto id = read_text_field(value, "id", "", problems);
  const auto publisher = read_text_field(value, "publisher", "", problems);
  const auto name = read_text_field(value, "name", "", problems);
  if (publisher) {
    // Only a publisher of the right length and shape goes on to check_versioned_name; any other
    // gets the one problem below.
    if (publisher->size() >= 2 && publisher->size() <= 32 && is_valid_id_part(*publisher))
      check_versioned_name("publisher", *publisher, problems, d.built_for);
    else
      push_manifest_problem(problems, ProblemKind::bad_id, "publisher",
                            "The publisher \"" + text::shown_controls(*publisher) +
                                "\" may use only lower-case letters, digits and hyphens, beginning with a letter, 2 to "
                                "32 of them.");
  }
  if (id) {
    // A malformed id is not compared with the publisher, so it draws one problem here rather than
    // two.
    if (!is_valid_extension_id(*id)) {
      push_manifest_problem(problems, ProblemKind::bad_id, "id",
                            "The id \"" + text::shown_controls(*id) +
                                "\" may use only lower-case letters, digits and hyphens, in words joined by dots — "
                                "the publisher first, as in morvik.harbour-theme — at most 64 characters.");
    } else {
      check_versioned_name("id", *id, problems, d.built_for);
      // The dot is part of the comparison: publisher "mor" does not own "morvik.theme", because
      // the id does not begin with "mor.". The test also runs when the publisher is malformed, so
      // the publisher goes through shown_controls in the message while the id, already found
      // valid, does not.
      if (publisher && !id->starts_with(*publisher + "."))
        push_manifest_problem(problems, ProblemKind::not_its_publishers, "id",
                              "The id \"" + *id + "\" must begin with its publisher, \"" +
                                  text::shown_controls(*publisher) +
                                  ".\", so no one can publish under another's name.");
    }
  }
  if (name) {
    // The three tests form a chain, so a name without words or beyond the limit is not also
    // searched for unshowable characters. Trimming serves only the test for words; the length is
    // that of the name as written.
    if (text::trim_white_space(*name).empty() || character_count(*name) > 60)
      push_manifest_problem(problems, ProblemKind::wrong_type, "name",
                            "The name a person sees must have words, at most 60 characters.");
    else if (const auto unshowable = text::unshowable_in(*name); unshowable != text::Unshowable::none)
      push_manifest_problem(problems, ProblemKind::unsafe_value, "name",
                            "The name \"" + text::shown_controls(*name) + "\" contains " +
                                std::string(unshowable_phrase(unshowable)) +
                                " A name is shown on every card and in every sentence about the extension, so it "
                                "must read to a person exactly as it is stored. Remove it from the name.");
    else
      check_versioned_name("name", *name, problems, d.built_for);
  }
  // The publisher is returned even if it was found malformed, so a later step may use it only for
  // comparing and must not take it as valid.
  return publisher;
}

// The version and the range are judged apart, so a bad version does not hide a bad range.
void check_version_and_range(const json::Value& value, const Dialect& d, Problems& problems) {
  if (auto version = read_text_field(value, "version", "", problems); version && !parse_version_triple(*version))
    push_manifest_problem(problems, ProblemKind::bad_version, "version",
                          "The version \"" + text::shown_controls(*version) +
                              "\" must be three numbers, MAJOR.MINOR.PATCH, as in 1.4.0.");
  const auto ide_api = read_text_field(value, "ide_api", "", problems);
  if (!ide_api) return;
  const std::string shown = "The range \"" + text::shown_controls(*ide_api) + "\" ";
  auto range = parse_version_requirement(*ide_api);
  // Each test below relies on the ones before it: the bounds exist only in a range that was read,
  // and they can be compared only once an upper one is known. A range therefore draws at most one
  // problem here.
  if (!range) {
    push_manifest_problem(problems, ProblemKind::bad_range, "ide_api",
                          shown + "cannot be read: " + range.error() + ".");
  } else if (!range->upper) {
    push_manifest_problem(problems, ProblemKind::no_upper_bound, "ide_api",
                          shown +
                              "has no upper bound, so it would claim interfaces not yet written; bound it, as in ^0.1 "
                              "or >=0.1.0, <0.3.0.");
  } else if (range->lower && !(*range->lower < *range->upper)) {
    // The lower bound must be strictly below the upper one. ">=0.3.0, <0.2.0" fails, and so does
    // ">=0.2.0, <0.2.0", as equal bounds leave nothing between them.
    push_manifest_problem(problems, ProblemKind::bad_range, "ide_api", shown + "includes no number at all.");
  } else if (auto fits = check_ide_api_version(*ide_api); !fits || !*fits) {
    // A check that fails and a check that answers no are treated alike, so the range is accepted
    // only on a clear yes.
    push_manifest_problem(problems, ProblemKind::incompatible_range, "ide_api",
                          "It was built for " + std::string(d.interface_words) + " " + *ide_api + ", and " +
                              std::string(d.host_words) + " offers " + std::string(k_host_interface_text) +
                              ", which that range does not include.");
  }
}

// Whether the kind list names "program"; its faults become problems.
bool check_kind(const json::Value& value, Problems& problems) {
  const json::Value* kind = value.find("kind");
  // No problem is recorded here, because a missing `kind` is already reported from the required
  // members.
  if (!kind) return false;
  if (!kind->is_array() || kind->size == 0) {
    push_manifest_problem(problems, ProblemKind::wrong_type, "kind",
                          "`kind` must list what it is: [\"pack\"], [\"program\"], or both.");
    return false;
  }
  bool pack = false, program = false;
  std::size_t i = 0;
  for (const auto& e : kind->elements()) {
    const std::string place = "kind[" + std::to_string(i++) + "]";
    // Points at the flag for the kind that was named, or is null when the element is not a string
    // or names neither. The duplicate test and the marking below then work the same way for both
    // kinds.
    bool* seen = e.is_string() && e.string() == "pack"      ? &pack
                 : e.is_string() && e.string() == "program" ? &program
                                                            : nullptr;
    if (!seen) {
      std::string shown;
      if (e.is_string()) {
        shown = "\"" + text::shown_controls(e.string()) + "\"";
      } else {
        // An element that is not a string is written out as JSON, so that the message can still
        // show it, for example as 3.
        json::Writer w;
        w.value(e);
        shown = w.take();
      }
      push_manifest_problem(problems, ProblemKind::unknown_kind, place,
                            "There is no kind of extension called " + shown + "; there are packs and programs.");
    } else if (*seen) {
      // The flag is read here before it is set below, so the first mention passes. In
      // ["pack","pack"] the problem is at kind[1].
      push_manifest_problem(problems, ProblemKind::duplicate, place, "`kind` names the same kind twice.");
    }
    if (seen) *seen = true;
  }
  // Faults elsewhere in the list do not change the answer: ["program","other"] still counts as a
  // program, and its entry is checked as one.
  return program;
}

// `program` comes from check_kind, so that has to run first. When the kind is missing or not a
// list the flag is false, and an entry is then judged as it would be for a pack.
void check_entry_and_assets(const json::Value& value, bool program, Problems& problems) {
  const json::Value* entry = value.find("entry");
  if (program && !entry) {
    push_manifest_problem(problems, ProblemKind::entry_mismatch, "entry",
                          "A program needs an entry: the path of its .wasm component in the bundle.");
  } else if (entry && !entry->is_string()) {
    // The type is settled before the branches below, because they read the entry as a string.
    push_manifest_problem(problems, ProblemKind::wrong_type, "entry",
                          "`entry` must be the path of the component in the bundle.");
  } else if (entry && program) {
    // The path and its ending are judged separately, so one entry can draw problems from both.
    check_bundle_path("entry", entry->string(), problems);
    if (!entry->string().ends_with(".wasm"))
      push_manifest_problem(problems, ProblemKind::entry_mismatch, "entry",
                            "A program's entry is its WebAssembly component, a .wasm file; \"" +
                                text::shown_controls(entry->string()) + "\" is not.");
  } else if (entry) {
    push_manifest_problem(problems, ProblemKind::entry_mismatch, "entry",
                          "A pack has no code, so it has no entry; say \"program\" in its kind if it carries one.");
  }
  const json::Value* assets = value.find("assets");
  // Assets are optional for packs and programs alike, and an empty list passes as well.
  if (!assets) return;
  if (!assets->is_array()) {
    push_manifest_problem(problems, ProblemKind::wrong_type, "assets",
                          "`assets` must be a list of paths inside the bundle.");
    return;
  }
  // The index counts elements of the wrong type too, so that a path such as assets[2] matches the
  // place in the manifest.
  std::size_t i = 0;
  for (const auto& a : assets->elements()) {
    const std::string place = "assets[" + std::to_string(i++) + "]";
    if (a.is_string())
      check_bundle_path(place, a.string(), problems);
    else
      push_manifest_problem(problems, ProblemKind::wrong_type, place, "Each asset is a path inside the bundle.");
  }
}

void check_description_and_homepage(const json::Value& value, Problems& problems) {
  // Only the type is judged; an empty description or a long one draws no problem here.
  if (const json::Value* d = value.find("description"); d && !d->is_string())
    push_manifest_problem(problems, ProblemKind::wrong_type, "description", "`description` must be words.");
  const json::Value* homepage = value.find("homepage");
  if (!homepage) return;
  bool ok = homepage->is_string() && homepage->size >= 8 && homepage->string().starts_with("https://");
  // Moves by whole decoded characters rather than bytes, because a space outside ASCII, such as
  // U+00A0, takes several bytes in UTF-8. Testing `ok` first keeps string() from being called on a
  // homepage that is not a string, and ends the walk at the first white space.
  for (std::size_t at = 0; ok && at < homepage->size;) {
    const auto c = text::decode_utf8_at(homepage->string(), at);
    ok = !text::is_white_space(c.value);
    at += c.length;
  }
  if (!ok)
    push_manifest_problem(problems, ProblemKind::wrong_type, "homepage", "The homepage must be an https:// address.");
}

void check_profiles_publisher(const json::Value& value, const std::optional<std::string>& publisher, const Dialect& d,
                              Problems& problems) {
  // Without a host profile there is no list of first-party publishers to compare with, so the
  // dialect skips this rule.
  if (!d.profile) return;
  const HostProfile& host = *d.profile;
  const json::Value* contributes = value.find("contributes");
  const json::Value* profiles = contributes ? contributes->find("profiles") : nullptr;
  // An absent, empty or malformed list of profiles is passed over, and so is a manifest without a
  // readable publisher. Otherwise the whole list gets one problem, not one for each profile.
  if (!profiles || !profiles->is_array() || profiles->size == 0 || !publisher || contains(host.first_party, *publisher))
    return;
  push_manifest_problem(problems, ProblemKind::not_open_yet, "contributes.profiles",
                        "\"" + text::shown_controls(*publisher) +
                            "\" is not a first-party publisher for this host, and an agent profile from anywhere else "
                            "is not offered yet: it waits for the review that third-party publishing needs. Nothing "
                            "was installed, and its profiles were not quietly left out.");
}

}  // namespace

ManifestVerdict parse_manifest_text(std::string_view text, const HostProfile& host) {
  // With last_wins a repeated key does not fail the parse; the later value is the one that gets
  // checked.
  auto doc = json::parse(text, json::Keys::last_wins);
  if (!doc)
    return std::unexpected(Problems{{"", "The manifest is not JSON (" + doc.error() + ").", ProblemKind::not_json}});
  return validate_manifest(doc->root(), host);
}

// Works in two steps: the checks collect what a person can correct, and the typed reading follows
// only when they found nothing.
ManifestVerdict validate_manifest(const json::Value& value, const HostProfile& host) {
  Problems problems;
  if (!check_manifest_value(value, model_dialect(host), problems)) return std::unexpected(std::move(problems));
  // Reading can still fail after the checks have passed. That gives a single problem for the whole
  // manifest, carrying the reader's own words.
  auto manifest = read_manifest_value(value);
  if (!manifest)
    return std::unexpected(Problems{
        {"", "The manifest is not in the shape a host reads (" + manifest.error() + ").", ProblemKind::wrong_type}});
  return std::move(*manifest);
}

// Takes the same two steps as validate_manifest, but with the dialect the caller supplies instead
// of one made from a host profile.
ManifestVerdict validate_desktop_manifest(const json::Value& value, const Dialect& desktop) {
  Problems problems;
  if (!check_manifest_value(value, desktop, problems)) return std::unexpected(std::move(problems));
  auto manifest = read_manifest_value(value);
  if (!manifest)
    return std::unexpected(Problems{
        {"", "The manifest is not in the shape the IDE reads (" + manifest.error() + ").", ProblemKind::wrong_type}});
  return std::move(*manifest);
}

// The answer is whether `problems` is empty at the end, so the list must be empty when it is
// passed in; an older entry would make a good manifest fail.
bool check_manifest_value(const json::Value& value, const Dialect& dialect, Problems& problems) {
  // This is the only fault that ends the checks early, since the later steps all look up members
  // of an object.
  if (!value.is_object()) {
    push_manifest_problem(problems, ProblemKind::wrong_type, "", "A manifest is a JSON object.");
    return false;
  }
  for (const auto& m : value.object_members()) {
    if (std::find(k_members.begin(), k_members.end(), m.key) != k_members.end()) continue;
    push_manifest_problem(problems, ProblemKind::unknown_field, m.key,
                          "`" + std::string(m.key) +
                              "` is not part of a manifest; it has id, name, publisher, version, ide_api, kind, entry, "
                              "assets, description, homepage, permissions, contributes.");
  }
  // Absence is reported here once for each required member, which lets steps such as check_kind
  // and check_manifest_permissions stay silent about it.
  for (auto key : k_required) {
    if (!value.find(key))
      push_manifest_problem(problems, ProblemKind::missing, key,
                            "The manifest has no `" + std::string(key) + "`; every manifest needs one.");
  }
  // The publisher is kept until the last step, which compares it with the host's first-party list.
  const auto publisher = check_names(value, dialect, problems);
  check_version_and_range(value, dialect, problems);
  const bool program = check_kind(value, problems);
  check_entry_and_assets(value, program, problems);
  check_description_and_homepage(value, problems);
  const PermissionScopes scopes = check_manifest_permissions(value, dialect, problems);
  // Needs both the program flag and the scopes, so it has to follow the kind and permission
  // checks. It is called even when there is no `contributes`, and then receives null.
  manifest_check(value.find("contributes"), program, scopes, problems, dialect);
  check_profiles_publisher(value, publisher, dialect, problems);
  return problems.empty();
}

// The result follows the order of the calls below and not that of k_permission_keys: index 5 is
// added last, after 6, 7 and 8. The indexes tie each name to its field, so reordering that array
// would put names beside the wrong grants.
std::vector<PermissionAsk> manifest_permission_list(const Permissions& p) {
  std::vector<PermissionAsk> asks;
  // A permission that was not asked for adds nothing, so the list holds only what is present in
  // `p`.
  auto add = [&](std::string_view name, const auto& grant, const std::vector<std::string>& scope) {
    if (grant) asks.push_back({std::string(name), scope, grant->why});
  };
  const std::vector<std::string> none;
  // The arguments are worked out before `add` can test the grant, so each call has to guard its
  // own access to the scope and fall back on the empty list.
  add(k_permission_keys[0], p.fs_read, p.fs_read ? p.fs_read->paths : none);
  add(k_permission_keys[1], p.fs_write, p.fs_write ? p.fs_write->paths : none);
  add(k_permission_keys[2], p.network_connect, p.network_connect ? p.network_connect->hosts : none);
  // Each program becomes one line, its name and arguments joined by spaces: "node" with the
  // argument "x.js" gives "node x.js".
  std::vector<std::string> runs;
  if (p.process_spawn) {
    for (const auto& s : p.process_spawn->run) {
      std::string line = s.program;
      for (const auto& a : s.args) line += " " + a;
      runs.push_back(std::move(line));
    }
  }
  add(k_permission_keys[3], p.process_spawn, runs);
  add(k_permission_keys[4], p.events_subscribe, p.events_subscribe ? p.events_subscribe->kinds : none);
  add(k_permission_keys[6], p.actions_register, none);
  add(k_permission_keys[7], p.ui_panel, p.ui_panel ? p.ui_panel->placements : none);
  add(k_permission_keys[8], p.project_read, none);
  add(k_permission_keys[5], p.brain_read, p.brain_read ? p.brain_read->views : none);
  return asks;
}

// The map is sorted by name, so the same files give the same hash in whatever order they were
// added. Names, contents and both separators all enter the hash, so changing the layout changes
// the result for every bundle.
std::string content_hash(const std::map<std::string, std::string>& files) {
  std::string stream;
  for (const auto& [name, value] : files) {
    stream += name;
    // The zero byte marks where the name ends: without it, file "a" holding "bc" and file "ab"
    // holding "c" would give the same bytes. It is pushed as a character because appending the
    // literal "\0" would add nothing.
    stream.push_back('\0');
    stream += value;
    stream.push_back('\n');
  }
  // The prefix names the algorithm and is part of the returned text, so a comparison has to
  // include it. An empty map still gives a value, the hash of no bytes.
  return "sha256:" + crypto::sha256_hex(stream);
}

}  // namespace morvik::extensions
