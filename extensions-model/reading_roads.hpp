#pragma once
// For the tests: one JSON input read by a record's three roads (its text, the value a parse that
// keeps the last of a repeated key gives, the buffered content that keeps every key), each giving
// "ok" or the reader's error.

#include <string>
#include <string_view>

#include "common/json/read.hpp"

namespace morvik::extensions::testing {

template <class T>
std::string text(std::string_view input) {
  auto r = json::read_text<T>(input);
  return r ? "ok" : r.error();
}
template <class T>
std::string value(std::string_view input) {
  auto doc = json::parse(input, json::Keys::last_wins);
  if (!doc) return "parse: " + doc.error();
  auto r = json::read_value<T>(doc->root());
  return r ? "ok" : r.error();
}
template <class T>
std::string content(std::string_view input) {
  auto doc = json::parse(input, json::Keys::keep_repeated);
  if (!doc) return "parse: " + doc.error();
  auto r = json::read_content<T>(doc->root());
  return r ? "ok" : r.error();
}

using Road = std::string (*)(std::string_view);

// One input with the answer of each road.
struct Matrix {
  std::string input;
  std::string_view text;
  std::string_view value;
  std::string_view content;
};

// One input, one road, one answer.
struct Case {
  std::string_view input;
  Road road;
  std::string_view expected;
};

// The record read from text, for tests that look at what was read.
template <class T>
T read_ok(std::string_view input) {
  auto r = json::read_text<T>(input);
  if (!r) throw std::runtime_error(r.error());
  return std::move(*r);
}

}  // namespace morvik::extensions::testing
