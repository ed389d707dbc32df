// Stand-in kernel: national-language settings from the environment
// (TARN_COUNTRY, TARN_CODEPAGE).
#include "kpath.hpp"

#include <cstdlib>
#include <cstring>

namespace {

TULONG setting(const char* name, TULONG fallback) {
  const char* value = std::getenv(name);
  if (!value || *value < '0' || *value > '9') return fallback;
  return static_cast<TULONG>(std::strtoul(value, nullptr, 10));
}

}  // namespace

TRC DosQueryDBCSEnv(TULONG length, const TCOUNTRYCODE* country, char* buffer) {
  if (!country || !buffer) return TRC_INVALID_PARAMETER;
  TULONG codepage = country->codepage ? country->codepage : setting("TARN_CODEPAGE", 437);
  unsigned char ranges[6] = {0, 0, 0, 0, 0, 0};
  unsigned used = 2;
  if (codepage == 932) {
    const unsigned char sjis[6] = {0x81, 0x9F, 0xE0, 0xFC, 0, 0};
    std::memcpy(ranges, sjis, sizeof sjis);
    used = 6;
  } else if (codepage == 936 || codepage == 949 || codepage == 950) {
    ranges[0] = 0x81;
    ranges[1] = 0xFE;
    used = 4;
  }
  if (length < used) {
    // Too small: an empty table when even that fits.
    if (length >= 2) buffer[0] = buffer[1] = 0;
    return TRC_BUFFER_OVERFLOW;
  }
  std::memset(buffer, 0, length);
  std::memcpy(buffer, ranges, used);
  return TRC_OK;
}

TRC DosQueryCtryInfo(TULONG length, const TCOUNTRYCODE* country, TCOUNTRYINFO* info,
                     TULONG* actual) {
  if (actual) *actual = 0;
  if (!country || !info) return TRC_INVALID_PARAMETER;
  TCOUNTRYINFO record;
  std::memset(&record, 0, sizeof record);
  record.country = country->country ? country->country : setting("TARN_COUNTRY", 1);
  record.codepage = country->codepage ? country->codepage : setting("TARN_CODEPAGE", 437);
  record.date_format = record.country == 1 ? 0 : record.country == 81 ? 2 : 1;
  std::memcpy(record.currency, "$", 2);
  std::memcpy(record.thousands_separator, ",", 2);
  std::memcpy(record.decimal_separator, ".", 2);
  std::memcpy(record.date_separator, record.country == 1 ? "/" : ".", 2);
  std::memcpy(record.time_separator, ":", 2);
  record.currency_decimals = 2;
  record.time_format = record.country == 1 ? 0 : 1;
  std::memcpy(record.data_separator, ",", 2);
  TULONG n = length < sizeof record ? length : static_cast<TULONG>(sizeof record);
  std::memcpy(info, &record, n);
  if (actual) *actual = n;
  return n < sizeof record ? TRC_BUFFER_OVERFLOW : TRC_OK;
}
