// Stand-in of the intermediate-code writer until class layout and
// intermediate-code emission exist: records are checked as the writer
// checks them and kept in memory, because no stream array exists.
#include "../cxxgen.hpp"
#include "../base/sysserv.hpp"

#include <cstring>
#include <map>
#include <vector>

WHeaderBuf wHeaderBuf;
Wnode WI;
IcodeList pendingHeader;

namespace {
std::vector<WrittenRecord>& records()
{
    static std::vector<WrittenRecord> r;
    return r;
}
std::vector<std::vector<uint8_t>>& payloads()
{
    static std::vector<std::vector<uint8_t>> p;
    return p;
}
} // namespace

void Wnode::Write()
{
    records().push_back(node);
}

void Wnode::Write(long, long, const char*)
{
    records().push_back(node);
}

void Wnode::GenWI(uint8_t op, uint8_t byteOperand, int32_t value, int flag)
{
    FE_ASSERT(op == UOPTN || op == UPALI || op == UCONV || op == UCHK);
    node = {};
    node.opcode = op;
    node.width = 12;
    node.operands = 5;
    node.flag = static_cast<uint8_t>(flag);
    node.byteOperand = byteOperand;
    node.value = value;
    Write();
}

void Wnode::GenWI(uint8_t op, uint32_t value, const char* text, int flag)
{
    FE_ASSERT(op == UVERS);
    node = {};
    node.opcode = op;
    node.width = 8;
    node.operands = 1;
    node.flag = static_cast<uint8_t>(flag);
    node.value = static_cast<int32_t>(value);
    if (text) {
        payloads().emplace_back(text, text + std::strlen(text));
        node.data = payloads().back().data();
        node.length = static_cast<uint32_t>(payloads().back().size());
    }
    Write();
}

void Wnode::GenWI(uint8_t op, int32_t value, uint32_t length, const void* data)
{
    FE_ASSERT(op == UINFO);
    node = {};
    node.opcode = op;
    node.value = value;
    const uint8_t* d = static_cast<const uint8_t*>(data);
    payloads().emplace_back(d, d + length);
    node.data = payloads().back().data();
    node.length = length;
    Write();
}

IcodeRecord* IcodeList::Append(uint8_t opcode, uint32_t length, uint32_t width)
{
    IcodeRecord* r = static_cast<IcodeRecord*>(feNew(sizeof(IcodeRecord) + length));
    std::memset(r, 0, sizeof(IcodeRecord) + length);
    r->opcode = opcode;
    r->length = length;
    r->width = width;
    if (tail)
        tail->next = r;
    else
        head = r;
    tail = r;
    return r;
}

int WrittenRecordCount()
{
    return static_cast<int>(records().size());
}

const WrittenRecord& WrittenRecordAt(int i)
{
    return records().at(static_cast<size_t>(i));
}

void ClearWrittenRecords()
{
    records().clear();
    payloads().clear();
}

uint32_t ILObjNumber(VarName* var)
{
    static std::map<VarName*, uint32_t>* numbers = new std::map<VarName*, uint32_t>;
    auto it = numbers->find(var);
    if (it != numbers->end())
        return it->second;
    uint32_t n = static_cast<uint32_t>(numbers->size()) + 1;
    (*numbers)[var] = n;
    return n;
}
