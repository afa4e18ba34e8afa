#pragma once
// The engine's written JSON layout: two spaces per level, one member or element per line, "[]" and
// "{}" for empty containers, strings quoted as JSON.stringify quotes them. The envelope and every
// operation result are written through one of these, into memory, so that nothing is printed until
// the whole answer is known to be writable.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::engine {

class JsonLayout {
 public:
  explicit JsonLayout(std::string& out) : out_(out) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // Starts a member of the open object; the member's value follows with one of the calls below.
  void key(std::string_view name);

  // A text that is not valid UTF-8 cannot be written faithfully: it is written as `null` and the
  // writer records a failure, which the caller turns into its fallback answer.
  void string(std::string_view value);
  void null();
  void boolean(bool value);
  void number(std::uint64_t value);
  void number(std::int64_t value);
  // Number text the caller has already formed (a double's shortest digits, say).
  void number_text(std::string_view text);

  // Records a failure; only the first is kept. Writing may go on, but the text is then not used.
  void fail(std::string reason);
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  struct Level {
    bool is_array;
    bool empty = true;
  };
  void before_value();
  void new_line();
  void close(char bracket);

  std::string& out_;
  std::vector<Level> levels_;
  std::optional<std::string> failure_;
};

}  // namespace morvik::engine
