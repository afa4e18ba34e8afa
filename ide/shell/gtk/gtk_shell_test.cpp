// How the window shell has its web views paint.

#include "ide/shell/gtk/gtk_shell.hpp"

#include <gtest/gtest.h>

namespace morvik::ide::shell {
namespace {

TEST(WebPainting, PagesArePaintedOnTheProcessorWhereTheirGlWouldBeEmulatedThere) {
  struct Case {
    bool render_node;
    std::string_view always_software;
    bool on_processor;
  };
  for (const Case& c : {Case{true, "", false}, Case{false, "", true}, Case{true, "1", true}, Case{true, "true", true},
                        Case{true, "0", false}, Case{true, "false", false}, Case{false, "0", true}})
    EXPECT_EQ(paint_on_processor(c.render_node, c.always_software), c.on_processor)
        << "render node " << c.render_node << ", LIBGL_ALWAYS_SOFTWARE=" << c.always_software;
}

}  // namespace
}  // namespace morvik::ide::shell
