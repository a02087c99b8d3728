#include "Base/Files/IoBuffer.h"

#include <utility>

namespace zm::utils {
namespace {

struct ThreadBuffer {
  std::unique_ptr<unsigned char[]> data;
  std::size_t size = 0;
};

thread_local ThreadBuffer t_buffer;

}  // namespace

IoBufferLease::IoBufferLease(std::size_t size) {
  if (size == 0) size = 1;
  if (t_buffer.data && t_buffer.size >= size) {
    data_ = std::move(t_buffer.data);
    size_ = t_buffer.size;
    t_buffer.size = 0;
    return;
  }
  // Plain new[]: the bytes are overwritten by the read before anyone looks.
  data_.reset(new unsigned char[size]);
  size_ = size;
}

IoBufferLease::~IoBufferLease() {
  // The thread keeps the larger of what it has and what comes back.
  if (!t_buffer.data || t_buffer.size < size_) {
    t_buffer.data = std::move(data_);
    t_buffer.size = size_;
  }
}

}  // namespace zm::utils
