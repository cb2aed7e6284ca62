// Tests of the paged listings: line counting, headers, LENPAGE and the date texts.
#include <sys/stat.h>

#include <cstdlib>

#include "dialogue/dialogue_fixture.h"

namespace pv::dialogue {
namespace {

using Paging = DialogueTest;

TEST_F(Paging, HeaderBeforeLine61WithTheDefaultPage) {
  ::unsetenv("LENPAGE");
  script("");
  d().set_page_length_from_env();
  EXPECT_EQ(d().headi().v[199], 60);
  d().heads().title = "Listing";
  d().heads().program = "POWVIEW";
  d().heads().version = "1.0";
  for (int line = 1; line <= 61; ++line) {
    bool header = d().lncount(6, 1);
    EXPECT_EQ(header, line == 61) << "line " << line;
    if (!header) continue;
    std::string o = out();
    // "1" + 66-character title + blank + 8-character name + " Version " + 6 characters + ...
    std::string head = "1" + std::string("Listing") + std::string(59, ' ') + " POWVIEW " +
                       " Version 1.0    ";
    ASSERT_GE(o.size(), head.size());
    EXPECT_EQ(o.substr(0, head.size()), head);
    // The 20 characters of gsdate are skipped because they change with the clock; the page number
    // is right-aligned in four columns.
    EXPECT_EQ(o.substr(head.size() + 20, 9), " Page   1");
    EXPECT_EQ(o.size(), head.size() + 20 + 9 + 2);
    EXPECT_EQ(o.substr(o.size() - 2), "\n\n");  // the header line and an empty line
  }
  EXPECT_EQ(d().headi().v[99 + 6], 3);  // 2 header lines + the line just counted
  EXPECT_EQ(d().headi().v[6], 1);       // page number of unit 6
}

TEST_F(Paging, HeaderOnAFileUnitAndPageNumbers) {
  script("");
  std::string f = temp("list.txt");
  int u = units_.open(f, Units::Mode::kWrite, 20);
  ASSERT_EQ(u, 20);
  d().headi().v[199] = 5;
  int headers = 0;
  for (int i = 0; i < 12; ++i) headers += d().lncount(u, 1) ? 1 : 0;
  EXPECT_EQ(headers, 3);  // at lines 6, 9 and 12 (each page holds 2 header lines + 3)
  // The file is closed before it is read back so that buffered lines reach it.
  units_.close(u);
  std::string text = slurp(f);
  EXPECT_NE(text.find("Page   3\n"), std::string::npos);
  EXPECT_EQ(out(), "");
}

TEST_F(Paging, SuppressedEjectCharacterIsClearedAfterUse) {
  script("");
  d().headi().v[201] = 1;
  d().prthed(6);
  d().prthed(6);
  std::string o = out();
  EXPECT_EQ(o[0], ' ');
  // The first header ends in two newlines, so two characters past their start is the control
  // column of the second header.
  EXPECT_EQ(o[o.find("\n\n") + 2], '1');
}

struct LenpageCase {
  const char* value;
  int expected;
};

TEST_F(Paging, Lenpage) {
  // "abc" fails to convert and "0" is below 3, while the blanks are trimmed to an empty value;
  // these three keep 60.
  const LenpageCase cases[] = {
      {"25", 25}, {" 40", 4}, {"100", 10},  // the first three characters, read as I2
      {"abc", 60}, {"0", 60}, {"  ", 60},
  };
  for (const auto& c : cases) {
    ::setenv("LENPAGE", c.value, 1);
    script("");
    d().set_page_length_from_env();
    EXPECT_EQ(d().headi().v[199], c.expected) << "LENPAGE=" << c.value;
  }
  ::unsetenv("LENPAGE");
}

TEST(Dates, Texts) {
  std::string g = gsdate();
  EXPECT_EQ(g.size(), 20u);
  EXPECT_EQ(g[2] == ' ' || g[3] == ' ', true);
  // The name holds a slash, so PATH is not searched.
  EXPECT_EQ(loadate("/nonexistent/powview"), std::string(24, ' '));
  struct stat st {};
  ASSERT_EQ(::stat("/proc/self/exe", &st), 0);
  EXPECT_EQ(loadate("/proc/self/exe"), date_text(static_cast<long long>(st.st_mtime)));
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // date_text works in local time, so the zone is set to UTC before fixed texts are compared.
  EXPECT_EQ(date_text(0), "Thu Jan  1 00:00:00 1970");
  EXPECT_EQ(date_text(1798607107LL), "Wed Dec 30 05:05:07 2026");
  ::setenv("PV_BLANK_VAR", "   ", 1);
  EXPECT_EQ(gsgetenv("PV_BLANK_VAR"), "");
  ::setenv("PV_BLANK_VAR", "abc  ", 1);
  EXPECT_EQ(gsgetenv("PV_BLANK_VAR"), "abc");
  EXPECT_EQ(gsgetenv("PV_SURELY_UNSET_VAR_123"), "");
}

}  // namespace
}  // namespace pv::dialogue
