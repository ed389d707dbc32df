// Parses one text with the front end's parser and prints the tree it
// gives in a compact form: (operator operands...), names and literals.
#ifndef CPP_PARSE_HARNESS_HPP
#define CPP_PARSE_HARNESS_HPP

#include "fixture.hpp"

#include "parse/parser.hpp"

#include <string>

class eExpr;

struct ParseResult {
    std::string tree;       // empty when nothing was parsed
    std::string rest;       // spelling of the first token left unread
    bool abandoned = false; // an internal failure abandoned the text
    int saved = 0;          // the message saved when the parse ended
};

class Parser : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Parses an expression as the driver does (assignment-expression and
    // any comma continuation) in the given debuggee scope; the messages
    // of a failed parse are put out.
    ParseResult parse(const std::string& text, ScopeRecord* scope = nullptr);
    // Sets the expression up and the cursor on its first token, for tests
    // that call the rules themselves; false when the set-up failed.
    bool begin(const std::string& text, ScopeRecord* scope = nullptr);
    // Ends what begin started (keeps what was imported for exprFree).
    void end();
    // The numbers of the messages reported since the last parse began.
    std::vector<int> numbers() const { return ReportedNumbers(); }
    std::string firstLine() const { return bridge::reported.empty() ? "" : bridge::reported[0].line; }
};

std::string PrintTree(eExpr* e);

#endif
