#pragma once
// The named record of which process is the tray host, and the two named
// mutexes that decide who may write it and who is host:
//   "<name>_umtx"  update mutex: held by whoever is about to write or read it
//   "<name>_omtx"  owner mutex: held by the host for its whole time as host
// The record is a file in this user's private runtime folder, mapped shared.
//
// Open(mode): 0 release, 1 claim, 2 publish, 3 attach.
//   claim   waits for the update mutex, then tries the owner mutex once:
//           owner (1) when it was free, else attached (3), holding the
//           update mutex either way
//   publish owner only: gives the update mutex back (2), keeps ownership
//   attach  like claim, but when nobody is host it fails and holds nothing
// A host that dies leaves its owner mutex to the next claimer. Every use of
// one object belongs to one thread (the mutexes are the thread's).

#include <cstdint>
#include <memory>

#include "Base/Process/NamedMutex.h"
#include "Base/Text/String.h"
#include "Platform/Errors/WindowsErrors.h"

namespace zm::ipc {

class SharedMemory {
 public:
  enum State : int { kNone = 0, kOwner = 1, kPublished = 2, kAttached = 3 };
  enum Mode : int { kRelease = 0, kClaim = 1, kPublish = 2, kAttach = 3 };

  SharedMemory(const String& name, std::uint32_t size);
  virtual ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // S_OK, E_FAIL for a mode not allowed in the state, or the error of the
  // mapping or the mutex wait (nothing more is held then). waitMs bounds
  // the wait for the update mutex (0x80070102 when it ran out).
  win32::HRESULT Open(int mode, std::uint32_t waitMs = kInfinite);

  // Read directly by the callers.
  int state = kNone;

 protected:
  // A 32-bit word of the record; fallback while not owner or attached.
  std::uint32_t pvt_ReadWord(std::uint32_t offset, std::uint32_t fallback) const;
  bool pvt_WriteWord(std::uint32_t offset, std::uint32_t value);

 private:
  win32::HRESULT pvt_Map();
  void pvt_Unmap();

  std::unique_ptr<NamedMutex> update_;
  std::unique_ptr<NamedMutex> owner_;
  std::uint32_t size_;
  String name_;
  int mapping_ = -1;
  void* view_ = nullptr;
};

namespace protocol_v1 {

// "zm_launcher_tray_host_mem_v1"
String HostRecordName();
// Serialises the bind step of every starting instance.
constexpr wchar_t kBindSyncMutexName[] = L"zm_launcher_tray_protocol_bind_sync";

// The host record: 12 bytes, the host window's endpoint, the host's process
// id and its generation, three little-endian 32-bit words.
class MasterTrayInfo : public SharedMemory {
 public:
  MasterTrayInfo();

  std::uint32_t GetWindow() const { return pvt_ReadWord(0, 0); }
  std::uint32_t GetPid() const { return pvt_ReadWord(4, 0); }
  // ownGeneration while the record cannot be read.
  std::uint32_t GetGeneration(std::uint32_t ownGeneration) const { return pvt_ReadWord(8, ownGeneration); }
  // False unless owner.
  bool Write(std::uint32_t window, std::uint32_t pid, std::uint32_t generation);
};

}  // namespace protocol_v1
}  // namespace zm::ipc
