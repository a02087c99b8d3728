#pragma once
// The cancel flag and the progress counters are plain 32-bit words handed by
// address across library boundaries; one thread writes them while another
// reads. Every access goes through these, so no access is a data race.

namespace keldiff {

template <typename Word>
inline Word LoadSharedWord(const Word* word) {
  return __atomic_load_n(word, __ATOMIC_ACQUIRE);
}

template <typename Word>
inline void StoreSharedWord(Word* word, Word value) {
  __atomic_store_n(word, value, __ATOMIC_RELEASE);
}

template <typename Word>
inline void AddSharedWord(Word* word, Word value) {
  __atomic_fetch_add(word, value, __ATOMIC_ACQ_REL);
}

}  // namespace keldiff
