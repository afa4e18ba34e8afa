#include "common/json/value.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "common/json/pull.hpp"

namespace morvik::json {

const Value* Value::find(std::string_view key) const {
  for (const Member& m : object_members()) {
    if (detail::same_key(m.key, key)) return &m.value;
  }
  return nullptr;
}

Document::Document() = default;
namespace {

// Blocks of the usual sizes are kept per thread when a document goes, so that reading a file line
// by line does not go back to the allocator for every line; so are the lists of a document's blocks.
constexpr std::size_t k_first_block = 4096;
constexpr std::size_t k_next_block = 65536;
constexpr std::size_t k_pooled = 4;  // of each size
struct BlockPool {
  std::vector<std::unique_ptr<char[]>> first;
  std::vector<std::unique_ptr<char[]>> next;
  std::vector<std::unique_ptr<char[]>> spare_blocks;  // empty, with room
  std::vector<std::size_t> spare_sizes;
  BlockPool() {
    first.reserve(k_pooled);
    next.reserve(k_pooled);
  }
};
thread_local BlockPool t_blocks;

std::unique_ptr<char[]> take_block(std::size_t size) {
  auto& pool = size == k_first_block ? t_blocks.first : size == k_next_block ? t_blocks.next : t_blocks.first;
  if ((size == k_first_block || size == k_next_block) && !pool.empty()) {
    auto block = std::move(pool.back());
    pool.pop_back();
    return block;
  }
  return std::make_unique_for_overwrite<char[]>(size);
}

}  // namespace

Document::~Document() {
  // The first block is always the small one, the others the large one, unless a single allocation
  // asked for more (those are freed).
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    if (i < block_sizes_.size()) {
      std::size_t size = block_sizes_[i];
      if (size == k_first_block && t_blocks.first.size() < k_pooled)
        t_blocks.first.push_back(std::move(blocks_[i]));
      else if (size == k_next_block && t_blocks.next.size() < k_pooled)
        t_blocks.next.push_back(std::move(blocks_[i]));
    }
  }
  blocks_.clear();
  block_sizes_.clear();
  if (t_blocks.spare_blocks.capacity() < blocks_.capacity()) t_blocks.spare_blocks.swap(blocks_);
  if (t_blocks.spare_sizes.capacity() < block_sizes_.capacity()) t_blocks.spare_sizes.swap(block_sizes_);
}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

void* Document::allocate(std::size_t bytes) {
  bytes = (bytes + 7) & ~std::size_t{7};
  if (bytes > left_) {
    if (blocks_.capacity() == 0) blocks_.swap(t_blocks.spare_blocks);
    if (block_sizes_.capacity() == 0) block_sizes_.swap(t_blocks.spare_sizes);
    std::size_t block = std::max<std::size_t>(bytes, blocks_.empty() ? k_first_block : k_next_block);
    blocks_.push_back(take_block(block));
    block_sizes_.push_back(block);
    cursor_ = blocks_.back().get();
    left_ = block;
  }
  void* p = cursor_;
  cursor_ += bytes;
  left_ -= bytes;
  return p;
}

std::string_view Document::keep(std::string_view bytes) {
  if (bytes.empty()) return {};
  char* p = static_cast<char*>(allocate(bytes.size()));
  std::memcpy(p, bytes.data(), bytes.size());
  return {p, bytes.size()};
}

std::string Document::error_with_position() const {
  auto pos = position_of(text_, error_offset_);
  return error_ + " at line " + std::to_string(pos.line) + " column " + std::to_string(pos.column);
}

TextPosition position_of(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::string_view before = text.substr(0, offset);
  std::size_t nl = before.rfind('\n');
  std::size_t start = nl == std::string_view::npos ? 0 : nl + 1;
  std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.begin() + start, '\n'));
  return {line, offset - start};
}

// The document's builder over the pull reader, whose errors and offsets it takes as they stand.
// Depth is bounded by the reader's nesting limit, so recursion is too.
static thread_local std::vector<Value> t_values;
static thread_local std::vector<Member> t_members;

class Parser {
 public:
  Parser(Document& doc, std::string_view text, Keys keys, int deepest = k_max_depth)
      : doc_(doc), pull_(text, deepest), keys_(keys) {
    // The stacks are the thread's, lent for the parse, so that their capacity outlives it.
    values_.swap(t_values);
    members_.swap(t_members);
    values_.clear();
    members_.clear();
  }
  ~Parser() {
    values_.swap(t_values);
    members_.swap(t_members);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  void run() {
    doc_.text_ = pull_.text();
    Value root;
    if (parse_value(root)) pull_.finish();
    doc_.root_ = root;
    if (pull_.failed()) {
      doc_.error_ = pull_.error();
      doc_.error_offset_ = pull_.error_offset();
    }
  }

 private:
  bool parse_value(Value& out) {
    bool ok = pull_.value(out);
    if (ok) {
      if (out.kind == Kind::array)
        ok = parse_array(out);
      else if (out.kind == Kind::object)
        ok = parse_object(out);
      else if (out.kind == Kind::string && pull_.escaped())
        out.string_data = doc_.keep(out.string()).data();
    }
    out.end = pull_.offset();
    return ok;
  }

  bool parse_array(Value& out) {
    std::size_t base = values_.size();
    bool ok = true;
    for (;;) {
      if (!pull_.next_element()) {
        ok = !pull_.failed();
        break;
      }
      Value element;
      ok = parse_value(element);
      values_.push_back(element);
      if (!ok) break;
    }
    std::size_t count = values_.size() - base;
    auto* items = static_cast<Value*>(doc_.allocate(count * sizeof(Value)));
    std::uninitialized_copy(values_.begin() + static_cast<std::ptrdiff_t>(base), values_.end(), items);
    values_.resize(base);
    out.items = items;
    out.size = static_cast<std::uint32_t>(count);
    out.incomplete = !ok;
    return ok;
  }

  bool parse_object(Value& out) {
    std::size_t base = members_.size();
    bool ok = true;
    for (;;) {
      Member member;
      if (!pull_.next_member(member.key)) {
        ok = !pull_.failed();
        // A key read without its colon stays, with a broken value where the colon should be.
        if (!ok && pull_.key_end() != 0) {
          keep_key(member);
          member.value.kind = Kind::error;
          member.value.begin = member.value.end = pull_.offset();
          members_.push_back(member);
        }
        break;
      }
      keep_key(member);
      ok = parse_value(member.value);
      members_.push_back(member);
      if (!ok) break;
    }
    if (keys_ == Keys::last_wins) keep_last(base);
    std::size_t count = members_.size() - base;
    auto* members = static_cast<Member*>(doc_.allocate(count * sizeof(Member)));
    std::uninitialized_copy(members_.begin() + static_cast<std::ptrdiff_t>(base), members_.end(), members);
    members_.resize(base);
    out.members = members;
    out.size = static_cast<std::uint32_t>(count);
    out.incomplete = !ok;
    return ok;
  }

  void keep_key(Member& member) {
    if (pull_.escaped()) member.key = doc_.keep(member.key);
    member.key_end = pull_.key_end();
  }

  // Folds repeated keys of the object starting at `base`: the later value takes the earlier place.
  void keep_last(std::size_t base) {
    std::size_t count = members_.size() - base;
    if (count < 2) return;
    std::size_t kept = base;
    if (count <= 16) {
      for (std::size_t j = base; j < members_.size(); ++j) {
        std::size_t k = base;
        while (k < kept && !detail::same_key(members_[k].key, members_[j].key)) ++k;
        if (k < kept) {
          members_[k].value = members_[j].value;
        } else {
          members_[kept++] = members_[j];
        }
      }
    } else {
      std::unordered_map<std::string_view, std::size_t> seen;
      for (std::size_t j = base; j < members_.size(); ++j) {
        auto [it, fresh] = seen.try_emplace(members_[j].key, kept);
        if (!fresh) {
          members_[it->second].value = members_[j].value;
        } else {
          members_[kept++] = members_[j];
        }
      }
    }
    members_.resize(kept);
  }

  Document& doc_;
  Pull pull_;
  Keys keys_;
  std::vector<Value> values_;
  std::vector<Member> members_;
};

Document parse_partial(std::string_view text, Keys keys) {
  Document doc;
  Parser(doc, text, keys).run();
  return doc;
}

std::expected<Document, std::string> parse(std::string_view text, Keys keys, int deepest) {
  Document doc;
  // The document keeps its own copy of the text: unescaped strings are views into it.
  doc.owned_text_ = std::make_unique_for_overwrite<char[]>(text.size() + 1);
  std::memcpy(doc.owned_text_.get(), text.data(), text.size());
  Parser(doc, std::string_view(doc.owned_text_.get(), text.size()), keys, deepest).run();
  if (doc.has_error()) return std::unexpected(doc.error_with_position());
  return doc;
}

}  // namespace morvik::json
