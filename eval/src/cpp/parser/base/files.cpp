// File classes over the C runtime's buffered streams.
#include "files.hpp"
#include "diag.hpp"
#include "options.hpp"
#include "sysserv.hpp"

#include <cstring>

// Wraps C streams so that callers deal with a name, a stream and a sticky failure flag. Input
// files open in their constructors, while output files open at the first write or position query,
// so an unused one never touches the disk. Once failed is set, reads return nothing and writes to
// the file are skipped. The destructor closes the stream before it unlinks the file, and releases
// the name last because the unlinking needs it.
File::~File()
{
    open = 0;
    if (stream)
        IOStreamClose(stream);
    stream = nullptr;
    if (deleteWhenDestroyed && name)
        IOStreamUnlink(name);
    feDelete(name);
    name = nullptr;
}

void File::SetName(const char* n)
{
    // The old name goes first, so n must not point into it.
    feDelete(name);
    name = n ? StrDup(n) : nullptr;
}

void File::ReadError()
{
    failed = 1;
    error(M_FileCannotRead, 0, 0, name ? name : "", nullptr, nullptr);
}

void File::WriteError()
{
    failed = 1;
    error(M_WritingFileFailed, 0, 0, name ? name : "", nullptr, nullptr);
}

void File::openAt(const char* mode)
{
    // A missing name counts as a failed open. No message is reported here; the caller has to ask
    // Failed().
    stream = name ? IOStreamOpen(name, mode) : nullptr;
    open = stream != nullptr;
    failed = stream == nullptr;
}

InBinFile::InBinFile(const char* n)
{
    SetName(n);
    openAt("rb");
}

int InBinFile::GetData(size_t length, void* buffer)
{
    if (failed)
        return 0;
    FE_ASSERT(stream != nullptr);
    // All or nothing: if 10 bytes are asked for and 6 are left, the result is 0.
    return IOStreamRead(buffer, 1, length, stream) == length ? 1 : 0;
}

InTextFile::InTextFile(const char* n)
{
    SetName(n);
    openAt("r");
}

char* InTextFile::GetLine(char* buffer, int size)
{
    if (failed)
        return nullptr;
    FE_ASSERT(stream != nullptr);
    return IOStream_GetLine(buffer, size, stream);
}

InSourceFile::InSourceFile(const char* n)
{
    SetName(n);
    openAt("rb");
}

size_t InSourceFile::GetData(size_t length, void* buffer)
{
    if (failed)
        return 0;
    FE_ASSERT(stream != nullptr);
    // Unlike InBinFile, a short count is passed on, so the last piece of a file can be used.
    return IOStreamRead(buffer, 1, length, stream);
}

void OutBinFile::openFile()
{
    // Returning on an earlier failure also keeps the message from being repeated.
    if (open || failed)
        return;
    stream = name ? IOStreamOpen(name, "wb") : nullptr;
    if (!stream) {
        failed = 1;
        error(M_FileCannotOpenedWriting, 0, 0, 0, name ? name : "", nullptr, nullptr);
        return;
    }
    open = 1;
}

void OutBinFile::GetFilePosition(long& position)
{
    if (!open)
        openFile();
    // position keeps the caller's value when the file could not be opened.
    if (failed)
        return;
    position = std::ftell(stream);
    if (position < 0)
        WriteError();
}

void OutBinFile::SetFilePosition(long position)
{
    if (open && !failed && IOStreamSeek(stream, position, SEEK_SET) != 0)
        WriteError();
}

void OutBinFile::Write(const void* buffer, size_t size, size_t count)
{
    if (failed)
        return;
    if (!open)
        openFile();
    // Checked again because openFile may just have failed, leaving no stream.
    if (failed)
        return;
    if (std::fwrite(buffer, size, count, stream) != count)
        WriteError();
}

void OutTextFile::openFile(int append)
{
    if (open || failed)
        return;
    stream = name ? IOStreamOpen(name, append ? "a" : "w") : nullptr;
    if (!stream) {
        failed = 1;
        error(M_FileCannotOpenedWriting, 0, 0, 0, name ? name : "", nullptr, nullptr);
        return;
    }
    open = 1;
}

void OutTextFile::Write(const char* text, size_t length)
{
    // Echoed before the failure check, so the text still appears when the file cannot be written.
    if (Options.optEchoOutput)
        std::printf("%.*s", static_cast<int>(length), text);
    if (failed)
        return;
    // Opening here truncates; to append, call openFile(1) before the first write.
    if (!open)
        openFile(0);
    if (failed)
        return;
    if (IOStream_PutLine(text, length, stream) < 0)
        WriteError();
}

void OutTextFile::Put(const char* text)
{
    Write(text, std::strlen(text));
}

void OutTextFile::PutLine(const char* text)
{
    Put(text);
    Write("\n", 1);
}
