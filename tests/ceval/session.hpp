// Both evaluator halves loaded into one function table over a host's service
// table, and the host's road for an expression: build, validate, evaluate,
// format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "evalprot.hpp"

namespace fake {

class Session {
public:
    ~Session();
    // Fills the table from the parser's and the runtime's entries and
    // initialises the runtime with services; false when a library is missing.
    bool load(DbgAnyFn *services);

    struct Out {
        std::uint16_t build = 1, validate = 0, evaluate = 0, format = 0;
        EvalResultInfo *r = nullptr;   // owned by the session
        std::string text, shown;
    };
    Out run(const char *text, std::uint32_t ctx, std::uint32_t rep = 2);
    std::uint16_t test(const char *text, std::uint32_t ctx, std::uint32_t byte_order = 0);
    std::uint16_t update(std::uint32_t ctx, const EvalResultInfo *r, std::uint32_t rep, const char *text);

    struct Case {
        const char *text;
        std::uint32_t rep;
        const char *shown;
    };
    // Runs each case and checks it is built, valid, evaluated and shown as given.
    void check(const std::vector<Case> &cases, std::uint32_t ctx);

    DbgAnyFn table[DBG_RUNTIME_SLOTS] = {};

private:
    std::vector<EvalResultInfo *> results_;
};

}  // namespace fake
