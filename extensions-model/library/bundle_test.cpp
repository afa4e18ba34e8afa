/*
 * Packs small bundles, signs them and checks that read_bundle accepts the good ones and gives the
 * expected refusal for the rest; TarWalker is also run on its own. Most cases start from
 * signed_members over good_files, then swap, add or drop members. with() leaves the signature as
 * it was, so a change meant to get beyond the signature check must be signed again. The shared
 * key() both signs the bundles and supplies the public key they are read with.
 */
#include "extensions-model/library/bundle.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "extensions-model/library/bundle_archive.hpp"
#include "extensions-model/library/bundle_test_support.hpp"

namespace morvik::extensions {
namespace bundle_test {

using namespace extensions::testing;
using Code = LibraryErrorCode;
using Members = std::vector<TarMember>;

const MinisignCli& key() {
  static const MinisignCli k;
  return k;
}

// The map sorts files/readme.txt before manifest.json; the "lost file" case relies on that order
// when it drops the first member.
std::map<std::string, std::string> good_files() {
  return {{"manifest.json", bundle_manifest()}, {"files/readme.txt", "hello"}};
}

// The added newline also covers the rule that white space around the key is ignored; the mutation
// cases pass the key bare.
std::expected<Bundle, LibraryError> read(const Members& members) {
  return read_bundle(gzip(tar_archive(members)), key().public_key() + "\n", built_in_host_profile());
}

// Replaces the member named `name` (or adds one) in a signed bundle.
Members with(Members members, const TarMember& member) {
  // Names are compared as written and the first match is replaced in place, so the order holds.
  // "files/readme.txt/" does not match "files/readme.txt" and is appended, which is how the "a
  // name twice" case gets its duplicate.
  for (auto& m : members) {
    if (m.name == member.name) {
      m = member;
      return members;
    }
  }
  members.push_back(member);
  return members;
}

TEST(ReadBundle, AGoodBundleGivesItsManifestFilesAndContentHash) {
  for (bool legacy : {false, true}) {
    auto files = good_files();
    const std::string list = contents_json("morvik.notes", "1.0.0", "morvik", files);
    Members members = signed_members(key(), files);
    // The signature covers the bytes of `list`, so this passes only if signed_members packed a
    // list identical to the one built above. The loop tries both forms that sign() can make.
    members = with(members, {"mvx/signature.minisig", '0', key().sign(list, legacy)});
    // A directory entry for mvx/ (with its slash) is passed over.
    members.insert(members.begin(), {"mvx/", '5', ""});
    auto bundle = read(members);
    ASSERT_TRUE(bundle) << bundle.error().message;
    EXPECT_EQ(bundle->manifest.id, "morvik.notes");
    EXPECT_EQ(bundle->files, (std::map<std::string, std::string>{{"files/readme.txt", "hello"}}));
    EXPECT_EQ(bundle->content_hash, read_contents(list)->content_hash);
  }
}

TEST(ReadBundle, EachMutationGivesItsOwnRefusal) {
  const auto files = good_files();
  const Members good = signed_members(key(), files);
  // Signs the altered list with the right key, so the signature holds and the refusal has to come
  // from a later check: reading the list, comparing digests or comparing the content hash.
  const auto resigned = [&](std::string list) {
    return with(with(good, {"mvx/contents.json", '0', list}), {"mvx/signature.minisig", '0', key().sign(list)});
  };
  const std::string list = contents_json("morvik.notes", "1.0.0", "morvik", files);
  std::string upper = list;
  // The search starts at the file's name because manifest.json has a digest of its own; adding 7
  // skips "sha256:" and lands on the first of 64 hex digits. In upper case the digest has the same
  // value, yet must be refused.
  const auto digest_at = upper.find("sha256:", upper.find("files/readme.txt")) + 7;
  for (std::size_t i = digest_at; i < digest_at + 64; ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
  MinisignCli other;

  struct Case {
    std::string label;
    std::function<std::string()> bytes;
    LibraryError expected;
    bool prefix = false;  // the message only begins so (the JSON reader's position follows)
  };
  const auto of = [](Members m) { return [m] { return gzip(tar_archive(m)); }; };
  const std::string not_bundle = "That is not a .mvx bundle: a bundle is a gzip-compressed tar.";
  const std::string trick =
      " reaches outside the bundle (an absolute path, .., a backslash or a drive), so nothing "
      "was read from it.";
  // The bad entries added by with() are not in the signed list, yet they give path_trick, link or
  // not_a_bundle and not tampered, so names and types are judged before the list is compared. The
  // name comes first: "../up" is a link but is refused for its path. "/" becomes an empty name
  // once its slash is removed, which is not plain rather than a path trick. The list and then the
  // signature are the last members, so dropping one or two from the end gives "no signature" and
  // "no list".
  const std::vector<Case> cases = {
      {"zip", [] { return std::string("PK\x03\x04rest", 8); }, {not_bundle, Code::not_a_bundle}},
      {"plain tar", [&] { return tar_archive(good); }, {not_bundle, Code::not_a_bundle}},
      {"empty", [] { return std::string(); }, {not_bundle, Code::not_a_bundle}},
      {"dot-dot", of(with(good, {"a/../b", '0', "x"})), {"The bundle's entry \"a/../b\"" + trick, Code::path_trick}},
      {"absolute", of(with(good, {"/a", '0', "x"})), {"The bundle's entry \"/a\"" + trick, Code::path_trick}},
      {"backslash", of(with(good, {"a\\b", '0', "x"})), {"The bundle's entry \"a\\b\"" + trick, Code::path_trick}},
      {"colon", of(with(good, {"c:x", '0', "x"})), {"The bundle's entry \"c:x\"" + trick, Code::path_trick}},
      {"dot-dot link", of(with(good, {"../up", '2', ""})), {"The bundle's entry \"../up\"" + trick, Code::path_trick}},
      {"single slash",
       of(with(good, {"/", '5', ""})),
       {"The bundle's entry \"\" is not a plain name (letters, digits, . _ - and /).", Code::not_a_bundle}},
      {"a space",
       of(with(good, {"a b", '0', ""})),
       {"The bundle's entry \"a b\" is not a plain name (letters, digits, . _ - and /).", Code::not_a_bundle}},
      {"a NUL in a pax name",
       of(with(with(good, pax_path_record(std::string_view("a\0b", 3))), {"plain", '0', "x"})),
       {"The bundle's entry \"a\u2400b\" is not a plain name (letters, digits, . _ - and /).", Code::not_a_bundle}},
      {"name not UTF-8",
       of(with(good, {"a\xff", '0', ""})),
       {"An entry's name in the bundle is not text.", Code::not_a_bundle}},
      {"link named manifest.json",
       of(with(good, {"manifest.json", '2', ""})),
       {"The bundle's entry \"manifest.json\" is a link or a special file; a bundle holds only plain files.",
        Code::link}},
      {"fifo",
       of(with(good, {"pipe", '6', ""})),
       {"The bundle's entry \"pipe\" is a link or a special file; a bundle holds only plain files.", Code::link}},
      {"unknown type",
       of(with(good, {"odd", 'Z', ""})),
       {"The bundle's entry \"odd\" is a link or a special file; a bundle holds only plain files.", Code::link}},
      {"a name twice",
       of(with(good, {"files/readme.txt/", '0', "hello"})),
       {"The bundle holds files/readme.txt twice.", Code::tampered}},
      {"short entry",
       [&] {
         // The member claims 10 bytes and holds 3. It goes last with nothing after it, since
         // padding or closing blocks would supply the missing 7 bytes and hide the cut.
         Members m = good;
         m.push_back({"last", '0', "abc", 10});
         return gzip(tar_archive(m, false));
       },
       {"The bundle's last is not the size it says.", Code::not_a_bundle}},
      {"cut gzip",
       [&] {
         // A gzip trailer is 8 bytes, so cutting 9 also takes the last byte of the compressed
         // data.
         std::string z = gzip(tar_archive(good));
         return z.substr(0, z.size() - 9);
       },
       {"The bundle cannot be read (its gzip stream ends early).", Code::not_a_bundle}},
      {"bad crc",
       [&] {
         // The trailer is a four-byte CRC-32 and then a four-byte length; the sixth byte from the
         // end is in the CRC, so the data inflates and the check fails.
         std::string z = gzip(tar_archive(good));
         z[z.size() - 6] ^= 1;
         return z;
       },
       {"The bundle cannot be read (its gzip checksum does not match).", Code::not_a_bundle}},
      {"no list",
       of(Members(good.begin(), good.end() - 2)),
       {"The bundle has no mvx/contents.json, the signed list of its files.", Code::not_a_bundle}},
      {"no signature", of(Members(good.begin(), good.end() - 1)), {"The bundle is not signed.", Code::unsigned_}},
      {"signature not text",
       of(with(good, {"mvx/signature.minisig", '0', "\xff"})),
       {"The bundle's signature is not text.", Code::unsigned_}},
      {"signature unreadable",
       of(with(good, {"mvx/signature.minisig", '0', "nothing"})),
       {"The bundle carries no signature that can be read.", Code::unsigned_}},
      {"another key",
       of(with(good, {"mvx/signature.minisig", '0', other.sign(list)})),
       {"The bundle was signed with another key than the one it must be signed with.", Code::wrong_key}},
      {"edited trusted comment",
       [&] {
         // Minisign covers the trusted comment with a second signature, so the one over the list
         // still holds while this one fails.
         std::string sig = key().sign(list);
         sig.replace(sig.find("timestamp:1800000000"), 20, "timestamp:1800000001");
         return gzip(tar_archive(with(good, {"mvx/signature.minisig", '0', sig})));
       },
       {"The bundle is not what its signature signed: it was changed after it was signed.", Code::tampered}},
      {"edited list",
       of(with(good, {"mvx/contents.json", '0', list + " "})),
       {"The bundle is not what its signature signed: it was changed after it was signed.", Code::tampered}},
      {"edited file",
       of(with(good, {"files/readme.txt", '0', "hellO"})),
       {"The bundle's files/readme.txt is not what was signed: it was changed after it was signed.", Code::tampered}},
      {"lost file",
       of(Members(good.begin() + 1, good.end())),
       {"The bundle has lost files/readme.txt, which its signed list holds.", Code::tampered}},
      {"unlisted file",
       of(with(good, {"extra.txt", '0', "x"})),
       {"The bundle holds extra.txt, which its signed list does not: something was added after it was signed.",
        Code::tampered}},
      {"upper-case hex",
       [&] { return gzip(tar_archive(resigned(upper))); },
       {"The bundle's files/readme.txt is not what was signed: it was changed after it was signed.", Code::tampered}},
      {"a sixth key",
       [&] { return gzip(tar_archive(resigned(list.substr(0, list.size() - 1) + R"(,"note":"x"})"))); },
       {"The bundle's list of files cannot be read (unknown field `note`, expected one of `id`, `version`, "
        "`publisher`, `files`, `contentHash` at line 1 column ",
        Code::not_a_bundle},
       true},
      {"content hash",
       [&] {
         // The list ends with the content hash, a quote and a brace, so the third character from
         // the end is the hash's last hex digit. The choice between 0 and 1 makes sure it changes.
         std::string l = list;
         l[l.size() - 3] = l[l.size() - 3] == '0' ? '1' : '0';
         return gzip(tar_archive(resigned(l)));
       },
       {"The bundle's content hash is not the hash of its list.", Code::tampered}},
      {"versions differ",
       [&] { return gzip(tar_archive(signed_members(key(), files, "1.0.1"))); },
       {"The bundle's manifest names another extension, version or publisher than its signed list.", Code::tampered}},
      {"manifest refused",
       [&] {
         // Changed before signing, so list, digests and signature agree and the manifest check is
         // the one left to fail.
         auto f = files;
         f["manifest.json"] = R"({"id":"morvik.notes"})";
         return gzip(tar_archive(signed_members(key(), f)));
       },
       {"The bundle's manifest was refused: ", Code::manifest},
       true},
  };
  for (const auto& c : cases) {
    const auto result = read_bundle(c.bytes(), key().public_key(), built_in_host_profile());
    ASSERT_FALSE(result) << c.label;
    EXPECT_EQ(result.error().code, c.expected.code) << c.label << ": " << result.error().message;
    if (c.prefix)
      EXPECT_TRUE(result.error().message.starts_with(c.expected.message)) << c.label << ": " << result.error().message;
    else
      EXPECT_EQ(result.error().message, c.expected.message) << c.label;
  }
}

TEST(ReadBundle, CountsAndSizesStopAtTheirLimits) {
  const Members good = signed_members(key(), good_files());
  // Extra files after the good ones: once the limits pass, the first refusal is the unlisted file.
  const auto with_extra = [&](const Members& extra) {
    Members m = good;
    m.insert(m.end(), extra.begin(), extra.end());
    return read(m);
  };
  // The members of `good` count too, the mvx/ ones included, so the extras stop when the total is
  // exactly 1024. The directory added after them is not counted as a file.
  Members many;
  while (many.size() + good.size() < 1024) many.push_back({"f" + std::to_string(many.size()), '0', ""});
  many.push_back({"dir", '5', ""});
  EXPECT_EQ(with_extra(many).error().code, Code::tampered);
  many.push_back({"one-more", '0', ""});
  EXPECT_EQ(with_extra(many).error(), (LibraryError{"The bundle holds more than 1024 files.", Code::too_many}));

  const std::string sixteen(16'777'216, 'a');
  EXPECT_EQ(with_extra({{"big", '0', sixteen}}).error().code, Code::tampered);
  EXPECT_EQ(with_extra({{"big", '0', sixteen + "a"}}).error(),
            (LibraryError{"The bundle's big is 16 MB, more than the 16 MB one file may be.", Code::too_large}));

  // Exactly 32 MiB in all passes, an empty file after it too; one byte more does not.
  std::size_t good_bytes = 0;
  // The list and signature count towards the total. If `good` held 1,000 bytes, "b" would be
  // 16,776,216 long, bringing the sum to 33,554,432.
  for (const auto& m : good) good_bytes += m.data.size();
  Members full = {{"a", '0', sixteen}, {"b", '0', std::string(16'777'216 - good_bytes, 'b')}, {"empty", '0', ""}};
  EXPECT_EQ(with_extra(full).error().code, Code::tampered);
  full.push_back({"d", '0', "d"});
  EXPECT_EQ(with_extra(full).error(), (LibraryError{"The bundle unpacks to more than 32 MB.", Code::too_large}));
}

TEST(ReadBundle, ANamesFromInsideItsFolderAsGnuTarWritesThemIsRefused) {
  morvik::testing::TempDir dir;
  morvik::testing::write_file(dir / "pack" / "manifest.json", bundle_manifest());
  // GNU tar given "." writes the folder itself first, as "./", which is "." without its slash. The
  // archive has no list or signature, so the name must be refused before those are missed.
  morvik::testing::sh_ok("tar -czf ../b.mvx .", dir / "pack");
  const auto result =
      read_bundle(morvik::testing::read_file(dir / "b.mvx"), key().public_key(), built_in_host_profile());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            (LibraryError{"The bundle's entry \".\" is not a plain name (letters, digits, . _ - and /).",
                          Code::not_a_bundle}));
}

TEST(TarWalker, AppliesLongNamesAndPaxPathsToTheNextEntryOnly) {
  const std::string long_name = std::string(150, 'n') + "/file";
  std::string pax_records = "path=from/pax\n";
  // The length counts itself: 14 bytes of record, two digits and a space make 17. Adding 3 is
  // right while the total has two digits.
  pax_records = std::to_string(pax_records.size() + 3) + " " + pax_records;
  const std::string archive =
      tar_archive({{long_name, '0', "1"}, {"after", '0', "2"}, {"pax", 'x', pax_records}, {"plain", '0', "3"}});
  TarWalker walker(archive);
  std::vector<std::string> names;
  while (true) {
    auto next = walker.next();
    ASSERT_TRUE(next) << next.error();
    if (!*next) break;
    names.push_back((*next)->name);
  }
  // The pax member is not returned, its path replaces "plain", and "after" shows that the long
  // name was used up by the entry before.
  EXPECT_EQ(names, (std::vector<std::string>{long_name, "after", "from/pax"}));

  std::string damaged = tar_archive({{"a", '0', "1"}});
  // Changes one name byte from 97 to 98, so the header's sum is one more than the stored checksum.
  damaged[0] = 'b';
  EXPECT_EQ(TarWalker(damaged).next().error(), "a header's checksum does not match");
}

}  // namespace bundle_test
}  // namespace morvik::extensions
