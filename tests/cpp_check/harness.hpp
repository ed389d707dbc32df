// Texts through the real driver over the scripted bridge: the checked
// tree, its mangled result type and the messages reported.
#ifndef CPP_CHECK_HARNESS_HPP
#define CPP_CHECK_HARNESS_HPP

#include "bridge.hpp"
#include "base/driver.hpp"
#include "parse/enodes.hpp"

#include <string>
#include <vector>

class CheckText : public SymTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Parses, checks and generates (type-only) the text in the scope (the
    // file scope by default); false when the driver refused it.
    bool Build(const std::string& text, ScopeRecord* scope = nullptr);
    // The checked root of the last successful build.
    eExpr* Root() const { return record_.root; }
    // The mangled type the build answered.
    std::string type;
    std::vector<int> Messages() const { return sym::messages; }
    // The text of the first message with that number, or "".
    std::string TextOf(int number) const;

private:
    void Free();
    ExprRecord record_ = {};
    bool built_ = false;
};

// Declares the class of a virtual-function table entry ("__vftyp": the
// displacement "__tdisp" and the address "__faddr") and a class V whose
// objects hold a table pointer; answers V's record.
ScopeRecord* DeclareTableClasses();

// The operand handles of a node, for looking into a checked tree.
eExpr* Operand(eExpr* e);
eExpr* Left(eExpr* e);
eExpr* Right(eExpr* e);

#endif
