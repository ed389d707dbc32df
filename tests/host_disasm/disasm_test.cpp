#include "disasm.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Decoded {
  std::vector<std::unique_ptr<HSL_Instruction>> items;
  HSL_Instruction& operator[](size_t i) { return *items.at(i); }
  size_t size() const { return items.size(); }
};

Decoded decode(std::vector<unsigned char> code, unsigned address,
               HSL_Disassembler::Mode mode = HSL_Disassembler::Mode_32_Bit, int start = 0) {
  Host_Disassembler d;
  Byte_String bytes(reinterpret_cast<const char*>(code.data()), static_cast<unsigned>(code.size()));
  List<HSL_Instruction*> out;
  d.decode(out, bytes, Unsigned_Bits(address), start, mode, 1);
  Decoded r;
  for (int i = 0; i < out.num_items(); ++i) r.items.emplace_back(out[i]);
  return r;
}

unsigned u(const Unsigned_Bits& v) { return static_cast<unsigned>(v); }

TEST(HostDisassembler, DecodesASequenceWithAddressesAndLengths) {
  // push ebp; mov ebp,esp; call +5; ret
  Decoded d = decode({0x55, 0x8B, 0xEC, 0xE8, 0x05, 0x00, 0x00, 0x00, 0xC3}, 0x10000);
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(u(d[0].address()), 0x10000u);
  EXPECT_EQ(d[0].length(), 1u);
  EXPECT_EQ(u(d[1].address()), 0x10001u);
  EXPECT_EQ(d[1].length(), 2u);
  EXPECT_EQ(u(d[2].address()), 0x10003u);
  EXPECT_EQ(d[2].length(), 5u);
  EXPECT_TRUE(d[2].is_call());
  EXPECT_FALSE(d[2].is_branch());
  ASSERT_NE(d[2].transfer_location(), nullptr);
  EXPECT_EQ(u(*d[2].transfer_location()), 0x10003u + 5 + 5);
  EXPECT_TRUE(d[3].is_return());
  EXPECT_TRUE(d[3].is_branch());
  EXPECT_FALSE(d[0].is_branch());
  IString text;
  EXPECT_STREQ(d[1].text(text).c_str(), "mov ebp, esp");
}

TEST(HostDisassembler, ClassifiesTransfers) {
  struct Case {
    std::vector<unsigned char> code;
    bool branch, call, trap_ok;
  } cases[] = {
      {{0xEB, 0xFE}, true, false, true},              // jmp short
      {{0x74, 0x02}, true, false, true},              // je
      {{0xE2, 0xFE}, true, false, true},              // loop
      {{0xFF, 0xE0}, true, false, true},              // jmp eax
      {{0xFF, 0x15, 0, 0, 1, 0}, false, true, true},  // call [0x10000]
      {{0xFF, 0xD0}, false, true, true},              // call eax
      {{0x90}, false, false, true},                   // nop
      {{0xCC}, false, false, false},                  // the trap byte
      {{0xCD, 0x03}, false, false, false},            // int 3, long form
  };
  for (auto& c : cases) {
    Decoded d = decode(c.code, 0x2000);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_TRUE(d[0].is_valid());
    EXPECT_EQ(d[0].length(), c.code.size());
    EXPECT_EQ(bool(d[0].is_branch()), c.branch) << int(c.code[0]);
    EXPECT_EQ(bool(d[0].is_call()), c.call) << int(c.code[0]);
    EXPECT_EQ(bool(d[0].may_carry_trap()), c.trap_ok) << int(c.code[0]);
  }
}

TEST(HostDisassembler, CallFormsHaveExactLengthsInBothModes) {
  struct Case {
    std::vector<unsigned char> code;
    HSL_Disassembler::Mode mode;
    unsigned length;
  } cases[] = {
      {{0xE8, 1, 2, 3, 4}, HSL_Disassembler::Mode_32_Bit, 5},
      {{0xE8, 1, 2}, HSL_Disassembler::Mode_16_Bit, 3},
      {{0x9A, 1, 2, 3, 4, 5, 6}, HSL_Disassembler::Mode_32_Bit, 7},
      {{0x9A, 1, 2, 3, 4}, HSL_Disassembler::Mode_16_Bit, 5},
      {{0xCB}, HSL_Disassembler::Mode_16_Bit, 1},
      {{0xFF, 0x55, 0x08}, HSL_Disassembler::Mode_32_Bit, 3},        // call [ebp+8]
      {{0xFF, 0x5E, 0x04}, HSL_Disassembler::Mode_16_Bit, 3},        // call far [bp+4]
      {{0xFF, 0x1D, 1, 2, 3, 4}, HSL_Disassembler::Mode_32_Bit, 6},  // call far [disp32]
  };
  for (auto& c : cases) {
    Decoded d = decode(c.code, 0, c.mode);
    ASSERT_GE(d.size(), 1u);
    EXPECT_TRUE(d[0].is_valid());
    EXPECT_EQ(d[0].length(), c.length) << int(c.code[0]);
    EXPECT_EQ(d[0].mode(), c.mode);
  }
}

TEST(HostDisassembler, StartIndexAndInvalidBytes) {
  // Decoding from index 2 of the bytes: the instruction lies at address + 2.
  Decoded d = decode({0x00, 0x00, 0xE8, 0, 0, 0, 0}, 0x400, HSL_Disassembler::Mode_32_Bit, 2);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(u(d[0].address()), 0x402u);
  EXPECT_TRUE(d[0].is_call());

  // A call cut off by the end of the bytes and an undefined opcode do not
  // decode: one invalid instruction of length 1 ends the list.
  for (auto code : {std::vector<unsigned char>{0x90, 0xE8, 0x01},
                    std::vector<unsigned char>{0x90, 0x0F, 0x04, 0x90}}) {
    Decoded bad = decode(code, 0x100);
    ASSERT_EQ(bad.size(), 2u);
    EXPECT_TRUE(bad[0].is_valid());
    EXPECT_FALSE(bad[1].is_valid());
    EXPECT_FALSE(bad[1].may_carry_trap());
    EXPECT_EQ(bad[1].length(), 1u);
    EXPECT_EQ(u(bad[1].address()), 0x101u);
  }
  EXPECT_EQ(decode({}, 0).size(), 0u);
}

// Decoding the same place again with something changed (the code rewritten,
// another address, another mode, fewer or more bytes) answers for what it is given
// now, not for what was decoded there before.
TEST(HostDisassembler, ADecodeAgainAnswersForTheBytesGivenNow) {
  using M = HSL_Disassembler::Mode;
  const std::vector<unsigned char> call = {0xE8, 0x05, 0x00, 0x00, 0x00};  // call +5
  struct Case {
    const char* what;
    std::vector<unsigned char> code;
    unsigned address;
    M mode;
    size_t count;
    unsigned length;
    bool valid, is_call;
    unsigned target;
  } cases[] = {
      {"the same", call, 0x2000, M::Mode_32_Bit, 1, 5, true, true, 0x200A},
      {"more behind", {0xE8, 0x05, 0x00, 0x00, 0x00, 0x90}, 0x2000, M::Mode_32_Bit, 2, 5, true, true, 0x200A},
      {"rewritten", {0x90, 0x90, 0x90, 0x90, 0x90}, 0x2000, M::Mode_32_Bit, 5, 1, true, false, 0},
      {"elsewhere", call, 0x3000, M::Mode_32_Bit, 1, 5, true, true, 0x300A},
      {"16-bit", call, 0x2000, M::Mode_16_Bit, 2, 3, true, true, 0x2008},
      {"cut off", {0xE8, 0x05, 0x00}, 0x2000, M::Mode_32_Bit, 1, 1, false, false, 0},
  };
  decode(call, 0x2000);
  for (auto& c : cases) {
    Decoded d = decode(c.code, c.address, c.mode);
    ASSERT_EQ(d.size(), c.count) << c.what;
    EXPECT_EQ(d[0].length(), c.length) << c.what;
    EXPECT_EQ(d[0].is_valid() != 0, c.valid) << c.what;
    EXPECT_EQ(d[0].is_call() != 0, c.is_call) << c.what;
    if (c.is_call) {
      ASSERT_NE(d[0].transfer_location(), nullptr) << c.what;
      EXPECT_EQ(u(*d[0].transfer_location()), c.target) << c.what;
    }
    decode(call, 0x2000);  // the call is what was decoded there last
  }
}

TEST(HostDisassembler, FormatsIntelTextWithAbsoluteTargets) {
  struct Case {
    std::vector<unsigned char> code;
    HSL_Disassembler::Mode mode;
    unsigned address;
    const char* text;  // of the last instruction decoded
  } cases[] = {
      {{0xE8, 0x05, 0x00, 0x00, 0x00}, HSL_Disassembler::Mode_32_Bit, 0x10003, "call 0x1000d"},
      {{0xEB, 0xFE}, HSL_Disassembler::Mode_32_Bit, 0x2000, "jmp 0x2000"},
      {{0x8B, 0x45, 0x08}, HSL_Disassembler::Mode_32_Bit, 0, "mov eax, [ebp+0x08]"},
      {{0x89, 0xD8}, HSL_Disassembler::Mode_16_Bit, 0, "mov ax, bx"},
      {{0xE8, 0x01, 0x00}, HSL_Disassembler::Mode_16_Bit, 0x100, "call 0x104"},
      {{0xCD, 0x21}, HSL_Disassembler::Mode_32_Bit, 0, "int 0x21"},
      {{0x90, 0x0F, 0x04}, HSL_Disassembler::Mode_32_Bit, 0, "db 0x0f"},
      {{0x90, 0xE8, 0x01}, HSL_Disassembler::Mode_32_Bit, 0, "db 0xe8"},
  };
  for (auto& c : cases) {
    Decoded d = decode(c.code, c.address, c.mode);
    ASSERT_GE(d.size(), 1u);
    IString text;
    EXPECT_STREQ(d[d.size() - 1].text(text).c_str(), c.text);
    // Asked again, the same text.
    EXPECT_STREQ(Host_Disassembler().format(text, d[d.size() - 1]).c_str(), c.text);
  }
}

}  // namespace
