// Bases of classes built by hand for the front end's tests.
#ifndef TESTS_SHARED_CLASS_BASES_HPP
#define TESTS_SHARED_CLASS_BASES_HPP

#include "cxxsymb.hpp"
#include "cxxtype.hpp"

// Appends a public base to the class's base list.
inline BaseClass* AppendBase(ClassType* derived, ClassType* b, bool isVirtual)
{
    BaseClass* r = new BaseClass;
    r->base = b;
    r->flags = isVirtual ? 1 : 0;
    r->access = AC_Public;
    BaseClass** tail = &derived->bases;
    while (*tail)
        tail = &(*tail)->next;
    *tail = r;
    return r;
}

#endif
