// Cross-reference records: one per recorded symbol, with the positions
// where the name is defined and used, listed sorted by name.
#ifndef XREF_HPP
#define XREF_HPP

#include "festore.hpp"

#include <cstdint>

class VarName;
class TypeName;
class Label;
class ClassType;
struct NameTableEntry;

enum XrefRefType : uint8_t {
    XR_Definition = 1,
    XR_Reference = 2,
    XR_Initialised = 3,
    XR_Declaration = 4,
    XR_TypeDefinition = 5,
    XR_FrontEnd = 6,
    XR_Other = 7,
    XR_Call = 10
};

struct XrefRef {
    FE_CLASS_ALLOC(XrefRef)
    XrefRef* next;
    int32_t line;
    uint16_t file;
    uint16_t column;
    int32_t fourth;
    uint8_t type;
};

enum : uint8_t {
    XF_NotListed = 0x1,
    XF_Typedef = 0x2,
    XF_Finished = 0x4,
    XF_MemberNotG = 0x8,
    XF_Referenced = 0x10,
    XF_Function = 0x20,
    XF_Virtual = 0x40
};

class XrefInfo : public FeObject {
public:
    XrefInfo(VarName* var, TypeName* tname, Label* label);
    ~XrefInfo();
    void AddReference(uint8_t type, int file, int line, int column, int32_t fourth);
    void Info();
    void VarInfo(int flag);
    void TypeInfo(int flag);
    void LabInfo();

    XrefInfo* next = nullptr;
    XrefInfo* child = nullptr;
    XrefRef* refs = nullptr;
    void* browseObject = nullptr;
    VarName* varSymbol = nullptr;
    TypeName* typeSymbol = nullptr;
    Label* labelSymbol = nullptr;
    int32_t declFile = 0;
    int32_t declLine = 0;
    int32_t offset = 0;
    int32_t bitOffset = -1;
    int32_t bitWidth = 0;
    uint32_t vftIndex = 0;
    const char* name = nullptr;
    const char* storageText = nullptr;
    char* typeText = nullptr;
    const char* scopeKindText = nullptr;
    const char* scopeNameText = nullptr;
    uint8_t flags = 0;
    ClassType* memberClass = nullptr;   // the class of a data member
};

XrefInfo* GetXrefBase();
// Lists the records in the listing's attribute section and destroys them.
void DoXref();
void DoIncludeList();
void ListAttrXref(XrefInfo* list);
void XrefMacro(NameTableEntry* name, uint8_t type, int file, int line, int column,
               uint32_t macroNumber, const char* value);
// Drops every record (a new compilation).
void ResetXref();

#endif
