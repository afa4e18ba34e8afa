#pragma once
// The result of one governed write of one file, built from the state word the write ended in, so
// every part of the engine reports a write with the same sentence, flags and grade; and the order
// in which the adoption lists its managed-file writes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvik::engine {

// What a result says about one set of the target's bytes.
struct WriteEvidence {
  bool present = false;
  std::uint64_t bytes = 0;
  std::optional<std::string> digest;  // SHA-256, 64 lower-case hexadecimal digits
};

// The byte-level proof that a write kept the parts of the file it does not govern.
struct PreservationProof {
  bool prefix = false;
  bool suffix = false;
  bool whole_file = false;
  std::uint64_t start = 0;  // the governed span, when not the whole file
  std::uint64_t end = 0;
};

struct PostconditionResult {
  bool held = false;
  std::optional<std::string> problem;
};

// Who owns the file and under which discipline it is written; carried into the result unchanged.
struct WriteDescriptor {
  std::string target;
  std::string custody;
  std::string write_class;
};

// The caller's own facts about the write.
struct WriteFacts {
  std::optional<WriteEvidence> before;
  std::optional<WriteEvidence> after;
  std::optional<std::string> detail;
  std::optional<PreservationProof> preserved;
  bool residue = false;                              // a candidate file was left behind
  std::optional<PostconditionResult> postcondition;  // nothing when none was declared
};

struct GovernedWriteResult {
  std::string state;
  std::string reason;
  bool terminal = false;
  bool mutated = true;
  bool attempted = true;
  std::string outcome;      // "pending", "refused", "succeeded", "not-attempted" or "failed"
  std::string consequence;  // "clean", "attention" or "blocking"
  std::string target;
  std::string custody;
  std::string write_class;
  WriteEvidence before;
  WriteEvidence after;
  std::optional<std::string> detail;  // beside the declared sentence, never replacing it
  std::optional<PreservationProof> preserved;
  bool residue = false;
  std::optional<PostconditionResult> postcondition;
};

// The full result of a write that ended in `state`. A word nobody declared counts as a write that
// was attempted and changed the file, graded blocking, and never as a success.
GovernedWriteResult governed_write_result(const WriteDescriptor& descriptor, std::string_view state,
                                          const WriteFacts& facts);

// True when a managed-write report entry with outcome word `first` must stand before one with
// `second`: most severe first; a missing or undeclared word ranks as blocking.
bool managed_write_before(const std::optional<std::string>& first, const std::optional<std::string>& second);

}  // namespace morvik::engine
