// The one copy of nlohmann's parser that the test units, told so by json_parsers.hpp, call instead
// of compiling their own.
#include "testsupport/json_parsers.hpp"

MORVIK_JSON_PARSERS()
