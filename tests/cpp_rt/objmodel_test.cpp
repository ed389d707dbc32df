// Object-model classes on the value stack and in result trees: the object
// check of a load through a pointer, the dynamic data offset a pointer add
// and a member load take from the host, and the addresses of tree nodes that
// the object model places.
#include <algorithm>
#include <string>

#include "cxhost.hpp"

using namespace cppeval;
using namespace cxtest;

namespace {

constexpr u32 kObject = 0x10400;  // an Obj: x = 11, v = 22

class ObjectModel : public World {
protected:
    void SetUp() override {
        World::SetUp();
        // class Obj { long x; long v; }, compiled as an object-model class
        h.type(62, Rec(K_MEMBER).u32_(0).u8_(0).ti(prim(P_LONG)).u32_(0).u8_(1).ptr(nullptr).ptr(h.name("x")));
        h.type(63, Rec(K_MEMBER).u32_(0).u8_(0).ti(prim(P_LONG)).u32_(4).u8_(1).ptr(nullptr).ptr(h.name("v")));
        h.type_list(61, {user(62), user(63)});
        h.type(60, Rec(K_CLASS).u32_(0x02).u32_(8).u32_(0).u16_(2).ti(user(61)).ptr(h.name("Obj")).ptr(nullptr)
                       .ptr(nullptr));
        h.type(64, Rec(K_POINTER).u32_(1).ti(user(60)).ptr(nullptr));
        h.type(65, Rec(K_REF).ti(user(60)));
        h.type_name(CTX_FILE, "Obj", user(60));
        h.var(CTX_FILE, "po", Rec(ST_STATIC).ptr(h.name("po")).u32_(1).u32_(0x160).ti(user(64)).ptr(nullptr).ptr(nullptr));
        h.poke32(0x10160, kObject);
        h.poke32(kObject, 11);
        h.poke32(kObject + 4, 22);
        h.poke32(kObject + 0x14, 33);  // v where the object model moved the data by 0x10
        h.poke32(0x10180, kObject);    // a reference member's pointer
    }
    bool asked(const std::string &prefix) const {
        return std::any_of(h.log.begin(), h.log.end(), [&](const std::string &l) { return l.rfind(prefix, 0) == 0; });
    }
    ScopeRecord *obj_scope() {
        SymbolItem *t = symFindType("Obj", scopeFilescope());
        return t ? scopeClass(t) : nullptr;
    }
};

// *po: an object-model target is checked at its address unless the check is
// missing, failing or the pass only types the expression.
TEST_F(ObjectModel, LoadThroughAPointerChecksTheObject) {
    struct Case { bool validate; const char *pointer, *target; u16 status; u32 flags; u32 rc; bool checked; };
    const Case cases[] = {
        {false, "po", "3Obj", 0, 0x09, 0, true},               // an object of its class
        {false, "po", "3Obj", 0, 0x01, RC_OM_FAILED, true},    // an object, its class not known
        {false, "po", "3Obj", 0, 0x08, RC_OM_FAILED, true},
        {false, "po", "3Obj", 0, 0x00, RC_OM_FAILED, true},    // not an object at all
        {false, "po", "3Obj", 1, 0x00, 0, true},               // a failing service is ignored
        {true, "po", "3Obj", 0, 0x00, 0, false},               // type-only pass
        {false, "pp", "5Point", 0, 0x00, 0, false},            // not an object-model class
    };
    for (const auto &c : cases) {
        begin(CTX_FUNC, c.validate);
        h.log.clear();
        h.om_addr_status = c.status;
        h.om_addr_flags = c.flags;
        genLoad(symFindVar(c.pointer, scopeFilescope()));
        StackItem *pointer = top();
        genLoadIndirect(0, c.target);
        EXPECT_EQ(cx.rc, c.rc) << c.target << " flags " << c.flags;
        EXPECT_EQ(asked("21:"), c.checked) << c.target << " flags " << c.flags;
        if (c.checked) {
            EXPECT_TRUE(asked("21:" + std::to_string(CTX_FUNC) + ":" + std::to_string(kObject)));
        }
        if (c.rc) {
            EXPECT_EQ(top(), pointer);  // the stack is left as it was
        } else if (!c.validate && c.target[1] == 'O') {
            EXPECT_EQ(top()->address, kObject);
            EXPECT_EQ(rd32(top()->value + 4), 22u);
        }
    }
}

// A data member's offset pushed with the member's class scope reaches the
// member where the object model placed the class's data.
TEST_F(ObjectModel, PointerAddTakesTheDynamicDataOffset) {
    struct Case { const char *cls; u16 status; u32 address; bool asked; };
    const Case cases[] = {
        {"Obj", 0, kObject + 4 + 0x10, true},
        {"Obj", 1, kObject + 4, true},   // a failure adds nothing and is ignored
        {"Point", 0, kObject + 4, false},
    };
    for (const auto &c : cases) {
        begin(CTX_FUNC);
        h.log.clear();
        h.om_offset = 0x10;
        h.om_offset_status = c.status;
        SymbolItem *t = symFindType(c.cls, scopeFilescope());
        ASSERT_NE(t, nullptr);
        SymbolItem *member = symFindVar(std::string(c.cls) == "Obj" ? "v" : "y", scopeClass(t));
        ASSERT_NE(member, nullptr);
        push_long(static_cast<int32_t>(kObject));
        genLoadIntegralConstant(4, member, 1, 4);
        genPointerAdd();
        EXPECT_EQ(cx.rc, 0u) << c.cls;
        EXPECT_EQ(top32(), c.address) << c.cls << " status " << c.status;
        EXPECT_EQ(asked("23:"), c.asked) << c.cls;
        if (c.asked) {
            EXPECT_NE(std::find_if(h.log.begin(), h.log.end(), [](const std::string &l) {
                          return l.rfind("23:", 0) == 0 && l.find(":" + std::to_string(kObject)) != std::string::npos;
                      }), h.log.end());
        }
    }
}

// The member load asks the same service; there a failure ends the load.
TEST_F(ObjectModel, MemberLoadFailsWhenTheDataOffsetIsUnknown) {
    ScopeRecord *cls = obj_scope();
    ASSERT_NE(cls, nullptr);
    h.om_offset = 0x10;
    genLoad(symFindVar("po", scopeFilescope()));
    genLoadMember(4, symFindVar("v", cls));
    EXPECT_EQ(cx.rc, 0u);
    EXPECT_EQ(top()->address, kObject + 0x14);
    EXPECT_EQ(top32(), 33u);
    begin(CTX_FUNC);
    cls = obj_scope();
    h.om_offset_status = 1;
    genLoad(symFindVar("po", scopeFilescope()));
    StackItem *below = top()->link;
    genLoadMember(4, symFindVar("v", cls));
    EXPECT_EQ(cx.rc, RC_OM_FAILED);
    EXPECT_EQ(top(), below);  // nothing pushed
}

// Addresses of result-tree nodes of object-model classes.
TEST_F(ObjectModel, TreeNodesTakeTheirPlaceFromTheObjectModel) {
    cppeval::EvalResultInfo r{};
    r.address = kObject;
    r.status = 32;
    cppeval::TreeNodeInfo root{}, child{}, base{}, ref{};
    root.type = to_ti(user(60));
    child.parent = &root;
    child.offset = 4;
    child.type = to_ti(user(60));
    base.parent = &child;
    base.offset = 8;
    base.type = to_ti(user(60));
    ref.parent = &root;  // a reference member at +0x10
    ref.offset = 0x10;
    ref.type = to_ti(user(65));
    r.address = 0x10170;
    struct Case {
        const char *what;
        cppeval::TreeNodeInfo *node;
        u8 root_om, child_om, base_om, ref_om;
        u16 status;
        u32 address;
        const char *service;
    };
    const Case cases[] = {
        {"plain root", &root, 0, 0, 0, 0, 0, 0x10170, nullptr},
        {"root of an object-model class", &root, 1, 0, 0, 0, 0, 0x10170 + 0x20, "23:"},
        {"member object", &child, 0, 1, 0, 0, 0, 0x10170 + 4 + 0x20, "22:"},
        {"base placed in the outermost class", &base, 1, 1, 1, 0, 0, 0x10170 + 8 + 0x20, "24:"},
        {"base, service failing", &base, 0, 0, 1, 0, 1, 0, "24:"},
        {"reference to an object-model class", &ref, 0, 0, 0, 1, 0, kObject + 0x20, "22:"},
        {"reference, service failing", &ref, 0, 0, 0, 1, 1, 0, "22:"},
    };
    for (const auto &c : cases) {
        h.log.clear();
        h.om_offset = 0x20;
        h.om_offset_status = c.status;
        root.om_class = c.root_om;
        child.om_class = c.child_om;
        base.om_class = c.base_om;
        base.om_base = c.base_om;
        ref.om_class = c.ref_om;
        ref.through_reference = 1;
        EXPECT_EQ(NodeObjectAddress(c.node, &r, CTX_FUNC), c.address) << c.what;
        if (c.service) {
            EXPECT_TRUE(asked(c.service)) << c.what;
        } else {
            EXPECT_TRUE(h.log.empty()) << c.what;
        }
    }
    // A node reached through a reference whose type is no reference to a
    // class has no address in the object model.
    ref.type = to_ti(user(60));
    h.om_offset_status = 0;
    EXPECT_EQ(NodeObjectAddress(&ref, &r, CTX_FUNC), 0u);
}

}  // namespace
