#include "ide/files/room_file_url.hpp"

#include <gtest/gtest.h>

namespace morvik::ide {
namespace {

TEST(RoomFileUrl, EncodesTheRootInHexAndEachSegmentByItself) {
  struct Case {
    std::string_view root, rel;
    bool scripts;
    std::string_view address;
  };
  for (const auto& c : std::initializer_list<Case>{
           {"/a", "docs/index.html", false, "morvik-preview://localhost/2f61/docs/index.html"},
           {"/a", "docs/index.html", true, "morvik-preview://localhost/2f61/docs/index.html?scripts=1"},
           {"/a", "//docs/read me.md", false, "morvik-preview://localhost/2f61/docs/read%20me.md"},
           {"/a", "", false, "morvik-preview://localhost/2f61/"},
           {"/a", "///", false, "morvik-preview://localhost/2f61/"},
           {"/a", "a//b/", false, "morvik-preview://localhost/2f61/a//b/"},
           {"/a", "./../x~_-", false, "morvik-preview://localhost/2f61/./../x~_-"},
           {"/a", "\xE2\x82\xAC?#%", false, "morvik-preview://localhost/2f61/%E2%82%AC%3F%23%25"},
           // A backslash is part of a Linux file name, not a separator.
           {"/a", "x\\y", false, "morvik-preview://localhost/2f61/x%5Cy"},
           {"/\xC5\x82", "f", false, "morvik-preview://localhost/2fc582/f"},
           // A root that is not UTF-8 is written with U+FFFD in its place.
           {"/\xFF", "f", false, "morvik-preview://localhost/2fefbfbd/f"},
       }) {
    EXPECT_EQ(room_file_url(c.root, c.rel, c.scripts), c.address) << c.root << " " << c.rel;
  }
}

}  // namespace
}  // namespace morvik::ide
