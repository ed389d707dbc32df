// Process-wide state of the plug-in.
#pragma once

namespace izub {

class ZUB_Invoke_Interface;

struct Plugin_State {
  ZUB_Invoke_Interface* iface = nullptr;
  unsigned short uses = 0;
  char* zubir = nullptr;  // the ZUBIR value in the environment itself, null when unset
};

Plugin_State& state();

}  // namespace izub
