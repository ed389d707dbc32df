#include "idmodid.hpp"

#include <cstring>
#include <vector>

#include "cultypes.hpp"
#include "idaspc.hpp"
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
    const auto* loaded = dynamic_cast<const Loaded_Module*>(&m);
    id.digest = loaded ? loaded->file_digest() : digest_of(*rdr);
  }
  return id;
}

std::uint64_t Module_Identity::digest_of(const RDR_Module& file) {
  // A multiply-rotate hash over the bytes eight at a time (a large file is
  // read at every load, so its pass stays well under a millisecond a MB),
  // read in large pieces; the last few bytes are taken one by one.
  std::uint64_t d = 0xcbf29ce484222325ull;
  std::vector<unsigned char> piece(1 << 16);
  if (file.open()) {
    int offset = 0, got;
    while ((got = file.read(piece.data(), offset, static_cast<int>(piece.size()))) > 0) {
      const unsigned char* b = piece.data();
      size_t n = static_cast<size_t>(got), i = 0;
      for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, b + i, sizeof w);
        d = ((d ^ w) * 0x9e3779b97f4a7c15ull);
        d ^= d >> 29;
      }
      for (; i < n; ++i) d = (d ^ b[i]) * 0x100000001b3ull;
      if (got < static_cast<int>(piece.size()) || offset > 0x7FFFFFFF - got) break;
      offset += got;
    }
    file.close();
  }
  return d ? d : 1;
}
