// Entry of the C parser library: the evaluator-table slots it fills, the
// build of an expression's node tree, and the parser's debug files.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cfront.hpp"
#include "tarn/kernel.h"

// The evaluator runtime's type-name lookup; weak, so that the parser still
// loads (and treats every name as no type) when the runtime lacks it.
#pragma weak DbgpQueryTypeIndex
#pragma weak DbgpQueryTagIndex

namespace cevalp {

namespace {

bool first_call = true;
std::uint32_t debug_switch = 0;

void init_dbcs_table() {
  std::memset(dbcsmask1, 0, sizeof dbcsmask1);
  char buf[128] = {};
  TCOUNTRYCODE cc{0, 0};
  if (DosQueryDBCSEnv(sizeof buf, &cc, buf) != 0) return;
  for (std::size_t i = 0; i + 1 < sizeof buf; i += 2) {
    auto first = static_cast<unsigned char>(buf[i]);
    auto last = static_cast<unsigned char>(buf[i + 1]);
    if (first == 0 && last == 0) break;
    for (unsigned c = first; c <= last; ++c) dbcsmask1[c] = 1;
  }
}

void initvar() {
  lex_td = true;
  initscn();
}

std::FILE *open_dump() { return std::fopen("parser.dta", "a"); }

void lines(std::FILE *f, int n) {
  for (int i = 0; i < n; ++i) std::fputs(" \n", f);
}

void dump_failure(const char *text, bool null_text) {
  std::FILE *f = open_dump();
  if (!f) return;
  lines(f, 4);
  std::fputs("******************************************\n", f);
  std::fputs("*ERROR****ERROR*********ERROR******ERROR**\n", f);
  if (null_text) std::fputs("**************NULL POINTER****************\n", f);
  std::fputs("**ERROR****ERROR*********ERROR******ERROR*\n", f);
  std::fputs("******************************************\n", f);
  std::fputs("string = ", f);
  if (text) std::fputs(text, f);
  std::fputs(null_text ? " \n" : "\n", f);
  std::fputs("The string was not parsed.\n", f);
  lines(f, 3);
  std::fclose(f);
}

void dump_success(const char *text, const FeNode *expr, const ExprNode *tree) {
  std::FILE *f = open_dump();
  if (!f) return;
  lines(f, 4);
  std::fputs("-------------------------------------------------\n", f);
  std::fputs("string = ", f);
  std::fputs(text, f);
  std::fputs("\n", f);
  std::fputs("Skarvid tree =  ", f);
  lines(f, 2);
  printparsetree(f, expr);
  lines(f, 2);
  std::fputs("string =", f);
  std::fputs(text, f);
  std::fputs("\n", f);
  std::fputs("Zelk tree =  ", f);
  lines(f, 2);
  if (tree) printZelktree(f, tree);
  else std::fputs("ERROR transforming tree\n", f);
  std::fclose(f);
}

std::uint16_t build_rep(const char *text, std::uint32_t context, ExprNode **out);
ExprNode *reset_rep(ExprNode *tree);
void free_rep(ExprNode *tree);

}  // namespace

std::uint16_t query_type_index(const char *name, _TYPE_INDEX *out) {
  if (!&DbgpQueryTypeIndex) return 1;
  return DbgpQueryTypeIndex(name, parser_text_string_context, out);
}

std::uint16_t query_tag_index(const char *name, _TYPE_INDEX *out) {
  if (!&DbgpQueryTagIndex) return query_type_index(name, out);
  return DbgpQueryTagIndex(name, parser_text_string_context, out);
}

void ZelkWriteTime(const char *label) {
  std::FILE *f = std::fopen("early.tim", "a");
  if (!f) return;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::fprintf(f, "%s%02d:%02d:%02d\n", label, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::fclose(f);
}

ExprNode *parse_expr(const char *text) {
  if (first_call && std::getenv("PARSERDEBUG")) debug_switch = 1;
  if (debug_switch) ZelkWriteTime("Begin Parse   : ");
  PtrIsFar = 0;
  error_index = 0;
  if (!text) {
    if (debug_switch) dump_failure(nullptr, true);
    return nullptr;
  }
  static const char prefix[] = "hqv4_string =";
  static const char suffix[] = ";\r\n";
  std::size_t len = std::strlen(text);
  // The wrapped text of an everyday expression goes in a buffer kept from
  // one parse to the next; a longer one in a buffer of its own.
  static char kept[1024];
  bool own = len + 50 > sizeof kept;
  char *wrapped = own ? static_cast<char *>(std::malloc(len + 50)) : kept;
  if (!wrapped) return nullptr;
  std::memcpy(wrapped, prefix, sizeof prefix - 1);
  std::memcpy(wrapped + sizeof prefix - 1, text, len);
  std::memcpy(wrapped + sizeof prefix - 1 + len, suffix, sizeof suffix);

  if (first_call) {
    if (debug_switch) ZelkWriteTime("Begin Init   : ");
    initvar();
    predef();
    add_mig_keywords();
    first_call = false;
    init_dbcs_table();
    if (debug_switch) ZelkWriteTime("End   Init   : ");
  }

  // A text parsed before is scanned again; its tree is copied when the scan
  // gives the same tokens (never with the debug files, which show the parse).
  std::size_t wrapped_len = sizeof prefix - 1 + len + sizeof suffix - 1;
  ExprNode *result = debug_switch ? nullptr : kept_parse(wrapped, wrapped_len, sizeof prefix - 1, parser_text_string_context);
  if (result) {
    reset_node_pools();
    parse_release();
    if (own) std::free(wrapped);
    return result;
  }
  scan_start(wrapped);
  cparse(gettoken());

  if (error_index != 0) {
    if (debug_switch) dump_failure(text, false);
  } else if (root_ptr) {
    result = treetransform(root_ptr->right);
    if (error_index != 0) {
      free_tree(result);
      result = nullptr;
    }
    if (debug_switch) dump_success(text, root_ptr->right, result);
  }
  if (!debug_switch) keep_parse(wrapped, wrapped_len, parser_text_string_context, result);
  root_ptr = nullptr;
  reset_node_pools();
  parse_release();
  if (debug_switch) ZelkWriteTime("End  Parse   : ");
  if (own) std::free(wrapped);
  return result;
}

namespace {

std::uint16_t build_rep(const char *text, std::uint32_t context, ExprNode **out) {
  parser_text_string_context = context;
  ExprNode *tree = parse_expr(text);
  if (out) *out = tree;
  else free_tree(tree);
  return tree ? 0 : 1;
}

ExprNode *reset_rep(ExprNode *tree) {
  if (tree) clean_tree(tree);
  return tree;
}

void free_rep(ExprNode *tree) {
  if (tree) free_tree(tree);
}

}  // namespace

}  // namespace cevalp

extern "C" {

// Weak, so that a program linking these units itself keeps its own main.
TARN_API __attribute__((weak)) DbgAnyFn cevalp_main(DbgAnyFn *table) __asm__("main");
TARN_API std::uint16_t DbgBuildExprIntRep(const char *text, std::uint32_t context,
                                          ExprNode **out);
TARN_API ExprNode *DbgResetExprIntRep(ExprNode *tree);
TARN_API void DbgFreeExprIntRep(ExprNode *tree);
TARN_API ExprNode *ParseExpr_C(const char *text);

// Fills slots 0 to 2 of the evaluator function table; no initialiser.
DbgAnyFn cevalp_main(DbgAnyFn *table) {
  if (table) {
    table[0] = reinterpret_cast<DbgAnyFn>(&cevalp::build_rep);
    table[1] = reinterpret_cast<DbgAnyFn>(&cevalp::reset_rep);
    table[2] = reinterpret_cast<DbgAnyFn>(&cevalp::free_rep);
  }
  return nullptr;
}

std::uint16_t DbgBuildExprIntRep(const char *text, std::uint32_t context, ExprNode **out) {
  return cevalp::build_rep(text, context, out);
}

ExprNode *DbgResetExprIntRep(ExprNode *tree) { return cevalp::reset_rep(tree); }

void DbgFreeExprIntRep(ExprNode *tree) { cevalp::free_rep(tree); }

ExprNode *ParseExpr_C(const char *text) { return cevalp::parse_expr(text); }

}  // extern "C"
