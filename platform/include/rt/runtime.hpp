// Compiler runtime pieces of the Tarn stand-in: floating-point control and
// stream file input/output over Tarn paths.
#pragma once

#include <cstddef>
#include <tarn/types.h>

extern "C" {

// The x87 control word.
TARN_API unsigned short rt_fp_control_word();
TARN_API void rt_set_fp_control_word(unsigned short word);
// Resets the floating-point unit to the runtime's initial state (fninit, then
// the runtime's default control word).
TARN_API void _fpreset();

}  // extern "C"

// Stream files on Tarn paths (the drive mapping of tarn/kernel.h).
// Modes: "r"/"rt" text input, "rb" binary input, "w"/"wt" text output,
// "wb" binary output, "a"/"ab" append. Text input delivers a CR LF pair as
// a single LF, so a text read may give fewer bytes than the file holds;
// text output writes LF as CR LF. Positions are byte offsets in the file.
// A folder cannot be opened.
struct RT_FILE;

RT_FILE* rt_fopen(const char* tarn_path, const char* mode);
int rt_fclose(RT_FILE* file);
std::size_t rt_fread(void* buffer, std::size_t size, std::size_t count, RT_FILE* file);
std::size_t rt_fwrite(const void* buffer, std::size_t size, std::size_t count, RT_FILE* file);
// whence: SEEK_SET, SEEK_CUR, SEEK_END. Answers 0 on success.
int rt_fseek(RT_FILE* file, long offset, int whence);
long rt_ftell(RT_FILE* file);
// Reads a line (up to size - 1 bytes, the LF kept) into buffer; null at the end.
char* rt_fgets(char* buffer, int size, RT_FILE* file);
int rt_feof(RT_FILE* file);
