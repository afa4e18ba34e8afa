#pragma once
// The parser of a terminal's output stream: a state machine in the manner of DEC's VT500 series
// (escape, control and device-control sequences, operating-system commands), fed UTF-8 text in
// pieces of any size. It keeps no screen; it tells a handler what the stream asks for.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvik::ide {

// The numeric parameters of a control sequence. A parameter left empty reads as 0.
class VtParams {
 public:
  static constexpr std::size_t k_max = 16;
  std::size_t size() const { return size_; }
  // Parameter `i`, or `fallback` when it is absent or 0 (the usual meaning of "default").
  int get(std::size_t i, int fallback) const {
    return i < size_ && values_[i] != 0 ? static_cast<int>(values_[i]) : fallback;
  }
  // Parameter `i` as given, 0 when absent.
  int raw(std::size_t i) const { return i < size_ ? static_cast<int>(values_[i]) : 0; }

 private:
  friend class VtParser;
  std::array<std::uint32_t, k_max> values_{};
  std::size_t size_ = 0;
};

class VtHandler {
 public:
  virtual ~VtHandler() = default;
  // A run of printable ASCII (0x20 to 0x7E).
  virtual void print_ascii(std::string_view run) = 0;
  // One printable character outside ASCII.
  virtual void print(char32_t c) = 0;
  // A C0 control character (below 0x20) to act on.
  virtual void execute(char control) = 0;
  // ESC, optional intermediates (0x20 to 0x2F), final character.
  virtual void esc_dispatch(std::string_view intermediates, char final) = 0;
  // CSI: the private marker and intermediates as collected (like "?" or " "), parameters, final.
  virtual void csi_dispatch(std::string_view intermediates, const VtParams& params, char final) = 0;
  // An operating-system command's text (its terminator removed).
  virtual void osc_dispatch(std::string_view) {}
};

class VtParser {
 public:
  explicit VtParser(VtHandler& handler) : handler_(handler) {}

  // Takes the next piece of output. Invalid UTF-8 reads as U+FFFD; a character split between two
  // pieces is put together.
  void feed(std::string_view bytes);
  // The same for a piece that ends on a whole character (what is cut off at its end reads as
  // U+FFFD), appending the text parsed, invalid UTF-8 repaired as it reads, to `escaped` as
  // `json::append_escaped` writes it, on the same pass; gives the length of that text.
  std::size_t feed(std::string_view bytes, std::string& escaped);
  // Back to the ground state, forgetting any sequence in progress.
  void reset();

 private:
  enum class State : std::uint8_t {
    ground,
    escape,
    escape_intermediate,
    csi_entry,
    csi_param,
    csi_intermediate,
    csi_ignore,
    dcs_entry,
    dcs_param,
    dcs_intermediate,
    dcs_passthrough,
    dcs_ignore,
    osc_string,
    sos_pm_apc_string,
  };

  template <class Sink>
  void feed_to(std::string_view bytes, Sink& sink);
  // Parses whole characters; invalid bytes read as U+FFFD, one per maximal invalid subpart. The
  // sink is given the text parsed.
  template <class Sink>
  void parse(std::string_view bytes, Sink& sink);
  // In the ground state, with ESC [ at `at`: when the control sequence there ends within `bytes`
  // and holds only an optional private marker, parameters and intermediates, dispatches it and
  // gives its length; else 0, and nothing happened.
  std::size_t whole_csi(std::string_view bytes, std::size_t at);
  void on_code_point(char32_t c);
  void on_ascii(char c);
  void enter(State state);
  void clear_sequence();
  void collect(char c);
  void param(char c);
  void end_string();

  VtHandler& handler_;
  State state_ = State::ground;
  VtParams params_;
  bool param_started_ = false;
  std::string intermediates_;
  std::string osc_;
  // The start of a character cut off at the end of the last piece.
  std::string carry_;
};

}  // namespace morvik::ide
