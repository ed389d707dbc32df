// The stand-in kernel: drive mapping, search, files, modules, messages,
// national-language settings and system information.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <cstring>
#include <fstream>
#include <string>
#include <tarn/kernel.h>

#include "tempdrive.hpp"

namespace {

// Folds result and error code into one string, so a test compares a single value: the path on
// success, or for example "error 15".
std::string full_name(const char* name) {
  char buffer[300];
  TRC rc = DosQueryPathInfo(name, TFIL_QUERYFULLNAME, buffer, sizeof buffer);
  return rc == TRC_OK ? buffer : "error " + std::to_string(rc);
}

// With the environment flag, path is the name of a variable; otherwise it is the list of folders
// itself.
std::string search(TULONG flags, const char* path, const char* name) {
  char buffer[300];
  TRC rc = DosSearchPath(flags, path, name, buffer, sizeof buffer);
  return rc == TRC_OK ? buffer : "error " + std::to_string(rc);
}

// Opens as a module file is opened: existing only, read-only, deny-write,
// not inherited (mode 0xA0).
TRC open_read(const char* name, THANDLE& handle) {
  TULONG action = 0;
  return DosOpen(name, &handle, &action, 0, TFILE_NORMAL, TOPEN_OPEN_IF_EXISTS,
                 TOPEN_ACCESS_READONLY | TOPEN_SHARE_DENYWRITE | TOPEN_FLAGS_NOINHERIT, nullptr);
}

struct Message {
  TRC rc;
  std::string text;
};

Message message(TULONG number, const char* file, std::initializer_list<const char*> inserts,
                TULONG size = 256) {
  // The table has nine slots and no bounds check, so callers may pass nine inserts at most; the
  // test with ten calls DosGetMessage directly.
  const char* table[9] = {};
  TULONG count = 0;
  for (const char* i : inserts) table[count++] = i;
  // The filler and the odd starting length expose a call that reports bytes it did not write or
  // never sets the length: 12345 fails the check against size.
  std::string buffer(size, '\x7F');
  TULONG length = 12345;
  TRC rc = DosGetMessage(count ? table : nullptr, count, buffer.data(), size, number, file, &length);
  EXPECT_LE(length, size);
  return {rc, buffer.substr(0, length)};
}

class Kernel : public ::testing::Test {
 protected:
  // gtest builds a new fixture object for each test, so no test sees the files of another.
  Temp_Drive drive;
};

}  // namespace

TEST_F(Kernel, PathsMapOntoDriveFoldersWithoutRegardToCase) {
  drive.folder("C/Dir");
  drive.folder("C/Dir/Sub");
  drive.file("C/Dir/Sub/File.Txt", "x");
  // Parts that exist come back in the spelling they have on the drive, and parts that do not exist
  // keep the caller's spelling, as new\name.x shows. The last row is relative and resolves against
  // the current directory, here the root of C:.
  struct Case {
    const char* name;
    const char* full;
  } cases[] = {
      {"c:\\dir\\sub\\file.txt", "C:\\Dir\\Sub\\File.Txt"},
      {"C:/DIR/SUB/FILE.TXT", "C:\\Dir\\Sub\\File.Txt"},
      {"\\dir\\.\\sub\\..\\sub\\file.txt", "C:\\Dir\\Sub\\File.Txt"},
      {"C:\\..\\..\\dir", "C:\\Dir"},  // ".." never leaves the drive
      {"C:\\dir\\new\\name.x", "C:\\Dir\\new\\name.x"},
      {"C:", "C:\\"},
      {"dir", "C:\\Dir"},
  };
  for (const Case& c : cases) EXPECT_EQ(full_name(c.name), c.full) << c.name;
  // Each kind of bad name has its own code: 15 for a drive that is not there, 123 for an empty
  // name or a forbidden character, 206 for one that is too long.
  EXPECT_EQ(full_name("Q:\\X"), "error 15");
  EXPECT_EQ(full_name(""), "error 123");
  EXPECT_EQ(full_name("C:\\a|b"), "error 123");
  EXPECT_EQ(full_name(std::string(300, 'a').c_str()), "error 206");
  char small[4];
  // The full name needs seven bytes with its terminator, and the buffer has four.
  EXPECT_EQ(DosQueryPathInfo("C:\\Dir", TFIL_QUERYFULLNAME, small, sizeof small),
            TRC_BUFFER_OVERFLOW);
  EXPECT_EQ(DosQueryPathInfo("C:\\Dir", 3, small, sizeof small), TRC_INVALID_LEVEL);

  char host[512];
  // The host path must carry the real spelling of each part, since the host may tell upper from
  // lower case.
  ASSERT_EQ(TarnHostPath("C:\\DIR\\SUB\\FILE.TXT", host, sizeof host), 0u);
  EXPECT_EQ(std::string(host), drive.host("C/Dir/Sub/File.Txt"));
}

TEST_F(Kernel, CurrentDirectory) {
  drive.folder("C/Work");
  drive.folder("D");
  drive.file("C/Work/a.txt", "");
  char buffer[300];
  ASSERT_EQ(DosQueryCurrentDir(buffer, sizeof buffer), 0u);
  EXPECT_STREQ(buffer, "C:\\");
  // The directory is set in lower case but reported as it is spelled on the drive.
  ASSERT_EQ(DosSetCurrentDir("c:\\work"), 0u);
  ASSERT_EQ(DosQueryCurrentDir(buffer, sizeof buffer), 0u);
  EXPECT_STREQ(buffer, "C:\\Work");
  EXPECT_EQ(full_name("a.txt"), "C:\\Work\\a.txt");
  EXPECT_EQ(full_name("..\\x"), "C:\\x");
  EXPECT_EQ(full_name("D:y"), "D:\\y");  // another drive: its root
  // A file given as a directory fails with the same code as a path that does not exist.
  EXPECT_EQ(DosSetCurrentDir("C:\\Work\\a.txt"), TRC_PATH_NOT_FOUND);
  EXPECT_EQ(DosSetCurrentDir("C:\\missing"), TRC_PATH_NOT_FOUND);
}

TEST_F(Kernel, SearchPathAlongListsVariablesAndCurrentDirectory) {
  drive.folder("C/A");
  drive.folder("C/B");
  drive.folder("C/Work");
  drive.file("C/B/X.DLL", "");
  drive.file("C/A/x.dll", "");
  drive.file("C/Work/x.dll", "");
  drive.folder("C/A/dirname");
  // The missing folder and the empty entry are passed over, and B wins over A because it comes
  // first. The file name in the result is spelled as the caller gave it, not as on the drive.
  EXPECT_EQ(search(0, "C:\\NONE;;C:\\B;C:\\A", "x.dll"), "C:\\B\\x.dll");
  // Blanks around an entry are dropped, and its trailing backslash is not doubled.
  EXPECT_EQ(search(0, " C:\\A\\ ", "X.DLL"), "C:\\A\\X.DLL");
  EXPECT_EQ(search(0, "", "x.dll"), "error 2");
  EXPECT_EQ(search(0, "C:\\A", "dirname"), "error 2");  // folders are not files
  ASSERT_EQ(DosSetCurrentDir("C:\\Work"), 0u);
  // The current directory also holds x.dll but is left out unless the flag asks for it; with the
  // flag it comes before the list.
  EXPECT_EQ(search(0, "C:\\B", "x.dll"), "C:\\B\\x.dll");
  EXPECT_EQ(search(TSEARCH_CUR_DIRECTORY, "C:\\B", "x.dll"), "C:\\Work\\x.dll");
  setenv("TARN_TEST_LIST", "C:\\A;C:\\B", 1);
  EXPECT_EQ(search(TSEARCH_ENVIRONMENT | TSEARCH_IGNORENETERRS, "TARN_TEST_LIST", "x.dll"),
            "C:\\A\\x.dll");
  unsetenv("TARN_TEST_LIST");
  // A variable that is not set has its own error, 203, distinct from a file not found along the
  // list.
  EXPECT_EQ(search(TSEARCH_ENVIRONMENT, "TARN_TEST_LIST", "x.dll"), "error 203");
  char small[6];
  // C:\B\X.DLL takes eleven bytes with its terminator, so six are too few.
  EXPECT_EQ(DosSearchPath(0, "C:\\B", "X.DLL", small, sizeof small), TRC_BUFFER_OVERFLOW);
  EXPECT_EQ(search(0x80, "C:\\B", "x.dll"), "error 87");
}

TEST_F(Kernel, FilesOpenReadSeekAndClose) {
  drive.file("C/DATA.BIN", "0123456789");
  THANDLE h = 0;
  ASSERT_EQ(open_read("c:\\data.bin", h), 0u);
  EXPECT_NE(h, 0u);
  TULONG position = 0;
  // Moving by 0 from the end yields the file size.
  ASSERT_EQ(DosSetFilePtr(h, 0, TFILE_END, &position), 0u);
  EXPECT_EQ(position, 10u);
  // Three bytes remain after offset 7, fewer than the eight asked for below.
  ASSERT_EQ(DosSetFilePtr(h, 7, TFILE_BEGIN, &position), 0u);
  char buffer[8] = {};
  TULONG actual = 0;
  ASSERT_EQ(DosRead(h, buffer, sizeof buffer, &actual), 0u);
  EXPECT_EQ(actual, 3u);  // a short read is not an error
  EXPECT_EQ(std::string(buffer, actual), "789");
  // The read left the position at 10, so going back 20 would land at -10.
  EXPECT_EQ(DosSetFilePtr(h, -20, TFILE_CURRENT, &position), TRC_NEGATIVE_SEEK);
  EXPECT_EQ(DosSetFilePtr(h, 0, 9, &position), TRC_INVALID_FUNCTION);
  TFILESTATUS status;
  ASSERT_EQ(DosQueryFileStatus(h, &status), 0u);
  EXPECT_EQ(status.size, 10u);
  EXPECT_GT(status.last_write, 0);
  EXPECT_EQ(DosClose(h), 0u);
  // A closed handle is dead at once, for a second close as well as for a read.
  EXPECT_EQ(DosClose(h), TRC_INVALID_HANDLE);
  EXPECT_EQ(DosRead(h, buffer, 1, &actual), TRC_INVALID_HANDLE);
  // The count was 3 from the earlier read, so 0 here shows that a failed read resets it.
  EXPECT_EQ(actual, 0u);
  EXPECT_EQ(DosRead(0, buffer, 1, &actual), TRC_INVALID_HANDLE);
}

TEST_F(Kernel, OpenFlagsDecideBetweenOpenCreateAndFail) {
  drive.folder("C/F");
  THANDLE h = 0;
  TULONG action = 0;
  // Opening only what exists must not create the file, and the handle comes back as 0. A folder,
  // tested next, is told apart by a different code.
  EXPECT_EQ(open_read("C:\\F\\NEW.TXT", h), TRC_OPEN_FAILED);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(open_read("C:\\F", h), TRC_ACCESS_DENIED);
  EXPECT_EQ(open_read("C:\\NODIR\\X", h), TRC_OPEN_FAILED);
  // These flags create the file or replace it; the action value tells the caller which of the two
  // took place.
  ASSERT_EQ(DosOpen("C:\\F\\NEW.TXT", &h, &action, 0, TFILE_NORMAL,
                    TOPEN_CREATE_IF_NEW | TOPEN_REPLACE_IF_EXISTS, TOPEN_ACCESS_READWRITE,
                    nullptr),
            0u);
  EXPECT_EQ(action, TFILE_CREATED);
  TULONG written = 0;
  ASSERT_EQ(DosWrite(h, "hello", 5, &written), 0u);
  EXPECT_EQ(written, 5u);
  DosClose(h);
  // Replacing drops the five bytes written above, which the host stream below confirms without
  // going through the calls under test.
  ASSERT_EQ(DosOpen("C:\\F\\NEW.TXT", &h, &action, 0, TFILE_NORMAL, TOPEN_REPLACE_IF_EXISTS,
                    TOPEN_ACCESS_WRITEONLY, nullptr),
            0u);
  EXPECT_EQ(action, TFILE_TRUNCATED);
  DosClose(h);
  std::ifstream in(drive.host("C/F/NEW.TXT"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "");
  EXPECT_EQ(DosOpen("C:\\F\\NEW.TXT", &h, &action, 0, 0, TOPEN_FAIL_IF_EXISTS, 0, nullptr),
            TRC_OPEN_FAILED);
  // The file exists, so these two fail because of the flags value 0x33 and the mode 7, not because
  // of the name.
  EXPECT_EQ(DosOpen("C:\\F\\NEW.TXT", &h, &action, 0, 0, 0x33, 0, nullptr), TRC_INVALID_PARAMETER);
  EXPECT_EQ(DosOpen("C:\\F\\NEW.TXT", &h, &action, 0, 0, 1, 7, nullptr), TRC_INVALID_PARAMETER);
}

TEST_F(Kernel, SystemInformationGivesTheBootDrive) {
  TULONG value = 0;
  ASSERT_EQ(DosQuerySysInfo(TQSV_BOOT_DRIVE, TQSV_BOOT_DRIVE, &value, sizeof value), 0u);
  // Drives are numbered from A as 1, so C is 3 and E, set below in lower case, is 5.
  EXPECT_EQ(value, 3u);
  setenv("TARN_BOOT_DRIVE", "e", 1);
  // The new value shows without a restart, so the variable is read on each query.
  ASSERT_EQ(DosQuerySysInfo(TQSV_BOOT_DRIVE, TQSV_BOOT_DRIVE, &value, sizeof value), 0u);
  EXPECT_EQ(value, 5u);
  // Puts the boot drive back to C, which the range query below depends on.
  setenv("TARN_BOOT_DRIVE", "C", 1);
  TULONG two[2];
  // A range of indexes fills consecutive values, with the boot drive in the second.
  EXPECT_EQ(DosQuerySysInfo(4, 5, two, sizeof two), 0u);
  EXPECT_EQ(two[1], 3u);
  // Four bytes hold only one of the two values asked for.
  EXPECT_EQ(DosQuerySysInfo(4, 5, two, 4), TRC_BUFFER_OVERFLOW);
  // Indexes start at 1, and a range may not start after its end, as the next call does.
  EXPECT_EQ(DosQuerySysInfo(0, 5, two, sizeof two), TRC_INVALID_PARAMETER);
  EXPECT_EQ(DosQuerySysInfo(6, 5, two, sizeof two), TRC_INVALID_PARAMETER);
  TULONG clock[2];
  ASSERT_EQ(DosQuerySysInfo(TQSV_TIME_LOW, TQSV_TIME_HIGH, clock, sizeof clock), 0u);
  long long now = static_cast<long long>(std::time(nullptr));
  // The clock may tick between the two calls, so a difference of two seconds is allowed; the mask
  // keeps the low 32 bits, the part that clock[0] holds.
  EXPECT_LE(std::llabs(static_cast<long long>(clock[0]) - (now & 0xFFFFFFFF)), 2);
}

TEST_F(Kernel, EnvironmentAndFolderCreation) {
  const char* value = nullptr;
  setenv("TARN_TEST_VALUE", "abc", 1);
  ASSERT_EQ(DosScanEnv("TARN_TEST_VALUE", &value), 0u);
  EXPECT_STREQ(value, "abc");
  unsetenv("TARN_TEST_VALUE");
  EXPECT_EQ(DosScanEnv("TARN_TEST_VALUE", &value), TRC_ENVVAR_NOT_FOUND);
  // The pointer still held the earlier value, so null here shows that a failed scan clears it.
  EXPECT_EQ(value, nullptr);

  ASSERT_EQ(DosCreateDir("C:\\NEW", nullptr), 0u);
  EXPECT_EQ(DosSetCurrentDir("c:\\new"), 0u);
  EXPECT_EQ(DosCreateDir("C:\\NEW", nullptr), TRC_ACCESS_DENIED);
  // Only the last part of a path is created; a missing parent is an error.
  EXPECT_EQ(DosCreateDir("C:\\NO\\DEEPER", nullptr), TRC_PATH_NOT_FOUND);
}

TEST_F(Kernel, ModulesLoadAlongLibpathWithSmallHandles) {
  drive.folder("C/Lib");
  // C:\LIB stands only on the last line, so the module is found only if that line counts. C:\NONE
  // does not exist, and the final semicolon leaves an empty entry; neither may end the search.
  drive.file("C/CONFIG.SYS", "REM\r\n libpath = x\r\nLIBPATH=C:\\NONE;C:\\LIB;\r\n");
  drive.link("C/Lib/libtestmod.so", TARN_TESTMOD);
  drive.file("C/Lib/BAD.DLL", "garbage");
  char fail[100];
  THANDLE h = 0;
  // The bare name has to lead to libtestmod.so, so both the prefix and the extension are supplied
  // by the search.
  ASSERT_EQ(DosLoadModule(fail, sizeof fail, "TESTMOD", &h), 0u);
  EXPECT_GT(h, 0u);
  // Handles are small numbers and not host pointers.
  EXPECT_LT(h, 1000u);
  THANDLE again = 0;
  ASSERT_EQ(DosLoadModule(fail, sizeof fail, "C:\\LIB\\LIBTESTMOD.SO", &again), 0u);
  EXPECT_EQ(again, h);  // the same file is the same module
  void* entry = nullptr;
  ASSERT_EQ(DosQueryProcAddr(h, 0, "testmod_answer", &entry), 0u);
  EXPECT_EQ(reinterpret_cast<int (*)()>(entry)(), 42);
  EXPECT_EQ(DosQueryProcAddr(h, 0, "missing_one", &entry), TRC_PROC_NOT_FOUND);
  // The entry held a good address from the call above, so a failed lookup has to clear it.
  EXPECT_EQ(entry, nullptr);
  EXPECT_EQ(DosQueryProcAddr(0, 0, "testmod_answer", &entry), TRC_INVALID_HANDLE);
  // A non-zero second argument is refused even though the name is one that exists.
  EXPECT_EQ(DosQueryProcAddr(h, 3, "testmod_answer", &entry), TRC_INVALID_PARAMETER);

  EXPECT_EQ(DosLoadModule(fail, sizeof fail, "NOSUCH.DLL", &h), TRC_MOD_NOT_FOUND);
  // A failed load clears the handle and writes the name that failed into the first buffer.
  EXPECT_EQ(h, 0u);
  EXPECT_STREQ(fail, "NOSUCH.DLL");
  char tiny[4];
  // The buffer holds BAD and its terminator exactly. BAD.DLL is found without its extension being
  // given, then refused because its content is no module.
  EXPECT_EQ(DosLoadModule(tiny, sizeof tiny, "BAD", &h), TRC_BAD_MODULE_FORMAT);
  EXPECT_STREQ(tiny, "BAD");
  EXPECT_EQ(DosLoadModule(tiny, sizeof tiny, "", &h), TRC_INVALID_NAME);
  // The failed loads overwrote h, so the handle is released through again.
  EXPECT_EQ(DosFreeModule(again), 0u);
  EXPECT_EQ(DosFreeModule(12345), TRC_INVALID_HANDLE);
}

TEST_F(Kernel, MessagesWithInsertsAndFailureTexts) {
  drive.folder("C/Msg");
  // Each entry is a number, an equals sign and a text; a line starting with a bar continues the
  // text above it. Comments, blank lines and lines that do not parse must not disturb the entries
  // around them.
  drive.file("C/Msg/T.MSG",
             "; comment\r\n"
             "\r\n"
             "28=Application type: %1\r\n"
             "|second line\r\n"
             "|\n"
             "29=Cannot start (%1) %2 %3 100%% \\ %x\n"
             "30=ten chars!\n"
             "garbage line\n"
             "99999999999999=overflowing number\n"
             "31=\n");
  Message m = message(28, "C:\\MSG\\T.MSG", {"5"});
  EXPECT_EQ(m.rc, 0u);
  // The three lines of message 28 are joined by CR LF, and the bare bar adds an empty last line,
  // hence the CR LF at the end.
  EXPECT_EQ(m.text, "Application type: 5\r\nsecond line\r\n");
  // Inserts beyond the count and everything else stay as written.
  EXPECT_EQ(message(29, "C:\\MSG\\T.MSG", {"X.EXE", "y"}).text,
            "Cannot start (X.EXE) y %3 100%% \\ %x");
  // A text that does not fit is cut to the buffer: all four bytes carry text, and the length
  // equals the size.
  Message too_long = message(30, "C:\\MSG\\T.MSG", {}, 4);
  EXPECT_EQ(too_long.rc, TRC_MR_MSG_TOO_LONG);
  EXPECT_EQ(too_long.text, "ten ");
  // An entry with nothing after the equals sign is found and empty, unlike a missing number, whose
  // text names the number.
  EXPECT_EQ(message(31, "C:\\MSG\\T.MSG", {}).text, "");

  Message missing = message(32, "C:\\MSG\\T.MSG", {});
  EXPECT_EQ(missing.rc, TRC_MR_MID_NOT_FOUND);
  EXPECT_NE(missing.text.find("32"), std::string::npos);
  Message no_file = message(1, "C:\\MSG\\NONE.MSG", {});
  EXPECT_EQ(no_file.rc, TRC_MR_UN_ACC_MSGF);
  EXPECT_NE(no_file.text.find("NONE.MSG"), std::string::npos);
  Message many = message(28, "C:\\MSG\\T.MSG", {"1", "2", "3", "4", "5", "6", "7", "8", "9"});
  EXPECT_EQ(many.rc, 0u);
  EXPECT_FALSE(message(28, "", {}).text.empty());  // a failure always writes a text

  // A bare name is found in the current directory, then along DPATH.
  ASSERT_EQ(DosSetCurrentDir("C:\\MSG"), 0u);
  EXPECT_EQ(message(30, "t.msg", {}).text, "ten chars!");
  // Leaves the folder, so that the next lookup can succeed only through DPATH.
  DosSetCurrentDir("C:\\");
  setenv("DPATH", "C:\\X;C:\\MSG", 1);
  EXPECT_EQ(message(30, "T.MSG", {}).text, "ten chars!");
  unsetenv("DPATH");

  char buffer[16];
  TULONG length = 99;
  const char* ten[10] = {};
  EXPECT_EQ(DosGetMessage(ten, 10, buffer, sizeof buffer, 28, "C:\\MSG\\T.MSG", &length),
            TRC_MR_INV_IVCOUNT);
  EXPECT_GT(length, 0u);
  EXPECT_EQ(DosGetMessage(nullptr, 0, buffer, 0, 28, "C:\\MSG\\T.MSG", &length),
            TRC_INVALID_PARAMETER);
  // With no room for even one byte the call fails and still sets the length, which was not 0
  // before.
  EXPECT_EQ(length, 0u);
}

TEST_F(Kernel, NationalLanguageSettings) {
  TCOUNTRYCODE current = {0, 0};
  char ranges[128];
  unsetenv("TARN_CODEPAGE");
  // The code given is 0, so the result follows the variable. The ranges are pairs of first and
  // last lead byte, closed by two zeros; without a code page only the zeros are there.
  ASSERT_EQ(DosQueryDBCSEnv(sizeof ranges, &current, ranges), 0u);
  EXPECT_EQ(ranges[0], 0);
  EXPECT_EQ(ranges[1], 0);
  setenv("TARN_CODEPAGE", "932", 1);
  ASSERT_EQ(DosQueryDBCSEnv(sizeof ranges, &current, ranges), 0u);
  EXPECT_EQ(std::memcmp(ranges, "\x81\x9F\xE0\xFC\0\0", 6), 0);
  // Two ranges and the closing pair need six bytes.
  EXPECT_EQ(DosQueryDBCSEnv(4, &current, ranges), TRC_BUFFER_OVERFLOW);
  // A code page named in the argument wins over the variable, which still says 932.
  TCOUNTRYCODE chinese = {0, 936};
  ASSERT_EQ(DosQueryDBCSEnv(sizeof ranges, &chinese, ranges), 0u);
  EXPECT_EQ(std::memcmp(ranges, "\x81\xFE\0\0", 4), 0);
  unsetenv("TARN_CODEPAGE");

  TCOUNTRYINFO info;
  TULONG actual = 0;
  unsetenv("TARN_COUNTRY");
  ASSERT_EQ(DosQueryCtryInfo(sizeof info, &current, &info, &actual), 0u);
  EXPECT_EQ(actual, 44u);
  EXPECT_EQ(info.country, 1u);
  setenv("TARN_COUNTRY", "81", 1);
  ASSERT_EQ(DosQueryCtryInfo(sizeof info, &current, &info, &actual), 0u);
  EXPECT_EQ(info.country, 81u);
  unsetenv("TARN_COUNTRY");
  TULONG first_field = 0;
  // Only four bytes are offered, so the call must stop after the first field. It reports the
  // overflow yet still delivers that field, the default country 1, with a count of 4.
  EXPECT_EQ(DosQueryCtryInfo(4, &current, reinterpret_cast<TCOUNTRYINFO*>(&first_field), &actual),
            TRC_BUFFER_OVERFLOW);
  EXPECT_EQ(actual, 4u);
  EXPECT_EQ(first_field, 1u);
}
