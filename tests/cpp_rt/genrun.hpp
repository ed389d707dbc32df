// Expressions through the evaluator table and the real front end on the
// fake host: build, validate and, when valid, evaluate one text.
#pragma once

#include <cstring>

#include "cxhost.hpp"

namespace cxtest {

class GenWorld : public World {
protected:
    void SetUp() override {
        World::SetUp();
        release();
    }
    template <typename F>
    F slot(unsigned i) { return engine->slot<F>(i); }

    struct Run {
        u16 valid = 0, eval = 0;
        cppeval::TypeResultInfo *tr = nullptr;
        cppeval::EvalResultInfo *er = nullptr;
        cppeval::ExprIntRep *form = nullptr;
    };
    Run run(const char *text, u32 ctx = CTX_FUNC) {
        Run r;
        EXPECT_EQ(slot<cppeval::BuildExprIntRepFn>(0)(text, 0, &r.form), 0) << text;
        r.valid = slot<cppeval::ValidateExprFn>(3)(r.form, ctx, &r.tr);
        if (r.valid == 2) {
            char *out = nullptr;
            r.eval = slot<cppeval::EvaluateExprFn>(16)(r.form, ctx, &r.er, &out, 0);
        }
        return r;
    }
    void done(Run &r) {
        slot<cppeval::FreeEvalResultInfoFn>(17)(r.er);
        slot<cppeval::FreeTypeResultInfoFn>(4)(r.tr);
        slot<cppeval::FreeExprIntRepFn>(2)(r.form);
    }
    // The value of a result of `size` bytes (at most 4): its bytes when
    // computed, else the debuggee's memory at its address.
    u32 value(const cppeval::EvalResultInfo *er, unsigned size = 4) {
        u32 v = 0;
        if (er->value) {
            // A computed value holds as many bytes as its size.
            std::memcpy(&v, er->value, er->size_or_reg < size ? er->size_or_reg : size);
            return v;
        }
        for (unsigned k = 0; k < size; ++k) v |= u32(h.memory[er->address + k]) << (8 * k);
        return v;
    }
};

}  // namespace cxtest
