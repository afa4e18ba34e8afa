/*
 * Ties each record struct to its JSON keys, and moves records between memory and the files of a
 * state folder. The JSON library is handed one codec per type, chosen by the tag argument, and
 * records nested in others go through their own codecs. Writing turns a record into text first and
 * then stores it under one program-wide lock; reading fetches bytes and parses them, turning every
 * failure into none. File prints have a hand-written form of their own, because their keys are
 * file paths rather than fixed names.
 */
#include "ide/adoption/adoption_records.hpp"

#include <mutex>

#include "common/fs/own_folder.hpp"
#include "common/fs/read_file.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "common/json/value.hpp"
#include "common/json/write.hpp"
#include "common/text/os_error.hpp"

namespace morvik::ide {

using json::optional;

// This codec and those below are built once, on first call, and live until the program ends, so
// the returned reference stays valid. The key strings are the file format: after renaming one,
// files written earlier lack the new key and count as absent.
const json::Record<ScanLanguage>& json_codec(json::Tag<ScanLanguage>) {
  static const auto codec = json::record<ScanLanguage>("Language")
                                .field("name", &ScanLanguage::name)
                                .field("files", &ScanLanguage::files)
                                .field("bytes", &ScanLanguage::bytes)
                                .field("perMille", &ScanLanguage::per_mille);
  return codec;
}

const json::Record<ScanPart>& json_codec(json::Tag<ScanPart>) {
  static const auto codec = json::record<ScanPart>("Part")
                                .field("name", &ScanPart::name)
                                .field("files", &ScanPart::files)
                                .field("bytes", &ScanPart::bytes);
  return codec;
}

// The optional mark goes with the std::optional members, here and in the other codecs. A key added
// without it makes existing files unreadable, since they do not have it.
const json::Record<ScanManifest>& json_codec(json::Tag<ScanManifest>) {
  static const auto codec = json::record<ScanManifest>("Manifest")
                                .field("path", &ScanManifest::path)
                                .field("kind", &ScanManifest::kind)
                                .field("manager", &ScanManifest::manager, optional);
  return codec;
}

const json::Record<ScanScript>& json_codec(json::Tag<ScanScript>) {
  static const auto codec =
      json::record<ScanScript>("Script").field("run", &ScanScript::run).field("does", &ScanScript::does, optional);
  return codec;
}

const json::Record<BrainFound>& json_codec(json::Tag<BrainFound>) {
  static const auto codec = json::record<BrainFound>("BrainFound")
                                .field("ai", &BrainFound::ai)
                                .field("aiFiles", &BrainFound::ai_files)
                                .field("stamp", &BrainFound::stamp, optional)
                                .field("engines", &BrainFound::engines);
  return codec;
}

// Each member of Scan has its line here. A member added to the struct but not to this list would
// be lost on writing and come back with its default value, though operator== compares it. Layout
// and parts are both lists of ScanPart and share its codec.
const json::Record<Scan>& json_codec(json::Tag<Scan>) {
  static const auto codec = json::record<Scan>("Scan")
                                .field("name", &Scan::name)
                                .field("git", &Scan::git)
                                .field("files", &Scan::files)
                                .field("bytes", &Scan::bytes)
                                .field("readableFiles", &Scan::readable_files)
                                .field("readableBytes", &Scan::readable_bytes)
                                .field("languages", &Scan::languages)
                                .field("layout", &Scan::layout)
                                .field("topFiles", &Scan::top_files)
                                .field("manifests", &Scan::manifests)
                                .field("commands", &Scan::commands)
                                .field("entryPoints", &Scan::entry_points)
                                .field("tests", &Scan::tests)
                                .field("agentSurfaces", &Scan::agent_surfaces)
                                .field("brain", &Scan::brain)
                                .field("parts", &Scan::parts)
                                .field("skipped", &Scan::skipped)
                                .field("capped", &Scan::capped);
  return codec;
}

const json::Record<PlanChange>& json_codec(json::Tag<PlanChange>) {
  static const auto codec =
      json::record<PlanChange>("Change").field("path", &PlanChange::path).field("what", &PlanChange::what);
  return codec;
}

const json::Record<PlanSurface>& json_codec(json::Tag<PlanSurface>) {
  static const auto codec = json::record<PlanSurface>("Surface")
                                .field("path", &PlanSurface::path)
                                .field("label", &PlanSurface::label)
                                .field("action", &PlanSurface::action)
                                .field("exists", &PlanSurface::exists);
  return codec;
}

// Used inside both the plan and the survey, so a change to these keys affects plan.json and
// survey.json alike.
const json::Record<Estimate>& json_codec(json::Tag<Estimate>) {
  static const auto codec = json::record<Estimate>("Estimate")
                                .field("known", &Estimate::known)
                                .field("low", &Estimate::low)
                                .field("high", &Estimate::high)
                                .field("basis", &Estimate::basis)
                                .field("unknown", &Estimate::unknown, optional)
                                .field("chunks", &Estimate::chunks);
  return codec;
}

const json::Record<AdoptionPlan>& json_codec(json::Tag<AdoptionPlan>) {
  static const auto codec = json::record<AdoptionPlan>("Plan")
                                .field("kitVersion", &AdoptionPlan::kit_version, optional)
                                .field("reinstall", &AdoptionPlan::reinstall)
                                .field("adds", &AdoptionPlan::adds)
                                .field("changes", &AdoptionPlan::changes)
                                .field("refused", &AdoptionPlan::refused)
                                .field("surfaces", &AdoptionPlan::surfaces)
                                .field("exit", &AdoptionPlan::exit)
                                .field("said", &AdoptionPlan::said)
                                .field("estimate", &AdoptionPlan::estimate);
  return codec;
}

const json::Record<Scaffolded>& json_codec(json::Tag<Scaffolded>) {
  static const auto codec = json::record<Scaffolded>("Scaffolded")
                                .field("at", &Scaffolded::at)
                                .field("kitVersion", &Scaffolded::kit_version, optional)
                                .field("added", &Scaffolded::added)
                                .field("changed", &Scaffolded::changed)
                                .field("exit", &Scaffolded::exit)
                                .field("said", &Scaffolded::said);
  return codec;
}

const json::Record<Wired>& json_codec(json::Tag<Wired>) {
  static const auto codec = json::record<Wired>("Wired")
                                .field("at", &Wired::at)
                                .field("consented", &Wired::consented)
                                .field("wrote", &Wired::wrote)
                                .field("exit", &Wired::exit)
                                .field("said", &Wired::said, optional);
  return codec;
}

// The codec does not tie commit and uncommitted together: both, one or neither may be set, and a
// reader must cope with each case.
const json::Record<Committed>& json_codec(json::Tag<Committed>) {
  static const auto codec = json::record<Committed>("Committed")
                                .field("at", &Committed::at)
                                .field("written", &Committed::written)
                                .field("commit", &Committed::commit, optional)
                                .field("uncommitted", &Committed::uncommitted, optional);
  return codec;
}

const json::Record<Verified>& json_codec(json::Tag<Verified>) {
  static const auto codec = json::record<Verified>("Verified")
                                .field("at", &Verified::at)
                                .field("severity", &Verified::severity)
                                .field("exit", &Verified::exit)
                                .field("placeholders", &Verified::placeholders)
                                .field("finished", &Verified::finished)
                                .field("summary", &Verified::summary);
  return codec;
}

const json::Record<Cancelled>& json_codec(json::Tag<Cancelled>) {
  static const auto codec =
      json::record<Cancelled>("Cancelled").field("at", &Cancelled::at).field("stage", &Cancelled::stage);
  return codec;
}

const json::Record<Failed>& json_codec(json::Tag<Failed>) {
  static const auto codec = json::record<Failed>("Failed")
                                .field("at", &Failed::at)
                                .field("stage", &Failed::stage)
                                .field("reason", &Failed::reason);
  return codec;
}

// The key "chunks" appears twice in the file without clashing: once at this level, and once inside
// the "estimate" object.
const json::Record<AdoptionSurvey>& json_codec(json::Tag<AdoptionSurvey>) {
  static const auto codec = json::record<AdoptionSurvey>("Survey")
                                .field("at", &AdoptionSurvey::at)
                                .field("session", &AdoptionSurvey::session)
                                .field("label", &AdoptionSurvey::label)
                                .field("cwd", &AdoptionSurvey::cwd)
                                .field("branch", &AdoptionSurvey::branch, optional)
                                .field("base", &AdoptionSurvey::base, optional)
                                .field("chunks", &AdoptionSurvey::chunks)
                                .field("estimate", &AdoptionSurvey::estimate)
                                .field("brief", &AdoptionSurvey::brief);
  return codec;
}

const json::Record<AdoptionAbout>& json_codec(json::Tag<AdoptionAbout>) {
  static const auto codec =
      json::record<AdoptionAbout>("About").field("path", &AdoptionAbout::path).field("name", &AdoptionAbout::name);
  return codec;
}

namespace {

// Record files of every state folder are written one at a time.
std::mutex& record_writes() {
  // One mutex serves all state folders, so writes of two adoptions wait for each other. Readers do
  // not take it; they rely on the rename, which shows them either the old file or the new one
  // whole.
  static std::mutex writes;
  return writes;
}

// Far above any record adoption writes.
constexpr std::uint64_t k_record_limit = 16ull << 20;

// Takes the name without its extension: "scan" reads scan.json. A missing file and one that cannot
// be read both give none, so callers cannot tell them apart.
std::optional<std::string> record_bytes(const std::filesystem::path& folder, std::string_view stem) {
  // The limit is 16 times 1048576, which is 16777216 bytes.
  auto bytes = fs::read_state_bytes(folder / (std::string(stem) + ".json"), k_record_limit);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

// The body of this template and of read_record is here rather than in the header, so other sources
// can use them just for the types instantiated further down.
template <class T>
std::string record_file_text(const T& record) {
  return json::write_text(record, json::Layout::pretty) + "\n";
}

// The caller passes finished text, so turning the record into JSON happens before the lock is
// taken. The error is a whole sentence with the file's name in it, such as "plan.json could not be
// written: " and the system's reason.
std::expected<void, std::string> write_record_text(const std::filesystem::path& folder, std::string_view stem,
                                                   std::string_view text) {
  // Comes before the lock and the write, because the temporary file is made beside the target and
  // needs the folder to exist.
  if (const std::error_code ec = fs::make_folders(folder))
    return std::unexpected("the adoption folder could not be made: " + text::os_error_text(ec));
  const std::lock_guard one_writer(record_writes());
  const std::string name = std::string(stem) + ".json";
  auto written = fs::write_file_atomic(folder / name, text, {.keep_extension = true});
  if (!written) return std::unexpected(name + " could not be written: " + text::os_error_text(written.error().error));
  return {};
}

// Bytes that do not parse as T give none, just as a missing file does. A damaged record therefore
// looks to the caller like a stage that has left no record.
template <class T>
std::optional<T> read_record(const std::filesystem::path& folder, std::string_view stem) {
  auto bytes = record_bytes(folder, stem);
  if (!bytes) return std::nullopt;
  auto record = json::read_text<T>(*bytes);
  if (!record) return std::nullopt;
  return std::move(*record);
}

// Makes both templates for one record type. A new type with a file of its own needs a line below,
// or its callers will not link; types that are just nested in others, such as Estimate, need none.
#define MORVIK_ADOPTION_RECORD(T)                     \
  template std::string record_file_text<T>(const T&); \
  template std::optional<T> read_record<T>(const std::filesystem::path&, std::string_view);
MORVIK_ADOPTION_RECORD(Scan)
MORVIK_ADOPTION_RECORD(AdoptionPlan)
MORVIK_ADOPTION_RECORD(Scaffolded)
MORVIK_ADOPTION_RECORD(Wired)
MORVIK_ADOPTION_RECORD(Committed)
MORVIK_ADOPTION_RECORD(Verified)
MORVIK_ADOPTION_RECORD(Cancelled)
MORVIK_ADOPTION_RECORD(Failed)
MORVIK_ADOPTION_RECORD(AdoptionSurvey)
MORVIK_ADOPTION_RECORD(AdoptionAbout)
#undef MORVIK_ADOPTION_RECORD

std::string prints_file_text(const FilePrints& prints) {
  // The map is sorted by path, so equal prints give the same text whatever order they were
  // gathered in.
  json::Writer w(json::Layout::pretty);
  w.begin_object();
  w.key("prints");
  w.begin_object();
  for (const auto& [path, print] : prints) {
    w.key(path);
    // A bare null means the file could not be read. That differs from [12, null], a file of 12
    // bytes whose time is before 1970, and read_prints keeps the two apart.
    if (!print) {
      w.null();
      continue;
    }
    w.begin_array();
    w.number(print->size);
    if (print->modified)
      w.number(*print->modified);
    else
      w.null();
    w.end_array();
  }
  w.end_object();
  w.end_object();
  return w.take() + "\n";
}

// All or nothing: one malformed entry drops the whole file, so a caller never compares against a
// partial set of prints.
std::optional<FilePrints> read_prints(const std::filesystem::path& folder, std::string_view stem) {
  auto bytes = record_bytes(folder, stem);
  if (!bytes) return std::nullopt;
  auto doc = json::parse(*bytes);
  if (!doc || !doc->root().is_object()) return std::nullopt;
  const json::Value* found = nullptr;
  // Goes through all members instead of stopping at the first match, so that a second "prints" key
  // is noticed and the file refused. Other top-level keys are skipped.
  for (const json::Member& m : doc->root().object_members()) {
    if (m.key != "prints") continue;
    if (found) return std::nullopt;
    found = &m.value;
  }
  if (!found || !found->is_object()) return std::nullopt;
  FilePrints prints;
  for (const json::Member& m : found->object_members()) {
    const json::Value& v = m.value;
    if (v.is_null()) {
      // Stores the path with an empty print instead of leaving it out: a path known to be
      // unreadable is not the same as one never looked at.
      prints[std::string(m.key)] = std::nullopt;
      continue;
    }
    const auto items = v.elements();
    // The order of the tests matters: items[0] is touched after the size is known to be 2. A
    // negative or textual size is refused here.
    if (!v.is_array() || items.size() != 2 || items[0].kind != json::Kind::unsigned_integer) return std::nullopt;
    FilePrint print{.size = items[0].unsigned_value, .modified = std::nullopt};
    // The time may be an unsigned integer or null. [12, 2000000005] and [12, null] are accepted,
    // while [12, "x"] makes the file unusable.
    if (items[1].kind == json::Kind::unsigned_integer)
      print.modified = items[1].unsigned_value;
    else if (!items[1].is_null())
      return std::nullopt;
    prints[std::string(m.key)] = print;
  }
  return prints;
}

}  // namespace morvik::ide
