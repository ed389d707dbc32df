// Small value types of the foundation library: the word parser, places in a
// module given by names, segment:offset addresses and the file time stamp.
#pragma once

#include <culbits.hpp>
#include <cullist.hpp>
#include <rt/istring.hpp>

class CUL_Parser {
 public:
  // Appends the first blank-separated word of text to first and the words
  // from the second on (with the blanks between them) to rest.
  virtual void parse(IString& first, IString& rest, const IString& text) const = 0;  // slot 0
  // Appends one new string per word of text, last word first; the caller
  // owns them.
  virtual void parse(List<IString*>& words, const IString& text) const = 0;  // slot 1
  virtual ~CUL_Parser() {}
};

class CUL_Simple_Parser : public CUL_Parser {
 public:
  void parse(IString& first, IString& rest, const IString& text) const override;
  void parse(List<IString*>& words, const IString& text) const override;
};

// A place in a module: module name, section name and the offset in the section.
class CUL_Relocatable_Location {
 public:
  CUL_Relocatable_Location(const IString& section_name, const IString& module_name,
                           const Unsigned_Bits& offset);
  CUL_Relocatable_Location(const CUL_Relocatable_Location& other) = default;
  CUL_Relocatable_Location& operator=(const CUL_Relocatable_Location& other);
  ~CUL_Relocatable_Location() = default;

  // Offsets (Bit_Pattern equality), then module names, then section names.
  bool operator==(const CUL_Relocatable_Location& other) const;
  bool operator!=(const CUL_Relocatable_Location& other) const { return !(*this == other); }

  const IString& module_name() const { return _module_name; }
  const IString& section_name() const { return _section_name; }
  const Unsigned_Bits& offset() const { return _offset; }

 private:
  IString _module_name;
  IString _section_name;
  Unsigned_Bits _offset;
};

class CUL_Relocatable_Range : public CUL_Relocatable_Location {
 public:
  CUL_Relocatable_Range(const IString& section_name, const IString& module_name,
                        const Unsigned_Bits& offset, const Unsigned_Bits& size);
  CUL_Relocatable_Range(const CUL_Relocatable_Location& location, const Unsigned_Bits& size);
  CUL_Relocatable_Range(const CUL_Relocatable_Range& other) = default;
  CUL_Relocatable_Range& operator=(const CUL_Relocatable_Range& other);
  ~CUL_Relocatable_Range() = default;

  bool operator==(const CUL_Relocatable_Range& other) const;
  bool operator!=(const CUL_Relocatable_Range& other) const { return !(*this == other); }

  const Unsigned_Bits& size() const { return _size; }

 private:
  Unsigned_Bits _size;
};

// A selector:offset address.
class CUL_Segmented_Location {
 public:
  CUL_Segmented_Location(const Unsigned_Bits& selector, const Unsigned_Bits& offset);
  CUL_Segmented_Location(const CUL_Segmented_Location& other) = default;
  CUL_Segmented_Location& operator=(const CUL_Segmented_Location& other);
  ~CUL_Segmented_Location() = default;

  // The selector and the offset in hexadecimal (Bit_Pattern::format), ":" between.
  IString& format(IString& out) const;
  bool operator==(const CUL_Segmented_Location& other) const;
  bool operator!=(const CUL_Segmented_Location& other) const { return !(*this == other); }

  const Unsigned_Bits& selector() const { return _selector; }
  const Unsigned_Bits& offset() const { return _offset; }

 private:
  Unsigned_Bits _selector;
  Unsigned_Bits _offset;
};

// A file time stamp; the module reader's time stamp implements it.
class CUL_Time_Date_Stamp {
 public:
  virtual unsigned month() const = 0;        // slot 0
  virtual unsigned day() const = 0;          // slot 1
  virtual unsigned year() const = 0;         // slot 2
  virtual unsigned hour() const = 0;         // slot 3
  virtual unsigned minutes() const = 0;      // slot 4
  virtual unsigned seconds() const = 0;      // slot 5
  virtual unsigned sub_seconds() const = 0;  // slot 6
  virtual bool operator==(const CUL_Time_Date_Stamp& other) const = 0;  // slot 7
  virtual bool operator!=(const CUL_Time_Date_Stamp& other) const = 0;  // slot 8
  virtual bool operator<(const CUL_Time_Date_Stamp& other) const = 0;   // slot 9
  virtual bool operator>(const CUL_Time_Date_Stamp& other) const = 0;   // slot 10
  virtual bool operator<=(const CUL_Time_Date_Stamp& other) const = 0;  // slot 11
  virtual bool operator>=(const CUL_Time_Date_Stamp& other) const = 0;  // slot 12
  virtual ~CUL_Time_Date_Stamp() {}                                     // slot 13
};
