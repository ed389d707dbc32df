// Objects a test makes by hand, outside anything that would own them (an
// expression, a scope, a class): the keeper deletes each through its own
// type's destructor when it ends or is cleared, the last made first, so that
// a part goes before what it was built on.
#pragma once

#include <functional>
#include <utility>
#include <vector>

class Kept {
 public:
  Kept() = default;
  Kept(const Kept&) = delete;
  Kept& operator=(const Kept&) = delete;
  ~Kept() { clear(); }

  template <class T>
  T* operator()(T* made) {
    if (made) drops_.push_back([made] { delete made; });
    return made;
  }

  void clear() {
    while (!drops_.empty()) {
      std::function<void()> drop = std::move(drops_.back());
      drops_.pop_back();
      drop();
    }
  }

 private:
  std::vector<std::function<void()>> drops_;
};
