#pragma once
// Capture admission: whether a capture request may become a ledger record, decided before anything
// is read from disk. It refuses, naming the flag, a value carrying a character whose only use is to
// make stored text differ from what a reader sees, and keeps every other value only in inert form.
// Pure; never fails.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "engine/core/ledger/native_capture.hpp"

namespace morvik::engine {

// The request as read from the capture flags; an absent flag is an empty text.
using CorrectionInput = ledger::CaptureRequest;

// The admitted record, every text inert.
struct CorrectionRecord {
  std::string about, product_said, now, by, standing, why, when, at;
  std::string warrant;     // "decided" or "stated"
  std::string status;      // "locked" or "proposed"
  std::string supersedes;  // comparison form, or empty
  std::string until, effort, useful;
  bool separate_act = false;
};

struct AdmissionRefusal {
  std::string outcome;  // "refused", or "failed" for a request without an instant
  std::string code;
  std::string sentence;
};

// The unsafe-text class found first in `text`: its code and phrase.
struct UnsafeText {
  std::string_view code;  // "nul-byte", "control-character", "bidi-override"
  std::string_view phrase;
};
std::optional<UnsafeText> unsafe_text(std::string_view text);

// `text` made inert the way captured values are stored.
std::string inert_capture_text(std::string_view text);

std::variant<CorrectionRecord, AdmissionRefusal> admit_capture(const CorrectionInput& input);

}  // namespace morvik::engine
