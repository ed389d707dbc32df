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
  // Four lanes of a 32-bit multiply-rotate hash over the bytes sixteen at a
  // time: a 32-bit machine's multiplies stay one instruction each, and a
  // large file, read at every load, costs about a byte an instruction. Each
  // step is a bijection of its lane, so a change of one word always changes
  // the digest. The last few bytes and the length go in one by one.
  std::uint32_t l0 = 0x9e3779b1u, l1 = 0x85ebca77u, l2 = 0xc2b2ae3du, l3 = 0x27d4eb2fu;
  auto step = [](std::uint32_t& l, const unsigned char* at) {
    std::uint32_t w;
    std::memcpy(&w, at, sizeof w);
    std::uint32_t h = (l ^ w) * 0x9e3779b1u;
    l = (h << 13) | (h >> 19);
  };
  std::uint64_t tail = 0xcbf29ce484222325ull, length = 0;
  std::vector<unsigned char> piece(1 << 16);
  if (file.open()) {
    int offset = 0, got;
    while ((got = file.read(piece.data(), offset, static_cast<int>(piece.size()))) > 0) {
      const unsigned char* b = piece.data();
      size_t n = static_cast<size_t>(got), i = 0;
      for (; i + 16 <= n; i += 16) {
        step(l0, b + i);
        step(l1, b + i + 4);
        step(l2, b + i + 8);
        step(l3, b + i + 12);
      }
      for (; i < n; ++i) tail = (tail ^ b[i]) * 0x100000001b3ull;
      length += static_cast<std::uint64_t>(got);
      if (got < static_cast<int>(piece.size()) || offset > 0x7FFFFFFF - got) break;
      offset += got;
    }
    file.close();
  }
  std::uint64_t d = tail ^ length;
  for (std::uint32_t l : {l0, l1, l2, l3}) d = (d ^ l) * 0x100000001b3ull, d ^= d >> 29;
  return d ? d : 1;
}
