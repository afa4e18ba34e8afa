#pragma once
// The managed state objects, one per type, that commands look up by type. Start-up registers
// them; the first object of a type stays and a later one of the same type is dropped.

#include <any>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

namespace morvik::ide {

class StateRegistry {
 public:
  // Adds `object` under its type. Returns false, keeping the first, when the type is taken.
  template <class T>
  bool add(std::shared_ptr<T> object) {
    std::unique_lock lock(mutex_);
    return objects_.try_emplace(std::type_index(typeid(T)), std::move(object)).second;
  }
  // The object of type T, or nullptr. Safe from any thread.
  template <class T>
  std::shared_ptr<T> get() const {
    std::shared_lock lock(mutex_);
    auto it = objects_.find(std::type_index(typeid(T)));
    if (it == objects_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::any> objects_;
};

}  // namespace morvik::ide
