#pragma once
// The bytes of an answer received into memory. A large body gets memory
// mapped for it alone, in huge pages where the system offers them: first
// touches of fresh pages cost more than the transfer itself when they come
// 4 KiB at a time. It grows by remapping, so its bytes are never copied to
// a new place, and it is handed over whole instead of copied out. The pages
// of a large mapping are faulted in a bounded stretch ahead of the bytes on
// threads of their own (PagePrefaulter).

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "Base/Http/PagePrefaulter.h"

namespace zm::http {

class ReceiveBuffer {
 public:
  ReceiveBuffer() = default;
  ~ReceiveBuffer();
  ReceiveBuffer(ReceiveBuffer&& other) noexcept;
  ReceiveBuffer& operator=(ReceiveBuffer&& other) noexcept;
  ReceiveBuffer(const ReceiveBuffer&) = delete;
  ReceiveBuffer& operator=(const ReceiveBuffer&) = delete;

  // Room for at least capacity bytes in all; throws std::bad_alloc.
  void Reserve(std::size_t capacity);
  // Throws std::bad_alloc; the bytes held stay as they were.
  void Append(const char* data, std::size_t size);
  // Gives the memory back.
  void Clear();

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return std::string_view(data_, size_); }
  std::string ToString() const { return std::string(data_, size_); }

 private:
  void pvt_FaultAhead();

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool mapped_ = false;
  // Moves with the mapping it works on.
  std::unique_ptr<PagePrefaulter> prefaulter_;
};

}  // namespace zm::http
