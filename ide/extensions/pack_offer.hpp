#pragma once
// Offering a pack from this computer: a folder holding `manifest.json`, or a .tar, .tar.gz or .tgz
// of one, read and checked, what it would be allowed and how that differs from the installed
// version worked out, its files kept aside, and an `install` card put in the inbox for the person
// to answer. Nothing is installed here.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.hpp"
#include "ide/extensions/library_start.hpp"
#include "ide/inbox/stored_card.hpp"

namespace morvik::ide {

struct InboxStore;

// The card added for the pack at `path`. Fails with the host's sentence, "{path} is not a folder or
// a file on this computer.", the archive's or the pack check's refusal, the offer's, "{name}
// {version} is already installed." for the very pack installed (nothing kept aside), the staging
// sentence, or the inbox's (its staged copy discarded).
std::expected<Stored, std::string> offer_pack(ExtensionsStore& store, InboxStore& inbox, std::string_view path,
                                              const Clock& clock = real_clock());

// Start-up's sweep of what offers left on disk that nothing holds any more: every staged pack but
// those of `open_offers` (the content hashes of unanswered install cards), then `.staged` when it is
// empty, and every library bundle still waiting (the store's offers live only in memory).
void sweep_offer_files(const std::filesystem::path& extensions_folder, const std::vector<std::string>& open_offers);

// The content hashes of the inbox's unanswered install cards.
std::vector<std::string> open_install_offers(InboxStore& inbox);

}  // namespace morvik::ide
