// The host's file-system object (load-module lookup) and product object.
#include <gtest/gtest.h>

#include "dispatch.hpp"
#include "hostlib.hpp"
#include "tempdrive.hpp"

// Looks up load modules through the LIBPATH of a temporary drive's CONFIG.SYS, and reads back the
// names a product keeps under a code.
TEST(HostFileSystem, FindLoadModuleSearchesLibpath) {
  Temp_Drive drive;
  drive.folder("C/Zub");
  drive.file("C/Zub/ZUBDBG.DLL", "");
  Host_File_System fs(nullptr, "", "");
  IString out("junk");
  EXPECT_EQ(fs.find_load_module(out, "ZUBDBG"), "");  // no config.sys yet
  // Written after a failed lookup on the same fs, so that failure must not be remembered.
  drive.file("C/CONFIG.SYS", "LIBPATH=C:\\NONE;C:\\ZUB\r\n");
  EXPECT_EQ(fs.find_load_module(out, "zubdbg"), "C:\\Zub\\ZUBDBG.DLL");
  EXPECT_EQ(fs.find_load_module(out, "ZUBIR"), "");
  EXPECT_EQ(fs.find_load_module(out, ""), "");
}

TEST(HostProduct, NamesByCode) {
  Host_Dispatcher dispatcher;
  Host_Product product(dispatcher);
  product.add_name(8, "OBJDBG");
  product.add_name(8, "EXTRA");
  List<IString*> names;
  product.names(names, 8);
  // Code 3 has no names, so the list stays at two.
  product.names(names, 3);
  ASSERT_EQ(names.num_items(), 2);
  EXPECT_EQ(*names[0], "OBJDBG");
  EXPECT_EQ(*names[1], "EXTRA");
  // The strings in the list belong to the caller.
  for (IString* n : names) delete n;
  EXPECT_EQ(&product.dispatcher(), &dispatcher);
}
