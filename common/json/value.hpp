#pragma once
// Parsed JSON as the typed readers need it: every member of an object in text order (a repeated key
// stays as two members unless the parse was asked to keep the last one), integers apart from floats,
// and each value's byte range in the text so that errors can say where they arose.
//
// Values are small views into a `Document`, which owns their storage; they live as long as it does.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::json {

enum class Kind : std::uint8_t {
  null,
  boolean,
  unsigned_integer,  // a number without fraction or exponent, 0 ..= 2^64-1
  negative_integer,  // a number without fraction or exponent, -2^63 ..= -1
  floating,          // every other number, "-0" among them
  string,
  array,
  object,
  error,  // where a syntax error stopped the parse (only in documents read for one typed reading)
};

struct Member;

struct Value {
  Kind kind = Kind::null;
  // Set on a container that the parse left unfinished because of a syntax error inside or after it.
  bool incomplete = false;
  std::uint32_t size = 0;   // bytes of a string, elements of an array, members of an object
  std::uint32_t begin = 0;  // offset of the value's first byte in the text
  std::uint32_t end = 0;    // offset just past its last byte
  union {
    bool boolean_value;
    std::uint64_t unsigned_value;
    std::int64_t negative_value;
    double float_value;
    const char* string_data;
    const Value* items;
    const Member* members;
  };

  Value() : unsigned_value(0) {}

  bool is_null() const { return kind == Kind::null; }
  bool is_string() const { return kind == Kind::string; }
  bool is_array() const { return kind == Kind::array; }
  bool is_object() const { return kind == Kind::object; }
  bool is_number() const {
    return kind == Kind::unsigned_integer || kind == Kind::negative_integer || kind == Kind::floating;
  }
  std::string_view string() const { return {string_data, size}; }
  std::span<const Value> elements() const;
  std::span<const Member> object_members() const;
  // The first member named `key` (the only one in a document parsed keeping the last), or null.
  const Value* find(std::string_view key) const;
};

struct Member {
  std::string_view key;
  std::uint32_t key_end = 0;  // offset just past the key's closing quote
  Value value;
};

inline std::span<const Value> Value::elements() const {
  return kind == Kind::array ? std::span<const Value>(items, size) : std::span<const Value>();
}
inline std::span<const Member> Value::object_members() const {
  return kind == Kind::object ? std::span<const Member>(members, size) : std::span<const Member>();
}

// What to do with a key that stands twice in one object.
enum class Keys : std::uint8_t {
  keep_repeated,  // both members stay, in text order (stored files; the record decides)
  last_wins,      // the later value replaces the earlier one in the earlier one's place
};

// A parsed JSON text: the root value and the storage of everything under it. Move-only.
class Document {
 public:
  Document();
  ~Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;

  const Value& root() const { return root_; }
  // The text the document was parsed from (empty for a document built in memory).
  std::string_view text() const { return text_; }

  // Set when the parse stopped early: the reader's description and the offset it refers to.
  bool has_error() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  std::uint32_t error_offset() const { return error_offset_; }
  // The error with " at line L column C" appended.
  std::string error_with_position() const;

  // Storage for values built in memory (conversions, tests). The returned memory lives as long as
  // the document.
  void* allocate(std::size_t bytes);
  std::string_view keep(std::string_view bytes);
  void set_root(const Value& root) { root_ = root; }

 private:
  friend class Parser;
  friend std::expected<Document, std::string> parse(std::string_view, Keys, int);
  struct Block;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::vector<std::size_t> block_sizes_;
  char* cursor_ = nullptr;
  std::size_t left_ = 0;
  std::unique_ptr<char[]> owned_text_;  // not a std::string: views into it must survive moves
  std::string_view text_;
  Value root_;
  std::string error_;
  std::uint32_t error_offset_ = 0;
};

// The most levels of arrays and objects a text may nest; one nested deeper is refused ("recursion
// limit exceeded"). The desktop program reads its records and answers to 128 levels.
inline constexpr int k_max_depth = 128;
// The engine reads JSON as the kit's Node engine does: 127 levels, and 128 refused.
inline constexpr int k_engine_max_depth = 127;

// Parses one JSON value filling the whole text (white space around it allowed), nested at most
// `deepest` levels. The text must be well-formed UTF-8 inside strings; anything else is refused.
// Fails with the reader's sentence and " at line L column C".
std::expected<Document, std::string> parse(std::string_view text, Keys keys = Keys::keep_repeated,
                                           int deepest = k_max_depth);

// Like `parse`, but never fails: on a syntax error the document keeps everything read up to it,
// marks the unfinished containers and the broken value, and records the error. The text must outlive
// the document. This is what a typed reading from text works on, so that a record error met before
// the syntax error is the one reported.
Document parse_partial(std::string_view text, Keys keys = Keys::keep_repeated);

// Line and column of a byte offset as the reader's messages count them: lines from 1, columns as the
// number of bytes between the start of the line and the offset.
struct TextPosition {
  std::size_t line;
  std::size_t column;
};
TextPosition position_of(std::string_view text, std::size_t offset);

}  // namespace morvik::json
