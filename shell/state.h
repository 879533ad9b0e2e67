// The state registry: values registered once by type, read by commands afterwards.
#pragma once

#include <any>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace lv::shell {

// Holds at most one value of each type for the life of the application. Thread-safe: the setup hook
// registers on the main thread, commands read from any thread.
class StateRegistry {
 public:
  // Stores `value` under its type. The first value of a type stays: a later one is released and
  // the answer is false.
  template <typename T>
  bool manage(T value) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = values_.try_emplace(typeid(T));
    if (!inserted) return false;
    it->second = std::make_shared<const T>(std::move(value));
    return true;
  }

  // The registered value of type T, or nullptr. The value lives as long as the registry.
  template <typename T>
  const T* fetch() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(typeid(T));
    if (it == values_.end()) return nullptr;
    return static_cast<const T*>(it->second.get());
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<const void>> values_;
};

}  // namespace lv::shell
