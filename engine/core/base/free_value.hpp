#pragma once
// A free value: any JSON value an operation assembles for a result (`detail`, `plan`, `operation`,
// `verdict`). Its objects keep their members in ascending byte order of key, whatever order they
// were inserted in, and its numbers keep the kind they were made with (unsigned, signed, double).
// Held behind a pointer so that this header, and every header of results, stays free of the heavy
// JSON header.

#include <memory>
#include <nlohmann/json_fwd.hpp>

namespace morvik::engine {

class FreeValue {
 public:
  FreeValue();                      // null
  FreeValue(nlohmann::json value);  // NOLINT: a free value is made from a JSON value implicitly
  FreeValue(const FreeValue& other);
  FreeValue(FreeValue&& other) noexcept;
  FreeValue& operator=(const FreeValue& other);
  FreeValue& operator=(FreeValue&& other) noexcept;
  ~FreeValue();

  const nlohmann::json& get() const;

 private:
  std::unique_ptr<nlohmann::json> value_;  // empty for null
};

}  // namespace morvik::engine
