#include "idmodid.hpp"

#include "cultypes.hpp"
#include "dslaspc.hpp"
#include "dslbase.hpp"
#include "rdrmod.hpp"

Module_Identity Module_Identity::of(const DSL_Loaded_Module& m) {
  Module_Identity id;
  id.file = m.name().c_str();
  for (DSL_Loaded_Section* s : m.loaded_sections())
    id.sections.push_back({s->name().c_str(), static_cast<unsigned>(s->begin().address()),
                           static_cast<unsigned>(s->size()), s->is_code() != 0});
  if (RDR_Module* rdr = m.rdr_module()) {
    id.size = rdr->size();
    if (const CUL_Time_Date_Stamp* t = rdr->time_date_stamp())
      id.written = {t->year(), t->month(), t->day(), t->hour(), t->minutes(), t->seconds(), t->sub_seconds()};
  }
  return id;
}
