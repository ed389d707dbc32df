// Table-driven LALR(1) parser of the C front end: the parse loop, reading the
// next token eagerly after every shift, and error recovery over synchronising
// tokens.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "cfront.hpp"
#include "cptables.hpp"

namespace cevalp {

int error_index = 0;
Entry *mp = nullptr;
Entry *sp = nullptr;

void errfe(const char *) { ++error_index; }

namespace {

// The stack never holds more entries than this: deeper nesting is refused as
// a parser stack that cannot grow, so no later recursion over the tree can
// exhaust the machine stack.
constexpr int kStackLimit = 4000;

// The current token: the scanner's own record, which holds until the next
// scan, and its code (T_END for a code outside the grammar's).
const TokenRec *tkn = nullptr;
int tkn_code = 0;
Entry *stack = nullptr;
int stack_room = 0;
int top = -1;

bool grow() {
  if (stack_room + 50 > kStackLimit) return false;
  void *p = std::realloc(stack, sizeof(Entry) * (stack_room + 50));
  if (!p) return false;
  stack = static_cast<Entry *>(p);
  stack_room += 50;
  return true;
}

int action_of(int state, int token) {
  int i = state + token;
  return cp_rhs[i] == token ? cp_lhs[i] : cp_lhs[state];
}

void fill_from_token(Entry &e) {
  const TokenRec &tknbuff = *tkn;
  e.sym = e.tcode = tkn_code;
  e.pos = tknbuff.pos;
  e.node = nullptr;
  switch (tkn_code) {
    case T_IDENT:
    case T_TYPEDEF_NAME:
      std::memset(&e.attr, 0, sizeof e.attr);
      e.name = tknbuff.name;
      e.dnode = tknbuff.node;
      e.rec = tknbuff.sym;
      break;
    case T_FCONST:
    case T_ICONST:
      std::memset(&e.attr, 0, sizeof e.attr);
      std::memcpy(e.value, tknbuff.value, sizeof e.value);
      e.ctype = tknbuff.type;
      e.is_const = true;
      break;
    case T_STRING:
    case T_LSTRING: {
      std::memset(&e.attr, 0, sizeof e.attr);
      auto *copy = static_cast<std::uint8_t *>(parse_alloc(tknbuff.str_len + 3));
      if (copy) {
        copy[0] = '"';
        std::memcpy(copy + 1, tknbuff.str, tknbuff.str_len);
      }
      e.str = copy ? copy + 1 : nullptr;
      e.str_len = tknbuff.str_len;
      if (copy) {  // the entry's text is its own copy, not the scanner's buffer
        e.pos.start = reinterpret_cast<const char *>(copy + 1);
        e.pos.end = e.pos.start + (tknbuff.pos.end - tknbuff.pos.start);
      } else {
        e.pos.start = e.pos.end = nullptr;
      }
      e.wide = tknbuff.wide;
      break;
    }
    default:
      break;
  }
}

bool is_sync(int t) {
  switch (t) {
    case T_RPAREN: case T_LBRACE: case T_WHILE: case T_BREAK: case T_CASE: case T_CONTINUE:
    case T_DEFAULT: case T_DO: case T_FOR: case T_IF: case T_RETURN: case T_SWITCH:
    case T_RBRACE: case T_ELSE: case T_END:
      return true;
    default:
      return false;
  }
}

bool goes_on(int state, int t) {
  int a = action_of(state, t);
  return a >= cp_productions && a != cp_error;
}

// Error recovery; on success *action is the action to resume with.
bool recover(int token, int *action) {
  if (token == T_END) {
    errfe("30 QZT0350");  // the input ends inside a construct
    return false;
  }
  int found[kTokenRange + 1];
  bool any = false;
  for (int t = 1; t <= kTokenRange; ++t) {
    found[t] = -1;
    if (top >= 1 && goes_on(stack[top].state, t)) {
      found[t] = top;
    } else if (is_sync(t)) {  // only these are tried below the top entry
      for (int i = top - 1; i >= 1 && !stack[i + 1].decl_mark; --i)
        if (goes_on(stack[i].state, t)) {
          found[t] = i;
          break;
        }
    }
    any = any || found[t] >= 0;
  }
  if (!any) {
    errfe("30 QZT0350");
    return false;
  }
  int listed[10];
  int nlisted = 0;
  for (int t = 1; t <= kTokenRange && nlisted < 10; ++t)
    if (goes_on(stack[top].state, t)) listed[nlisted++] = t;

  int dropped = 0;
  int t = token;
  while (found[t] < 0 && t != T_END) {
    t = gettoken();
    ++dropped;
  }
  if (t >= 1 && t <= kTokenRange && dropped == 1 && found[t] == top) {
    errfe("30 QZT0349");
  } else if (nlisted > 2 || t == T_END || nlisted == 0) {
    errfe("30 QZT0350");
  } else if (nlisted == 1) {
    errfe(TknSpelling(listed[0]) ? "30 QZT0348" : "30 QZT0350");
  } else {
    int spelled = (TknSpelling(listed[0]) != nullptr) + (TknSpelling(listed[1]) != nullptr);
    errfe(spelled == 2 ? "30 QZT0347" : spelled == 1 ? "30 QZT0348" : "30 QZT0350");
  }
  if (found[t] < 0) return false;
  top = found[t];
  *action = action_of(stack[top].state, t);
  lex_td = true;
  return true;
}

// Where a chain of reductions by productions of one symbol and no semantic
// routine ends. Such a chain leaves the entry in place, so it depends only on
// the state below the entry, the first production and the lookahead: its end
// is worked out once and kept. The end is the last left side, and either the
// state reached (`go` >= productions) or the next production to reduce by.
struct Chain_End {
  int below = -1, prod = -1, token = -1;
  int sym = 0, go = 0;
};
constexpr unsigned kChainEnds = 256;
Chain_End chain_ends[kChainEnds];

bool plain_unit(int prod, const int *rhs, void (*const *semant)()) { return rhs[prod] == 0 && !semant[prod]; }

const Chain_End &chain_end(int below, int prod, int token, int productions, const int *rhs, const int *lhs,
                           void (*const *semant)()) {
  unsigned h = (static_cast<unsigned>(below) * 2654435761u) ^ (static_cast<unsigned>(prod) * 40503u) ^
               static_cast<unsigned>(token);
  Chain_End &c = chain_ends[(h ^ (h >> 16)) % kChainEnds];
  if (c.below == below && c.prod == prod && c.token == token) return c;
  c = {below, prod, token, 0, 0};
  for (int p = prod;;) {
    c.sym = lhs[p];
    int go = lhs[below + c.sym];
    if (go < productions) {
      c.go = go;
      if (!plain_unit(go, rhs, semant)) return c;
      p = go;
      continue;
    }
    c.go = go;
    int i = go + token;
    int action = rhs[i] == token ? lhs[i] : lhs[go];
    if (action >= productions || rhs[action] < 0 || !plain_unit(action, rhs, semant)) return c;
    p = action;
  }
}

}  // namespace

int gettoken() {
  bool td = lex_td;
  tkn = &scan();
  tkn_code = tkn->code < 1 || tkn->code > kTokenRange ? T_END : tkn->code;
  if (noting_tokens) note_token(td, *tkn);
  return tkn_code;
}

const char *TknSpelling(int code) {
  switch (code) {
    case 1: return "identifier";
    case 2: return "'('";
    case 3: return "'*'";
    case 4: return "'-'";
    case 5: return "'+'";
    case 6: return "'&'";
    case 7: return "'--'";
    case 8: return "'++'";
    case 10: return "floating point constant";
    case 11: return "integer constant";
    case 12: return "long string literal";
    case 13: return "'!'";
    case 14: return "'sizeof'";
    case 15: return "string literal";
    case 16: return "'~'";
    case 34: return "typedef name";
    case 36: return "';'";
    case 37: return "'_Packed'";
    case 38: return "','";
    case 39: return "'_Seg16'";
    case 40: return "'const'";
    case 41: return "'volatile'";
    case 44: return "'struct'";
    case 45: return "'union'";
    case 49: return "'auto'";
    case 50: return "'char'";
    case 51: return "'double'";
    case 52: return "'enum'";
    case 53: return "'extern'";
    case 54: return "'float'";
    case 55: return "'int'";
    case 56: return "'long'";
    case 57: return "'register'";
    case 58: return "'short'";
    case 59: return "'signed'";
    case 60: return "'static'";
    case 61: return "typedef name";
    case 62: return "'unsigned'";
    case 63: return "'void'";
    case 70: return "')'";
    case 71: return "'{'";
    case 79: return "'while'";
    case 80: return "'break'";
    case 81: return "'case'";
    case 82: return "'continue'";
    case 83: return "'default'";
    case 84: return "'do'";
    case 85: return "'for'";
    case 86: return "'goto'";
    case 87: return "'if'";
    case 88: return "'return'";
    case 89: return "'switch'";
    case 104: return "'}'";
    case 106: return "':'";
    case 107: return "'['";
    case 108: return "'='";
    case 116: return "'<<'";
    case 117: return "'>>'";
    case 124: return "']'";
    case 132: return "'/'";
    case 133: return "'...'";
    case 134: return "'>='";
    case 135: return "'>'";
    case 136: return "'<='";
    case 137: return "'<'";
    case 138: return "'%'";
    case 139: return "'&&'";
    case 140: return "'=='";
    case 141: return "'|'";
    case 142: return "'.'";
    case 143: return "'!='";
    case 144: return "'^'";
    case 167: return "'->'";
    case 168: return "'&='";
    case 169: return "'-='";
    case 170: return "'<<='";
    case 171: return "'%='";
    case 172: return "'|='";
    case 173: return "'*='";
    case 174: return "'/='";
    case 175: return "'>>='";
    case 176: return "'+='";
    case 177: return "'^='";
    case 178: return "'else'";
    case 179: return "'||'";
    case 180: return "'?'";
    default: return nullptr;
  }
}

// The stack's first room, kept from one parse to the next; a stack grown
// beyond it is given back when its parse ends.
constexpr int kFirstRoom = 100;

void cparse(int token) {
  if (token == T_END) return;
  top = -1;
  if (stack_room < kFirstRoom) {
    std::free(stack);
    stack_room = 0;
    stack = static_cast<Entry *>(std::malloc(sizeof(Entry) * kFirstRoom));
    if (!stack) {
      errfe("40 QZT0247");
      return;
    }
    stack_room = kFirstRoom;
  }
  reset_parse_counters();
  // The tables' bounds and vectors, read once for the whole parse.
  const int productions = cp_productions, accept = cp_accept, error = cp_error;
  const int *const rhs = cp_rhs, *const lhs = cp_lhs;
  void (*const *const semant)() = cp_semant;
  int state = cp_start_state;
  bool failed = false;
  // The stack, its room and its top entry, held here for the loop; top is
  // set for the recovery, which reads it.
  Entry *st = stack;
  int room = stack_room, t = -1;
  auto grown = [&] {
    bool ok = grow();
    st = stack;
    room = stack_room;
    return ok;
  };
  for (;;) {
    int i = state + token;
    int action = rhs[i] == token ? lhs[i] : lhs[state];
    int prod;
    // A push asks for room for an entry for the state. A reduction the
    // lookahead calls for takes none of that entry; only the room is asked.
    if (t + 1 >= room && !grown()) {
      errfe("40 QZT0247");
      break;
    }
    if (action < productions && rhs[action] >= 0) {
      prod = action;
    } else {
      Entry &pushed = st[++t];
      std::memset(&pushed, 0, offsetof(Entry, value));
      pushed.state = state;
      if (action == error) {
        top = t;
        bool resumed = recover(token, &action);
        t = top;
        if (!resumed) {
          failed = true;
          break;
        }
        token = tkn_code;
        state = st[t].state;
      }
      if (action == accept) break;
      if (action < productions) {
        --t;  // an empty right side: reduced into the entry just pushed
        prod = action;
      } else {
        fill_from_token(st[t]);
        token = gettoken();
        if (action < error) {
          state = action;
          continue;
        }
        prod = action - error;
      }
    }
    // Reduce, and again while the goto says to reduce at once.
    bool stop = false;
    for (;;) {
      if (plain_unit(prod, rhs, semant)) {
        Entry &e = st[t];
        const Chain_End &c = chain_end(e.state, prod, token, productions, rhs, lhs, semant);
        e.sym = c.sym;
        if (c.go < productions) {
          prod = c.go;
          continue;
        }
        state = c.go;
        break;
      }
      int first = t - rhs[prod];
      if (first >= room && !grown()) {
        errfe("40 QZT0247");
        stop = true;
        break;
      }
      if (semant[prod]) {
        mp = &st[first];
        sp = &st[t];
        semant[prod]();
      }
      t = first;
      Entry &e = st[first];
      e.sym = lhs[prod];
      int go = lhs[e.state + e.sym];
      if (go < productions) {
        prod = go;
        continue;
      }
      state = go;
      break;
    }
    if (stop) break;
  }
  if (failed)
    while (token != T_END) token = gettoken();
  if (stack_room > kFirstRoom) {
    std::free(stack);
    stack = nullptr;
    stack_room = 0;
  }
  top = -1;
  mp = sp = nullptr;
}

}  // namespace cevalp
