/*
 * Pins the grant table and the opener's scope by their results: counts over the whole table,
 * verdicts for chosen pairs of key and window, and the exact refusal sentences. The tests share no
 * state and need no set-up. A change to a grant may have to be carried into both the totals and
 * the case list.
 */
#include "ide/context/capabilities.hpp"

#include <gtest/gtest.h>

namespace morvik::ide::context {
namespace {

TEST(Capabilities, TheResolvedTableHasItsShape) {
  const auto grants = resolved_grants();
  int viewer = 0, total = 0;
  for (const auto& g : grants) {
    viewer += g.viewer;
    // A key can be granted to `main` twice, so grants are added up rather than keys counted. With
    // 94 viewer grants, the 198 leave 104 for `main` over 101 keys, three more than one each.
    total += g.main_grants + (g.viewer ? 1 : 0);
  }
  EXPECT_EQ(grants.size(), 101u);
  EXPECT_EQ(viewer, 94);
  EXPECT_EQ(total, 198);
}

TEST(Capabilities, WhoMayCallWhat) {
  struct Case {
    std::string_view key, window;
    bool allowed;
  };
  // Some labels probe the edges of the match: `viewer-` with nothing after it passes, `viewer`
  // without the hyphen does not, and `Main` fails because case counts.
  for (auto c : std::initializer_list<Case>{
           {"plugin:window|close", "viewer-1", true},
           {"plugin:window|set_theme", "viewer-1", true},
           {"plugin:window|close", "viewer-", true},
           {"plugin:window|minimize", "viewer-1", false},
           {"plugin:window|start_dragging", "viewer-1", false},
           {"plugin:dialog|open", "viewer-1", false},
           {"plugin:opener|open_url", "viewer-1", false},
           {"plugin:window|minimize", "main", true},
           {"plugin:window|start_dragging", "main", true},
           {"plugin:window|toggle_maximize", "main", true},
           {"plugin:dialog|message", "main", true},
           {"plugin:dialog|open", "main", true},
           {"plugin:opener|open_url", "main", true},
           {"plugin:dialog|save", "main", false},
           {"plugin:dialog|ask", "main", false},
           {"plugin:dialog|confirm", "main", false},
           {"plugin:updater|check", "main", false},
           {"plugin:updater|check", "viewer-1", false},
           {"plugin:window|maximize", "main", false},
           {"plugin:window|set_title", "main", false},
           {"plugin:webview|create_webview_window", "main", false},
           {"plugin:opener|open_path", "main", false},
           {"plugin:opener|reveal_item_in_dir", "main", false},
           {"plugin:window|close", "other", false},
           {"plugin:window|close", "Main", false},
           {"plugin:window|close", "viewer", false},
           {"plugin:event|listen", "viewer-7", true},
       })
    EXPECT_EQ(acl_allows(c.key, c.window), c.allowed) << c.key << " from " << c.window;
  EXPECT_EQ(acl_refusal("plugin:updater|check"), "Command plugin:updater|check not allowed by ACL");
}

TEST(Capabilities, TheOpenerScope) {
  for (std::string_view url : {"https://example.org/x", "http://localhost:3000", "mailto:a@b.c", "tel:+4412345"})
    EXPECT_TRUE(opener_url_in_scope(url)) << url;
  for (std::string_view url : {"file:///etc/passwd", "HTTPS://example.org", "javascript:alert(1)", "ftp://x", ""})
    EXPECT_FALSE(opener_url_in_scope(url)) << url;
  EXPECT_EQ(opener_refusal("file:///etc/passwd"), "Not allowed to open url file:///etc/passwd");
}

}  // namespace
}  // namespace morvik::ide::context
