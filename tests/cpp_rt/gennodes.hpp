// Checked nodes over front-end variables and classes, built by hand and
// generated outside a pass unless a test starts one.
#pragma once

#include <vector>

#include "genrun.hpp"
#include "base/hashtab.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "gen/ilinfo.hpp"
#include "genaddrctx.hpp"
#include "parse/enodes.hpp"

namespace cxtest {

using namespace cppeval;

// Fixture for tests that build checked expression trees by hand instead of parsing text. A test
// first makes variables, classes and members, whose names come from the shared name table, then
// wraps them in identifier nodes and combines those with the unary and access builders. The
// fixture keeps a raw pointer to each symbol it makes and deletes them in its teardown, so tests
// must not delete them. Nodes copy type and offset from the symbol when built, so those must be
// set before.
class GenNodes : public GenWorld {
protected:
    void TearDown() override {
        // Members were constructed with a pointer to their class, so they go first and the classes
        // last, all before the base fixture ends its world.
        for (MemberName *m : members_) delete m;
        for (VarName *v : vars_) delete v;
        for (ClassType *c : classes_) delete c;
        GenWorld::TearDown();
    }
    template <class V = VarName>
    V *var(const char *name, Type *type) {
        V *v = new V(nameTable.Find(name, -1, 1), nullptr);
        v->type = type;
        // Never read: these trees are generated outside a pass.
        v->debugItem = reinterpret_cast<::StackItem *>(&dummy_);
        vars_.push_back(v);
        return v;
    }
    // A data member of c at an offset, deleted with the fixture.
    MemberName *field(ClassType *c, const char *name, Type *type, int32_t offset) {
        MemberName *m = new MemberName(nameTable.Find(name, -1, 1), c);
        m->type = type;
        m->offset = offset;
        members_.push_back(m);
        return m;
    }
    ClassType *cls(const char *name, int32_t size) {
        ClassType *c = new ClassType(72, nameTable.Find(name, -1, 1), nullptr);
        c->size = size;
        c->alignment = 4;
        c->kind |= T_Mapped;
        c->classFlags |= CF_Defined;
        classes_.push_back(c);
        return c;
    }
    static Type *I() { return CreateBaseType('i', 0); }
    static eIdentifier *id(VarName *v) {
        eIdentifier *n = new eIdentifier(nullptr, 0, 0, 0);
        n->var = v;
        n->type = v->type;
        return n;
    }
    static eIdentifier *member(MemberName *m) {
        eIdentifier *n = id(m);
        // The offset is copied, so changing m->offset afterwards leaves this node at the old
        // place.
        n->baseOffset = m->offset;
        return n;
    }
    template <class N>
    static N *access(eExpr *object, eIdentifier *m) {
        N *n = new N(nullptr, 0, 0, 0);
        n->lhs = object;
        n->rhs = m;
        n->type = m->type;
        return n;
    }
    template <class N>
    static N *unary(eExpr *operand, Type *type) {
        N *n = new N(nullptr, 0, 0, 0);
        n->expr = operand;
        n->type = type;
        return n;
    }
    // The cast is unchecked: v->ilObject must really hold an ILObject.
    static ILObject *object_of(VarName *v) { return static_cast<ILObject *>(v->ilObject); }

private:
    std::vector<VarName *> vars_;
    std::vector<MemberName *> members_;
    std::vector<ClassType *> classes_;
    int dummy_ = 0;
};

}  // namespace cxtest
