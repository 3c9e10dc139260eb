#pragma once
// Application state by type: one value per type for the life of the
// application. Values are never removed, so references stay valid.

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace platform {

class StateRegistry {
 public:
  // Any thread. Registers `value` unless a value of T exists already, in
  // which case the existing one is kept and `value` dropped. Returns whether
  // `value` was taken.
  template <class T>
  bool manage(T value) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = values_.try_emplace(std::type_index(typeid(T)));
    if (inserted) it->second = std::make_shared<T>(std::move(value));
    return inserted;
  }

  // Any thread. Like manage(), constructing the value in place from `args`
  // (for types that cannot move, such as those holding a mutex).
  template <class T, class... Args>
  bool emplace(Args&&... args) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = values_.try_emplace(std::type_index(typeid(T)));
    if (inserted) it->second = std::make_shared<T>(std::forward<Args>(args)...);
    return inserted;
  }

  // Any thread. The registered value of T, or null.
  template <class T>
  T* try_get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace platform
