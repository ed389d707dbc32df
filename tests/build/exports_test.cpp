// Each engine library exports its interface and nothing of its internals, so a
// host program's own names can neither be bound by the library nor collide
// with it.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <string>
#include <vector>

namespace {

struct Exports {
    const char *library;
    std::vector<const char *> exported;
    std::vector<const char *> hidden;
};

const Exports kLibraries[] = {
    {"libceval.so",
     {"main", "DbgInitialize", "DbgEvaluateExpr", "DbgpQueryTypeIndex", "DbgpQueryTagIndex"},
     {"_ZN3cev11GetTypeSizeENS_2TIE", "_ZN3cev17DbgExprReadMemoryEjjjPvPj", "ceval_main"}},
    {"libcevalp.so",
     {"main", "ParseExpr_C", "DbgBuildExprIntRep", "DbgFreeExprIntRep"},
     {"_ZN6cevalp10parse_exprEPKc", "_ZN6cevalp10clean_treeEP8ExprNode"}},
    {"libcppeval.so",
     {"ppError", "ppAbort", "ppInclude", "ppMacroBeginExp"},
     {"ppInit", "ppGetToken", "ppInsertText", "gPool", "ppFileTab"}},
    {"libdbgsvc.so",
     {"_Z9start_dslR14CUL_DispatcherR13HSL_ProcessorR17RDR_Module_Reader"},
     {"_Z8DosDebugPc", "_Z12tarn_requestR7DEBUG32jji", "_Z8tarn_hexm"}},
    {"libdbgcore.so",
     {"_ZN11Byte_StringC1EPKcj",
      "_Z19rdr_find_subsectionRK4ListIPK15_RDR_SubsectionERK7IStringj"},
     {}},
};

TEST(Exports, EachLibraryExportsItsInterfaceOnly) {
    for (const auto &lib : kLibraries) {
        std::string path = std::string(TARN_LIB_DIR) + "/" + lib.library;
        void *h = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
        ASSERT_NE(h, nullptr) << path << ": " << dlerror();
        for (const char *name : lib.exported)
            EXPECT_NE(dlsym(h, name), nullptr) << lib.library << " should export " << name;
        for (const char *name : lib.hidden)
            EXPECT_EQ(dlsym(h, name), nullptr) << lib.library << " should not export " << name;
        // Kept loaded: unloading gains nothing here, and memory the
        // library's start-up keeps would otherwise count as leaked.
    }
}

}  // namespace
