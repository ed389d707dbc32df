/*
 * Writes a plain-text report of one module to a stream. dump_module prints what belongs to the
 * module as a whole and then hands each compiled unit to dump_unit, which walks the unit's
 * symbols, types, files and lines through its object module reader. symbol_line and type_line each
 * render one raw record, choosing the record's layout from its kind, and leave the line end to
 * dump_unit. The small text helpers keep absent names, type references and signed numbers in one
 * form throughout.
 */
#include "dump.hpp"

#include <cstdio>
#include <iomanip>
#include <string>

#include "cultypes.hpp"
#include "rdrfmt.hpp"
#include "rdrlx.hpp"

namespace {

// A null pointer prints as a bare null, so it can be told from an empty name, which prints as two
// quotes.
std::string text(const char* p) { return p ? std::string("\"") + p + "\"" : "null"; }

// The buffer holds a 32-bit value with room to spare: 0xFFFFFFFF takes ten characters and the
// terminator. 255 comes out as 0xFF.
std::string hex(unsigned long v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%lX", v);
  return b;
}

// The table pointer decides the form. With a table, index 600 prints as #600, the way dump_unit
// numbers its type lines. Without one, a nonzero index such as 0x74 prints as "prim 0x74", and
// zero means there is no type at all.
std::string index_text(const _TYPE_INDEX& t) {
  if (!t.table) return t.index ? "prim " + hex(t.index) : "none";
  return "#" + std::to_string(t.index);
}

// A nonzero sign means the value is unsigned, which is easy to read backwards. The bits 0xFFFFFFFF
// print as 4294967295 when sign is 1 and as -1 when it is 0.
std::string signed_text(std::uint32_t v, std::uint8_t sign) {
  return sign ? std::to_string(v) : std::to_string(static_cast<std::int32_t>(v));
}

const char* format_name(unsigned short sig) {
  switch (sig) {
    case SIG_LX: return "LX";
    case SIG_LE: return "LE";
    case SIG_NE: return "NE";
    default: return "?";
  }
}

const char* style_name(unsigned style) {
  switch (style) {
    case 1: return "CodeView-style 16-bit";
    case 2: return "CodeView-style 32-bit";
    case 3: return "HLL";
    default: return "none";
  }
}

// The cast in each case is unchecked, so the kind must match the record's real layout; a case
// added here needs the structure that belongs to that kind. Kinds that share a case share a layout
// and differ in the printed word alone.
void symbol_line(std::ostream& out, const _SYMBOL_ENTRY* e) {
  switch (e->kind) {
    case ST_BLOCK: {
      auto* r = reinterpret_cast<const Symbol_Block*>(e);
      out << "block " << text(r->name) << " " << text(r->section) << ":" << hex(r->offset) << " len " << hex(r->length);
      break;
    }
    case ST_PROC:
    case ST_PROC2: {
      auto* r = reinterpret_cast<const Symbol_Procedure*>(e);
      out << (e->kind == ST_PROC ? "proc " : "proc2 ") << text(r->name) << " " << text(r->section) << ":"
          << hex(r->offset) << " len " << hex(r->length) << " type " << index_text(r->type) << " base "
          << text(r->base_name);
      break;
    }
    case ST_AUTO: {
      auto* r = reinterpret_cast<const Symbol_Auto*>(e);
      out << "auto " << text(r->name) << " frame " << r->frame_offset << " type " << index_text(r->type);
      break;
    }
    case ST_STATIC:
    case ST_PUBLIC: {
      auto* r = reinterpret_cast<const Symbol_Static*>(e);
      out << (e->kind == ST_STATIC ? "static " : "public ") << text(r->name) << " " << text(r->section) << ":"
          << hex(r->offset) << " type " << index_text(r->type);
      break;
    }
    case ST_LABEL: {
      auto* r = reinterpret_cast<const Symbol_Label*>(e);
      out << "label " << text(r->name) << " " << text(r->section) << ":" << hex(r->offset);
      break;
    }
    case ST_REGISTER: {
      auto* r = reinterpret_cast<const Symbol_Register*>(e);
      out << "register " << text(r->name) << " " << text(r->register_name) << " type " << index_text(r->type);
      break;
    }
    case ST_TYPEDEF:
    case ST_TAG: {
      auto* r = reinterpret_cast<const Symbol_Typed_Name*>(e);
      out << (e->kind == ST_TAG ? "tag " : "typedef ") << text(r->name) << " type " << index_text(r->type);
      break;
    }
    case ST_MEMBER_FUNCTION: {
      auto* r = reinterpret_cast<const Symbol_Member_Function*>(e);
      out << "member function " << text(r->name) << " " << text(r->section) << ":" << hex(r->offset) << " len "
          << hex(r->length) << " class " << index_text(r->class_type) << " type " << index_text(r->function_type);
      break;
    }
    // An unlisted kind prints as its number, and none of its further fields are read because their
    // layout is not known here. The int conversion keeps a byte-sized kind from printing as a
    // character.
    default: out << "kind " << int(e->kind);
  }
}

// One sub_kind holds for the whole list and selects the node type. A sub_kind other than the two
// tested is read as named values, such as the enumerators of an enum.
void list_nodes(std::ostream& out, const Type_List* l) {
  unsigned n = 0;
  // The count does two jobs: it puts a comma before each node but the first, and it ends the walk
  // after 10000 nodes, so a chain that loops back on itself still terminates. The pointer is
  // untyped because next has to be read through the node's own type.
  for (const void* p = l->first; p && n < 10000; ++n) {
    out << (n ? ", " : " ");
    if (l->sub_kind == TL_TYPES) {
      auto* t = static_cast<const List_Node_Type*>(p);
      out << index_text(t->type);
      p = t->next;
    } else if (l->sub_kind == TL_FLAGGED_TYPES) {
      auto* t = static_cast<const List_Node_Flagged_Type*>(p);
      out << index_text(t->type) << "/" << t->flags;
      p = t->next;
    } else {
      auto* t = static_cast<const List_Node_Named*>(p);
      out << text(t->name) << "=" << signed_text(t->value, t->sign);
      p = t->next;
    }
  }
}

// References to other types print as indexes and are not followed, so types that refer to each
// other cannot cause recursion and each entry stays on one line. The casts depend on the kind as
// in symbol_line.
void type_line(std::ostream& out, const _TYPE_ENTRY* e) {
  out << "kind " << int(e->kind);
  switch (e->kind) {
    case TT_ARRAY: {
      auto* r = reinterpret_cast<const Type_Array*>(e);
      out << " array " << text(r->name) << " size " << r->size << " of " << index_text(r->element_type);
      break;
    }
    case TT_CLASS: {
      auto* r = reinterpret_cast<const Type_Class*>(e);
      out << " class " << text(r->name) << " size " << r->size << " members " << r->member_count << " list "
          << index_text(r->member_list);
      break;
    }
    case TT_CLASS_MEMBER: {
      auto* r = reinterpret_cast<const Type_Class_Member*>(e);
      out << " member " << text(r->name) << " at " << signed_text(r->offset, r->offset_sign) << " type "
          << index_text(r->member_type) << " flags " << hex(r->flags) << " name " << text(r->second_name);
      break;
    }
    case TT_BASE_CLASS: {
      auto* r = reinterpret_cast<const Type_Base_Class*>(e);
      out << " base " << index_text(r->class_type) << " at " << signed_text(r->offset, r->offset_sign) << " flags "
          << hex(r->flags);
      break;
    }
    case TT_BIT_STRING: {
      auto* r = reinterpret_cast<const Type_Bit_String*>(e);
      out << " bits " << r->length << " from bit " << int(r->copied) << " flags " << hex(r->flags);
      break;
    }
    case TT_CLASS_DEF: {
      auto* r = reinterpret_cast<const Type_Class_Def*>(e);
      out << " class def " << index_text(r->defined_type) << " in " << index_text(r->enclosing_class) << " name "
          << text(r->qualified_name);
      break;
    }
    case TT_MEMBER_FUNCTION: {
      auto* r = reinterpret_cast<const Type_Member_Function*>(e);
      out << " member function " << text(r->name) << " type " << index_text(r->function_type) << " flags "
          << hex(r->flags) << " demangled " << text(r->demangled_name) << " base " << text(r->demangled_base_name);
      break;
    }
    case TT_REFERENCE:
      out << " reference to " << index_text(reinterpret_cast<const Type_Reference*>(e)->target);
      break;
    case TT_ENUM: {
      // Each bound carries its own sign. A low of 0xFFFFFFFF with sign 0 and a high of 5 print as
      // -1..5.
      auto* r = reinterpret_cast<const Type_Enumeration*>(e);
      out << " enum " << text(r->name) << " of " << index_text(r->element_type) << " list "
          << index_text(r->enumerator_list) << " " << signed_text(r->low, r->low_sign) << ".."
          << signed_text(r->high, r->high_sign);
      break;
    }
    // The stream argument is evaluated before the call, so the word "list" comes out ahead of the
    // nodes.
    case TT_LIST: list_nodes(out << " list", reinterpret_cast<const Type_List*>(e)); break;
    case TT_POINTER: {
      auto* r = reinterpret_cast<const Type_Pointer*>(e);
      out << " pointer " << text(r->name) << " to " << index_text(r->target) << " flags " << r->flags;
      break;
    }
    case TT_PROC:
    case TT_PROC2:
    case TT_PROC3: {
      auto* r = reinterpret_cast<const Type_Procedure*>(e);
      out << " procedure returns " << index_text(r->return_type) << " params " << index_text(r->parameter_list);
      break;
    }
    case TT_STRUCTURE: {
      auto* r = reinterpret_cast<const Type_Structure*>(e);
      out << " struct " << text(r->name) << " size " << r->size << " members " << r->member_count << " types "
          << index_text(r->type_list) << " names " << index_text(r->name_list);
      break;
    }
    case TT_TYPEDEF: {
      auto* r = reinterpret_cast<const Type_Typedef*>(e);
      out << " typedef " << text(r->name) << " = " << index_text(r->type);
      break;
    }
    // Nothing more is needed for other kinds, as the kind number was written before the switch.
    default: break;
  }
}

void dump_unit(std::ostream& out, RDR_Compiled_Unit& unit, const Dump_Options& o) {
  out << "unit " << unit.name();
  // Style and version come from the LX unit class, so the cast is tested and a unit of another
  // class goes without them.
  if (auto* lx = dynamic_cast<LX_Compiled_Unit*>(&unit))
    out << " style " << style_name(lx->debug_style()) << " version " << lx->debug_version();
  out << (unit.has_debug_information() ? " debug" : " no-debug") << "\n";
  // A contribution may have no section; a dash then stands for its name. The other loops that
  // print a section test for null in the same way.
  for (const _RDR_Subsection* s : unit.subsections())
    out << "  contribution " << s->name << " section " << (s->section ? s->section->name.c_str() : "-") << " "
        << hex(s->offset) << " size " << hex(s->size) << "\n";
  for (const _RDR_Link_Symbol* s : unit.link_symbols())
    out << "  public " << s->name << " " << (s->section ? s->section->name.c_str() : "-") << ":" << hex(s->offset)
        << " demangled " << s->demangled_name << " base " << s->base_name << "\n";
  RDR_Object_Module_Reader* r = unit.object_module_reader();
  // Everything below is read through this reader except the function entries, which are skipped as
  // well for a unit without one.
  if (!r) return;
  out << "  language " << int(r->language()) << "\n";
  unsigned count = 0;
  // The walk is flat, one symbol after the next, and the tree shows through indentation alone.
  for (const RDR_Symbol* s = r->first_symbol_entry(); s && count < o.max_symbols; s = s->get_next_symbol(), ++count) {
    int depth = 0;
    // Counts the ancestors. The limit of 64 ends a parent chain that loops and also caps the
    // indentation; a symbol with two ancestors is set in by four more spaces.
    for (const RDR_Symbol* p = s->parent(); p && depth < 64; p = p->parent()) ++depth;
    out << "  " << std::string(2 * depth, ' ') << "symbol ";
    symbol_line(out, s->symbol_entry());
    out << "\n";
  }
  if (RDR_Debug_Type_Table* table = r->debug_type_table()) {
    unsigned gap = 0;
    // Indexes may have holes, so a missing one does not end the list; a run of type_gap misses
    // does, and a hit starts the run afresh. With a gap of 64, 63 misses followed by a type carry
    // on. max_types bounds the indexes tried, not the types printed.
    for (unsigned long i = TB_FIRST_USER; i < TB_FIRST_USER + o.max_types && gap < o.type_gap; ++i) {
      RDR_Debug_Type* t = table->get_type(i);
      if (!t || !t->type_entry()) {
        ++gap;
        continue;
      }
      gap = 0;
      out << "  type #" << i << " ";
      type_line(out, t->type_entry());
      out << "\n";
    }
  }
  for (const _RDR_Source_File* f : r->source_files()) out << "  file " << f->directory << f->base_name << "\n";
  for (const _RDR_File_Inclusion* i : r->file_inclusions())
    out << "  inclusion " << i->source_file->base_name << " level " << i->level << "\n";
  if (o.lines) {
    for (const _RDR_Source_Line* l : r->source_lines()) {
      out << "  line " << l->line << " " << l->inclusion->source_file->base_name << " "
          << (l->section ? l->section->name.c_str() : "-") << ":" << hex(l->offset);
      // Looks each line up in both directions, from its address to source locations and from its
      // source position to address ranges, and prints the two counts. A zero here shows a line
      // that the reader lists but cannot map.
      List<const _RDR_Source_File_Location*> back;
      r->map_relative_loc_to_source_loc(back, *l->relative_location());
      List<const _RDR_Source_Range*> ranges;
      r->source_line_ranges(ranges, *l->file_location());
      out << " maps " << back.num_items() << " ranges " << ranges.num_items();
      // The range objects belong to this code once source_line_ranges has filled the list, and the
      // list holds plain pointers, so they are deleted here for each line.
      for (const _RDR_Source_Range* x : ranges) delete x;
      out << "\n";
    }
    for (const _RDR_File_Inclusion* i : r->file_inclusions())
      out << "  last line of " << i->source_file->base_name << " " << r->last_executable_line(*i) << "\n";
  }
  for (const _RDR_Link_Symbol* f : unit.function_entries())
    out << "  function " << f->name << " " << (f->section ? f->section->name.c_str() : "-") << ":" << hex(f->offset)
        << " len " << hex(f->length) << "\n";
}

} // namespace

int dump_module(std::ostream& out, const RDR_Module& module, const Dump_Options& o) {
  out << "module " << module.full_name() << " size " << module.size() << "\n";
  RDR_Executable_Module_Reader* exe = module.executable_module_reader();
  if (!exe) {
    out << "not an LX, LE or NE executable\n";
    return 1;
  }
  // This cast is unchecked and covers LE and NE modules too. It relies on executable_module_reader
  // answering an LX_Executable_Module_Reader whenever it is not null.
  auto* lx = static_cast<LX_Executable_Module_Reader*>(exe);
  out << "header " << format_name(lx->signature()) << (exe->is_shared_library() ? " library" : " program")
      << (exe->is_stripped() ? " stripped" : "") << "\n";
  // A zero debug base means there is no debug data to report. The signature holds two characters,
  // low byte first: 0x3930 gives '0' and then '9', printed as NB09.
  if (lx->debug_base())
    out << "debug NB" << char(lx->debug_signature() & 0xFF) << char(lx->debug_signature() >> 8) << " at "
        << hex(lx->debug_base()) << "\n";
  // The default data section is recognised by pointer identity, not by number or name. A section
  // of a kind other than RDR_CODE is shown as data.
  for (const _RDR_Section* s : exe->sections())
    out << "section " << s->number << " name " << s->name << (s->kind == RDR_CODE ? " code" : " data") << " "
        << s->address_size << "-bit size " << hex(s->size) << " base " << hex(s->base_address)
        << (s == exe->default_data_section() ? " default-data" : "") << "\n";
  CUL_Relocatable_Location entry = exe->entry_point();
  out << "entry " << entry.section_name() << ":" << hex(static_cast<unsigned int>(entry.offset())) << "\n";
  for (const _RDR_Link_Symbol* s : exe->export_symbols())
    out << "export " << s->name << " " << (s->section ? s->section->name.c_str() : "-") << ":" << hex(s->offset)
        << "\n";
  for (RDR_Compiled_Unit* u : exe->compiled_units()) dump_unit(out, *u, o);
  return 0;
}
