// #if expression evaluation: 32-bit values with an unsigned flag; a null
// value pointer parses without evaluating.
#include "ppint.hpp"

static int ppCond(ppToken* t, int32_t* v, int* u);

// The current conditional directive's spelling, for messages 6 and 9.
extern ppName ppCondDirName;

// Nesting depth of conditionals, parentheses and unary operators: a
// condition nested deeper than the evaluator's stack allows is refused.
static uint32_t ppCondDepth = 0;
static const uint32_t kMaxCondDepth = 2000;

// Local to this unit: the parser has a guard of the same name, and two
// classes of one name would share their constructors at link time.
namespace {
struct CondDepthGuard {
    bool ok;
    CondDepthGuard() : ok(++ppCondDepth <= kMaxCondDepth) {}
    ~CondDepthGuard() { --ppCondDepth; }
};
} // namespace

static void next(ppToken* t)
{
    ppGetToken(t);
}

static int primExpr(ppToken* t, int32_t* v, int* u)
{
    switch (t->token) {
    case K_IDENT: {
        if (ppCondStack.depth)
            ppCondStack.base[ppCondStack.depth - 1].constant = 0;
        if (t->spelling.length == 7 && std::memcmp(t->spelling.text, "defined", 7) == 0) {
            int32_t savedExp = expmac;
            expmac = 0;
            ppToken name;
            next(&name);
            bool paren = false;
            if (name.token == K_LPAREN) {
                paren = true;
                next(&name);
            }
            if (name.token != K_IDENT) {
                expmac = savedExp;
                *t = name;
                return 0;
            }
            if (v) {
                uint32_t h = name.type == ppTypeHashed ? name.value.u : ppHash(name.spelling);
                ppDicEntry* e = ppFindName(name.spelling, h);
                *v = e && (e->flags & DF_MACRO) ? 1 : 0;
                *u = 0;
                if (e && (e->flags & DF_MACRO) && ppOptions.msg[4])
                    ppMacroRef(&e->name, &name.coords, &e->userInfo);
            }
            if (paren) {
                next(t);
                if (t->token != K_RPAREN) {
                    expmac = savedExp;
                    return 0;
                }
            }
            expmac = savedExp;
            next(t);
            return 1;
        }
        if (v) {
            *v = 0;
            *u = 0;
            if (!ppflags.skipping)
                ppMsg(6, &t->coords, &t->spelling, &ppCondDirName);
        }
        next(t);
        return 1;
    }
    case K_LPAREN:
        next(t);
        if (!ppCond(t, v, u) || t->token != K_RPAREN)
            return 0;
        next(t);
        return 1;
    case K_CHAR:
    case K_CHAR_EOL:
        if (v) {
            if (t->type == 0)
                ppGetCharValue(t);
            *v = t->type == ppTypeInt ? t->value.i
                 : t->type == ppTypeSignedChar ? static_cast<int8_t>(t->value.c)
                                               : t->value.c;
            *u = 0;
        }
        next(t);
        return 1;
    case K_WCHAR:
    case K_WCHAR_EOL:
        if (v) {
            if (t->type == 0)
                ppGetLCharValue(t);
            *v = t->value.w;
            *u = 0;
        }
        next(t);
        return 1;
    case K_INT:
        if (v) {
            if (t->type == 0)
                ppGetIntValue(t);
            switch (t->type) {
            case ppTypeInt: case ppTypeLong: *u = 0; break;
            case ppTypeUnsignedInt: case ppTypeUnsignedLong: *u = 1; break;
            default: ppInternal("eval/src/cpp/parser/pp/ppcond", "primExpr()");
            }
            *v = t->value.i;
        }
        next(t);
        return 1;
    default:
        return 0;
    }
}

static int unaryExpr(ppToken* t, int32_t* v, int* u)
{
    CondDepthGuard g;
    if (!g.ok)
        return 0;
    uint8_t op = t->token;
    if (op == K_NOT || op == K_COMPL || op == K_MINUS || op == K_PLUS) {
        next(t);
        if (!unaryExpr(t, v, u))
            return 0;
        if (v) {
            uint32_t x = static_cast<uint32_t>(*v);
            if (op == K_NOT) x = x == 0;
            else if (op == K_COMPL) x = ~x;
            else if (op == K_MINUS) x = 0u - x;
            *v = static_cast<int32_t>(x);
        }
        return 1;
    }
    return primExpr(t, v, u);
}


static int32_t ppBinary(uint8_t op, int32_t a, int32_t b, int uns, const ppToken& opTok)
{
    uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
    switch (op) {
    case K_STAR: return static_cast<int32_t>(ua * ub);
    case K_SLASH:
    case K_PERCENT:
        if (b == 0) {
            if (!ppflags.skipping) {
                ppCoords c = opTok.coords;
                ppMsg(9, &c, &ppCondDirName);
            }
            return uns ? -1 : 0x7FFFFFFF;
        }
        if (uns)
            return static_cast<int32_t>(op == K_SLASH ? ua / ub : ua % ub);
        if (a == INT32_MIN && b == -1)
            return op == K_SLASH ? INT32_MIN : 0;
        return op == K_SLASH ? a / b : a % b;
    case K_PLUS: return static_cast<int32_t>(ua + ub);
    case K_MINUS: return static_cast<int32_t>(ua - ub);
    case K_SHL: return b > 31 ? 0 : static_cast<int32_t>(ua << (ub & 31));
    case K_SHR:
        if (uns)
            return b > 31 ? 0 : static_cast<int32_t>(ua >> (ub & 31));
        return b > 31 ? (a >> 31) : (a >> (ub & 31));
    case K_LT: return uns ? ua < ub : a < b;
    case K_LE: return uns ? ua <= ub : a <= b;
    case K_GT: return uns ? ua > ub : a > b;
    case K_GE: return uns ? ua >= ub : a >= b;
    case K_EQ: return ua == ub;
    case K_NE: return ua != ub;
    case K_AMP: return static_cast<int32_t>(ua & ub);
    case K_XOR: return static_cast<int32_t>(ua ^ ub);
    case K_OR: return static_cast<int32_t>(ua | ub);
    default: return 0;
    }
}

typedef int (*Level)(ppToken*, int32_t*, int*);

static int binaryLevel(ppToken* t, int32_t* v, int* u, Level higher, const uint8_t* ops)
{
    if (!higher(t, v, u))
        return 0;
    for (;;) {
        uint8_t op = t->token;
        bool match = false;
        for (const uint8_t* p = ops; *p; ++p)
            if (*p == op)
                match = true;
        if (!match)
            return 1;
        ppToken opTok = *t;
        next(t);
        int32_t rv = 0;
        int ru = 0;
        if (!higher(t, v ? &rv : nullptr, &ru))
            return 0;
        if (v) {
            *u = *u | ru;
            *v = ppBinary(op, *v, rv, *u, opTok);
        }
    }
}

static const uint8_t kMul[] = {K_STAR, K_SLASH, K_PERCENT, 0};
static const uint8_t kAdd[] = {K_PLUS, K_MINUS, 0};
static const uint8_t kShift[] = {K_SHR, K_SHL, 0};
static const uint8_t kRel[] = {K_LT, K_LE, K_GT, K_GE, 0};
static const uint8_t kEq[] = {K_EQ, K_NE, 0};
static const uint8_t kAnd[] = {K_AMP, 0};
static const uint8_t kXor[] = {K_XOR, 0};
static const uint8_t kOr[] = {K_OR, 0};

static int multExpr(ppToken* t, int32_t* v, int* u) { return binaryLevel(t, v, u, unaryExpr, kMul); }
static int addExpr(ppToken* t, int32_t* v, int* u) { return binaryLevel(t, v, u, multExpr, kAdd); }
static int shiftExpr(ppToken* t, int32_t* v, int* u) { return binaryLevel(t, v, u, addExpr, kShift); }
static int relExpr(ppToken* t, int32_t* v, int* u) { return binaryLevel(t, v, u, shiftExpr, kRel); }
static int eqExpr(ppToken* t, int32_t* v, int* u) { return binaryLevel(t, v, u, relExpr, kEq); }
static int andExpr(ppToken* t, int32_t* v, int* u) { return binaryLevel(t, v, u, eqExpr, kAnd); }
static int xorExpr(ppToken* t, int32_t* v, int* u) { return binaryLevel(t, v, u, andExpr, kXor); }
static int orExpr(ppToken* t, int32_t* v, int* u) { return binaryLevel(t, v, u, xorExpr, kOr); }

static int logAndExpr(ppToken* t, int32_t* v, int* u)
{
    if (!orExpr(t, v, u))
        return 0;
    while (t->token == K_ANDAND) {
        next(t);
        if (v && *v != 0) {
            int ru = 0;
            if (!orExpr(t, v, &ru))
                return 0;
            *u |= ru;
        } else if (!orExpr(t, nullptr, nullptr)) {
            return 0;
        }
        if (v && *v)
            *v = 1;
    }
    return 1;
}

static int logOrExpr(ppToken* t, int32_t* v, int* u)
{
    if (!logAndExpr(t, v, u))
        return 0;
    while (t->token == K_OROR) {
        next(t);
        if (v && *v == 0) {
            int ru = 0;
            if (!logAndExpr(t, v, &ru))
                return 0;
            *u |= ru;
        } else if (!logAndExpr(t, nullptr, nullptr)) {
            return 0;
        }
        if (v && *v)
            *v = 1;
    }
    return 1;
}

static int ppCond(ppToken* t, int32_t* v, int* u)
{
    CondDepthGuard g;
    if (!g.ok)
        return 0;
    if (!logOrExpr(t, v, u))
        return 0;
    while (t->token == K_QUEST) {
        next(t);
        bool cond = v && *v != 0;
        int32_t tmp = 0;
        int u1 = 0, u2 = 0;
        if (!ppCond(t, cond ? &tmp : nullptr, &u1))
            return 0;
        if (t->token != K_COLON)
            return 0;
        next(t);
        if (!ppCond(t, (v && !cond) ? &tmp : nullptr, &u2))
            return 0;
        if (v) {
            *v = tmp;
            *u = cond ? u1 : u2;
        }
    }
    return 1;
}

int ppCondExpr(ppToken* t, int32_t* value, int* isUnsigned)
{
    int dummy = 0;
    if (value)
        *value = 0;
    if (!isUnsigned)
        isUnsigned = &dummy;
    *isUnsigned = 0;
    return ppCond(t, value, isUnsigned);
}
