// The runtime's stream files over Tarn paths, with text-mode line ends.
#include <rt/runtime.hpp>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <tarn/kernel.h>

// Gives the runtime C-style streams over host files and does the line-end translation itself.
// Opening maps the Tarn path to a host path and records whether the caller wanted text. Reads and
// writes on a text stream then go character by character, turning CR LF into LF on input and LF
// into CR LF on output, while binary streams pass straight to the host. A stream owns its host
// file until it is closed, which also frees the stream.
struct RT_FILE {
  std::FILE* host;
  bool text;
};

RT_FILE* rt_fopen(const char* tarn_path, const char* mode) {
  if (!tarn_path || !mode) return nullptr;
  char kind = mode[0];
  if (kind != 'r' && kind != 'w' && kind != 'a') return nullptr;
  bool binary = std::strchr(mode, 'b') != nullptr;
  bool update = std::strchr(mode, '+') != nullptr;
  char host_path[1024];
  if (TarnHostPath(tarn_path, host_path, sizeof host_path) != TRC_OK) return nullptr;
  // The host file is opened in binary whatever the caller asked, so that the host adds no line-end
  // translation of its own: "r+" becomes "rb+" and "w" becomes "wb".
  char host_mode[4] = {kind, 'b', update ? '+' : '\0', '\0'};
  std::FILE* host = std::fopen(host_path, host_mode);
  if (!host) return nullptr;
  // A folder is not a stream file (the host would open it for reading).
  struct stat st;
  if (fstat(fileno(host), &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fclose(host);
    return nullptr;
  }
  return new RT_FILE{host, !binary};
}

int rt_fclose(RT_FILE* file) {
  if (!file) return EOF;
  int rc = std::fclose(file->host);
  delete file;
  return rc;
}

namespace {

// One character of text input: CR LF becomes LF.
int text_getc(RT_FILE* file) {
  int c = std::getc(file->host);
  if (c == '\r') {
    int next = std::getc(file->host);
    if (next == '\n') return '\n';
    // A CR without an LF after it is kept, and the character read past it goes back for the next
    // call.
    if (next != EOF) std::ungetc(next, file->host);
  }
  return c;
}

}  // namespace

std::size_t rt_fread(void* buffer, std::size_t size, std::size_t count, RT_FILE* file) {
  if (!file || !buffer || size == 0) return 0;
  if (!file->text) return std::fread(buffer, size, count, file->host);
  unsigned char* out = static_cast<unsigned char*>(buffer);
  std::size_t total = size * count, done = 0;
  while (done < total) {
    int c = text_getc(file);
    if (c == EOF) break;
    out[done++] = static_cast<unsigned char>(c);
  }
  // Counts whole items only: with size 4 and 10 characters before the end of the file the result
  // is 2, though all 10 are in the buffer.
  return done / size;
}

std::size_t rt_fwrite(const void* buffer, std::size_t size, std::size_t count, RT_FILE* file) {
  if (!file || !buffer || size == 0) return 0;
  if (!file->text) return std::fwrite(buffer, size, count, file->host);
  const unsigned char* in = static_cast<const unsigned char*>(buffer);
  std::size_t total = size * count, done = 0;
  for (; done < total; ++done) {
    if (in[done] == '\n' && std::putc('\r', file->host) == EOF) break;
    if (std::putc(in[done], file->host) == EOF) break;
  }
  return done / size;
}

int rt_fseek(RT_FILE* file, long offset, int whence) {
  // Offsets count bytes of the host file, so in a text file a CR LF takes two positions although
  // it reads as one character.
  return file ? std::fseek(file->host, offset, whence) : -1;
}

long rt_ftell(RT_FILE* file) { return file ? std::ftell(file->host) : -1L; }

char* rt_fgets(char* buffer, int size, RT_FILE* file) {
  if (!file || !buffer || size <= 0) return nullptr;
  if (!file->text) return std::fgets(buffer, size, file->host);
  int n = 0;
  while (n < size - 1) {
    int c = text_getc(file);
    if (c == EOF) break;
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (n == 0) return nullptr;
  buffer[n] = '\0';
  return buffer;
}

int rt_feof(RT_FILE* file) { return file ? std::feof(file->host) : 1; }
