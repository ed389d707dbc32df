/*
 * Fills a host with a small debuggee: type records, globals with their bytes in memory, locals,
 * type names and registers. Type records are raw bytes with fields written at fixed, often
 * unaligned offsets. They refer to one another by type index, while names and enumerators are
 * linked through 32-bit addresses. Indexes and addresses come from the header's enums, so what is
 * stored at an A_ address is what the variable declared there reads.
 */
#include "world.hpp"

namespace fake {

namespace {

void w32(std::vector<u8> &r, size_t at, u32 v) { std::memcpy(&r[at], &v, 4); }
void wti(std::vector<u8> &r, size_t at, _TYPE_INDEX t) { std::memcpy(&r[at], &t, 8); }
// Keeps the low 32 bits of the address, so the pointer must lie below 4 GB to survive being
// stored.
void wptr(std::vector<u8> &r, size_t at, const void *p) {
    w32(r, at, static_cast<u32>(reinterpret_cast<std::uintptr_t>(p)));
}

}  // namespace

void BuildWorld(Host &h) {
    // Types.
    auto &pl = h.type(T_PLONG, 25, 17);
    wti(pl, 5, prim(0x82));
    auto &arr = h.type(T_ARR10, 1, 33);
    // Arrays carry their size in bytes: 40 is ten elements of 4, and T_SARR's 24 below is two S of
    // 12.
    w32(arr, 5, 40);
    wti(arr, 21, prim(0x82));
    h.struct_type(T_S, "S", 12, 0, {{"x", {prim(0x82), 0}}, {"c", {prim(0x80), 4}}, {"y", {prim(0x82), 8}}});
    auto &ps = h.type(T_PS, 25, 17);
    wti(ps, 5, user(T_S));
    auto &chars = h.type(T_CHARS8, 1, 33);
    w32(chars, 5, 8);
    wti(chars, 21, prim(0x80));
    {
        // Enumerators red = 0, green = 2.
        h.nodes.emplace_back(13, 0);
        // green is made before red because red, the head of the list, stores its address at offset
        // 9. green's own link stays zero and ends the list.
        u8 *green = h.nodes.back().data();
        const char *gn = h.name("green");
        std::memcpy(green, &gn, 4);
        u32 two = 2;
        std::memcpy(green + 4, &two, 4);
        green[8] = 1;
        h.nodes.emplace_back(13, 0);
        u8 *red = h.nodes.back().data();
        const char *rn = h.name("red");
        std::memcpy(red, &rn, 4);
        red[8] = 1;
        std::memcpy(red + 9, &green, 4);
        auto &list = h.type(T_COLOR + 1, 18, 6);
        list[1] = 2;
        wptr(list, 2, red);
        auto &en = h.type(T_COLOR, 11, 31);
        wti(en, 1, prim(0x82));
        wptr(en, 9, h.name("color"));
        wti(en, 13, user(T_COLOR + 1));
    }
    auto &sb = h.type(T_SBITS, 4, 11);
    sb[5] = 2;
    w32(sb, 6, 3);
    auto &ub = h.type(T_UBITS, 4, 11);
    // The word at offset 1 is the one difference from the T_SBITS record. Both describe three bits
    // from bit 2, so the byte 0x14 gives 101, which is 5 unsigned and -3 signed.
    w32(ub, 1, 1);
    ub[5] = 2;
    w32(ub, 6, 3);
    auto &td = h.type(T_TYPEDEF_T, 35, 13);
    wti(td, 1, prim(0x82));
    wptr(td, 9, h.name("T"));
    auto &u1 = h.type(T_U1, 35, 13);
    wti(u1, 1, prim(0x85));
    wptr(u1, 9, h.name("U1"));
    auto &u2 = h.type(T_U2, 35, 13);
    wti(u2, 1, user(T_U1));
    wptr(u2, 9, h.name("U2"));
    h.struct_type(T_OM, "OM", 4, 6, {{"a", {prim(0x82), 0}}});
    auto &sa = h.type(T_SARR, 1, 33);
    w32(sa, 5, 24);
    wti(sa, 21, user(T_S));

    // Globals of section "1".
    struct G {
        const char *name;
        u32 addr;
        _TYPE_INDEX type;
    };
    const G globals[] = {
        {"gl", A_GL, prim(0x82)}, {"guc", A_GUC, prim(0x84)}, {"guc2", A_GUC2, prim(0x84)},
        {"gul", A_GUL, prim(0x86)}, {"gp", A_GP, user(T_PLONG)}, {"gq", A_GQ, user(T_PLONG)},
        {"garr", A_GARR, user(T_ARR10)}, {"gs", A_GS, user(T_S)}, {"gsp", A_GSP, user(T_PS)},
        {"gbuf", A_GBUF, user(T_CHARS8)}, {"gstr", A_GSTR, prim(0xA0)}, {"gnull", A_GNULL, prim(0xA0)},
        {"genum", A_GENUM, user(T_COLOR)}, {"gbits", A_GBITS, user(T_SBITS)},
        {"gubits", A_GUBITS, user(T_UBITS)}, {"gd", A_GD, prim(0x89)}, {"gf", A_GF, prim(0x88)},
        {"gvp", A_GVP, prim(0xB7)}, {"gT", A_GT, user(T_TYPEDEF_T)}, {"gU", A_GU, user(T_U2)},
        {"gls", A_GLS, prim(0xA0)}, {"gsa", A_GSA, user(T_SARR)},
    };
    // Variables are declared by their offset in the section, while the writes below use full
    // addresses.
    for (const G &g : globals) h.static_var(CTX_FILE, g.name, g.addr - SECTION1, g.type);
    h.put32(A_GL, 0xFFFFFFFF);
    h.at(A_GUC)[0] = 200;
    h.at(A_GUC2)[0] = 100;
    h.put32(A_GUL, 1);
    h.put32(A_GP, A_GARR);
    // gq points two 4-byte elements past gp, at garr[2], which holds 20.
    h.put32(A_GQ, A_GARR + 8);
    for (u32 i = 0; i < 10; ++i) h.put32(A_GARR + 4 * i, i * 10);
    h.put32(A_GS, 5);
    h.at(A_GS + 4)[0] = 'A';
    h.put32(A_GS + 8, 7);
    h.put32(A_GSP, A_GS);
    // Six bytes take in the terminating zero; the same holds for "world".
    h.put(A_GBUF, "hello", 6);
    h.put32(A_GSTR, A_WORLD);
    h.put(A_WORLD, "world", 6);
    h.put32(A_GENUM, 2);
    h.at(A_GBITS)[0] = 0x14;    // 0b101 at bit 2
    h.at(A_GUBITS)[0] = 0x14;
    double d = 1.5;
    h.put(A_GD, &d, 8);
    float f = 1.5f;
    h.put(A_GF, &f, 4);
    h.put32(A_GVP, A_GL);
    h.put32(A_GT, 9);
    h.put16(A_GU, 3);
    h.put32(A_GLS, A_LONGSTR);
    std::memset(h.at(A_LONGSTR), 'x', 1000);
    h.at(A_LONGSTR)[1000] = 0;
    h.put32(A_GSA + 12, 11);   // gsa[1].x

    // Locals and type names.
    h.auto_var(CTX_FUNC, "loc", -4, prim(0x82));
    h.put32(A_LOC, 42);
    h.auto_var(CTX_OTHER, "gone", -8, prim(0x82));
    h.type_name(CTX_FILE, "T", user(T_TYPEDEF_T));
    h.type_name(CTX_FILE, "S", user(T_S), 12);

    // Registers.
    h.register_ids = {{"EAX", R_EAX}, {"AX", R_AX}, {"F3", R_F3}, {"ST0", R_ST0}};
    Register eax;
    u32 v = 0x12345678;
    std::memcpy(eax.value, &v, 4);
    h.registers[R_EAX] = eax;
    Register ax;
    ax.bits = 16;
    h.registers[R_AX] = ax;
    Register f3;
    f3.bits = 3;
    f3.value[0] = 5;
    h.registers[R_F3] = f3;
    Register st0;
    st0.cls = 2;
    st0.bits = 80;
    long double x = 2.5L;
    // An x87 extended value has 10 significant bytes; the rest of a long double is padding.
    std::memcpy(st0.value, &x, 10);
    h.registers[R_ST0] = st0;
}

}  // namespace fake
