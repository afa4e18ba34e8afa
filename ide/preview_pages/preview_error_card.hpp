#pragma once
// The card that tells the person a preview's page hit an error: one waits per preview until it is
// answered, offering to send the error to the preview's agent session when that session exists.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ide/inbox/inbox_store.hpp"
#include "ide/preview_pages/page_attach.hpp"
#include "ide/preview_pages/preview_start.hpp"

namespace morvik::ide {

// Raises the error card of `preview` with `text` (cut to 1000 characters and trimmed) in `inbox`,
// unless a card of the same preview label still waits for an answer. `find_session` names the
// preview's agent session when it exists.
void raise_preview_error_card(
    InboxStore& inbox, const Preview& preview, const std::string& text,
    const std::function<std::optional<PreviewStartHooks::SessionFacts>(const std::string& id)>& find_session);

// The sink the pages' event loops raise their cards through; it keeps neither the inbox nor the
// sessions alive.
PreviewErrorSink preview_error_cards(
    std::weak_ptr<InboxStore> inbox,
    std::function<std::optional<PreviewStartHooks::SessionFacts>(const std::string& id)> find_session);

}  // namespace morvik::ide
