// Browse information: objects, references and ranges collected during a
// compilation and written as one binary database: header, file records,
// range records, object records, reference records, string area.
#ifndef BROWSE_HPP
#define BROWSE_HPP

#include <cstdint>
#include <string>

class XrefInfo;
class Type;
class TypeName;
class ClassType;
class VarName;
struct NameTableEntry;

constexpr uint32_t kBrowseMagic = 0x2E627273;   // "srb."

void BrowseReference(XrefInfo* record, uint8_t type, int file, int line, int column,
                     int32_t fourth);
void BrowseDefInitRef(XrefInfo* record, const char* initializer, int file, int line, int column);
void BrowseClassSizeRef(ClassType* cls, int file, int line, int column);
void BrowseFriendRef(ClassType* cls, ClassType* friendClass, int file, int line, int column);
// A friend function or object, by its record.
void BrowseFriendRef(ClassType* cls, XrefInfo* friendRecord, int file, int line, int column);
void BrowseBlock(int begin, int file, int line, int column);
void BrowseTryOrCatch(int begin, int isCatch, Type* type, TypeName* typeName, int file, int line,
                      int column);
void BrowseExceptionSpec(XrefInfo* record, Type* type, TypeName* typeName, int file, int line,
                         int column);
// A base-class specifier: access 1 private, 2 protected, 3 public.
void BrowseBaseClassRef(ClassType* derived, ClassType* base, int access, int isVirtual,
                        int position);
void BrowseThrow(Type* type, TypeName* typeName, int file, int line, int column);
void BrowseMacro(NameTableEntry* name, int definition, int file, int line, int column,
                 uint32_t macroNumber, const char* value);
void BrowseAnonUnion(VarName* var);
void BrowseBeginRange(int file, int line);
void BrowseEndRange(int file, int endLine, int newFirstLine);
int BrowseGetBlockParent();
void BrowseSetBlockParent(int block);
// Appends the type's encoding to the string area.
void BrowseEncode(Type* type);
// Writes the database to the browse file; nothing when generation is off
// or a severe message was issued (the file is then removed).
void DoBrowse();
// Where DoBrowse writes.
void SetBrowseFileName(const char* name);
// Deletes the browse file (error exit).
void BrowseDeleteFiles();
// Forgets the collected records (a new compilation).
void ResetBrowse();
// Object index of a class, made on first use.
int BrowseClassObject(ClassType* cls);
// Whether the class already has its browse object.
bool BrowseHasClassObject(ClassType* cls);

#endif
