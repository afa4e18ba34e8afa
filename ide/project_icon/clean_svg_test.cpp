/*
 * Runs clean_svg over two tables of small SVG texts and compares each result with the exact text
 * expected. The first table holds input that must lose something, the second input that must come
 * through unchanged, so a rule made stricter or looser shows up in one of them. The rows share no
 * state and can be read or extended in any order. Since whole strings are compared, spacing, quote
 * style and letter case in the output are part of what is checked.
 */
#include "ide/project_icon/clean_svg.hpp"

#include <gtest/gtest.h>

#include <string>

namespace morvik::ide {
namespace {

// One row: `what` labels a failure, `in` goes to clean_svg and `out` is the full text it must
// return.
struct Case {
  const char* what;
  const char* in;
  const char* out;
};

// Hostile markup in, what is left of it out; what an icon needs to draw itself stays.
TEST(CleanSvg, LeavesNothingThatRunsOrReachesOutside) {
  // The raw strings use the delimiter `~` because values such as `alert(1)"` contain `)"`, which
  // would end a plain raw string. The "split by controls" row is an ordinary literal so that `\t`
  // becomes a real tab. With an unclosed script the rest of the text goes too, `</svg>` included:
  // `<svg><g/>` is all that stays. A dropped attribute takes the space before it along, hence
  // `<a/>`.
  const Case cases[] = {
      {"script element", R"~(<svg><script>alert(1)</script><path d="M0"/></svg>)~", R"~(<svg><path d="M0"/></svg>)~"},
      {"script with no closing tag", R"~(<svg><g/><script>alert(1)<path/></svg>)~", R"~(<svg><g/>)~"},
      {"script closed with other case", R"~(<svg><SCRIPT>x</sCrIpT ><g/></svg>)~", R"~(<svg><g/></svg>)~"},
      {"namespaced script", R"~(<svg><svg:script>x</svg:script></svg>)~", R"~(<svg></svg>)~"},
      {"self-closing script", R"~(<svg><script href="x"/><g/></svg>)~", R"~(<svg><g/></svg>)~"},
      {"foreignObject", R"~(<svg><foreignObject><div>hi</div></foreignObject><g/></svg>)~", R"~(<svg><g/></svg>)~"},
      {"style element", R"~(<svg><style>@import url(http://x/a.css)</style><g/></svg>)~", R"~(<svg><g/></svg>)~"},
      {"event handler", R"~(<svg onload="alert(1)" viewBox="0 0 1 1"></svg>)~", R"~(<svg viewBox="0 0 1 1"></svg>)~"},
      {"event handler, upper case", R"~(<svg ONLOAD=alert(1)></svg>)~", R"~(<svg></svg>)~"},
      {"javascript href", R"~(<a href="javascript:alert(1)"><g/></a>)~", R"~(<a><g/></a>)~"},
      {"javascript split by controls", "<a xlink:href=\"java\tscript:x\"/>", R"~(<a/>)~"},
      {"javascript by decimal reference", R"~(<a href="&#106;avascript:x"/>)~", R"~(<a/>)~"},
      {"javascript by hex reference, no ;", R"~(<set to="&#x6A&#x61vascript:x"/>)~", R"~(<set/>)~"},
      {"javascript by named colon", R"~(<set to="javascript&colon;x"/>)~", R"~(<set/>)~"},
      {"vbscript", R"~(<set to="VBScript:x"/>)~", R"~(<set/>)~"},
      {"outside href", R"~(<use href="https://x.test/a.svg#i"/>)~", R"~(<use/>)~"},
      {"empty href", R"~(<use href=""/>)~", R"~(<use/>)~"},
      {"outside image", R"~(<image src="data:image/svg+xml;base64,AAAA"/>)~", R"~(<image/>)~"},
      {"style with outside url", R"~(<rect style="fill:url(http://x/p)"/>)~", R"~(<rect/>)~"},
      {"fill with outside url", R"~(<rect fill="url('//x/p')"/>)~", R"~(<rect/>)~"},
      {"url( by reference", R"~(<rect fill="url&lpar;http://x/p)"/>)~", R"~(<rect/>)~"},
      {"style with @import", R"~(<g style="@import 'x.css'"/>)~", R"~(<g/>)~"},
      {"comment, instruction, doctype with subset",
       R"~(<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY e "x">]><!-- note --><svg/>)~", R"~(<svg/>)~"},
      {"unclosed comment", R"~(<svg/><!-- <script>)~", R"~(<svg/>)~"},
      {"cdata", R"~(<svg><![CDATA[x]]></svg>)~", R"~(<svg></svg>)~"},
  };
  // EXPECT_EQ goes on after a mismatch, so one run reports every failing row by its label.
  for (const auto& c : cases) EXPECT_EQ(clean_svg(c.in), c.out) << c.what;
}

// Here `in` and `out` are equal in each row: quotes, unquoted values, character references and tag
// case must survive the rebuilding of the tags.
TEST(CleanSvg, KeepsWhatAnIconNeeds) {
  const Case cases[] = {
      {"fill, viewBox and text", R"~(<svg viewBox="0 0 24 24" fill='#fff'>Hi &amp; bye</svg>)~",
       R"~(<svg viewBox="0 0 24 24" fill='#fff'>Hi &amp; bye</svg>)~"},
      {"fragment href and url", R"~(<use xlink:href="#a" style="fill:url(#g)"/><rect fill="url('#g')"/>)~",
       R"~(<use xlink:href="#a" style="fill:url(#g)"/><rect fill="url('#g')"/>)~"},
      {"inline png", R"~(<image href="data:image/png;base64,AA"/>)~", R"~(<image href="data:image/png;base64,AA"/>)~"},
      {"letter case of the tag kept", R"~(<SVG ViewBox="0 0 1 1"><LinearGradient id=g></LinearGradient></SVG>)~",
       R"~(<SVG ViewBox="0 0 1 1"><LinearGradient id=g></LinearGradient></SVG>)~"},
      {"'>' inside a quoted value", R"~(<text data-x="a>b">t</text>)~", R"~(<text data-x="a>b">t</text>)~"},
      {"attribute without value", R"~(<svg hidden/>)~", R"~(<svg hidden/>)~"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_svg(c.in), c.out) << c.what;
}

}  // namespace
}  // namespace morvik::ide
