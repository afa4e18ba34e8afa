/*
 * Gives a JSON value deep-copying ownership through a pointer; even the defaulted members are
 * defined here, because destroying what a unique_ptr holds needs the complete JSON type.
 */
#include "engine/core/base/free_value.hpp"

#include <nlohmann/json.hpp>

namespace morvik::engine {

// An empty pointer stands for null, so that default and moved-from values cost nothing.
FreeValue::FreeValue() = default;
FreeValue::FreeValue(nlohmann::json value) : value_(std::make_unique<nlohmann::json>(std::move(value))) {}
FreeValue::FreeValue(const FreeValue& other)
    : value_(other.value_ ? std::make_unique<nlohmann::json>(*other.value_) : nullptr) {}
FreeValue::FreeValue(FreeValue&& other) noexcept = default;
FreeValue& FreeValue::operator=(const FreeValue& other) {
  // The copy is made before the old value is released, so a throw leaves this object unchanged.
  if (this != &other) value_ = other.value_ ? std::make_unique<nlohmann::json>(*other.value_) : nullptr;
  return *this;
}
FreeValue& FreeValue::operator=(FreeValue&& other) noexcept = default;
FreeValue::~FreeValue() = default;

const nlohmann::json& FreeValue::get() const {
  // Shared by all empty values, so a reference to it outlives the FreeValue; a reference to a held
  // value does not.
  static const nlohmann::json k_null;
  return value_ ? *value_ : k_null;
}

}  // namespace morvik::engine
