/*
 * Tests ToolOutputScanner, which takes the tool's output in chunks through Scan and is closed by
 * Finish. Each case ORs the wrong-password flag over every Scan and the Finish, and takes the
 * count from Finish when it yields one, else from the last Scan. The second test feeds a long run
 * without a line feed, then checks that a later count is still found.
 */
#include "engine/encrypted/tool_output.h"

#include <gtest/gtest.h>

#include <vector>

namespace retrivo {
namespace {

TEST(ToolOutputScanner, FindsTheMarksInWholeLines) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    bool wrongPassword;
    std::optional<uint64_t> count;  // what the last chunk (or the finish) yields
  } cases[] = {
      {"plain count", {"Count: 25\n"}, false, 25},
      {"last count of a chunk wins", {"Count: 1\nCount: 2\nCount: 30\n"}, false, 30},
      {"count cut between chunks", {"Cou", "nt: 4", "2\n"}, false, 42},
      {"wrong password cut between chunks", {"Wrong pa", "ssword\n"}, true, std::nullopt},
      {"both marks", {"Count: 3\nWrong password\n"}, true, 3},
      {"count without a number", {"Count: x\n"}, false, std::nullopt},
      {"count too large for 64 bits", {"Count: 18446744073709551616\n"}, false, std::nullopt},
      {"largest count", {"Count: 18446744073709551615\n"}, false, 18446744073709551615ull},
      {"unfinished last line, at the end", {"Count: 7"}, false, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolOutputScanner scanner;
    ToolOutput last;
    bool wrong = false;
    for (const std::string& chunk : c.chunks) {
      last = scanner.Scan(chunk);
      wrong = wrong || last.wrongPassword;
    }
    const ToolOutput rest = scanner.Finish();
    wrong = wrong || rest.wrongPassword;
    // Finish handles the unfinished last line, so "Count: 7" without a line feed shows up only
    // here. An empty Finish count must not erase the last chunk's count.
    if (rest.count) last.count = rest.count;
    EXPECT_EQ(wrong, c.wrongPassword);
    EXPECT_EQ(last.count, c.count);
  }
}

TEST(ToolOutputScanner, KeepsOnlyAShortCarry) {
  ToolOutputScanner scanner;
  // 100000 characters and no line feed: no whole line yet, so no count. The next Scan's leading
  // "\n" ends that line before "Count: 9".
  const ToolOutput out = scanner.Scan(std::string(100000, 'x'));
  EXPECT_FALSE(out.count);
  EXPECT_EQ(scanner.Scan("\nCount: 9\n").count, std::optional<uint64_t>(9));
}

}  // namespace
}  // namespace retrivo
