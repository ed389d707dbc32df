// Handles of kernel objects (semaphores, queues): a handle indexes a table
// directly, and finding its object takes no lock. A found object stays alive
// while the finder holds it, even when another thread closes the handle
// meanwhile; once closed, a handle is found no more.
//
// Creating, opening and closing are rare: they take the table's lock, which
// also guards the index of names and the count of handles of each object.
#pragma once

#include <tarn/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tarn_handles {

// What a table holds: its name (upper-cased; empty: unnamed) and the number
// of its open handles, both guarded by the table's lock.
struct Object {
  std::string name;
  unsigned handles = 0;
};

template <class T>
class Table {
  // A slot belongs to one handle. Its state is kOpen while the handle is open,
  // kClosed after, plus the number of finders holding its object. The last
  // one out of a closed slot lets the object go and frees the slot.
  struct Slot {
    std::atomic<std::uint32_t> state{0};
    std::shared_ptr<T> object;
  };
  static constexpr std::uint32_t kOpen = 0x80000000u, kClosed = 0x40000000u;
  static constexpr unsigned kSlotBits = 10, kMidBits = 10, kTopBits = 32 - kSlotBits - kMidBits;
  struct Chunk {
    Slot slots[1u << kSlotBits];
  };
  struct Mid {
    std::atomic<Chunk*> chunks[1u << kMidBits] = {};
  };

  static void leave(Slot& s) {
    if (s.state.fetch_sub(1, std::memory_order_acq_rel) == (kClosed | 1)) release(s);
  }
  static void release(Slot& s) {
    s.object.reset();
    s.state.store(0, std::memory_order_release);
  }

 public:
  // Holds a found object; empty when the handle was not open.
  class Ref {
   public:
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& o) noexcept : _slot(o._slot) { o._slot = nullptr; }
    Ref& operator=(Ref&& o) noexcept {
      if (this != &o) {
        if (_slot) leave(*_slot);
        _slot = o._slot;
        o._slot = nullptr;
      }
      return *this;
    }
    ~Ref() {
      if (_slot) leave(*_slot);
    }
    explicit operator bool() const { return _slot != nullptr; }
    T* get() const { return _slot->object.get(); }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }

   private:
    friend class Table;
    explicit Ref(Slot* s) : _slot(s) {}
    Slot* _slot = nullptr;
  };

  // Constant-initialised, so a table at namespace scope needs no guard.
  constexpr explicit Table(THANDLE first) : _next(first) {}
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  Ref find(THANDLE h) const {
    Slot* s = slot(h);
    if (!s) return {};
    std::uint32_t st = s->state.load(std::memory_order_acquire);
    do {
      if (!(st & kOpen)) return {};
    } while (!s->state.compare_exchange_weak(st, st + 1, std::memory_order_acquire, std::memory_order_acquire));
    return Ref(s);
  }

  // Create, open and close take this lock; the calls below expect it held.
  std::mutex& lock() { return _lock; }

  // The object of an open handle named n (n not empty), or null.
  std::shared_ptr<T> named(const std::string& n) const {
    if (!_names) return nullptr;
    auto it = _names->find(n);
    return it == _names->end() ? nullptr : it->second;
  }

  // Gives the object a new handle.
  THANDLE add(const std::shared_ptr<T>& object) {
    Slot* s;
    THANDLE h;
    do {
      h = _next++;
      s = h ? make_slot(h) : nullptr;
    } while (!s || s->state.load(std::memory_order_acquire) != 0);
    s->object = object;
    s->state.store(kOpen, std::memory_order_release);
    if (object->handles++ == 0 && !object->name.empty()) {
      if (!_names) _names = new Names;
      (*_names)[object->name] = object;
    }
    return h;
  }

  // Closes h; answers the object, held, or an empty Ref when h was not open.
  Ref close(THANDLE h) {
    Ref r = find(h);
    if (!r) return r;
    std::uint32_t st = r._slot->state.load(std::memory_order_relaxed);
    while (!r._slot->state.compare_exchange_weak(st, (st & ~kOpen) | kClosed, std::memory_order_acq_rel)) {
    }
    T& object = *r;
    if (--object.handles == 0 && !object.name.empty()) _names->erase(object.name);
    return r;   // r holds a pin: the slot is freed when it goes
  }

 private:
  Slot* slot(THANDLE h) const {
    Mid* mid = _top[h >> (kSlotBits + kMidBits)].load(std::memory_order_acquire);
    if (!mid) return nullptr;
    Chunk* c = mid->chunks[(h >> kSlotBits) & ((1u << kMidBits) - 1)].load(std::memory_order_acquire);
    return c ? &c->slots[h & ((1u << kSlotBits) - 1)] : nullptr;
  }

  // Under the lock. The parts of the table are never given back (a slot
  // may be looked at by a finder at any time, until the process ends).
  Slot* make_slot(THANDLE h) {
    auto& top = _top[h >> (kSlotBits + kMidBits)];
    Mid* mid = top.load(std::memory_order_relaxed);
    if (!mid) top.store(mid = new Mid, std::memory_order_release);
    auto& chunk = mid->chunks[(h >> kSlotBits) & ((1u << kMidBits) - 1)];
    Chunk* c = chunk.load(std::memory_order_relaxed);
    if (!c) chunk.store(c = new Chunk, std::memory_order_release);
    return &c->slots[h & ((1u << kSlotBits) - 1)];
  }

  using Names = std::map<std::string, std::shared_ptr<T>>;
  std::mutex _lock;
  THANDLE _next;
  Names* _names = nullptr;   // made at the first name
  std::atomic<Mid*> _top[1u << kTopBits] = {};
};

}  // namespace tarn_handles
