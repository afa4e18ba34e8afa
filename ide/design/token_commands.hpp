#pragma once
// A project's tokens as one of its repositories, the provider, keeps them in design/tokens.json,
// and the stylesheet copies of the repositories that use it: shown with each copy's state, brought
// in step, and one token's value changed. Everything written goes into the design worktree of the
// repository concerned (its design session is found, resumed or made), never its checkout, and the
// design previews are reloaded after.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/design/design_room.hpp"
#include "ide/design/design_tokens.hpp"

namespace morvik::ide {

struct TokenCopy {
  std::string repository;
  std::string dir;
  std::string state;
};
const json::Record<TokenCopy>& json_codec(json::Tag<TokenCopy>);

struct TokensView {
  std::string project;
  std::optional<std::string> provider;
  std::optional<std::string> provider_path;
  std::vector<DesignToken> tokens;
  std::vector<TokenCopy> copies;
  std::optional<std::string> problem;
};
const json::Record<TokensView>& json_codec(json::Tag<TokensView>);

struct TokenChange {
  std::string name;
  std::string var;
  std::string before;
  std::string after;
  std::vector<std::string> written;
  TokensView view;
};
const json::Record<TokenChange>& json_codec(json::Tag<TokenChange>);

// The view of the project's tokens, or the project look-up's sentence.
std::expected<TokensView, std::string> build_tokens_view(const DesignNeeds& needs, const std::string& project);

// Writes every stylesheet copy that is not in step, each in its repository's design worktree.
std::expected<TokensView, std::string> write_token_copies(const DesignNeeds& needs, const std::string& project);

// Changes the token's value in the provider's design worktree and rewrites the copies.
std::expected<TokenChange, std::string> change_token(const DesignNeeds& needs, const std::string& project,
                                                     const std::string& name, const std::string& value);

}  // namespace morvik::ide
