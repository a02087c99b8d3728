/*
 * Guards a small file-backed shared record with two named mutexes, so that one process at a time
 * can act as its owner. Open drives everything: it maps the record, takes or gives back the
 * mutexes and moves the state, and the word accessors check that state before they touch the
 * memory. The derived record at the end gives the bytes their layout. Publishing works only after
 * a claim that ended as owner.
 */
#include "Tray/Messaging/SharedMemory.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Platform/KernelObjects/NamedObjectFile.h"
#include "Platform/Errors/SystemError.h"

namespace zm::ipc {

using win32::E_FAIL;
using win32::HResultFromWin32;
using win32::S_OK;

SharedMemory::SharedMemory(const String& name, std::uint32_t size) : size_(size), name_(name) {}

SharedMemory::~SharedMemory() { Open(kRelease); }

win32::HRESULT SharedMemory::pvt_Map() {
  if (mapping_ < 0) {
    std::string path;
    platform::SystemError error;
    if (!platform::CreateNamedObjectFile(name_.ToUtf8(), ".shm", path, &error)) return HResultFromWin32(error.code);
    const int fd = platform::OpenNamedObjectFile(path, &error);
    if (fd < 0) return HResultFromWin32(error.code);
    struct stat info {};
    // The file is only ever grown: a longer one keeps its length, and bytes added here read as
    // zero.
    if (::fstat(fd, &info) != 0 ||
        (static_cast<std::uint64_t>(info.st_size) < size_ && ::ftruncate(fd, static_cast<off_t>(size_)) != 0)) {
      // Saved first, because close may change errno.
      const int failure = errno;
      ::close(fd);
      return HResultFromWin32(platform::Win32FromErrno(failure));
    }
    mapping_ = fd;
  }
  if (!view_) {
    void* view = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, mapping_, 0);
    if (view == MAP_FAILED) return HResultFromWin32(platform::Win32FromErrno(errno));
    view_ = view;
  }
  return S_OK;
}

void SharedMemory::pvt_Unmap() {
  if (view_) ::munmap(view_, size_);
  view_ = nullptr;
  if (mapping_ >= 0) ::close(mapping_);
  mapping_ = -1;
}

win32::HRESULT SharedMemory::Open(int mode, std::uint32_t waitMs) {
  if (mode == kRelease) {
    // Ownership goes first. A claimer must pass the update mutex before its single try at the
    // owner mutex, so by then it finds that one free.
    owner_.reset();
    update_.reset();
    pvt_Unmap();
    state = kNone;
    return S_OK;
  }
  if (state == mode) return S_OK;
  if (mode != kClaim && mode != kPublish && mode != kAttach) return E_FAIL;
  const win32::HRESULT mapped = pvt_Map();
  if (win32::Failed(mapped)) return mapped;

  if (mode == kPublish) {
    if (state != kOwner) return E_FAIL;
    update_.reset();
    state = kPublished;
    return S_OK;
  }
  if (state == kOwner) return E_FAIL;

  // Both mutexes stay in locals until the outcome is known, so an early return drops whatever was
  // taken.
  auto update = std::make_unique<NamedMutex>(name_ + L"_umtx");
  const win32::HRESULT locked = update->TryLock(waitMs);
  if (win32::Failed(locked)) return locked;
  auto owner = std::make_unique<NamedMutex>(name_ + L"_omtx");
  const bool isOwner = owner->TryLock(0) == S_OK;
  if (mode == kAttach && isOwner) return E_FAIL;  // nobody is host: both new holds go
  update_ = std::move(update);
  if (isOwner) {
    owner_ = std::move(owner);
    state = kOwner;
  } else {
    state = kAttached;
  }
  return S_OK;
}

std::uint32_t SharedMemory::pvt_ReadWord(std::uint32_t offset, std::uint32_t fallback) const {
  // The published state gets the fallback too, since the update mutex is no longer held then. In a
  // 12-byte record, offset 8 is the last that fits: 8 + 4 = 12.
  if ((state != kOwner && state != kAttached) || !view_ || offset + 4 > size_) return fallback;
  const auto* bytes = static_cast<const volatile std::uint8_t*>(view_) + offset;
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

bool SharedMemory::pvt_WriteWord(std::uint32_t offset, std::uint32_t value) {
  if (state != kOwner || !view_ || offset + 4 > size_) return false;
  auto* bytes = static_cast<volatile std::uint8_t*>(view_) + offset;
  // Lowest byte first, whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return true;
}

namespace protocol_v1 {

String HostRecordName() { return String::Format(L"zm_launcher_tray_host_mem_v%d", 1); }

MasterTrayInfo::MasterTrayInfo() : SharedMemory(HostRecordName(), 12) {}

bool MasterTrayInfo::Write(std::uint32_t window, std::uint32_t pid, std::uint32_t generation) {
  return pvt_WriteWord(0, window) && pvt_WriteWord(4, pid) && pvt_WriteWord(8, generation);
}

}  // namespace protocol_v1
}  // namespace zm::ipc
