// Loading of LX executables and libraries into an emulated process: object
// table, pages, fixups, imports, entry table and names.
#include "machine.hpp"

#include <tarn/kernel.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tmach {

namespace {

// Bounds-checked little-endian reads of a file image.
struct Bytes {
  File_Image& v;
  // Sticky failure flag: a read past the end answers 0 and clears it, so the loader can read a
  // whole group of fields and test it once afterwards. Where a table may end early without harm,
  // the loader sets it back to true by hand.
  bool ok = true;
  uint32_t u8(uint64_t o) {
    const uint8_t* at = v.bytes(o, 1);
    if (!at) {
      ok = false;
      return 0;
    }
    return *at;
  }
  uint32_t u16(uint64_t o) { return u8(o) | u8(o + 1) << 8; }
  uint32_t u32(uint64_t o) { return u16(o) | u16(o + 2) << 16; }
  // A length-prefixed string at o; empty (and ok=false) past the end.
  std::string pstr(uint64_t o) {
    // A failure before or at the length byte leaves ok false, so the text is not fetched on the
    // strength of a made-up length of 0. A real length of 0 gives an empty string with ok still
    // set.
    uint32_t n = u8(o);
    const uint8_t* text = ok ? v.bytes(o + 1, n) : nullptr;
    if (!text) {
      ok = false;
      return {};
    }
    return std::string(reinterpret_cast<const char*>(text), n);
  }
};

std::string upper(std::string s) {
  // toupper is undefined for negative values other than EOF, so a char with its high bit set has
  // to pass through unsigned char first.
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Offset of the LX (or LE) header, or 0xFFFFFFFF.
uint32_t lx_header(Bytes& b) {
  auto is_lx = [&](uint32_t o) { return b.u16(o) == 0x584C || b.u16(o) == 0x454C; };
  // 0x5A4D is "MZ": the file starts with a DOS stub, whose field at 0x3C holds the offset of the
  // real header. Without a stub the header has to be at offset 0.
  if (b.u16(0) == 0x5A4D) {
    uint32_t off = b.u32(0x3C);
    if (b.ok && is_lx(off)) return off;
    return 0xFFFFFFFF;
  }
  if (is_lx(0)) return 0;
  return 0xFFFFFFFF;
}

// Finds name (folded) in dir; answers the host path or "".
std::string find_in_dir(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string want = upper(name), found;
  while (dirent* e = readdir(d)) {
    // Both sides are folded because the host's names are case-sensitive. Where two files differ
    // only in case, the one readdir lists first is taken.
    if (upper(e->d_name) == want) {
      found = (dir.empty() ? std::string(".") : dir) + "/" + e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

// The part before the last slash: "lib/a.dll" gives "lib", and a bare "a.dll" gives "", which
// find_in_dir takes as the current directory.
std::string dir_of(const std::string& path) {
  auto p = path.find_last_of('/');
  return p == std::string::npos ? std::string() : path.substr(0, p);
}

}  // namespace

File_Image::~File_Image() {
  // open leaves the descriptor here even when it then refuses the file, so this is the one place
  // that closes it.
  if (_fd >= 0) close(_fd);
}

bool File_Image::open(const std::string& host_path) {
  _fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  // The order matters: fstat runs only on a valid descriptor, and st is looked at only once fstat
  // has filled it. Exactly 64 MiB still passes.
  if (_fd < 0 || fstat(_fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 || st.st_size > (64 << 20))
    return false;
  _size = static_cast<uint64_t>(st.st_size);
  // Not cleared: only the blocks read are touched.
  _data.reset(new uint8_t[_size ? _size : 1]);
  // One state per block, rounded up: 65537 bytes need two blocks, an empty file none.
  _state.assign(static_cast<size_t>((_size + kBlock - 1) / kBlock), 0);
  return true;
}

// Reads the blocks that the range touches and have not been read yet, then answers a pointer into
// the one buffer. The pointer holds until the image is destroyed or opened again.
const uint8_t* File_Image::bytes(uint64_t at, uint64_t n) {
  // Compared by subtraction, since at + n could wrap around for a huge n taken from a damaged
  // file.
  if (at > _size || n > _size - at) return nullptr;
  // With at = 65530 and n = 10 this visits blocks 0 and 1. The test of n comes first because at +
  // n - 1 would wrap for an empty range at 0.
  for (uint64_t k = at / kBlock; n && k <= (at + n - 1) / kBlock; ++k) {
    if (_state[k] == 0) {
      const uint64_t begin = k * kBlock, want = std::min(kBlock, _size - begin);
      uint64_t got = 0;
      // pread may deliver less than asked, so it is repeated until the block is full. An error or
      // an early end marks the block 2, and later requests for it fail without another read.
      while (got < want) {
        ssize_t r = pread64(_fd, _data.get() + begin + got, want - got, static_cast<off64_t>(begin + got));
        if (r <= 0) break;
        got += static_cast<uint64_t>(r);
      }
      _state[k] = got == want ? 1 : 2;
    }
    if (_state[k] == 2) return nullptr;   // the file shrank under us
  }
  return _data.get() + at;
}

std::string host_path_of(const std::string& path) {
  char buf[1024];
  if (path.empty()) return {};
  if (TarnHostPath(path.c_str(), buf, sizeof buf) == TRC_OK) return buf;
  // A path the conversion refuses is passed on unchanged, so callers may hand in host paths as
  // well.
  return path;
}

bool lx_app_type(File_Image& file, uint32_t& flags) {
  Bytes b{file};
  uint32_t h = lx_header(b);
  if (h == 0xFFFFFFFF) return false;
  // Bits 8 to 10 hold the window kind and bits 15 to 17 the module type. For example 0x8200 is a
  // library of kind 2 and answers flags 0x12. The caller's flags stay untouched when the answer is
  // false.
  uint32_t mflags = b.u32(h + 0x10);
  if (!b.ok) return false;
  uint32_t kind = (mflags >> 8) & 7;   // 1 not window-compatible, 2 compatible, 3 window API
  flags = kind ? kind : 2;   // unmarked programs run windowed
  if ((mflags & 0x38000) == 0x8000) flags |= 0x10;    // library
  return true;
}

// A name is first turned into an ordinal, the ordinal into an entry, and the entry into an address
// from where its object was mapped. Forwarders repeat this in the module they point to, with hops
// counting the steps.
uint32_t export_address(Process& p, Module& m, uint32_t ordinal, const std::string& name,
                        unsigned hops) {
  if (hops > kMaxForwards) return 0;   // forwarders that go round in a circle
  if (ordinal == 0) {
    auto it = m.names.find(upper(name));
    if (it == m.names.end()) return 0;
    ordinal = it->second;
  }
  auto e = m.entries.find(ordinal);
  if (e == m.entries.end()) return 0;
  const LxEntry& en = e->second;
  // For a forwarder, offset holds the target's ordinal and not an address. The size check also
  // covers a module whose imports are still being loaded, which a circular import can reach before
  // its list is full.
  if (en.type == 4) {
    // Forwarder: module ordinal of m's import table, target ordinal.
    if (en.fwd_module == 0 || en.fwd_module > m.imports.size()) return 0;
    auto target = Machine::get().module(m.imports[en.fwd_module - 1]);
    if (!target || target.get() == &m) return 0;
    return export_address(p, *target, en.offset, {}, hops + 1);
  }
  // Object numbers count from 1 while object_base counts from 0; object 0 has no address to offer.
  if (en.object == 0 || en.object > m.object_base.size()) return 0;
  return m.object_base[en.object - 1] + en.offset;
}

namespace {

// Address of a system entry, or 0.
uint32_t system_entry(const std::string& module, uint32_t ordinal, const std::string& name) {
  // The position in each table is the ordinal. Ordinal 0 means "look up by name", so the search
  // starts at 1.
  static const char* knames[] = TSYS_NAMES;
  static const char* wnames[] = TWIN_NAMES;
  bool kernel = module == TARN_SYSMOD_KERNEL;
  uint32_t count = kernel ? uint32_t(TSYS_COUNT) : uint32_t(TWIN_COUNT);
  const char** names = kernel ? knames : wnames;
  if (ordinal == 0) {
    for (uint32_t i = 1; i < count; ++i)
      if (upper(names[i]) == upper(name)) ordinal = i;
  }
  if (ordinal == 0 || ordinal >= count) return 0;
  // Stubs lie 8 bytes apart: ordinal 5 of the kernel module is at 0x7FFE0000 + 40 = 0x7FFE0028.
  return (kernel ? kSysKernel : kSysWindow) + ordinal * 8;
}

// The comparison is exact, so callers pass the module name already in upper case. These modules
// have no file and no Module record; their addresses come from system_entry.
bool is_system(const std::string& module) {
  return module == TARN_SYSMOD_KERNEL || module == TARN_SYSMOD_WINDOW;
}

// The name a library found by name is known by: in the executable's folder
// as the program named that folder (a Tarn path stays a Tarn path), else the
// host path.
std::string library_path(Process& p, const std::string& host) {
  auto exe = Machine::get().module(p.exe);
  std::string program = exe ? exe->path : p.program;
  std::string file = host.substr(host.find_last_of('/') + 1);
  auto cut = program.find_last_of("\\/");
  bool tarn = program.size() > 1 && program[1] == ':';
  if (!tarn || cut == std::string::npos || dir_of(host) != dir_of(host_path_of(program))) return host;
  return program.substr(0, cut + 1) + file;
}

// State shared by one load and the loads of imports nested in it; depth is the current nesting.
struct Loader {
  Process& p;
  std::vector<uint32_t>& loaded;
  std::string& failed;
  int depth = 0;

  uint32_t load(const std::string& name, const std::string& base_dir, uint32_t& handle);
};

// Finds the file, reuses a module already loaded, or else maps its objects, fills the pages, reads
// names and entries, loads the imports and applies the fixups. Fixups come last because they need
// the final addresses of this module and of its imports.
uint32_t Loader::load(const std::string& name, const std::string& base_dir, uint32_t& handle) {
  // Bounds long chains of imports. Circular ones end earlier, as a module is in p.modules before
  // its own imports are loaded.
  if (depth > 16) return TSYS_E_MOD_NOT_FOUND;
  // Find the file: a path as given, else NAME[.DLL] in the program's folder.
  std::string host;
  bool has_dir = name.find_first_of("/\\:") != std::string::npos;
  if (has_dir) {
    // A host path the caller resolved already stays as it is.
    host = name[0] == '/' && access(name.c_str(), R_OK) == 0 ? name : host_path_of(name);
  } else {
    std::string file = name;
    if (file.find('.') == std::string::npos) file += ".DLL";
    // The given folder goes first, then the current directory. For an import, the given folder is
    // that of the importing module.
    host = find_in_dir(base_dir, file);
    if (host.empty()) host = find_in_dir("", file);
  }
  std::string modname = upper(has_dir ? name : name.substr(0, name.find('.')));
  // Already loaded? (same file, or same module name)
  for (uint32_t h : p.modules) {
    auto m = Machine::get().module(h);
    if (m && ((!host.empty() && m->host_path == host) || (!has_dir && m->name == modname))) {
      // A repeated load counts on this module alone and not on its imports; drop_loads matches
      // that by releasing the imports only when the count reaches 0. The module is not appended to
      // loaded again.
      ++m->refs;
      handle = h;
      return 0;
    }
  }
  File_Image file;
  if (host.empty() || !file.open(host)) {
    failed = name;
    return has_dir ? TSYS_E_FILE_NOT_FOUND : TSYS_E_MOD_NOT_FOUND;
  }
  Bytes b{file};
  uint32_t h = lx_header(b);
  // The two bytes after the signature give the byte and word order; 0 is little-endian, the only
  // order Bytes reads.
  if (h == 0xFFFFFFFF || b.u8(h + 2) != 0 || b.u8(h + 3) != 0) {
    failed = name;
    return TSYS_E_INVALID_FUNCTION;
  }
  auto m = std::make_shared<Module>();
  m->handle = Machine::get().new_module_handle();
  m->path = has_dir ? name : library_path(p, host);   // found by name: the file found
  m->host_path = host;
  m->refs = 1;
  uint32_t mflags = b.u32(h + 0x10);
  m->dll = (mflags & 0x38000) == 0x8000;
  uint32_t npages = b.u32(h + 0x14);
  uint32_t page_size = b.u32(h + 0x28);
  bool le = b.u16(h) == 0x454C;   // LE: fixed page slots; 0x2C is the last page's size
  uint32_t shift = le ? 0 : b.u32(h + 0x2C);
  uint32_t last_page = le ? b.u32(h + 0x2C) : 0;
  // Most table offsets count from the header and get h added. The page data and the non-resident
  // names further down count from the start of the file.
  uint32_t obj_off = h + b.u32(h + 0x40), nobj = b.u32(h + 0x44);
  uint32_t opt_off = h + b.u32(h + 0x48);
  uint32_t resn_off = h + b.u32(h + 0x58);
  uint32_t ent_off = h + b.u32(h + 0x5C);
  uint32_t fpt_off = h + b.u32(h + 0x68), frt_off = h + b.u32(h + 0x6C);
  uint32_t imt_off = h + b.u32(h + 0x70), nimp = b.u32(h + 0x74);
  uint32_t ipt_off = h + b.u32(h + 0x78);
  uint32_t data_off = b.u32(h + 0x80);
  uint32_t nres_off = b.u32(h + 0x88), nres_len = b.u32(h + 0x8C);
  m->stack_size = b.u32(h + 0xAC);
  // Usable as soon as the header is read: it captures m by reference and unmaps the objects mapped
  // so far. Once the module is registered, undo has to be used instead.
  auto bad = [&] {
    failed = name;
    for (size_t i = 0; i < m->object_base.size(); ++i)
      if (m->object_base[i]) unmap_region(p, m->object_base[i]);
    return TSYS_E_INVALID_FUNCTION;
  };
  // This one test of ok covers the header reads above. The limits keep damaged counts from driving
  // huge loops, and a shift of at most 16 keeps page offsets within 64 bits.
  if (!b.ok || nobj == 0 || nobj > 256 || page_size == 0 || page_size > 0x10000 || shift > 16 ||
      npages > 0x10000 || nimp > 256)
    return bad();

  // Objects: at their base when it is free, else anywhere.
  struct Obj {
    uint32_t vsize, base, flags, pti, npt;
  };
  std::vector<Obj> objs;
  for (uint32_t i = 0; i < nobj; ++i) {
    // An object record takes 24 bytes, of which the first five words are used.
    uint32_t o = obj_off + i * 24;
    objs.push_back({b.u32(o), b.u32(o + 4), b.u32(o + 8), b.u32(o + 12), b.u32(o + 16)});
  }
  if (!b.ok) return bad();
  for (uint32_t i = 0; i < nobj; ++i) {
    uint32_t prot = UC_PROT_READ;   // every object is readable
    if (objs[i].flags & 0x2) prot |= UC_PROT_WRITE;
    if (objs[i].flags & 0x4) prot |= UC_PROT_EXEC;
    // The file's pages may reach beyond the virtual size: 0x1200 bytes with two pages of 0x1000
    // need 0x2000.
    uint32_t size = std::max(objs[i].vsize, objs[i].npt * page_size);
    if (size > 0x4000000) return bad();
    uint32_t base = map_region(p, objs[i].base, size, prot, m->handle, i + 1, objs[i].vsize);
    if (!base) base = map_region(p, 0, size, prot, m->handle, i + 1, objs[i].vsize);
    if (!base) return bad();
    // Recorded right after mapping, so that bad() finds this object if a later one fails.
    m->object_base.push_back(base);
    m->object_size.push_back(objs[i].vsize);
  }
  // Pages.
  for (uint32_t i = 0; i < nobj; ++i) {
    for (uint32_t k = 0; k < objs[i].npt; ++k) {
      // pti numbers the object's first page in the page table shared by the whole module, so k
      // runs on from there.
      uint32_t pg = objs[i].pti + k;   // 1-based
      if (pg == 0 || pg > npages) return bad();
      uint64_t src;
      uint32_t size, flags;
      if (le) {
        uint32_t e = opt_off + (pg - 1) * 4;
        // The LE page number is stored high byte first, unlike the other fields: bytes 00 01 02
        // are page 258, whose data starts 257 pages into the page data.
        uint32_t num = b.u8(e) << 16 | b.u8(e + 1) << 8 | b.u8(e + 2);
        flags = b.u8(e + 3);
        if (num == 0 || num > npages) return bad();
        src = uint64_t(data_off) + uint64_t(num - 1) * page_size;
        size = num == npages && last_page ? last_page : page_size;
      } else {
        uint32_t e = opt_off + (pg - 1) * 8;
        uint32_t off = b.u32(e);
        size = b.u16(e + 4);
        flags = b.u16(e + 6);
        // Widened before the shift so that no high bits are lost. An offset of 3 with shift 9 is
        // 1536 bytes into the page data.
        src = uint64_t(data_off) + (uint64_t(off) << shift);
      }
      if (!b.ok) return bad();
      if (flags != 0) continue;   // zero-filled, invalid or unsupported kinds stay zero
      // Keeps an oversized record from spilling into the next page; what a short one leaves of its
      // page stays zero.
      size = std::min(size, page_size);
      const uint8_t* page = file.bytes(src, size);
      if (!page) return bad();
      write_mem(p, m->object_base[i] + k * page_size, page, size);
    }
  }
  // Resident names: first is the module name.
  {
    uint64_t o = resn_off;
    bool first = true;
    // A record is a length byte, the text and a 16-bit ordinal, and a zero length ends the table.
    // The guard bounds the walk through a damaged one.
    for (int guard = 0; guard < 65536 && b.ok && b.u8(o) != 0; ++guard) {
      std::string s = b.pstr(o);
      uint32_t ord = b.u16(o + 1 + s.size());
      if (!b.ok) break;
      if (first)
        m->name = upper(s);
      else
        m->names[upper(s)] = ord;
      first = false;
      o += 1 + s.size() + 2;
    }
    // A table that runs off the file is taken as ended there, so the failure must not reach the
    // later tests of ok.
    b.ok = true;
    if (nres_off && nres_len) {
      uint64_t q = nres_off, end = uint64_t(nres_off) + nres_len;
      for (int guard = 0; guard < 65536 && q < end && b.ok && b.u8(q) != 0; ++guard) {
        std::string s = b.pstr(q);
        uint32_t ord = b.u16(q + 1 + s.size());
        if (!b.ok) break;
        // emplace leaves an existing name alone, so a resident name wins over a non-resident one.
        if (q != nres_off) m->names.emplace(upper(s), ord);   // the first names the file
        q += 1 + s.size() + 2;
      }
      b.ok = true;
    }
  }
  if (m->name.empty()) m->name = modname;
  // Entry table.
  {
    // The table is a row of bundles, and ordinals count on through them. Two 32-bit entries, a
    // skip of 3 and one 16-bit entry define ordinals 1, 2 and 6.
    uint64_t o = ent_off;
    uint32_t ord = 1;
    for (int guard = 0; guard < 65536; ++guard) {
      uint32_t count = b.u8(o), type = b.u8(o + 1);
      if (!b.ok || count == 0) break;
      if (type == 0) {
        // An unused bundle still uses up its ordinals, but has no object field and no entries,
        // hence 2 bytes instead of 4.
        ord += count;
        o += 2;
        continue;
      }
      uint32_t obj = b.u16(o + 2);
      o += 4;
      // Sizes include a leading flags byte: type 1 adds a 16-bit offset, type 3 a 32-bit one, type
      // 4 a 16-bit module number and a 32-bit ordinal. An unknown type ends the walk, since its
      // length cannot be told.
      uint32_t esize = type == 1 ? 3 : type == 2 ? 5 : type == 3 ? 5 : type == 4 ? 7 : 0;
      if (!esize) break;
      for (uint32_t k = 0; k < count; ++k, ++ord, o += esize) {
        LxEntry en;
        en.type = static_cast<uint8_t>(type);
        en.object = static_cast<uint16_t>(obj);
        if (type == 3) en.offset = b.u32(o + 1);
        if (type == 1 || type == 2) en.offset = b.u16(o + 1);
        if (type == 4) {
          en.fwd_module = static_cast<uint16_t>(b.u16(o + 1));
          en.offset = b.u32(o + 3);
        }
        // This leaves the bundle only; ok stays false, so the outer loop ends at its next test.
        if (!b.ok) break;
        m->entries[ord] = en;
      }
    }
    b.ok = true;
  }
  // Imported modules (loaded first, so their exports can be resolved).
  std::vector<std::string> impnames;
  {
    uint64_t o = imt_off;
    for (uint32_t i = 0; i < nimp; ++i) {
      std::string s = b.pstr(o);
      if (!b.ok) return bad();
      // Folded here because is_system and the search by module name compare exactly.
      impnames.push_back(upper(s));
      o += 1 + s.size();
    }
  }
  // Registered before the imports are loaded, so that a library importing this one back finds it
  // in p.modules and does not load it again.
  Machine::get().add_module(m);
  p.modules.push_back(m->handle);
  // For failures after registration. The local m keeps the record alive after drop_module, so
  // bad() can still walk its objects.
  auto undo = [&] {
    p.modules.erase(std::find(p.modules.begin(), p.modules.end(), m->handle));
    Machine::get().drop_module(m->handle);
    return bad();
  };
  std::string dir = dir_of(host);
  for (auto& in : impnames) {
    if (is_system(in)) {
      // The 0 keeps imports in step with impnames, which fixups and forwarders index by the same
      // number; drop_loads skips it.
      m->imports.push_back(0);
      continue;
    }
    uint32_t dep = 0;
    ++depth;
    uint32_t rc = load(in, dir, dep);
    --depth;
    if (rc) {
      // Done by hand and not through undo, which would replace the name of the import that failed,
      // and its error code, with this module's.
      p.modules.erase(std::find(p.modules.begin(), p.modules.end(), m->handle));
      Machine::get().drop_module(m->handle);
      for (size_t i = 0; i < m->object_base.size(); ++i) unmap_region(p, m->object_base[i]);
      return rc;
    }
    m->imports.push_back(dep);
  }
  // Fixups, page by page.
  for (uint32_t i = 0; i < nobj; ++i) {
    for (uint32_t k = 0; k < objs[i].npt; ++k) {
      uint32_t pg = objs[i].pti + k;
      // Neighbouring entries give the start and end of a page's records, so the table has one
      // entry more than there are pages. Equal values mean the page has no fixups.
      uint32_t start = b.u32(fpt_off + (pg - 1) * 4), stop = b.u32(fpt_off + pg * 4);
      if (!b.ok || stop < start) return undo();
      uint32_t page_base = m->object_base[i] + k * page_size;
      uint64_t o = uint64_t(frt_off) + start, end = uint64_t(frt_off) + stop;
      if (end > file.size()) return undo();
      while (o < end) {
        uint32_t src = b.u8(o), fl = b.u8(o + 1);
        o += 2;
        std::vector<int32_t> offsets;
        uint32_t nsrc = 0;
        // With this bit one target serves several places: only their count stands here, and the
        // offsets follow after the target.
        if (src & 0x20) {
          nsrc = b.u8(o++);
        } else {
          // Signed, as a fixup can begin on the page before: -2 puts its first two bytes at the
          // end of that page.
          offsets.push_back(static_cast<int16_t>(b.u16(o)));
          o += 2;
        }
        uint32_t target = 0;
        uint32_t tsel = TDBG_SEL_CODE32;
        // Reads an object, module or entry number, 16 bits wide with flag 0x40 and 8 bits
        // otherwise, and moves o past it.
        auto ord_field = [&](bool wide) {
          uint32_t v = wide ? b.u16(o) : b.u8(o);
          o += wide ? 2 : 1;
          return v;
        };
        switch (fl & 3) {
          case 0: {   // internal reference
            uint32_t obj = ord_field(fl & 0x40);
            uint32_t toff = 0;
            // Type 2 stores just a selector, so its record carries no target offset; reading one
            // would put the rest of the records out of step.
            if ((src & 0xF) != 2) {
              toff = (fl & 0x10) ? b.u32(o) : b.u16(o);
              o += (fl & 0x10) ? 4 : 2;
            }
            if (obj == 0 || obj > nobj) return undo();
            target = m->object_base[obj - 1] + toff;
            break;
          }
          case 1: {   // import by ordinal
            uint32_t mod = ord_field(fl & 0x40);
            uint32_t ord;
            // The 8-bit form is tested before the 32-bit flag; with neither set the ordinal has 16
            // bits.
            if (fl & 0x80) {
              ord = b.u8(o);
              o += 1;
            } else if (fl & 0x10) {
              ord = b.u32(o);
              o += 4;
            } else {
              ord = b.u16(o);
              o += 2;
            }
            if (mod == 0 || mod > impnames.size()) return undo();
            if (is_system(impnames[mod - 1])) {
              target = system_entry(impnames[mod - 1], ord, {});
            } else {
              auto dm = Machine::get().module(m->imports[mod - 1]);
              target = dm ? export_address(p, *dm, ord, {}) : 0;
            }
            if (!target) {
              failed = impnames[mod - 1] + "." + std::to_string(ord);
              return undo();
            }
            break;
          }
          case 2: {   // import by name
            uint32_t mod = ord_field(fl & 0x40);
            // An offset into the table of import names, not an index; the name there is
            // length-prefixed.
            uint32_t noff = (fl & 0x10) ? b.u32(o) : b.u16(o);
            o += (fl & 0x10) ? 4 : 2;
            std::string pname = b.pstr(uint64_t(ipt_off) + noff);
            if (!b.ok || mod == 0 || mod > impnames.size()) return undo();
            if (is_system(impnames[mod - 1])) {
              target = system_entry(impnames[mod - 1], 0, pname);
            } else {
              auto dm = Machine::get().module(m->imports[mod - 1]);
              target = dm ? export_address(p, *dm, 0, pname) : 0;
            }
            if (!target) {
              failed = impnames[mod - 1] + "." + pname;
              return undo();
            }
            break;
          }
          case 3: {   // internal entry
            uint32_t ord = ord_field(fl & 0x40);
            // Goes through the module's own entry table. The imports are complete by now, so an
            // entry that forwards elsewhere resolves too.
            target = export_address(p, *m, ord, {});
            if (!target) return undo();
            break;
          }
        }
        if (fl & 0x4) {   // additive
          target += (fl & 0x20) ? b.u32(o) : b.u16(o);
          o += (fl & 0x20) ? 4 : 2;
        }
        // The list of places comes after the target and the additive value, so it can be read only
        // here. A record with a single place has nsrc 0 and skips this.
        for (uint32_t s = 0; s < nsrc; ++s, o += 2) offsets.push_back(static_cast<int16_t>(b.u16(o)));
        // Tested before anything of this record is written; a record that crosses the page's end
        // would be reading the next page's records.
        if (!b.ok || o > end) return undo();
        for (int32_t so : offsets) {
          uint32_t at = page_base + static_cast<uint32_t>(so);
          uint8_t buf[6];
          uint32_t n = 0;
          switch (src & 0xF) {
            case 0x0: buf[0] = static_cast<uint8_t>(target); n = 1; break;
            case 0x2: buf[0] = tsel & 0xFF; buf[1] = tsel >> 8; n = 2; break;
            case 0x3: {   // 16:16 through the tiled selector of the target
              // The high half of the address picks the selector and the low half stays as offset:
              // target 0x00123456 gives selector 0x97 and the bytes 56 34 97 00.
              uint16_t sel = static_cast<uint16_t>(((target >> 16) << 3) | 7);
              buf[0] = target & 0xFF; buf[1] = (target >> 8) & 0xFF;
              buf[2] = sel & 0xFF; buf[3] = sel >> 8; n = 4;
              break;
            }
            case 0x5: buf[0] = target & 0xFF; buf[1] = (target >> 8) & 0xFF; n = 2; break;
            case 0x6: std::memcpy(buf, &target, 4); buf[4] = tsel & 0xFF; buf[5] = tsel >> 8; n = 6; break;
            case 0x7: std::memcpy(buf, &target, 4); n = 4; break;
            case 0x8: {
              // Relative to the end of the 4-byte field, as the processor counts it: a field at
              // 0x10010 with target 0x10100 gets 0xEC. Backward targets wrap to the right negative
              // value.
              uint32_t rel = target - (at + 4);
              std::memcpy(buf, &rel, 4);
              n = 4;
              break;
            }
            default: return undo();
          }
          // Parts of a fixup outside the module's objects are dropped.
          for (uint32_t q = 0; q < n; ++q) {
            // Looked up byte by byte, since a fixup can straddle the end of an object and have its
            // remaining bytes in another region or in none.
            const Region* r = region_of(p, at + q);
            if (r && r->module == m->handle) write_mem(p, at + q, &buf[q], 1);
          }
        }
      }
    }
  }
  uint32_t eobj = b.u32(h + 0x18), eip = b.u32(h + 0x1C);
  uint32_t sobj = b.u32(h + 0x20), esp = b.u32(h + 0x24);
  // An object number of 0 means there is none, and eip stays 0; for a library, start_due_routine
  // then has no routine to run. Object 1 at 0x10000 with eip 0x200 gives 0x10200.
  if (eobj && eobj <= nobj) m->eip = m->object_base[eobj - 1] + eip;
  if (sobj && sobj <= nobj) m->esp = m->object_base[sobj - 1] + esp;
  // Appended after the imports' own loads have returned, which puts dependencies first.
  loaded.push_back(m->handle);
  handle = m->handle;
  return 0;
}

}  // namespace

uint32_t load_module(Process& p, const std::string& name, const std::string& base_dir,
                     std::vector<uint32_t>& loaded, std::string& failed, uint32_t& handle) {
  // A new Loader starts at depth 0. On failure handle is left as the caller had it.
  Loader l{p, loaded, failed};
  return l.load(name, base_dir, handle);
}

}  // namespace tmach
