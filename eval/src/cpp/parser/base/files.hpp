// File classes of the front end and the listing file.
#ifndef FILES_HPP
#define FILES_HPP

#include "festore.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Gives the front end one owner for each file's name and stream, with separate classes for reading
// and writing. A reader is opened by its constructor, so check Failed() before use. A writer is
// given its name through SetName and opens itself when first needed.
class File : public FeObject {
public:
    File() {}
    ~File();
    // A copy would close the same stream and release the same name twice.
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    void ReadError();
    void WriteError();
    void SetName(const char* name);
    const char* Name() const { return name; }
    bool IsOpen() const { return open; }
    bool Failed() const { return failed; }

    char* name = nullptr;
    uint8_t open = 0;
    // Makes the destructor unlink the file by name, after closing it.
    uint8_t deleteWhenDestroyed = 0;
    FILE* stream = nullptr;
    // Set by a failed open, ReadError or WriteError; the reading and writing methods test it
    // first.
    uint8_t failed = 0;

protected:
    void openAt(const char* mode);
};

class InBinFile : public File {
public:
    explicit InBinFile(const char* name);
    int GetData(size_t length, void* buffer);
};

class InTextFile : public File {
public:
    explicit InTextFile(const char* name);
    char* GetLine(char* buffer, int size);
};

class InSourceFile : public File {
public:
    explicit InSourceFile(const char* name);
    size_t GetData(size_t length, void* buffer);
};

class OutBinFile : public File {
public:
    virtual ~OutBinFile() {}
    // Does nothing once the file is open or has failed.
    virtual void openFile();
    void GetFilePosition(long& position);
    void SetFilePosition(long position);
    void Write(const void* buffer, size_t size, size_t count);
};

class OutTextFile : public File {
public:
    virtual ~OutTextFile() {}
    virtual void openFile(int append);
    // Writes exactly length bytes (echoed to standard output when asked).
    virtual void Write(const char* text, size_t length);
    void Put(const char* text);
    void PutLine(const char* text);
};

// Deletes the listing's temporary message file, when one exists.
void DeleteTempMessageFile();

#endif
