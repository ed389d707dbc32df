// Intermediate-code writer objects that the front end holds or calls.
#ifndef CXXGEN_HPP
#define CXXGEN_HPP

#include "base/festore.hpp"

#include <cstdint>

// Opcodes of the writer used by the base layer.
enum : uint8_t {
    UOPTN = '*',
    UPALI = 'A',
    UCONV = '`',
    UCHK = 'f',
    UVERS = 'v',
    UINFO = 76
};

// One written record, as the writer keeps it while no stream is open.
struct WrittenRecord {
    uint8_t opcode;
    uint8_t width;
    uint8_t operands;
    uint8_t flag;
    int32_t byteOperand;
    int32_t value;
    uint32_t length;
    const uint8_t* data;
};

class Wnode {
public:
    virtual ~Wnode() {}
    virtual void Write();
    virtual void Write(long, long, const char*);
    // Option form: "*", "A", "`" or "f".
    void GenWI(uint8_t op, uint8_t byteOperand, int32_t value, int flag);
    // Text form: instruction opcodes such as "v".
    void GenWI(uint8_t op, uint32_t value, const char* text, int flag);
    // Information form: opcode UINFO with data.
    void GenWI(uint8_t op, int32_t value, uint32_t length, const void* data);

    WrittenRecord node = {};
};

class WHeaderBuf {
public:
    virtual ~WHeaderBuf() {}
};

struct IcodeRecord {
    IcodeRecord* next;
    uint8_t opcode;
    uint32_t length;
    uint32_t width;
    uint8_t data[1];
};

class IcodeList {
public:
    // A record of that size on the pending list of the header, for filling.
    IcodeRecord* Append(uint8_t opcode, uint32_t length, uint32_t width);
    IcodeRecord* head = nullptr;
    IcodeRecord* tail = nullptr;
};

class VarName;
// The intermediate-code object number of a variable, made on first use.
uint32_t ILObjNumber(VarName* var);

extern WHeaderBuf wHeaderBuf;
extern Wnode WI;
extern IcodeList pendingHeader;

// Records written while no stream array exists, in order (for checking
// what would have gone to the intermediate code).
int WrittenRecordCount();
const WrittenRecord& WrittenRecordAt(int i);
void ClearWrittenRecords();

#endif
