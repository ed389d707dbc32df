// Stand-in kernel: numbered messages from text message files (format in
// tarn/kernel.h).
#include "kpath.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

using namespace tarn_kernel;

namespace {

// The host path of a message file, or empty.
std::string locate(const char* file) {
  std::string name = file;
  std::vector<std::string> folders;
  if (name.find_first_of("\\/:") == std::string::npos) {
    char current[260];
    if (DosQueryCurrentDir(current, sizeof current) == TRC_OK) folders.push_back(current);
    if (const char* dpath = std::getenv("DPATH"))
      for (const std::string& folder : split_list(dpath)) folders.push_back(folder);
  } else {
    folders.push_back("");
  }
  for (const std::string& folder : folders) {
    std::string tarn = folder;
    if (!tarn.empty() && tarn.back() != '\\' && tarn.back() != '/' && tarn.back() != ':')
      tarn += '\\';
    tarn += name;
    Resolved_Path path;
    if (resolve(tarn.c_str(), path) == TRC_OK && path.is_file) return path.host;
  }
  return "";
}

// Finds the raw text of message number; 0 or an error code.
TRC find_message(const std::string& host, TULONG number, std::string& text) {
  std::ifstream in(host, std::ios::binary);
  if (!in) return TRC_MR_UN_ACC_MSGF;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size() || line[i] == ';') continue;
    size_t digits = i;
    unsigned long value = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9' &&
           digits - i < 9)
      value = value * 10 + static_cast<unsigned long>(line[digits++] - '0');
    if (digits == i || digits >= line.size() || line[digits] != '=') continue;
    if (value == number) {
      text = line.substr(digits + 1);
      // Continuation lines.
      while (in.peek() == '|' && std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        text += "\r\n" + line.substr(1);
      }
      return TRC_OK;
    }
  }
  return TRC_MR_MID_NOT_FOUND;
}

// Replaces the inserts of a message text.
std::string expand(const std::string& text, const char* const* table, TULONG count) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (c == '%' && next >= '1' && next <= '9' && static_cast<TULONG>(next - '0') <= count) {
      const char* insert = table[next - '1'];
      if (insert) out += insert;
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

std::string failure_text(TRC rc, TULONG number, const char* file) {
  char text[400];
  switch (rc) {
    case TRC_MR_UN_ACC_MSGF:
      std::snprintf(text, sizeof text, "TRN0318: Message file %.260s cannot be found or read.",
                    file);
      break;
    case TRC_MR_MID_NOT_FOUND:
      std::snprintf(text, sizeof text,
                    "TRN0317: Message %lu cannot be found in message file %.260s.",
                    static_cast<unsigned long>(number), file);
      break;
    case TRC_MR_INV_IVCOUNT:
      std::snprintf(text, sizeof text, "TRN0320: Too many inserts for message %lu.",
                    static_cast<unsigned long>(number));
      break;
    default:
      std::snprintf(text, sizeof text, "TRN0087: Message %lu: invalid parameter.",
                    static_cast<unsigned long>(number));
      break;
  }
  return text;
}

}  // namespace

TRC DosGetMessage(const char* const* table, TULONG count, char* buffer, TULONG length,
                  TULONG number, const char* file, TULONG* text_length) {
  if (!text_length) return TRC_INVALID_PARAMETER;
  *text_length = 0;
  if (!buffer || length == 0) return TRC_INVALID_PARAMETER;

  TRC rc = TRC_OK;
  std::string text;
  if (count > 9) {
    rc = TRC_MR_INV_IVCOUNT;
  } else if ((count > 0 && !table) || !file) {
    rc = TRC_INVALID_PARAMETER;
  } else {
    std::string host = *file ? locate(file) : "";
    rc = host.empty() ? TRC_MR_UN_ACC_MSGF : find_message(host, number, text);
    if (rc == TRC_OK) text = expand(text, table, count);
  }
  if (rc != TRC_OK) text = failure_text(rc, number, file ? file : "");

  TULONG n = static_cast<TULONG>(text.size());
  if (n > length) {
    n = length;
    if (rc == TRC_OK) rc = TRC_MR_MSG_TOO_LONG;
  }
  std::memcpy(buffer, text.data(), n);
  *text_length = n;
  return rc;
}
