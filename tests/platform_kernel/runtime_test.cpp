// The runtime: stream files on Tarn paths, floating-point control, the
// assertion routine.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <rt/assert.hpp>
#include <rt/runtime.hpp>
#include <string>

#include "tempdrive.hpp"

TEST(RuntimeFiles, TextModeFoldsCrLfAndBinaryModeDoesNot) {
  Temp_Drive drive;
  drive.file("C/T.TXT", "ab\r\ncd\r\n\r\ne\rf");
  RT_FILE* text = rt_fopen("c:\\t.txt", "r");
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(rt_fseek(text, 0, SEEK_END), 0);
  EXPECT_EQ(rt_ftell(text), 13);
  rt_fseek(text, 0, SEEK_SET);
  char buffer[32] = {};
  std::size_t n = rt_fread(buffer, 1, sizeof buffer, text);
  EXPECT_EQ(std::string(buffer, n), "ab\ncd\n\ne\rf");  // a lone CR stays
  EXPECT_NE(rt_feof(text), 0);
  rt_fseek(text, 0, SEEK_SET);
  char line[8];
  ASSERT_NE(rt_fgets(line, sizeof line, text), nullptr);
  EXPECT_STREQ(line, "ab\n");
  ASSERT_NE(rt_fgets(line, 3, text), nullptr);
  EXPECT_STREQ(line, "cd");  // cut at the buffer size
  EXPECT_EQ(rt_fclose(text), 0);

  RT_FILE* binary = rt_fopen("C:\\T.TXT", "rb");
  ASSERT_NE(binary, nullptr);
  n = rt_fread(buffer, 1, sizeof buffer, binary);
  EXPECT_EQ(n, 13u);
  rt_fclose(binary);

  RT_FILE* out = rt_fopen("C:\\OUT.TXT", "w");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(rt_fwrite("x\ny\n", 1, 4, out), 4u);
  rt_fclose(out);
  std::ifstream written(drive.host("C/OUT.TXT"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "x\r\ny\r\n");

  EXPECT_EQ(rt_fopen("C:\\MISSING.TXT", "r"), nullptr);
  drive.folder("C/SUB");
  EXPECT_EQ(rt_fopen("C:\\SUB", "r"), nullptr);  // a folder is not a file
  EXPECT_EQ(rt_fopen("C:\\", "rb"), nullptr);
  EXPECT_EQ(rt_fopen("C:\\T.TXT", "q"), nullptr);
  EXPECT_EQ(rt_fopen("Q:\\T.TXT", "r"), nullptr);
}

TEST(RuntimeFloatingPoint, ResetRestoresTheDefaultControlWord) {
  rt_set_fp_control_word(0x0C3F);
  EXPECT_EQ(rt_fp_control_word() & 0x0F3F, 0x0C3F);
  _fpreset();
  EXPECT_EQ(rt_fp_control_word() & 0x0F3F, 0x033F);
}

using RuntimeAssertDeathTest = ::testing::Test;

TEST_F(RuntimeAssertDeathTest, PrintsCheckSourceAndLineThenAborts) {
  int index = -1;
  EXPECT_DEATH(TARN_ASSERT(index >= 0, "CULLIST"),
               "Assertion failed: index >= 0, file CULLIST, line [0-9]+");
  EXPECT_DEATH(TARN_ASSERT_MSG("Something unsupported", "CULUB"),
               "Assertion failed: \"Something unsupported\" == 0, file CULUB");
  TARN_ASSERT(index < 0, "CULLIST");  // a true check does nothing
}
