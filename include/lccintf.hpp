// The host's objects that cross the object-model plug-in's interface: its
// thread, compiled-unit, scope and symbol classes. The plug-in uses only the
// operations declared here; everything else about them is the host's.
#pragma once

#include <rt/istring.hpp>

class DSL_Thread;
class LCC_Scope;
class RDR_Object_Module_Reader;

// A symbol the host can search like its own.
class LCC_Symbol {
 public:
  virtual ~LCC_Symbol() {}
  virtual void name(IString& out) const = 0;
  virtual void expression_name(IString& out) const = 0;
  virtual LCC_Scope* scope() const = 0;
  virtual unsigned long scope_location() const = 0;
  virtual const void* symbol_data() const = 0;
};

class LCC_Scope {
 public:
  virtual ~LCC_Scope() {}
  // Takes the symbol over.
  virtual void add_symbol(LCC_Symbol* symbol) = 0;
  // The symbols of that name, at most max of them; answers how many there are.
  virtual unsigned find_symbols(const IString& name, LCC_Symbol** out, unsigned max) = 0;
  virtual unsigned long scope_location() const = 0;
};

class LCC_Compiled_Unit {
 public:
  virtual ~LCC_Compiled_Unit() {}
  virtual LCC_Scope* scope() const = 0;
  // Null when the unit has no object-module reader.
  virtual RDR_Object_Module_Reader* object_module_reader() const = 0;
};

class USL_Thread {
 public:
  virtual ~USL_Thread() {}
  virtual DSL_Thread* dsl_thread() const = 0;
};
