// The source line lookups of the program's tables. A unit's lines are read
// when a lookup first asks about its code or its files. By address, the
// answers are those of one table of the lines that lie in their unit's code,
// in address order (equal addresses by unit, then by their place in the
// unit), where a line ends at the next line or at the earliest end of the
// functions that hold it; by file, a unit's lines outside its code count too.
#include <algorithm>
#include <iterator>
#include <limits>

#include "proginfo.hpp"

namespace {

bool below(unsigned long v, const Line& l) { return v < l.address; }
bool above(const Line& l, unsigned long v) { return l.address < v; }

// Whether a line is of the file (any file when empty). A unit's lines share
// one name for each file, so the names are compared once for each change.
class File_Match {
 public:
  explicit File_Match(const std::string& file) : _file(file) {}
  bool operator()(const Line& l) {
    if (l.name != _last) {
      _last = l.name;
      _match = _file.empty() || *_last == _file;
    }
    return _match;
  }

 private:
  const std::string& _file;
  const std::string* _last = nullptr;
  bool _match = false;
};

}  // namespace

void Program_Info::each_unit_near(unsigned long lo, unsigned long hi, const std::function<void(size_t)>& fn) const {
  std::vector<size_t> units = _rangeless;
  auto up = std::upper_bound(_ranges.begin(), _ranges.end(), hi,
                             [](unsigned long v, const Range& r) { return v < r.begin; });
  for (size_t i = static_cast<size_t>(up - _ranges.begin()); i-- > 0 && _range_reach[i] > lo;)
    if (_ranges[i].end > lo) units.push_back(_ranges[i].unit);
  std::sort(units.begin(), units.end());
  units.erase(std::unique(units.begin(), units.end()), units.end());
  for (size_t u : units) fn((unit_lines(u), u));
}

void Program_Info::each_unit_of(const std::string& file, const std::function<void(size_t)>& fn) const {
  if (!file.empty() && !_files_anywhere) {
    if (!_files_mapped) {
      // Kept only once every unit's files were read; until then a lookup asks
      // every unit.
      std::unordered_map<std::string, std::vector<size_t>> mapped;
      bool known = true;
      for (size_t u = 0; u < _units.size(); ++u) {
        const Unit& unit = unit_files(u);
        known = known && unit.files_known;
        for (const std::string& name : unit.files) {
          std::vector<size_t>& of = mapped[name];
          if (of.empty() || of.back() != u) of.push_back(u);
        }
      }
      if (known) _units_of_file = std::move(mapped);
      _files_mapped = known;
    }
    if (_files_mapped) {
      auto of = _units_of_file.find(file);
      if (of == _units_of_file.end()) return;
      for (size_t u : of->second) unit_lines(u);
      if (!_files_anywhere) {
        for (size_t u : of->second) fn(u);
        return;
      }
    }
  }
  for (size_t u = 0; u < _units.size(); ++u) fn((unit_lines(u), u));
}

Program_Info::Found Program_Info::last_line_at(unsigned long a) const {
  Found best;
  auto consider = [&](size_t u) {
    const std::vector<Line>& lines = unit_lines(u).lines;
    auto it = std::upper_bound(lines.begin(), lines.end(), a, below);
    if (it == lines.begin()) return;
    const Line* l = &*std::prev(it);
    if (!best.line || l->address > best.line->address || (l->address == best.line->address && u > best.unit))
      best = {l, u};
  };
  for (size_t u : _rangeless) consider(u);
  // Down from a through the units' code, while some code reaches past the
  // best line so far.
  auto up = std::upper_bound(_ranges.begin(), _ranges.end(), a,
                             [](unsigned long v, const Range& r) { return v < r.begin; });
  for (size_t i = static_cast<size_t>(up - _ranges.begin()); i-- > 0;) {
    if (best.line && _range_reach[i] <= best.line->address) break;
    if (!best.line || _ranges[i].end > best.line->address) consider(_ranges[i].unit);
  }
  return best;
}

bool Program_Info::next_line_above(unsigned long a, unsigned long& next) const {
  bool found = false;
  auto consider = [&](size_t u) {
    const std::vector<Line>& lines = unit_lines(u).lines;
    auto it = std::upper_bound(lines.begin(), lines.end(), a, below);
    if (it != lines.end() && (!found || it->address < next)) next = it->address, found = true;
  };
  for (size_t u : _rangeless) consider(u);
  auto up = std::upper_bound(_ranges.begin(), _ranges.end(), a,
                             [](unsigned long v, const Range& r) { return v < r.begin; });
  // The code that starts at or below a and goes on past it...
  for (size_t i = static_cast<size_t>(up - _ranges.begin()); i-- > 0 && _range_reach[i] - 1 > a;)
    if (_ranges[i].end - 1 > a) consider(_ranges[i].unit);
  // ... and up from a, until the code starts past the nearest line found.
  for (auto r = up; r != _ranges.end() && !(found && r->begin >= next); ++r) consider(r->unit);
  return found;
}

bool Program_Info::function_bound(unsigned long a, unsigned long& end) const {
  auto up = std::upper_bound(_functions.begin(), _functions.end(), a,
                             [](unsigned long v, const Function& f) { return v < f.address; });
  bool found = false;
  for (size_t i = static_cast<size_t>(up - _functions.begin()); i-- > 0 && _reach[i] > a;) {
    const Function& f = _functions[i];
    unsigned long e = f.address + f.length;
    if (f.length && a < e && (!found || e < end)) end = e, found = true;
  }
  return found;
}

const Line* Program_Info::line_at(unsigned long a, unsigned long* end) const {
  Found last = last_line_at(a);
  if (!last.line) return nullptr;
  const unsigned long x = last.line->address;
  unsigned long bound = 0, next = 0;
  const bool bounded = function_bound(x, bound);
  if (bounded && bound <= a) return nullptr;
  // The last line of all ends with the function that holds it, else at the
  // byte after it.
  unsigned long e = next_line_above(x, next) ? next : bounded ? bound : x + 1;
  if (bounded && bound < e) e = bound;
  if (a >= e) return nullptr;
  if (end) *end = e;
  return last.line;
}

unsigned long Program_Info::past_prolog(const Function& f) const {
  // The lines after its start, up to its end; a public symbol's code goes
  // on to the next function, where no later line can be its own.
  unsigned long limit = 0;
  bool limited = true;
  if (f.length) {
    limit = f.address + f.length;
  } else {
    auto next = std::upper_bound(_functions.begin(), _functions.end(), f.address,
                                 [](unsigned long v, const Function& g) { return v < g.address; });
    if (next != _functions.end()) limit = next->address;
    else limited = false;
  }
  const unsigned long top = std::numeric_limits<unsigned long>::max();
  if ((limited && f.address + 1 >= limit) || f.address == top) return f.address;
  std::vector<unsigned long> starts;
  each_unit_near(f.address + 1, limited ? limit - 1 : top, [&](size_t u) {
    const std::vector<Line>& lines = _units[u].lines;
    auto from = std::upper_bound(lines.begin(), lines.end(), f.address, below);
    auto to = limited ? std::lower_bound(from, lines.end(), limit, above) : lines.end();
    for (; from != to; ++from) starts.push_back(from->address);
  });
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  for (unsigned long a : starts)
    if (function_at(a) == &f) return a;
  return f.address;
}

const Line* Program_Info::line_named(const std::string& file, unsigned line) const {
  Found best;
  each_unit_of(file, [&](size_t u) {
    // The first of each part, in address order.
    File_Match of(file);
    for (const std::vector<Line>* part : {&_units[u].lines, &_units[u].stray})
      for (const Line& l : *part)
        if (l.line == line && of(l)) {
          if (!best.line || l.address < best.line->address || (l.address == best.line->address && u < best.unit))
            best = {&l, u};
          break;
        }
  });
  return best.line;
}

const Line* Program_Info::line_at_or_after(const std::string& file, unsigned line) const {
  Found best;
  each_unit_of(file, [&](size_t u) {
    const Line* first = nullptr;
    File_Match of(file);
    for (const std::vector<Line>* part : {&_units[u].lines, &_units[u].stray})
      for (const Line& l : *part)
        if (l.line >= line && of(l) &&
            (!first || l.line < first->line || (l.line == first->line && l.address < first->address)))
          first = &l;
    if (first && (!best.line || first->line < best.line->line ||
                  (first->line == best.line->line &&
                   (first->address < best.line->address || (first->address == best.line->address && u < best.unit)))))
      best = {first, u};
  });
  return best.line;
}

std::vector<const Line*> Program_Info::lines_at_or_after_each(const std::string& file, unsigned line) const {
  std::vector<const Line*> out;
  const Line* best = line_at_or_after(file, line);
  if (!best) return out;
  // The line found, in each unit whose code has it: its first code there.
  each_unit_of(file, [&](size_t u) {
    const Line* first = nullptr;
    File_Match of(file);
    for (const std::vector<Line>* part : {&_units[u].lines, &_units[u].stray})
      for (const Line& l : *part)
        if (l.line == best->line && of(l) && (!first || l.address < first->address)) first = &l;
    if (first) out.push_back(first);
  });
  return out;
}
