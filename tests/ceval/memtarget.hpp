// A stopped debuggee in a byte array: memory from 0x10000 to 0x40000 (section
// 1 at 0x10000, section 2 at 0x20000), call-stack frames as given and two
// registers, for tests of the evaluators' host services.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "evalhost.hpp"

namespace evaltest {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

class Memory_Target : public Eval_Target {
public:
    Memory_Target() : mem(0x30000) {}
    u8 *at(u32 a) { return &mem[a - 0x10000]; }
    void put32(u32 a, u32 v) { std::memcpy(at(a), &v, 4); }
    u32 get32(u32 a) { u32 v; std::memcpy(&v, at(a), 4); return v; }

    u16 read(u32 addr, u32 len, void *buf, u32 *nread) override {
        *nread = 0;
        if (addr < 0x10000 || addr >= 0x40000) return 1;
        u32 n = std::min<u32>(len, 0x40000 - addr);
        std::memcpy(buf, at(addr), n);
        *nread = n;
        return n == len ? 0 : 6;
    }
    u16 write(u32 addr, u32 len, const void *buf, u32 *nwritten) override {
        *nwritten = 0;
        if (addr < 0x10000 || len > 0x30000 || addr + len > 0x40000) return 1;
        std::memcpy(at(addr), buf, len);
        *nwritten = len;
        ++writes;
        return 0;
    }
    bool section_base(const char *s, u32 *base) override {
        if (std::string(s) == "1") *base = 0x10000;
        else if (std::string(s) == "2") *base = 0x20000;
        else return false;
        return true;
    }
    u16 frame_count() override { return static_cast<u16>(frames.size()); }
    bool frame(u16 i, std::string *section, u32 *offset, u32 *base) override {
        if (i >= frames.size()) return false;
        section->assign(1, '1');   // (not = "1": GCC 12 warns falsely of an overlap)
        *offset = frames[i].first;
        *base = frames[i].second;
        return true;
    }
    // EAX (id 0, 32 bits) and ST0 (id 0x80, an 80-bit floating register).
    bool register_id(const char *name, u32 *id) override {
        if (std::string(name) == "EAX") *id = 0;
        else if (std::string(name) == "ST0") *id = 0x80;
        else return false;
        return true;
    }
    bool register_info(u32 id, u16 *cls, u16 *bits) override {
        if (id != 0 && id != 0x80) return false;
        *cls = id ? 2 : 1;
        *bits = id ? 80 : 32;
        return true;
    }
    u16 get_register(u32 id, u8 buf[12]) override {
        if (id != 0 && id != 0x80) return 1;
        std::memset(buf, 0, 12);
        if (id) std::memcpy(buf, st0, 10);
        else std::memcpy(buf, &eax, 4);
        return 0;
    }
    bool set_register(u32 id, const u8 buf[12]) override {
        if (id != 0 && id != 0x80) return false;
        if (id) std::memcpy(st0, buf, 12);
        else std::memcpy(&eax, buf, 4);
        return true;
    }

    std::vector<u8> mem;
    std::vector<std::pair<u32, u32>> frames;   // code offset in section 1, frame base
    u32 eax = 0x55;
    u8 st0[12] = {};
    u32 writes = 0;
};

}  // namespace evaltest
