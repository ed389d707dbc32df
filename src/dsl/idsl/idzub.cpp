/*
 * Loads the plug-in on demand and shares its single interface through file-level state.
 * is_ZUB_Interface_availible makes one attempt and remembers the outcome, failure included, so
 * later queries answer without loading. Get_pZUB_Interface hands out the pointer, and
 * Free_pZUB_Interface resets the state so that the next query tries again.
 */
#include "idzub.hpp"

#include "culdspch.hpp"
#include "culfsys.hpp"
#include "cullist.hpp"

namespace {

// Library-wide state of the loader.
ZUB_Interface* interface_ = nullptr;
unsigned long module_ = 0;
ZUB_Main_Entry entry_ = nullptr;
unsigned short loaded_ = 0;
unsigned short tried_ = 0;

const char* const libraries[] = {"ZUBDBG", "ZUB", "ZUBTC", "ZUBIR"};

bool try_load(const CUL_File_System& fs, const IString& path) {
  CUL_Product* product = fs.product_object();
  if (!product) return false;
  List<IString*> names(0);
  product->names(names, 8);
  IString plugin;
  // Copied here because the loop below deletes the names.
  if (names.num_items() > 0 && names[0]) plugin = *names[0];
  bool listed = names.num_items() > 0;
  for (IString* n : names) delete n;
  if (!listed) return false;
  for (const char* library : libraries) {
    IString found;
    fs.find_load_module(found, IString(library));
    // One library that cannot be found is enough to give up, before the plug-in module is loaded.
    if (found.empty()) return false;
  }
  module_ = fs.get_vond_module(plugin, path);
  if (module_ == 0) return false;
  entry_ = reinterpret_cast<ZUB_Main_Entry>(fs.get_procedure_entry(module_, IString("main")));
  if (!entry_) return false;
  return entry_(0, &fs, &interface_) != 0;
}

}  // namespace

int ZUB_Load_Interface::is_ZUB_Interface_availible(const CUL_File_System& file_system, const IString& path) {
  if (tried_ || loaded_) return tried_ && loaded_;
  if (try_load(file_system, path)) {
    loaded_ = 1;
    tried_ = 1;
    return 1;
  }
  // The entry is given this pointer to fill, so it is cleared in case the attempt failed after
  // that.
  interface_ = nullptr;
  loaded_ = 0;
  tried_ = 1;
  return 0;
}

ZUB_Interface* ZUB_Load_Interface::Get_pZUB_Interface() { return interface_; }

void ZUB_Load_Interface::Free_pZUB_Interface() {
  // Must run before the reset below, which clears the pointer that operation 1 is given.
  if (loaded_ && interface_ && entry_) entry_(1, nullptr, &interface_);
  loaded_ = 0;
  tried_ = 0;
  interface_ = nullptr;
}

void ZUB_Load_Interface::Purge_Class_Object_Data() {
  if (interface_) interface_->ZubPurgeClassObjectData();
}

int ZUB_Load_Interface::tried() { return tried_; }
int ZUB_Load_Interface::loaded() { return loaded_; }
