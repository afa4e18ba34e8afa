#pragma once
// nlohmann's parser for the input types the tests hand it (a pointer or an array of chars, a
// string_view, a std::string), for both `json` and `ordered_json`, compiled once in
// json_parsers.cpp instead of in every test unit that parses. The tests' precompiled header
// includes this; at -O0 a unit then only calls the parser.

#include <nlohmann/json.hpp>
#include <string>

namespace morvik::testing::json_parsers {

using CharsInput = nlohmann::detail::iterator_input_adapter<const char*>;
using StringInput = nlohmann::detail::iterator_input_adapter<std::string::const_iterator>;

}  // namespace morvik::testing::json_parsers

#define MORVIK_JSON_PARSER_INSTANCES(how, Json, Input)                         \
  how template class nlohmann::detail::lexer<Json, Input>;                     \
  how template class nlohmann::detail::parser<Json, Input>;                    \
  how template bool nlohmann::detail::parser<Json, Input>::sax_parse_internal( \
      nlohmann::detail::json_sax_dom_parser<Json>*);                           \
  how template bool nlohmann::detail::parser<Json, Input>::sax_parse_internal( \
      nlohmann::detail::json_sax_dom_callback_parser<Json>*);

#define MORVIK_JSON_PARSERS(how)                                                                       \
  how template class nlohmann::detail::json_sax_dom_parser<nlohmann::json>;                            \
  how template class nlohmann::detail::json_sax_dom_callback_parser<nlohmann::json>;                   \
  how template class nlohmann::detail::json_sax_dom_parser<nlohmann::ordered_json>;                    \
  how template class nlohmann::detail::json_sax_dom_callback_parser<nlohmann::ordered_json>;           \
  MORVIK_JSON_PARSER_INSTANCES(how, nlohmann::json, morvik::testing::json_parsers::CharsInput)         \
  MORVIK_JSON_PARSER_INSTANCES(how, nlohmann::json, morvik::testing::json_parsers::StringInput)        \
  MORVIK_JSON_PARSER_INSTANCES(how, nlohmann::ordered_json, morvik::testing::json_parsers::CharsInput) \
  MORVIK_JSON_PARSER_INSTANCES(how, nlohmann::ordered_json, morvik::testing::json_parsers::StringInput)

MORVIK_JSON_PARSERS(extern)
