// The evaluator table: start-up, build, validate, evaluate, test and their
// statuses, driven through the driver double.
#include <unistd.h>
#include "../shared/tempdir.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cxhost.hpp"

using namespace cppeval;
using namespace cxtest;

namespace {

// Scripts the front end with small programs keyed by expression text, then calls the evaluator
// through its slot table as a host would and checks status numbers, result records, messages and
// trace text. A program makes the generator calls for its text and returns the mangled type. The
// usual path is build, validate and, only when validation answers 2, evaluate and test, after
// which the records are freed. The scripted host h, the evaluator's globals cx and ses and the
// environment are shared state, so tests that change them in mid-run put them back before going
// on.
class EntryTest : public World {
protected:
    void SetUp() override {
        World::SetUp();
        release();
        // Name and type are captured by value because the program runs long after this lambda has
        // returned; the pointers stay good since the callers pass string literals.
        auto load = [](const char *name, const char *type) {
            program(name, [name, type](bool) {
                ScopeRecord *file = scopeFilescope();
                genLoad(symFindVar(name, file));
                return type;
            });
        };
        load("g", "i");
        load("d", "d");
        // Divides by a constant zero. Validation still answers 2, and the fault shows only when
        // the code runs: 35 from evaluation and 12 from the test.
        program("i/0", [](bool) {
            genLoad(symFindVar("i", cx.scope_start));
            genLoadIntegralConstant(0, nullptr, 1, 4);
            genDivide();
            return "i";
        });
        // Looks the variable up from the scope where the expression starts instead of file scope,
        // so the context passed to run matters.
        program("lost", [](bool) {
            genLoad(symFindVar("lost", cx.scope_start));
            return "i";
        });
        program("0", [](bool) { genLoadIntegralConstant(0, nullptr, 1, 4); return "i"; });
        program("7", [](bool) { genLoadIntegralConstant(7, nullptr, 1, 4); return "i"; });
        // The constant is harmless here; the returned type string decides the outcome. M5PointFi
        // makes validation answer 4, while v below makes it answer 7.
        program("pm", [](bool) { genLoadIntegralConstant(0, nullptr, 1, 4); return "M5PointFi"; });
        program("vd", [](bool) { genLoadIntegralConstant(0, nullptr, 1, 4); return "v"; });
        // The arguments after the text are severity and column, as the trace line "Sev: 12  Col:
        // 1" shows. The program still returns a type, so the reported error alone makes validation
        // fail.
        program("bad", [](bool) { errHandler("no such name", 12, 1); return "i"; });
        // Sets the status after reporting the message, so RC_UNSUPPORTED is what cx.rc holds when
        // the program returns. Validation answers 7 all the same.
        program("unsup", [](bool) {
            errHandler("(error) refused", 12, 1);
            cx.rc = RC_UNSUPPORTED;
            return "i";
        });
        // The first text ends in a newline and the second in a blank and a newline, so the message
        // test can see both kinds of ending removed.
        program("two", [](bool) {
            errHandler("(error) first\n", 8, 1);
            errHandler("(error) second \n", 8, 3);
            return "i";
        });
        // Pushes an item that has a type but no value. Evaluation answers 32 with 39 in the
        // record, and the test answers 13.
        program("noval", [](bool) { PushStack(AllocateStackItem(0))->type_index = P_LONG; return "i"; });
        // g is converted to double before the constant is pushed, so both operands of the addition
        // are doubles. With g holding 42 the sum is 43.5.
        program("g+1.5", [](bool) {
            genLoad(symFindVar("g", scopeFilescope()));
            genConvert("d");
            genLoadRealConstant(1.5L, 8);
            genAdd();
            return "d";
        });
        program("str", [](bool) { genString("abc"); return "PUc"; });
    }

    u16 build(const char *text, ExprIntRep **form) {
        return slot<BuildExprIntRepFn>(0)(text, 0, form);
    }
    u16 validate(ExprIntRep *form, cppeval::TypeResultInfo **tr, u32 ctx = CTX_FUNC) {
        return slot<ValidateExprFn>(3)(form, ctx, tr);
    }
    // The address of a local text pointer is passed because the slot takes one, but these tests
    // read their results from er alone.
    u16 evaluate(ExprIntRep *form, cppeval::EvalResultInfo **er, u32 ctx = CTX_FUNC, u32 order = 0) {
        char *text = nullptr;
        return slot<EvaluateExprFn>(16)(form, ctx, er, &text, order);
    }
    u16 test(ExprIntRep *form, u32 ctx = CTX_FUNC) { return slot<TestExprFn>(5)(form, ctx, 0); }
    // The caller pairs the slot number with its function type by hand, so a change to the table's
    // order has to be followed in each of these wrappers and direct calls.
    template <typename F>
    F slot(unsigned i) { return engine->slot<F>(i); }

    // Validates and evaluates text; the statuses and the results.
    struct Run {
        // Zero means the step was not reached. When validation fails, eval and tested stay 0 and
        // er stays null, which is what the zeros in the status table check.
        u16 valid = 0, eval = 0, tested = 0;
        cppeval::TypeResultInfo *tr = nullptr;
        cppeval::EvalResultInfo *er = nullptr;
        ExprIntRep *form = nullptr;
    };
    // Evaluates and tests only after a validation status of 2. The caller hands the result to
    // done, which accepts a run that stopped early because the free slots are given null for the
    // records that were not made.
    Run run(const char *text, u32 ctx = CTX_FUNC) {
        Run r;
        EXPECT_EQ(build(text, &r.form), 0);
        r.valid = validate(r.form, &r.tr, ctx);
        if (r.valid == 2) {
            r.eval = evaluate(r.form, &r.er, ctx);
            r.tested = test(r.form, ctx);
        }
        return r;
    }
    // Verbose trace into a file of a new directory made from the template.
    static std::string trace_into(char *dir_template) {
        // mkdtemp overwrites the template with the name it chose, so the caller's buffer must be
        // writable and holds the directory's path afterwards. An empty return means that no
        // directory was made and the environment was left alone.
        if (!mkdtemp(dir_template)) return "";
        std::string file = std::string(dir_template) + "/trace.txt";
        setenv("DEBUGCX", "P", 1);
        setenv("DEBUGCX_FILE", file.c_str(), 1);
        return file;
    }
    // The form goes last, since its result field points at the type record.
    void done(Run &r) {
        slot<FreeEvalResultInfoFn>(17)(r.er);
        slot<FreeTypeResultInfoFn>(4)(r.tr);
        slot<FreeExprIntRepFn>(2)(r.form);
    }
};

TEST_F(EntryTest, MainFillsEverySlot) {
    for (unsigned i = 0; i < DBG_RUNTIME_SLOTS; ++i) EXPECT_NE(engine->fns[i], nullptr) << i;
    u32 count = 0, *list = nullptr;
    EXPECT_EQ(slot<QueryTypesFn>(26)(&count, &list), 50);
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(list[7], 15u);
    // count still holds 8 from the query above, so the first refused category also shows that a
    // refusal resets it to zero. Category 8 is refused although there are eight categories,
    // because the numbers have gaps: the last entry is 15.
    for (u32 cat : {0u, 8u, 16u}) {
        EXPECT_EQ(slot<QueryTypeRepresentationsFn>(27)(cat, &count, &list), 53);
        EXPECT_EQ(count, 0u);
    }
    EXPECT_EQ(slot<QueryTypeRepresentationsFn>(27)(7, &count, &list), 52);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(list[0], 6u);
    // A representation that the category does not have is refused with 55, and the default stays
    // at 5.
    EXPECT_EQ(slot<SetDefaultRepFn>(28)(1, 10), 55);
    EXPECT_EQ(ses.CRT_TypeDefaults[1], 5);
    // Category 15 works as a switch: 13 sets DebugNoBase and 12 clears it. Both directions are
    // run, so the flag ends at 0.
    EXPECT_EQ(slot<SetDefaultRepFn>(28)(15, 13), 54);
    EXPECT_EQ(ses.DebugNoBase, 1u);
    EXPECT_EQ(slot<SetDefaultRepFn>(28)(15, 12), 54);
    EXPECT_EQ(ses.DebugNoBase, 0u);
}

TEST_F(EntryTest, BuildAppendsOneBlank) {
    ExprIntRep *form = nullptr;
    EXPECT_EQ(build("x", &form), 0);
    ASSERT_NE(form, nullptr);
    EXPECT_STREQ(form->text, "x ");
    // There is no record until the form has been validated; ResultRecords checks that one is there
    // afterwards.
    EXPECT_EQ(form->record, nullptr);
    slot<FreeExprIntRepFn>(2)(form);
    // Freeing a null form has to do nothing.
    slot<FreeExprIntRepFn>(2)(nullptr);
}

// The front end's messages of the last validation, test or evaluation, one a
// line without the line ends its diagnostics append; a later operation
// starts without them.
TEST_F(EntryTest, FrontEndMessagesAreKeptForTheHost) {
    Run bad = run("two");
    EXPECT_EQ(bad.valid, 7);
    EXPECT_STREQ(DbgQueryMessages(), "(error) first\n(error) second");
    done(bad);
    Run ok = run("g");
    EXPECT_EQ(ok.valid, 2);
    EXPECT_STREQ(DbgQueryMessages(), "");
    done(ok);
    // Hostile text floods no more than a bounded amount.
    program("flood", [](bool) {
        std::string line(1000, 'x');
        for (int i = 0; i < 100; ++i) errHandler(line.c_str(), 8, 1);
        return "i";
    });
    // The program reports 100 lines of 1000 characters, 100000 in all. The kept text must stop at
    // 4096, yet exceed 1000 so that more than the first line survives.
    Run flood = run("flood");
    EXPECT_LE(std::strlen(DbgQueryMessages()), 4096u);
    EXPECT_GT(std::strlen(DbgQueryMessages()), 1000u);
    done(flood);
}

TEST_F(EntryTest, StatusesOfValidateEvaluateAndTest) {
    // A result_status of 0 means that the record is not looked at. In the noval row the call
    // itself answers 32 while the record carries 39, so a host has to read both.
    struct { const char *text; u16 valid, eval, tested; u32 result_status; } cases[] = {
        {"g", 2, 32, 8, 32}, {"0", 2, 32, 9, 32}, {"7", 2, 32, 8, 32}, {"i/0", 2, 35, 12, 0},
        {"pm", 4, 0, 0, 0}, {"vd", 7, 0, 0, 0}, {"bad", 7, 0, 0, 0}, {"unknown", 7, 0, 0, 0},
        {"noval", 2, 32, 13, 39}, {"str", 2, 32, 8, 32}, {"g+1.5", 2, 32, 8, 32}};
    for (const auto &c : cases) {
        Run r = run(c.text);
        EXPECT_EQ(r.valid, c.valid) << c.text;
        EXPECT_EQ(r.eval, c.eval) << c.text;
        EXPECT_EQ(r.tested, c.tested) << c.text;
        if (c.result_status) {
            ASSERT_NE(r.er, nullptr) << c.text;
            EXPECT_EQ(r.er->status, c.result_status) << c.text;
        }
        // The value stack must be empty after each run, failed ones included, or leftovers would
        // be operands for the next expression.
        EXPECT_EQ(cx.stack_top, nullptr);
        done(r);
    }
}

// A validation that fails releases what the front end made for the
// expression, once, whatever made it fail.
TEST_F(EntryTest, FailedValidationsReleaseTheFrontEndsObjects) {
    struct { const char *text; u16 valid; } cases[] = {{"bad", 7}, {"unsup", 7}, {"pm", 4}, {"vd", 7}};
    for (const auto &c : cases) {
        // driver_frees keeps counting across cases, so only the difference is compared. It is
        // checked again after done, because freeing the form must not release the same objects a
        // second time.
        int before = driver_frees;
        Run r = run(c.text);
        EXPECT_EQ(r.valid, c.valid) << c.text;
        EXPECT_EQ(driver_frees - before, 1) << c.text;
        done(r);
        EXPECT_EQ(driver_frees - before, 1) << c.text;
    }
}

TEST_F(EntryTest, ResultRecords) {
    Run r = run("g");
    ASSERT_NE(r.tr, nullptr);
    EXPECT_STREQ(r.tr->mangled, "i");
    EXPECT_EQ(r.tr->type_index, P_LONG);
    ASSERT_NE(r.tr->scope, nullptr);
    EXPECT_EQ(r.tr->scope->context, CTX_FUNC);
    // The form keeps a pointer to the very record the host received, not to a copy; a later
    // rebuild updates the host's record through it.
    EXPECT_EQ(r.form->result, r.tr);
    ASSERT_NE(r.form->record, nullptr);
    EXPECT_NE(r.form->record[EXPR_SCOPE_START], 0u);
    ASSERT_NE(r.er, nullptr);
    EXPECT_EQ(r.er->address, 0x10100u);
    EXPECT_EQ(r.er->location, LOC_MEMORY);
    EXPECT_EQ(r.er->value, nullptr);  // only immediates keep their value
    EXPECT_EQ(r.er->byte_order, 0u);
    done(r);
    Run s = run("g+1.5");
    ASSERT_NE(s.er, nullptr);
    ASSERT_NE(s.er->value, nullptr);
    // g is 42 in the scripted memory, so 42 + 1.5 gives 43.5. The sum has no address in the
    // program, which is why its value is kept in the record.
    EXPECT_EQ(load_real(s.er->value, P_DOUBLE), 43.5L);
    done(s);
}

TEST_F(EntryTest, EvaluationOfAVariableThatIsNotLive) {
    Run r = run("lost", CTX_OTHER);
    EXPECT_EQ(r.valid, 2);
    EXPECT_EQ(r.eval, 32);
    ASSERT_NE(r.er, nullptr);
    // The call answers 32, and the missing variable shows only in the record's status. Formatting
    // the root node returns the same 39.
    EXPECT_EQ(r.er->status, 39u);
    EXPECT_EQ(r.tested, 11);  // Test takes an empty value stack as a failure
    cppeval::TreeNodeInfo *root = nullptr;
    EXPECT_EQ(slot<BuildRootNodeInfoFn>(6)(r.er, &root), 14);
    char *text = nullptr;
    EXPECT_EQ(slot<FormatTreeValueFn>(18)(root, 2, r.er, &text), 39);
    slot<FreeTreeNodeInfoFn>(7)(root);
    done(r);
}

TEST_F(EntryTest, AnObjectOfAnotherDynamicClassIsRebuilt) {
    h.om_symbol = {0, 0x0B, 3, user(20)};
    // The program's argument is true while validating, so passes counts only the runs made for
    // evaluation and test.
    int passes = 0;
    program("gg", [&passes](bool validate) {
        if (!validate) ++passes;
        genLoad(symFindVar("g", scopeFilescope()));
        return "i";
    });
    Run r = run("gg");
    EXPECT_EQ(r.eval, 32);
    EXPECT_EQ(passes, 3);  // two passes of the evaluation, one of the test
    // The form's flags are the 0x0B the host answered plus 0x40: 0x0B + 0x40 = 0x4B.
    EXPECT_EQ(r.form->om_flags, 0x4Bu);
    ASSERT_NE(r.form->result, nullptr);
    EXPECT_EQ(r.form->result, r.tr);  // the host's record, updated in place
    EXPECT_STREQ(r.tr->mangled, "i");
    done(r);
}

TEST_F(EntryTest, AHostThatAlwaysAsksForARebuildDoesNotHoldTheEvaluator) {
    h.om_symbol = {0, 0x19, 0, TI{}};  // 0x10: rebuild, every pass
    program("gg", [](bool) {
        genLoad(symFindVar("g", scopeFilescope()));
        return "i";
    });
    Run r = run("gg");
    // Evaluation gives up with 33 instead of looping for as long as the host answers 0x10.
    EXPECT_EQ(r.eval, 33);
    done(r);
}

TEST_F(EntryTest, NoDriverMeansTheEvaluatorDoesNotStart) {
    DbgAnyFn table[DBG_RUNTIME_SLOTS] = {};
    // driver_ready is shared by all the tests, so it is set back before the second call, which
    // must then succeed with the same table.
    driver_ready = 0;
    EXPECT_EQ(DbgInitializeRunTime(table, h.table), 1);
    driver_ready = 1;
    EXPECT_EQ(DbgInitializeRunTime(table, h.table), 0);
}

TEST_F(EntryTest, TraceGoesToTheNamedFile) {
    std::string dir = temp_template("cxtrace");
    std::string file = trace_into(dir.data());
    ASSERT_FALSE(file.empty());
    {
        Engine traced(h);
        Run r = run("g");
        EXPECT_EQ(r.eval, 32);
        done(r);
    }
    unsetenv("DEBUGCX_FILE");
    // Without a named file: DEBUGCX.DTA, then DEBUGCX.DTB while it exists.
    char cwd[512];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    { Engine first(h); }
    { Engine second(h); }
    EXPECT_EQ(access("DEBUGCX.DTA", F_OK), 0);
    EXPECT_EQ(access("DEBUGCX.DTB", F_OK), 0);
    ASSERT_EQ(chdir(cwd), 0);
    unsetenv("DEBUGCX");
    std::ifstream in(file);
    std::stringstream all;
    all << in.rdbuf();
    EXPECT_NE(all.str().find("DbgValidateExpr\n"), std::string::npos);
    EXPECT_NE(all.str().find("Validation succeeded : i\n"), std::string::npos);
    EXPECT_NE(all.str().find("Evaluation Complete\n"), std::string::npos);
    // rmdir removes only an empty directory, so the files go first.
    std::remove(file.c_str());
    std::remove((std::string(dir) + "/DEBUGCX.DTA").c_str());
    std::remove((std::string(dir) + "/DEBUGCX.DTB").c_str());
    rmdir(dir.c_str());
}

TEST_F(EntryTest, TraceTextsOfTheEntryPointsStackScopesAndLookups) {
    std::string dir = temp_template("cxtexts");
    std::string file = trace_into(dir.data());
    ASSERT_FALSE(file.empty());
    {
        Engine traced(h);
        // The variables are dropped as soon as the engine has started. The texts expected below
        // come from later calls, so the settings must be read at start-up.
        unsetenv("DEBUGCX");
        unsetenv("DEBUGCX_FILE");
        Run ok = run("g");
        EXPECT_EQ(ok.tested, 8);
        done(ok);
        Run bad = run("bad");
        EXPECT_EQ(bad.valid, 7);
        done(bad);
        Run vd = run("vd");
        EXPECT_EQ(vd.valid, 7);
        done(vd);
        // Hides the path string of the same name until the block ends; the stream opened below
        // uses the path again.
        ScopeRecord file{};
        file.context = CTX_FILE;
        // cx.rc is cleared around these lookups so that neither starts with, nor leaves behind, an
        // old status. A null name is traced as E3 and a null scope as E2.
        cx.rc = 0;
        EXPECT_EQ(symFindVar(nullptr, &file), nullptr);
        cx.rc = 0;
        EXPECT_EQ(symFindVar("g", nullptr), nullptr);
        cx.rc = 0;
    }
    std::ifstream in(file);
    std::stringstream all;
    all << in.rdbuf();
    const char *lines[] = {
        "DbgValidateExpr\n", "g \n", "Validation succeeded : i\n", "rc after parse =0\n", "Validation Complete\n",
        "rc =2\n", "Start EvaluateExpr Loop\n", "EvaluateExpr Loop  \n", "pass 1\n ",
        "---------end EvaluateExpr Loop\n", "DbgEvaluateExpr\n", "Evaluation succeeded : i\n", "rc =32\n",
        "Evaluation Complete\n", "DbgTestExpr\n", "Test succeeded : i\n", "Test Complete\n",
        "DbgFreeTypeResultInfo\n", "DbgFreeEvalResultInfo\n", "Getting Stack Item\n", "Done Getting Stack Item\n",
        "Clearing Stack\n", "Done Clearing Stack\n", "scopeFilescope  1st call\n", "Freeing SCOPE Chain\n",
        "Done Freeing SCOPE Chain\n", "genLoad\n g ", "found-------\n",
        "Error   Sev: 12  Col: 1  error text:\n   no such name \n", "Validation failed\n",
        "void is not a valid data type\n", "symFindVar E3\n", "symFindVar E2\n"};
    // Each text only has to occur somewhere in the trace; neither order nor number of occurrences
    // is checked.
    for (const char *line : lines) EXPECT_NE(all.str().find(line), std::string::npos) << line;
    std::remove(file.c_str());
    rmdir(dir.c_str());
}

TEST_F(EntryTest, DebugDbcsMarksTheLetterD) {
    setenv("DEBUGDBCS", "1", 1);
    { Engine dbcs(h); EXPECT_EQ(ses.dbcsTable[0x44], 1); EXPECT_EQ(ses.DbcsCp, 1u); }
    unsetenv("DEBUGDBCS");
    Engine plain(h);
    EXPECT_EQ(ses.dbcsTable[0x44], 0);
}

}  // namespace

namespace {

// Holds the host's own read function while the replacement below is installed; it must be set
// before that function is called.
SvcReadMemory plain_read;

// Reads as the host does, except that nothing at all is readable from 0x50000.
u16 empty_at_50000(u32 ctx, u32 addr, u32 len, void *buf, u32 *nread) {
    if (addr == 0x50000) {
        *nread = 0;
        return SVC_PARTIAL_READ;
    }
    return plain_read(ctx, addr, len, buf, nread);
}

TEST_F(EntryTest, StatusesOfUnsupportedOperationsObjectModelChecksAndFormats) {
    program("colon", [](bool validate) {
        genLoadIntegralConstant(1, nullptr, 1, 4);
        // Left out while validating, so validation succeeds and the unsupported operation first
        // shows as 34 in evaluation and 10 in the test.
        if (!validate) genColon();
        return "i";
    });
    Run r = run("colon");
    EXPECT_EQ(r.eval, 34);
    EXPECT_EQ(r.tested, 10);
    done(r);
    struct { u32 flags; u16 eval; } om[] = {{0x01, 58}, {0x29, 59}};
    for (const auto &c : om) {
        h.om_symbol = {0, c.flags, 0, TI{}};
        Run o = run("g");
        EXPECT_EQ(o.eval, c.eval) << c.flags;
        done(o);
    }
    h.om_symbol = {};
    // A register that is not available in the frame.
    program("r", [](bool) { genLoad(symFindVar("r", cx.scope_start)); return "Ui"; });
    Run reg = run("r");
    ASSERT_NE(reg.er, nullptr);
    cppeval::TreeNodeInfo *root = nullptr;
    ASSERT_EQ(slot<BuildRootNodeInfoFn>(6)(reg.er, &root), 14);
    // The register is made unavailable only after evaluation has succeeded, so the failure comes
    // from the read that formatting does.
    h.registers[0].status = 12;
    char *text = nullptr;
    EXPECT_EQ(slot<FormatTreeValueFn>(18)(root, 1, reg.er, &text), 43);
    h.registers[0].status = 0;
    slot<FreeTreeNodeInfoFn>(7)(root);
    done(reg);
    // A string of which nothing can be read, and one in unmapped memory.
    program("name", [](bool) { genLoad(symFindVar("name", scopeFilescope())); return "Pc"; });
    for (u32 at : {0x50000u, 0x60000u}) {
        // Points the variable name, stored at 0x1010C, at the string to be read. 0x50000 meets the
        // replacement's empty partial read and gives 44; 0x60000 goes on to the host's own read
        // and gives 41.
        h.poke32(0x1010C, at);
        Run s = run("name");
        ASSERT_NE(s.er, nullptr);
        ASSERT_EQ(slot<BuildRootNodeInfoFn>(6)(s.er, &root), 14);
        plain_read = reinterpret_cast<SvcReadMemory>(ses.service_functions[8]);
        ses.service_functions[8] = reinterpret_cast<DbgAnyFn>(&empty_at_50000);
        EXPECT_EQ(slot<FormatTreeValueFn>(18)(root, 6, s.er, &text), at == 0x50000u ? 44 : 41);
        // Must be undone before the next round. Otherwise plain_read would be loaded with the
        // replacement, which would then call itself without end for 0x60000.
        ses.service_functions[8] = reinterpret_cast<DbgAnyFn>(plain_read);
        slot<FreeTreeNodeInfoFn>(7)(root);
        done(s);
    }
}

}  // namespace

namespace {

TEST_F(EntryTest, ARebuildRefreshesTheOffsetsOfTheResultTree) {
    // 40 bytes of 4-byte elements make ten, matching the A10_i that the program returns.
    h.type(141, Rec(K_ARRAY).u32_(0).u32_(40).u32_(0).ti(prim(P_LONG)).ti(prim(P_LONG)).ptr(nullptr));
    h.var(CTX_FILE, "la", Rec(ST_STATIC).ptr(h.name("la")).u32_(1).u32_(0x160).ti(user(141)).ptr(nullptr).ptr(nullptr));
    program("la", [](bool) {
        genLoad(symFindVar("la", scopeFilescope()));
        return "A10_i";
    });
    ExprIntRep *form = nullptr;
    cppeval::TypeResultInfo *tr = nullptr;
    ASSERT_EQ(build("la", &form), 0);
    ASSERT_EQ(validate(form, &tr), 2);
    cppeval::TreeNodeInfo *root = nullptr, *third = nullptr;
    ASSERT_EQ(slot<BuildRootNodeInfoFn>(6)(tr, &root), 14);
    ASSERT_EQ(slot<QueryArrayElementInfoFn>(13)(tr, root, 3, &third), 26);
    // Elements are counted from one here: element 3 lies at (3 - 1) * 4 = 8.
    EXPECT_EQ(third->offset, 8u);
    // Spoils the offset on purpose. The rebuild must write 8 back into this same node, and
    // tree_root must still be root, so node pointers held by the host stay good.
    third->offset = 999;
    h.om_symbol = {0, 0x0B, 0, TI{}};  // another dynamic class: rebuild once
    cppeval::EvalResultInfo *er = nullptr;
    EXPECT_EQ(evaluate(form, &er), 32);
    EXPECT_EQ(tr->tree_root, root);
    EXPECT_EQ(third->offset, 8u);
    slot<FreeTreeNodeInfoFn>(7)(third);
    slot<FreeTreeNodeInfoFn>(7)(root);
    slot<FreeEvalResultInfoFn>(17)(er);
    slot<FreeTypeResultInfoFn>(4)(tr);
    slot<FreeExprIntRepFn>(2)(form);
}

}  // namespace
