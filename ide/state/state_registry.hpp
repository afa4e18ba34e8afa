#pragma once
// The managed state objects, one per type, that commands look up by type. Start-up registers
// them; the first object of a type stays and a later one of the same type is dropped.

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
    return add_object(std::type_index(typeid(T)), std::move(object));
  }
  // The object of type T, or nullptr. Safe from any thread.
  template <class T>
  std::shared_ptr<T> get() const {
    return std::static_pointer_cast<T>(find_object(std::type_index(typeid(T))));
  }

 private:
  // The objects are kept without their type, which their key names: a type added or looked up
  // costs its callers no code of its own beyond the cast.
  bool add_object(std::type_index type, std::shared_ptr<void> object) {
    std::unique_lock lock(mutex_);
    return objects_.try_emplace(type, std::move(object)).second;
  }
  std::shared_ptr<void> find_object(std::type_index type) const {
    std::shared_lock lock(mutex_);
    auto it = objects_.find(type);
    if (it == objects_.end()) return nullptr;
    return it->second;
  }

  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
};

}  // namespace morvik::ide
