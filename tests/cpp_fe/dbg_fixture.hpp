// The start of every test of the debug records: empty header lists, and
// types and variables made for the test and deleted after it.
#ifndef CPP_FE_DBG_FIXTURE_HPP
#define CPP_FE_DBG_FIXTURE_HPP

#include "gen_fixture.hpp"
#include "../shared/class_bases.hpp"
#include "icode_capture.hpp"

#include "base/driver.hpp"
#include "base/hashtab.hpp"
#include "base/options.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "gen/dbgrec.hpp"

#include <string>
#include <vector>

class DebugRecords : public GenFixture {
protected:
    void SetUp() override
    {
        GenFixture::SetUp();
        ClearHeaderLists();
    }
    void TearDown() override
    {
        Options.optLongDouble80 = saved_;
        Options.optAllVfptrs = 0;
        Options.optDebugNumbers = 0;
        for (VarName* v : vars_)
            delete v;
        for (auto c = classes_.rbegin(); c != classes_.rend(); ++c)
            (*c)->DestroyMembers();
        for (auto c = classes_.rbegin(); c != classes_.rend(); ++c)
            delete (*c)->typeName;
        for (Type* t : made_)
            delete t;
        GenFixture::TearDown();
    }
    // A defined class (struct unless told) and its members.
    ClassType* cls(const char* name, uint8_t key = 72)
    {
        ClassType* c = new ClassType(key, nameTable.Find(name, -1, 1), nullptr);
        c->classFlags |= CF_Defined;
        // The class's own name deletes it.
        TypeName* tn = new TypeName(c->name, nullptr);
        tn->type = c;
        c->typeName = tn;
        classes_.push_back(c);
        return c;
    }
    template <class M = MemberName>
    M* member(ClassType* c, const char* name, Type* type, uint8_t access = AC_Public)
    {
        M* m = new M(nameTable.Find(name, -1, 1), c);
        m->type = type;
        m->access = access;
        AddVar(m, c);
        return m;
    }
    VirtualFuncName* virtualFn(ClassType* c, const char* name)
    {
        VirtualFuncName* f = member<VirtualFuncName>(c, name, CreateFuncType(globStruct.voidType));
        c->classFlags |= CF_HasVfptr;
        return f;
    }
    BaseClass* base(ClassType* derived, ClassType* b, bool isVirtual = false)
    {
        return AppendBase(derived, b, isVirtual);
    }
    static std::string text(const Bytes& r, size_t from) { return std::string(r.begin() + static_cast<long>(from), r.end()); }
    template <class T>
    T* own(T* t)
    {
        made_.push_back(t);
        return t;
    }
    static Bytes list5() { return IcodeListBytes(wHeaderBuf.lists[5]); }
    // The records of list 5 from a byte offset on.
    static std::vector<Bytes> records(size_t from = 0)
    {
        Bytes b = list5();
        return SplitRecords(Bytes(b.begin() + static_cast<long>(from), b.end()));
    }
    // The records with that operation.
    static std::vector<Bytes> only(const std::vector<Bytes>& r, uint8_t op)
    {
        std::vector<Bytes> out;
        for (const Bytes& b : r)
            if (b[2] == op)
                out.push_back(b);
        return out;
    }
    std::vector<VarName*> vars_;
    uint8_t saved_ = Options.optLongDouble80;

private:
    std::vector<Type*> made_;
    std::vector<ClassType*> classes_;
};

#endif
