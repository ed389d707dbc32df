// Counted handles of the front end: assignment adds a use to the new object
// before dropping one from the old; an object whose count reaches 0 is
// marked -1 and deleted through its virtual destructor.
#ifndef CXXHANDL_HPP
#define CXXHANDL_HPP

#include "base/sysserv.hpp"

template <class T>
class CountedHandle {
public:
    CountedHandle() : p_(nullptr) {}
    CountedHandle(T* p) : p_(p) { add(p_); }
    CountedHandle(const CountedHandle& o) : p_(o.p_) { add(p_); }
    ~CountedHandle() { drop(p_); }
    CountedHandle& operator=(const CountedHandle& o) { return assign(o.p_); }
    CountedHandle& operator=(T* p) { return assign(p); }
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool operator==(const CountedHandle& o) const { return p_ == o.p_; }
    // Comparing with an integer other than 0 is an internal error.
    bool operator==(long zero) const
    {
        FE_ASSERT(zero == 0);
        return p_ == nullptr;
    }
    void clear() { assign(nullptr); }

private:
    CountedHandle& assign(T* p)
    {
        add(p);
        T* old = p_;
        p_ = p;
        drop(old);
        return *this;
    }
    static void add(T* p)
    {
        if (!p)
            return;
        FE_ASSERT(p->useCount >= 0);
        ++p->useCount;
    }
    static void drop(T* p)
    {
        if (!p)
            return;
        FE_ASSERT(p->useCount > 0);
        if (--p->useCount == 0) {
            p->useCount = -1;
            delete p;
        }
    }
    T* p_;
};

#endif
