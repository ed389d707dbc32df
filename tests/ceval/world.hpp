// The debuggee the evaluator tests and the benchmark look at: types, symbols,
// memory and registers on the fake host.
#pragma once

#include "fakehost.hpp"

namespace fake {

enum : u32 {
    T_PLONG = 0x200, T_ARR10 = 0x201, T_S = 0x202, T_PS = 0x205, T_CHARS8 = 0x206, T_COLOR = 0x207,
    T_SBITS = 0x209, T_UBITS = 0x20A, T_TYPEDEF_T = 0x20B, T_U1 = 0x20C, T_U2 = 0x20D, T_OM = 0x20E,
    T_SARR = 0x211
};

enum : u32 {
    A_GL = 0x10000, A_GUC = 0x10004, A_GUC2 = 0x10005, A_GUL = 0x10008, A_GP = 0x1000C, A_GQ = 0x10010,
    A_GARR = 0x10100, A_GS = 0x10200, A_GSP = 0x10210, A_GBUF = 0x10220, A_GSTR = 0x10230,
    A_GNULL = 0x10234, A_GENUM = 0x10238, A_GBITS = 0x1023C, A_GUBITS = 0x1023E, A_GD = 0x10250,
    A_GF = 0x10258, A_GVP = 0x1025C, A_GT = 0x10260, A_GU = 0x10264, A_GLS = 0x10268, A_GSA = 0x10280,
    A_WORLD = 0x10240, A_LONGSTR = 0x11000, A_LOC = 0x1F000
};

enum : u32 { R_EAX = 1, R_AX = 2, R_F3 = 3, R_ST0 = 128 };

// Fills the host with the test debuggee.
void BuildWorld(Host &h);

}  // namespace fake
