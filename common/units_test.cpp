// Tests of the file-unit registry: free-unit search, refusal to write a file open for reading.
#include "common/units.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace pv {
namespace {

// Checks number allocation and the write refusal on real files in the system's temporary
// directory. Each test starts with its own empty registry, so the expected numbers follow from the
// opens made in that test alone, and removes its files at the end.
std::string temp_path(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("pv_units_") + name)).string();
}

TEST(Units, FreeUnitSearch) {
  Units u;
  EXPECT_EQ(u.free_unit(40), 40);
  EXPECT_EQ(u.free_unit(5), 11);   // outside 11-90 starts at 11
  EXPECT_EQ(u.free_unit(95), 11);
  std::string p = temp_path("a.txt");
  int a = u.open(p, Units::Mode::kWrite, 40);
  ASSERT_EQ(a, 40);
  int b = u.open(temp_path("b.txt"), Units::Mode::kWrite, 40);
  EXPECT_EQ(b, 41);
  // 40 and 41 are both held here; closing 40 below makes it the first free number again even
  // though 41 stays open.
  EXPECT_EQ(u.free_unit(40), 42);
  EXPECT_EQ(u.name(a), p);
  u.close(a);
  EXPECT_EQ(u.free_unit(40), 40);
  EXPECT_FALSE(u.is_open(a));
  u.close_all();
  EXPECT_FALSE(u.is_open(b));
  std::remove(p.c_str());
  std::remove(temp_path("b.txt").c_str());
}

TEST(Units, FileOpenForReadingIsNotOverwritten) {
  Units u;
  std::string p = temp_path("r.txt");
  {
    std::FILE* f = std::fopen(p.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("keep\n", f);
    std::fclose(f);
  }
  int r = u.open(p, Units::Mode::kRead, 30);
  ASSERT_EQ(r, 30);
  EXPECT_TRUE(u.open_for_reading(p));
  bool refused = false;
  EXPECT_EQ(u.open(p, Units::Mode::kWrite, 40, &refused), 0);
  EXPECT_TRUE(refused);
  char buf[16] = {};
  // Nothing was read through unit 30 before the refused open, so a truncation would show here as
  // an end of file.
  ASSERT_NE(std::fgets(buf, sizeof buf, u.file(r)), nullptr);
  EXPECT_STREQ(buf, "keep\n");
  u.close(r);
  EXPECT_FALSE(u.open_for_reading(p));
  EXPECT_EQ(u.open(temp_path("missing/none.txt"), Units::Mode::kRead, 30), 0);
  std::remove(p.c_str());
}

}  // namespace
}  // namespace pv
