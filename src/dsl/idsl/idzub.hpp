// ZUB_Load_Interface: loads the object-model plug-in on demand and hands out
// the one interface it provides. The state is library-wide; callers make a
// temporary loader whenever they need one.
#pragma once

#include "zubintf.hpp"
#include <rt/istring.hpp>

class CUL_File_System;

class ZUB_Load_Interface {
 public:
  // 1 when an interface is held; the first call (and the first after a
  // release) tries to load the plug-in.
  virtual int is_ZUB_Interface_availible(const CUL_File_System& file_system, const IString& path);  // 0
  virtual ZUB_Interface* Get_pZUB_Interface();   // 1
  // Releases the interface (plug-in operation 1) and returns to the
  // never-tried state, for every process: the others see no interface until
  // the next process is built.
  virtual void Free_pZUB_Interface();            // 2
  virtual void Purge_Class_Object_Data();        // 3
  virtual ~ZUB_Load_Interface() {}

  // Test views of the library-wide state.
  static int tried();
  static int loaded();
};
