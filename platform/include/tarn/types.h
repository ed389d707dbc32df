// Basic types of the Tarn platform interface (stand-in).
// Every Tarn call returns a result code: 0 is success.
#pragma once

#include <cstdint>

extern "C" {

typedef std::uint8_t  TBYTE;
typedef std::uint16_t TUSHORT;
typedef std::uint32_t TULONG;
typedef std::int32_t  TLONG;
typedef std::uint32_t TRC;       // result code of a Tarn call
typedef std::uint32_t THANDLE;   // file, module, semaphore, queue handle; 0 is never valid
typedef std::uint32_t TPID;      // process id
typedef std::uint32_t TTID;      // thread id

}

#define TARN_API extern "C" __attribute__((visibility("default")))
