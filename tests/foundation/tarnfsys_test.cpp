// Tarn_File_System over the stand-in kernel, on a temporary drive root.
#include <gtest/gtest.h>

#include <cstdlib>
#include <culdspch.hpp>
#include <fstream>
#include <rt/runtime.hpp>
#include <tarnfsys.hpp>

#include "tempdrive.hpp"

namespace {

// Checks Tarn_File_System through its public calls: splitting names, searching directories,
// loading modules, and reading messages, help names, source text and LIBPATH. The fixture's tests
// lay out files on a temporary drive, set environment variables where needed, then build a file
// system and call it. Many calls both fill and return an IString, so text() turns the returned
// value into a std::string that can be compared. Several tests put a marker in the output first,
// to tell a result that was replaced from one left alone.
std::string text(const IString& s) { return s.c_str(); }

// Both streams are binary so that the library's bytes arrive unchanged, and both close on return,
// so the copy is complete before a test tries to load it.
void copy_file(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
}

// The least that makes a CUL_Product which can be constructed: each text getter hands back its
// argument untouched, option() answers 0 and names() adds nothing.
class Test_Product : public CUL_Product {
 public:
  explicit Test_Product(CUL_Dispatcher& d) : CUL_Product(d) {}
  IString& name(IString& out) const override { return out; }
  IString& version(IString& out) const override { return out; }
  IString& install_directory(IString& out) const override { return out; }
  IString& message_file(IString& out) const override { return out; }
  IString& help_file(IString& out) const override { return out; }
  int option(unsigned) const override { return 0; }
  void names(List<IString*>&, unsigned) const override {}
};

class FileSystem : public ::testing::Test {
 protected:
  // Clears what the host's environment or an earlier test in this process may have set. The tests
  // don't restore the variables they change, so they depend on this running first.
  void SetUp() override {
    unsetenv("TARN_COUNTRY");
    unsetenv("TARN_CODEPAGE");
    unsetenv("HELP");
  }
  // A new fixture object, and so a new drive, exists for each test. It outlives the file systems,
  // which are locals of the test bodies.
  Temp_Drive drive;
};

}  // namespace

TEST(FileSystemNames, PathPartsAndLoadModuleNames) {
  Tarn_File_System fs;
  // The base name begins after the last backslash, slash or colon, and the extension at the last
  // dot within the base name. So "D.IR\FILE" has no extension, "X.TAR.GZ" splits into "X.TAR" and
  // ".GZ", and ".profile" is all extension with an empty root.
  struct Case {
    const char* name;
    const char* base;
    const char* directory;
    const char* extension;
    const char* root;
  } cases[] = {
      {"C:\\DIR\\", "", "C:\\DIR\\", "", ""},
      {"C:FILE", "FILE", "C:", "", "FILE"},
      {"A/B\\C", "C", "A/B\\", "", "C"},
      {"A\\B/C.TXT", "C.TXT", "A\\B/", ".TXT", "C"},
      {".profile", ".profile", "", ".profile", ""},
      {"A.B.C", "A.B.C", "", ".C", "A.B"},
      {"README", "README", "", "", "README"},
      {"X.TAR.GZ", "X.TAR.GZ", "", ".GZ", "X.TAR"},
      {"D.IR\\FILE", "FILE", "D.IR\\", "", "FILE"},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same variable passes through all four calls, so an empty answer also proves that the
    // previous text was cleared.
    IString out("junk");
    EXPECT_EQ(text(fs.base_name(out, c.name)), c.base);
    EXPECT_EQ(text(fs.directory_path(out, c.name)), c.directory);
    EXPECT_EQ(text(fs.file_extension(out, c.name)), c.extension);
    EXPECT_EQ(text(fs.root_name(out, c.name)), c.root);
  }
  // The directory is dropped, the rest is put in upper case, and ".DLL" is added only where there
  // is no extension: "dir\zub" gives "ZUB.DLL" but "x.lib" keeps its own. An empty name stays
  // empty instead of becoming ".DLL".
  struct Load {
    const char* name;
    const char* load;
  } loads[] = {{"zubdbg.dll", "ZUBDBG.DLL"}, {"dir\\zub", "ZUB.DLL"},
               {"lib/zubdbg", "ZUBDBG.DLL"}, {"C:\\A.B\\x.lib", "X.LIB"},
               {"", ""}};
  for (const Load& l : loads) {
    IString out("junk");
    EXPECT_EQ(text(fs.make_name_load_module(out, l.name)), l.load) << l.name;
  }
  IString slashes("a/b\\c/d");
  EXPECT_EQ(text(fs.convert_file_name(slashes)), "a\\b\\c\\d");
  // Positions count from 1, which leaves 0 free to mean that there is none: the last dot of
  // "a.b.c" is its fourth character.
  EXPECT_EQ(fs.extension_index("a.b.c"), 4u);
  EXPECT_EQ(fs.extension_index("abc"), 0u);
  EXPECT_EQ(fs.directory_path_index("C:\\A/B"), 5u);
  EXPECT_EQ(fs.directory_path_index("C:B"), 2u);
  EXPECT_EQ(fs.directory_path_index("B"), 0u);
  EXPECT_EQ(fs.is_case_sensitive(), 0);
  EXPECT_EQ(fs.product_object(), nullptr);
}

TEST_F(FileSystem, FindFileAnswersTheFullName) {
  drive.folder("C/Dir");
  drive.file("C/Dir/File.Txt", "x");
  drive.folder("C/Other");
  drive.folder("C/Other/sub.txt");  // a folder is not a file
  Tarn_File_System fs;
  IString out("junk");
  // The directories are tried in order, passing over one that doesn't exist and one without the
  // file. The answer has the spelling on the drive, not that of the request or the path.
  EXPECT_EQ(text(fs.find_file(out, "file.txt", "C:\\NOPE;C:\\OTHER;c:\\dir")), "C:\\Dir\\File.Txt");
  // A name with a directory searches only that directory.
  EXPECT_EQ(text(fs.find_file(out, "c:\\DIR\\FILE.TXT", "C:\\OTHER")), "C:\\Dir\\File.Txt");
  // The file does exist in C:\DIR, so an empty answer shows that the path was not used as a second
  // try.
  EXPECT_EQ(text(fs.find_file(out, "C:\\OTHER\\FILE.TXT", "C:\\DIR")), "");
  EXPECT_EQ(text(fs.find_file(out, "file.txt", "")), "");
  EXPECT_EQ(text(fs.find_file(out, "sub.txt", "C:\\OTHER")), "");
  EXPECT_EQ(text(fs.find_file(out, "missing", "C:\\DIR")), "");
  EXPECT_EQ(text(fs.product_find_file(out, "FILE.TXT", "C:\\DIR")), "C:\\Dir\\File.Txt");
  // An over-long name is not found.
  EXPECT_EQ(text(fs.find_file(out, std::string(400, 'a').c_str(), "C:\\DIR")), "");
  // The three host-side lookups leave their output as given.
  IString given("given");
  EXPECT_EQ(text(fs.find_load_module(given, "FILE.TXT")), "given");
  EXPECT_EQ(text(fs.find_executable(given, "FILE.TXT")), "given");
  EXPECT_EQ(text(fs.find_breakpoint_module(given, "FILE.TXT")), "given");
}

TEST_F(FileSystem, ModulesLoadOnceAndAreCachedByBaseName) {
  drive.folder("C/LIB");
  drive.folder("C/OTHER");
  copy_file(TARN_TESTMOD, drive.host("C/LIB/TESTMOD.DLL"));
  Tarn_File_System fs;
  unsigned long handle = fs.get_vond_module("TESTMOD.DLL", "C:\\LIB");
  ASSERT_NE(handle, 0u);
  // The entry comes back untyped, so the cast must match the function's real signature.
  auto answer = reinterpret_cast<int (*)()>(fs.get_procedure_entry(handle, "testmod_answer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(fs.get_procedure_entry(handle, "no_such_procedure"), nullptr);
  EXPECT_EQ(fs.get_procedure_entry(0, "testmod_answer"), nullptr);
  // The same base name answers the cached handle, whatever the directory.
  EXPECT_EQ(fs.get_vond_module("C:\\OTHER\\TESTMOD.DLL", "C:\\OTHER"), handle);
  // With no search path given, the equal handle comes from the earlier load.
  EXPECT_EQ(fs.get_vond_module("TESTMOD.DLL", ""), handle);
}

TEST_F(FileSystem, FailedLoadsAreNotCached) {
  drive.folder("C/LIB");
  // Serves the last load of this test, which gives no search path of its own.
  drive.file("C/CONFIG.SYS", "LIBPATH=C:\\LIB\r\n");
  Tarn_File_System fs;
  // The same file system asks for this module again once the file exists; a remembered failure
  // would make that later load fail.
  EXPECT_EQ(fs.get_vond_module("LATEMOD.DLL", "C:\\LIB"), 0u);
  EXPECT_EQ(fs.get_vond_module("", "C:\\LIB"), 0u);
  EXPECT_EQ(fs.get_vond_module("LATEMOD.DLL", ""), 0u);
  // Here the file is found but can't be loaded, a different failure from a missing one, with the
  // same answer of 0.
  drive.file("C/LIB/BROKEN.DLL", "not a library");
  EXPECT_EQ(fs.get_vond_module("BROKEN.DLL", "C:\\LIB"), 0u);
  copy_file(TARN_TESTMOD, drive.host("C/LIB/latemod.dll"));
  // Without a search path the system finds the base name along LIBPATH.
  unsigned long handle = fs.get_vond_module("LATEMOD", "");
  EXPECT_NE(handle, 0u);
}

TEST_F(FileSystem, LoadsRunWithFloatingPointExceptionsMasked) {
  drive.folder("C/LIB");
  copy_file(TARN_TESTMOD, drive.host("C/LIB/FPMOD.DLL"));
  Tarn_File_System fs;
  _fpreset();
  // Taken straight after the reset, as the baseline for the bits that the load is expected to
  // leave in their reset state.
  unsigned short reset = rt_fp_control_word();
  // Round toward zero, single precision, only the denormal exception unmasked.
  unsigned short saved = 0x0C3D;
  rt_set_fp_control_word(saved);
  unsigned long handle = fs.get_vond_module("FPMOD.DLL", "C:\\LIB");
  // Must be read before the next reset, which would overwrite it. That reset in turn comes before
  // the assertions, so that a failing one can't leave the test's unusual control word in force.
  unsigned short after = rt_fp_control_word();
  _fpreset();
  ASSERT_NE(handle, 0u);
  auto seen = reinterpret_cast<unsigned short (*)()>(
      fs.get_procedure_entry(handle, "testmod_seen_control_word"));
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen() & 0x3F, 0x3F);            // all six masked while loading
  EXPECT_EQ(seen() & 0xF00, saved & 0xF00);  // nothing else changed then
  // The low six bits are the exception masks: 0x0C3D gives 0x3D here, with bit 1, the denormal
  // mask, clear. The rounding bits 0xC00 seen during the load are not brought back afterwards.
  EXPECT_EQ(after & 0x3F, saved & 0x3F);     // the masks restored
  EXPECT_EQ(after & ~0x3F, reset & ~0x3F);   // the rest as the reset left it
}

TEST_F(FileSystem, NumberedMessagesWithInserts) {
  drive.folder("C/MSG");
  drive.file("C/MSG/TEST.MSG",
             "; test messages\n"
             "1=\r\n"
             "|Hello\r\n"
             "|\r\n"
             "2=Insert %1 and %2, 100%\n"
             "3=%1|%2|%3\n"
             "4=" + std::string(1500, 'x') + "\n");
  // The bare name is looked up along the path, whose first directory doesn't exist.
  Tarn_File_System fs(nullptr, "test.msg", "C:\\NONE;C:\\MSG");
  EXPECT_EQ(text(fs.message_file()), "C:\\MSG\\TEST.MSG");
  IString out("junk");
  EXPECT_EQ(text(fs.get_message(out, 1)), "Hello");  // CR and LF stripped at both ends
  IString a("one"), b("two");
  List<IString*> inserts(2);
  inserts.append(&a);
  inserts.append(&b);
  // %1 takes the first insert, counting from 1, while the percent sign after 100 has no digit
  // behind it and stays as text.
  EXPECT_EQ(text(fs.get_message(out, 2, inserts)), "Insert one and two, 100%");
  // A null insert gives the empty text.
  List<IString*> with_null(3);
  with_null.append(&a);
  // The null still takes up its place, so %3 goes on to mean the third entry.
  with_null.append(nullptr);
  with_null.append(&b);
  EXPECT_EQ(text(fs.get_message(out, 3, with_null)), "one||two");
  List<IString*> none;
  EXPECT_EQ(text(fs.get_message(out, 2, none)), "Insert %1 and %2, 100%");
  // The 1500 characters of message 4 are cut to 1023.
  EXPECT_EQ(fs.get_message(out, 4).length(), 1023u);
  // A missing message gives the service's text for the failure.
  std::string missing = text(fs.get_message(out, 99));
  // Only the number and the file name are checked, because the rest of the wording is the
  // service's own.
  EXPECT_NE(missing.find("99"), std::string::npos);
  EXPECT_NE(missing.find("TEST.MSG"), std::string::npos);
}

TEST_F(FileSystem, MessageFileLookup) {
  drive.folder("C/MSG");
  drive.file("C/MSG/TEST.MSG", "5=five\n");
  IString out("junk");
  Tarn_File_System not_found(nullptr, "test.msg", "C:\\ELSEWHERE");
  EXPECT_EQ(text(not_found.message_file()), "");
  // Without a message file the answer is empty, not the failure text that a missing number in an
  // existing file gives.
  EXPECT_EQ(text(not_found.get_message(out, 5)), "");
  Tarn_File_System as_given(nullptr, "C:\\MSG\\TEST.MSG", "");
  EXPECT_EQ(text(as_given.message_file()), "C:\\MSG\\TEST.MSG");
  EXPECT_EQ(text(as_given.executable_path()), "");
  EXPECT_EQ(text(as_given.get_message(out, 5)), "five");
  Tarn_File_System none;
  // Refilled so that the empty answer below has to come from the call.
  out = "junk";
  EXPECT_EQ(text(none.get_message(out, 5)), "");
  List<IString*> inserts;
  EXPECT_EQ(text(none.get_message(out, 5, inserts)), "");
}

TEST_F(FileSystem, ProductObject) {
  // Declared before the product, which refers to it, and so destroyed after it.
  CUL_Dispatcher dispatcher;
  Test_Product product(dispatcher);
  Tarn_File_System fs(&product, "", "");
  EXPECT_EQ(fs.product_object(), &product);
  EXPECT_EQ(&product.dispatcher(), &dispatcher);
}

TEST_F(FileSystem, HelpAndTutorialFilesFollowTheCountry) {
  drive.folder("C/HELP");
  setenv("HELP", "C:\\HELP", 1);
  // Country 81 looks for a name ending in J, and 49 and 7 for the number padded to three digits,
  // as in H049 and H007. If that file is present it serves as both help and tutorial; otherwise
  // each has its own default. The last case shows that the name is answered in upper case even
  // when the file on the drive is in lower case.
  struct Case {
    const char* country;
    const char* present;  // file placed along HELP, or null
    const char* help;
    const char* tutorial;
  } cases[] = {
      {"1", nullptr, "HQV4HELP.HLP", "HQV4tutorial.HLP"},
      {"81", "HQV4HELJ.HLP", "HQV4HELJ.HLP", "HQV4HELJ.HLP"},
      {"81", nullptr, "HQV4HELP.HLP", "HQV4tutorial.HLP"},
      {"49", "HQV4H049.HLP", "HQV4H049.HLP", "HQV4H049.HLP"},
      {"49", nullptr, "HQV4HELP.HLP", "HQV4tutorial.HLP"},
      {"7", "hqv4h007.hlp", "HQV4H007.HLP", "HQV4H007.HLP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.country) + (c.present ? " present" : " absent"));
    if (c.present) drive.file(std::string("C/HELP/") + c.present, "");
    setenv("TARN_COUNTRY", c.country, 1);
    Tarn_File_System fs(nullptr, "", "");
    IString out;
    EXPECT_EQ(text(fs.get_help_file(out)), c.help);
    EXPECT_EQ(text(fs.get_tutorial_file(out)), c.tutorial);
    // Without this, the file of the second case would still be there for the third, which expects
    // country 81 to fall back to the defaults.
    if (c.present) std::remove(drive.host(std::string("C/HELP/") + c.present).c_str());
  }
}

TEST_F(FileSystem, DbcsTableFromTheCodePage) {
  setenv("TARN_CODEPAGE", "932", 1);
  Tarn_File_System fs(nullptr, "", "");
  EXPECT_NE(fs.is_DBCS_active(), 0);
  // The values sit on both sides of each edge of the lead byte ranges 0x81 to 0x9F and 0xE0 to
  // 0xFC. -1 and 256 lie outside a byte and must answer 0.
  struct Case {
    int byte, lead;
  } cases[] = {{0x80, 0}, {0x81, 1}, {0x9F, 1}, {0xA0, 0}, {0xE0, 1},
               {0xFC, 1}, {0xFD, 0}, {0x41, 0}, {-1, 0},  {256, 0}};
  for (const Case& c : cases) EXPECT_EQ(fs.read_DBCS_table(c.byte), c.lead) << c.byte;
  unsetenv("TARN_CODEPAGE");
  Tarn_File_System single(nullptr, "", "");
  EXPECT_EQ(single.is_DBCS_active(), 0);
  EXPECT_EQ(single.read_DBCS_table(0x81), 0);
  // The default file system asks nothing of the system.
  setenv("TARN_CODEPAGE", "932", 1);
  Tarn_File_System plain;
  EXPECT_EQ(plain.is_DBCS_active(), 0);
}

TEST_F(FileSystem, ReadSourceFileInTextMode) {
  drive.file("C/A.C", "one\r\ntwo\r\nthree");
  // Three new-lines, of which the first follows 0x81, a lead byte in code page 932, and the last
  // follows 0xA0, which is not one.
  drive.file("C/J.C", "\x81\nX\n\xA0\n");
  Tarn_File_System fs(nullptr, "", "");
  char* buffer = nullptr;
  int length = -1, lines = -1;
  ASSERT_EQ(fs.read_source_file("C:\\a.c", buffer, length, lines), 0);
  // The 15 bytes lose two carriage returns and become 13. The string is built from the length, so
  // it doesn't rely on a terminating zero.
  EXPECT_EQ(std::string(buffer, length), "one\ntwo\nthree");  // fewer bytes than the file
  // New-lines are counted, so the last line, which has none, adds nothing.
  EXPECT_EQ(lines, 2);
  // The buffer belongs to the caller and is released as an array before the next read overwrites
  // the pointer.
  delete[] buffer;

  ASSERT_EQ(fs.read_source_file("C:\\J.C", buffer, length, lines), 0);
  EXPECT_EQ(lines, 3);  // no DBCS: every new-line counts
  delete[] buffer;
  setenv("TARN_CODEPAGE", "932", 1);
  Tarn_File_System dbcs(nullptr, "", "");
  ASSERT_EQ(dbcs.read_source_file("C:\\J.C", buffer, length, lines), 0);
  EXPECT_EQ(lines, 2);  // the new-line after lead byte 0x81 is its trail byte
  delete[] buffer;

  // Only a recognizable non-null address, never read through or deleted; it shows that a failed
  // read leaves all three outputs alone.
  char* untouched = reinterpret_cast<char*>(&length);
  int keep_length = 77, keep_lines = 88;
  EXPECT_EQ(fs.read_source_file("C:\\MISSING.C", untouched, keep_length, keep_lines), 1);
  drive.folder("C/SRC");
  EXPECT_EQ(fs.read_source_file("C:\\SRC", untouched, keep_length, keep_lines), 1);
  EXPECT_EQ(untouched, reinterpret_cast<char*>(&length));
  EXPECT_EQ(keep_length, 77);
  EXPECT_EQ(keep_lines, 88);
}

TEST_F(FileSystem, LibPathComesFromTheBootDrivesConfigSys) {
  Tarn_File_System fs;
  IString out("unchanged");
  EXPECT_EQ(text(fs.get_lib_path(out)), "unchanged");  // no config.sys
  drive.folder("C/WORK");
  drive.file("C/WORK/CONFIG.SYS", "LIBPATH=C:\\EVIL\n");
  // Makes C:\WORK current, so that a lookup by relative name would pick up the wrong file.
  ASSERT_EQ(DosSetCurrentDir("C:\\WORK"), 0u);
  EXPECT_EQ(text(fs.get_lib_path(out)), "unchanged");  // not from the current directory
  // The rem line doesn't count, the keyword matches in lower case and after blanks, and the first
  // of the two LIBPATH lines wins. The value loses its trailing blanks and is put in upper case.
  drive.file("C/config.sys", "rem LIBPATH=C:\\NO\r\n  libpath=c:\\lib;d:\\x  \r\nLIBPATH=C:\\2\r\n");
  EXPECT_EQ(text(fs.get_lib_path(out)), "C:\\LIB;D:\\X");
  drive.file("C/config.sys", "SET A=B\n");
  out = "kept";
  EXPECT_EQ(text(fs.get_lib_path(out)), "kept");
  drive.file("C/config.sys", "LIBPATH=");  // no new-line, nothing after the "="
  // An empty LIBPATH is an answer and replaces "kept", unlike a file with no LIBPATH line.
  EXPECT_EQ(text(fs.get_lib_path(out)), "");
}
