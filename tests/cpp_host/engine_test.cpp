// The C++ evaluation engine over the host's C++ service table, with the C++
// test program stopped on the emulated machine in a member function. The
// engine's driver double generates each expression as a checked tree would:
// this->value, a base member reached through the virtual base's pointer, a
// static member and an enumerator; the engine formats and updates them, and
// the program then computes with the new values.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "cxhost.hpp"
#include "debuggee.hpp"
#include "records.hpp"

extern "C" DbgAnyFn cppeval_main(DbgAnyFn *table);

namespace {

using namespace cppeval;

// The class record of Shape, as the front end imports it from its type name.
ScopeRecord *shape_scope() {
    SymbolItem *t = symFindType("Shape", scopeFilescope());
    return t ? scopeClass(t) : nullptr;
}

// The virtual base's node of Shape's class description.
BaseNode *virtual_base() {
    ScopeRecord *cs = shape_scope();
    ClassInfo *ci = cs ? typeClassInfo(cs) : nullptr;
    for (BaseNode *b = ci ? ci->bases : nullptr; b; b = b->next)
        if (b->isVirtual) return b;
    return nullptr;
}

// this->name for a data member of Shape.
cxtest::Program this_member(const char *name) {
    return [name](bool) -> const char * {
        SymbolItem *self = symFindVar("this", cx.scope_start);
        ScopeRecord *cs = shape_scope();
        SymbolItem *m = cs ? symFindVar(name, cs) : nullptr;
        SymInfo *info = m ? symInfo(m) : nullptr;
        if (!self || !info) return nullptr;
        genLoad(self);
        genLoadMember(static_cast<int>(info->offset), m);
        return "i";
    };
}

// Names used inside a block of a member function, as the front end finds them
// walking outwards: the block, the member function's block (which holds this),
// then its class.
cxtest::Program implicit_member(const char *name) {
    return [name](bool) -> const char * {
        ScopeRecord *mf = cx.scope_start;
        while (mf && !(scopeIsBlock(mf) && mf->memberFunc)) mf = scopeContainer(mf);
        ScopeRecord *cls = mf ? scopeContainer(mf) : nullptr;
        if (!cls || !scopeIsClass(cls) || !scopeIsMemberFunc(mf)) return nullptr;
        SymbolItem *m = symFindVar(name, cls);
        SymInfo *info = m ? symInfo(m) : nullptr;
        if (!info) return nullptr;
        if (info->flags & 0x01) {   // a static member: its own storage
            genLoad(m);
            return "i";
        }
        SymbolItem *self = symFindVar("this", mf);
        if (!self) return nullptr;
        genLoad(self);
        genLoadMember(static_cast<int>(info->offset), m);
        return "i";
    };
}

void programs() {
    cxtest::program("value", implicit_member("value"));
    cxtest::program("count", implicit_member("count"));
    cxtest::program("this->value", this_member("value"));
    // shared, a member of the virtual base Shared: through the pointer that
    // the class description names.
    cxtest::program("this->shared", [](bool) -> const char * {
        SymbolItem *self = symFindVar("this", cx.scope_start);
        BaseNode *vb = virtual_base();
        SymbolItem *vbp = symFindVar("__vbp6Shared", shape_scope());
        SymbolItem *shared = vb ? symFindVar("shared", vb->scope) : nullptr;
        if (!self || !vbp || !shared || !symInfo(shared)) return nullptr;
        genLoad(self);
        genLoadMember(static_cast<int>(vb->offset), vbp);
        genLoadMember(static_cast<int>(symInfo(shared)->offset), shared);
        return "i";
    });
    // tag, a member of the second base Mixin: at the base's offset.
    cxtest::program("this->tag", [](bool) -> const char * {
        SymbolItem *self = symFindVar("this", cx.scope_start);
        ScopeRecord *cs = shape_scope();
        ClassInfo *ci = cs ? typeClassInfo(cs) : nullptr;
        BaseNode *mixin = nullptr;
        for (BaseNode *b = ci ? ci->bases : nullptr; b; b = b->next)
            if (!b->isVirtual && b->scope && scopeClassName(b->scope) &&
                std::string(scopeClassName(b->scope)) == "Mixin")
                mixin = b;
        SymbolItem *tag = mixin ? symFindVar("tag", mixin->scope) : nullptr;
        if (!self || !tag || !symInfo(tag)) return nullptr;
        genLoad(self);
        genLoadMember(static_cast<int>(mixin->offset + symInfo(tag)->offset), tag);
        return "s";
    });
    cxtest::program("Shape::count", [](bool) -> const char * {
        ScopeRecord *cs = shape_scope();
        SymbolItem *count = cs ? symFindVar("count", cs) : nullptr;
        if (!count) return nullptr;
        genLoad(count);
        return "i";
    });
    // An enumerator of a member's enumeration, found in the class's scope. The
    // engine converts to built-in types only, so the front end types the
    // constant by the enumeration's underlying type (unsigned: no value is negative).
    cxtest::program("blue", [](bool) -> const char * {
        ScopeRecord *cs = shape_scope();
        SymbolItem *blue = cs ? symFindVar("blue", cs) : nullptr;
        if (!blue) return nullptr;
        genLoad(blue);
        return "Ui";
    });
    for (int v : {100, 20, 40}) {
        cxtest::program(std::to_string(v), [v](bool) -> const char * {
            genLoadIntegralConstant(static_cast<u32>(v), nullptr, 1, 4);
            return "i";
        });
    }
}

class CppEngine : public evaltest::Debuggee {
protected:
    void SetUp() override {
        open("cppprog.exe", "shape.cpp");
        programs();
    }
    void TearDown() override { cxtest::clear_programs(); }

    // The engine started over the host's table in the context of a frame.
    struct Run {
        DbgAnyFn fns[DBG_RUNTIME_SLOTS] = {};
        u32 ctx = 0;
        template <typename F>
        F slot(unsigned i) const { return reinterpret_cast<F>(fns[i]); }

        struct Shown {
            u16 validate = 0, evaluate = 0, root = 0, format = 0, update = 0;
            std::string text;
        };
        // Builds, validates, evaluates and formats text in representation rep;
        // with a new value, updates the result's root to it first.
        Shown show(const char *text, u32 rep = 2, const char *new_value = nullptr) const {
            Shown s;
            ExprIntRep *form = nullptr;
            if (slot<BuildExprIntRepFn>(0)(text, ctx, &form) != 0) return s;
            cppeval::TypeResultInfo *type = nullptr;
            s.validate = slot<ValidateExprFn>(3)(form, ctx, &type);
            cppeval::EvalResultInfo *result = nullptr;
            char *kept = nullptr;
            if (s.validate == DBG_VALID) s.evaluate = slot<EvaluateExprFn>(16)(form, ctx, &result, &kept, 0);
            cppeval::TreeNodeInfo *root = nullptr;
            if (result) s.root = slot<BuildRootNodeInfoFn>(6)(result, &root);
            if (root && new_value) s.update = slot<UpdateTreeValueFn>(19)(ctx, result, root, rep, new_value);
            char *shown = nullptr;
            if (root) s.format = slot<FormatTreeValueFn>(18)(root, rep, result, &shown);
            if (shown) s.text = shown;
            if (root) slot<FreeTreeNodeInfoFn>(7)(root);
            if (result) slot<FreeEvalResultInfoFn>(17)(result);
            if (type) slot<FreeTypeResultInfoFn>(4)(type);
            slot<FreeExprIntRepFn>(2)(form);
            return s;
        }
    };
    void with_engine(unsigned frame, const std::function<void(CPP_Eval_Host &, Run &)> &fn) {
        on_target([&](DSL_Eval_Target &target) {
            CPP_Eval_Host host(*main_unit, target);
            Run run;
            auto init = reinterpret_cast<InitializeRunTimeFn>(cppeval_main(run.fns));
            ASSERT_NE(init, nullptr);
            ASSERT_EQ(init(run.fns, host.services()), 0);
            run.ctx = host.frame_context(static_cast<u16>(frame));
            fn(host, run);
            run.slot<TerminateRunTimeFn>(31)();
        });
    }
};

TEST_F(CppEngine, MembersBasesStaticsAndEnumeratorsOfThis) {
    run_to(line(main_unit, 25));
    with_engine(0, [](CPP_Eval_Host &host, Run &run) {
        const struct {
            const char *text;
            const char *shown;
        } cases[] = {{"this->value", "10"}, {"this->tag", "2"}, {"this->shared", "7"}, {"Shape::count", "0"},
                     {"blue", "6"}};
        for (const auto &c : cases) {
            SCOPED_TRACE(c.text);
            auto s = run.show(c.text);
            EXPECT_EQ(s.validate, DBG_VALID);
            EXPECT_EQ(s.evaluate, DBG_EVAL_OK);
            EXPECT_EQ(s.root, DBG_ROOT_OK);
            EXPECT_EQ(s.format, DBG_FORMAT_OK);
            EXPECT_EQ(s.text, c.shown);
        }
        EXPECT_EQ(run.show("this->value", 1).text, "0x0000000A");
        // The static member is placed through its storage name, searched for
        // from the class's context, the file level.
        host.log_calls(true);
        run.show("Shape::count");
        bool storage_search = false, mapped = false;
        for (const auto &call : host.calls()) {
            if (call.slot == 16 && call.name == "count__5Shape" &&
                (call.args[3] & ~u32(SEARCH_OUTERMOST)) == SEARCH_STATIC_MEMBER && call.args[0] == host.file_context())
                storage_search = true;
            if (call.slot == 5 && storage_search) mapped = true;
        }
        EXPECT_TRUE(storage_search);
        EXPECT_TRUE(mapped);
    });
}

// In a block of the member function, its class's members are in scope: the
// engine reaches the class through the member function's symbol and the
// context where the class is defined.
TEST_F(CppEngine, MembersInScopeInABlockOfTheMemberFunction) {
    run_to(line(main_unit, 26));
    with_engine(0, [](CPP_Eval_Host &host, Run &run) {
        host.log_calls(true);
        EXPECT_EQ(run.show("value").text, "19");   // 10 + 2 + 7
        EXPECT_EQ(run.show("count").text, "0");
        bool block_symbol = false, class_context = false;
        for (const auto &call : host.calls()) {
            if (call.slot == 18) block_symbol = true;
            if (call.slot == 17 && block_symbol) class_context = true;
        }
        EXPECT_TRUE(block_symbol);
        EXPECT_TRUE(class_context);
    });
}

TEST_F(CppEngine, UpdatesChangeWhatTheProgramComputes) {
    run_to(line(main_unit, 25));
    with_engine(0, [](CPP_Eval_Host &, Run &run) {
        for (auto [text, value] :
             {std::pair{"this->value", "100"}, {"this->tag", "20"}, {"this->shared", "20"}, {"Shape::count", "40"}}) {
            SCOPED_TRACE(text);
            auto s = run.show(text, 2, value);
            EXPECT_EQ(s.update, DBG_UPDATE_OK);
            EXPECT_EQ(run.show(text).text, value);   // the host shows the new value on evaluating again
        }
        EXPECT_EQ(run.show("blue", 2, "40").update, DBG_UPDATE_NOT_POSSIBLE);   // a constant
        EXPECT_EQ(run.show("blue").text, "6");
    });
    // value += n + shared, count++, twice (n 2, then 5).
    run_to(line(main_unit, 29));
    with_engine(0, [](CPP_Eval_Host &, Run &run) {
        EXPECT_EQ(run.show("this->value").text, "147");
        EXPECT_EQ(run.show("Shape::count").text, "42");
    });
}

}  // namespace
