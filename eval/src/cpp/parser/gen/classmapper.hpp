// The working records of one class layout: placement of members, bases and
// bit-fields with copy regions, virtual-base pointers inherited from bases,
// and the choice of the primary base.
#ifndef GEN_CLASSMAPPER_HPP
#define GEN_CLASSMAPPER_HPP

#include "layout.hpp"
#include "../cxxtype.hpp"

class VarName;
class MemberName;
class ScopeChain;

class Vftable;
class VftableList;

// Derives class c's table from a base table and adds it to c's list;
// answers null when a table already in the list stands for it.
Vftable* NewDerivedVftable(ClassType* c, VftableList& list, Vftable* baseTable,
                           BaseClassSet& vbases);

// The hidden pointer and subobject members of the class's bases and tables.
bool IsHiddenMember(ClassType* cls, VarName* v);

struct BitPos {
    int32_t byte;
    int16_t bit;   // 0 is the least significant bit
};

class ClassMapper {
public:
    ClassMapper(ClassType* cls);
    ~ClassMapper();
    ClassMapper(const ClassMapper&) = delete;
    ClassMapper& operator=(const ClassMapper&) = delete;

    int32_t AppendMember(VarName* member);
    int32_t OverlayMember(VarName* member);
    void AppendBits(BitPos& pos, int16_t width);
    void OverlayBits(BitPos& pos, int16_t width);
    int32_t AppendBase(ClassType* base, bool isVirtual);
    void PadBits(uint32_t align, bool keepAlignment);
    void EndOfClass();
    void StartCopyRegion(int32_t offset);
    void EndCopyRegion(int32_t offset);
    void NewCopyRegion();
    MemberName* CreateCopyRegion(int32_t length);
    bool CopyRegionSpansClass() const;
    // Hands the region members over; the mapper no longer deletes them.
    ScopeChain* TakeRegions();

    ClassType* cls;
    SizeAlign cur;
    uint32_t maxAlign;
    int16_t forcedAlign;
    int32_t regionStart = 0, regionEnd = 0;
    bool doingCopyRegion = false, regionPending = false, regionsEnabled = true;
    ScopeChain* regions = nullptr;
    int16_t myBits = 0;
    bool doingBits = false, bitsDone = false;

private:
    void lowerCap();
    void normaliseBits();
    void startBits(int16_t width);
    void endBits();
    void openRegionIfAllowed(int32_t at);
    void closeRegionIfDisabled();
    bool unitOverflows(int16_t width) const;
    // Appends with the copy-region step a member of that copyability takes.
    int32_t appendTracked(const SizeAlign& m, bool copyable);
};

// Virtual-base records whose pointer member a non-virtual base provides,
// with the pointer's offset in the class being laid out.
class VbaseMapper {
public:
    void SetPtrs(BaseClass* placedBase);
    BaseClass* Find(BaseClass* b);
    bool VarMapped(BaseClass* b) { return Find(b) && Find(b)->varName; }
    bool PtrMapped(BaseClass* b) { return Find(b) && Find(b)->ptrName; }

    // Copies of the records; their pointer members hold the offset of the
    // pointer in the class being laid out.
    BaseClassSet provided;

private:
    BaseClass* lastAsked = nullptr;
    BaseClass* lastFound = nullptr;
};

class BaseSelector {
public:
    explicit BaseSelector(ClassType* derived) : derivedPolymorphic(derived->classFlags & CF_HasVfptr) {}
    bool operator<(BaseClass* b) const;
    void Take(BaseClass* b);

    BaseClass* choice = nullptr;
    bool choicePolymorphic = false;
    bool choiceHasVbases = false;
    bool derivedPolymorphic;
};

#endif
