#include "ide/terminal/vt_parser.hpp"

#include "common/text/unicode.hpp"

namespace morvik::ide {
namespace {

constexpr std::size_t k_max_string = 4096;
constexpr std::size_t k_max_intermediates = 4;
constexpr std::uint32_t k_max_param = 65535;

bool is_c0_to_execute(char c) { return static_cast<unsigned char>(c) < 0x20; }

}  // namespace

void VtParser::reset() {
  state_ = State::ground;
  clear_sequence();
  osc_.clear();
  pending_left_ = 0;
}

void VtParser::feed(std::string_view bytes) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    if (state_ == State::ground && pending_left_ == 0) {
      // Most output is plain text: hand it over in runs.
      const char* run = p;
      while (p < end && static_cast<unsigned char>(*p) >= 0x20 && static_cast<unsigned char>(*p) < 0x7F) ++p;
      if (p != run) {
        handler_.print_ascii(std::string_view(run, static_cast<std::size_t>(p - run)));
        continue;
      }
    }
    const auto b = static_cast<unsigned char>(*p++);
    if (pending_left_ > 0) {
      if ((b & 0xC0) == 0x80) {
        pending_ = (pending_ << 6) | (b & 0x3F);
        if (--pending_left_ == 0) {
          const bool bad = pending_ < pending_min_ || pending_ > 0x10FFFF || (pending_ >= 0xD800 && pending_ <= 0xDFFF);
          on_code_point(bad ? U'\uFFFD' : pending_);
        }
        continue;
      }
      pending_left_ = 0;
      on_code_point(U'\uFFFD');
    }
    if (b < 0x80) {
      on_ascii(static_cast<char>(b));
    } else if (b >= 0xC2 && b <= 0xDF) {
      pending_ = b & 0x1F, pending_left_ = 1, pending_min_ = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      pending_ = b & 0x0F, pending_left_ = 2, pending_min_ = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      pending_ = b & 0x07, pending_left_ = 3, pending_min_ = 0x10000;
    } else {
      on_code_point(U'\uFFFD');
    }
  }
}

void VtParser::on_code_point(char32_t c) {
  switch (state_) {
    case State::ground:
      // C1 controls arrive here only as UTF-8 characters, which no program means as controls.
      if (c >= 0xA0) handler_.print(c);
      break;
    case State::osc_string:
      if (osc_.size() < k_max_string) text::append_utf8(osc_, c);
      break;
    default:
      break;  // not part of any sequence: dropped
  }
}

void VtParser::clear_sequence() {
  params_ = VtParams{};
  param_started_ = false;
  intermediates_.clear();
}

void VtParser::collect(char c) {
  if (intermediates_.size() < k_max_intermediates) intermediates_.push_back(c);
}

void VtParser::param(char c) {
  if (!param_started_) {
    param_started_ = true;
    params_.size_ = 1;
  }
  if (c == ';') {
    if (params_.size_ < VtParams::k_max) params_.values_[params_.size_++] = 0;
    return;
  }
  std::uint32_t& v = params_.values_[params_.size_ - 1];
  v = std::min<std::uint32_t>(v * 10 + static_cast<std::uint32_t>(c - '0'), k_max_param);
}

void VtParser::end_string() {
  if (state_ == State::osc_string) handler_.osc_dispatch(osc_);
  osc_.clear();
}

void VtParser::enter(State state) {
  if (state_ == State::osc_string) end_string();
  state_ = state;
  switch (state) {
    case State::escape:
    case State::csi_entry:
    case State::dcs_entry:
      clear_sequence();
      break;
    case State::osc_string:
      osc_.clear();
      break;
    default:
      break;
  }
}

void VtParser::on_ascii(char c) {
  // Transitions from every state.
  if (c == 0x18 || c == 0x1A) {
    handler_.execute(c);
    enter(State::ground);
    return;
  }
  if (c == 0x1B) {
    enter(State::escape);
    return;
  }
  const bool executes = is_c0_to_execute(c);
  const bool intermediate = c >= 0x20 && c <= 0x2F;
  const bool digit_or_semicolon = (c >= '0' && c <= '9') || c == ';';
  const bool private_marker = c >= 0x3C && c <= 0x3F;
  const bool final_byte = c >= 0x40 && c <= 0x7E;
  switch (state_) {
    case State::ground:
      if (executes)
        handler_.execute(c);
      else if (c != 0x7F)
        handler_.print_ascii(std::string_view(&c, 1));
      return;
    case State::escape:
      if (executes)
        handler_.execute(c);
      else if (intermediate)
        collect(c), state_ = State::escape_intermediate;
      else if (c == '[')
        enter(State::csi_entry);
      else if (c == ']')
        enter(State::osc_string);
      else if (c == 'P')
        enter(State::dcs_entry);
      else if (c == 'X' || c == '^' || c == '_')
        enter(State::sos_pm_apc_string);
      else if (c != 0x7F)
        handler_.esc_dispatch(intermediates_, c), enter(State::ground);
      return;
    case State::escape_intermediate:
      if (executes)
        handler_.execute(c);
      else if (intermediate)
        collect(c);
      else if (c != 0x7F)
        handler_.esc_dispatch(intermediates_, c), enter(State::ground);
      return;
    case State::csi_entry:
      if (executes)
        handler_.execute(c);
      else if (intermediate)
        collect(c), state_ = State::csi_intermediate;
      else if (c == ':')
        state_ = State::csi_ignore;
      else if (digit_or_semicolon)
        param(c), state_ = State::csi_param;
      else if (private_marker)
        collect(c), state_ = State::csi_param;
      else if (final_byte)
        handler_.csi_dispatch(intermediates_, params_, c), enter(State::ground);
      return;
    case State::csi_param:
      if (executes)
        handler_.execute(c);
      else if (digit_or_semicolon)
        param(c);
      else if (c == ':' || private_marker)
        state_ = State::csi_ignore;
      else if (intermediate)
        collect(c), state_ = State::csi_intermediate;
      else if (final_byte)
        handler_.csi_dispatch(intermediates_, params_, c), enter(State::ground);
      return;
    case State::csi_intermediate:
      if (executes)
        handler_.execute(c);
      else if (intermediate)
        collect(c);
      else if (c >= 0x30 && c <= 0x3F)
        state_ = State::csi_ignore;
      else if (final_byte)
        handler_.csi_dispatch(intermediates_, params_, c), enter(State::ground);
      return;
    case State::csi_ignore:
      if (executes)
        handler_.execute(c);
      else if (final_byte)
        enter(State::ground);
      return;
    case State::dcs_entry:
      if (intermediate)
        collect(c), state_ = State::dcs_intermediate;
      else if (c == ':')
        state_ = State::dcs_ignore;
      else if (digit_or_semicolon)
        param(c), state_ = State::dcs_param;
      else if (private_marker)
        collect(c), state_ = State::dcs_param;
      else if (final_byte)
        state_ = State::dcs_passthrough;
      return;
    case State::dcs_param:
      if (digit_or_semicolon)
        param(c);
      else if (c == ':' || private_marker)
        state_ = State::dcs_ignore;
      else if (intermediate)
        collect(c), state_ = State::dcs_intermediate;
      else if (final_byte)
        state_ = State::dcs_passthrough;
      return;
    case State::dcs_intermediate:
      if (intermediate)
        collect(c);
      else if (c >= 0x30 && c <= 0x3F)
        state_ = State::dcs_ignore;
      else if (final_byte)
        state_ = State::dcs_passthrough;
      return;
    case State::dcs_passthrough:
    case State::dcs_ignore:
    case State::sos_pm_apc_string:
      return;  // device-control data and private strings mean nothing to the screen
    case State::osc_string:
      if (c == 0x07)
        enter(State::ground);  // BEL ends it as well as ST does
      else if (!executes && osc_.size() < k_max_string)
        osc_.push_back(c);
      return;
  }
}

}  // namespace morvik::ide
