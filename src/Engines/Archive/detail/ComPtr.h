#pragma once
// An owning reference to an object of the library's reference-counted
// interfaces (AddRef/Release), ours or the library's.

#include <utility>

namespace zm::archive::detail {

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes a new reference.
  explicit ComPtr(T* object) : object_(object) {
    if (object_) object_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.object_) {}
  ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  void Reset() {
    if (object_) std::exchange(object_, nullptr)->Release();
  }
  // For out parameters: releases what is held first.
  T** Receive() {
    Reset();
    return &object_;
  }
  // Hands a new reference to the library.
  T* AddRefTo() const {
    if (object_) object_->AddRef();
    return object_;
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

}  // namespace zm::archive::detail
