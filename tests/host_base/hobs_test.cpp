// The host's observer: notifications recorded as lines, found by prefix.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "hobs.hpp"

namespace {

// Calls the notification methods of a Host_Observer directly and compares the lines and events it
// keeps with what was sent. A line's index is its place in the order of recording, and searches,
// waits and forgetting all work with that index. A search takes prefixes split at '|' and a start
// index that also carries the result back. Waits get a zero timeout where the answer must already
// be there, and a second thread supplies the line where it has to arrive during the wait.
struct Find_Case {
  std::string prefixes;
  size_t from;
  int index;  // -1: none
};

TEST(HostObserver, RecordsEachNotificationAsALineInOrder) {
  Host_Observer obs;
  std::vector<std::string> echoed;
  // Set before the first notification, because echoed is compared with the whole list below.
  obs.echo = [&](const Host_Event& e) { echoed.push_back(e.line()); };
  obs.load_completed(3);
  obs.load_failed(-4, CUL_Status::Invalid_Request, IString("no such file"));
  obs.stopped(IString("A thread ended while every other thread is frozen."), 0);
  obs.stopped(IString(""), 255);
  // The status is written as its number, 999 here, between the code and the text. An empty text
  // still leaves the blank before it, as in the last line.
  const std::vector<std::string> expected = {"load_completed 3", "load_failed -4 999 no such file",
                                             "process_stopped 0 A thread ended while every other thread is frozen.",
                                             "process_stopped 255 "};
  EXPECT_EQ(obs.lines(), expected);
  EXPECT_EQ(echoed, expected);
  EXPECT_EQ(obs.size(), expected.size());
  EXPECT_EQ(obs.lines(2), std::vector<std::string>(expected.begin() + 2, expected.end()));
  // Index 4 is one past the last line and 9 is well beyond it; both give an empty list.
  EXPECT_TRUE(obs.lines(4).empty());
  EXPECT_TRUE(obs.lines(9).empty());
}

TEST(HostObserver, LinesOfEveryLengthAndAddressesAtTheEndsOfTheirRange) {
  const std::string long_text(300, 'm');
  Host_Event heap;
  heap.kind = Host_Event::Heap_Corrupted;
  heap.module = long_text;
  heap.text = "bad";
  Host_Event watch;
  watch.kind = Host_Event::Watched;
  watch.number = 2;
  watch.thread = "12";
  watch.watched = 0xFFFFFFFFu;
  watch.address = 0x100A0;
  EXPECT_EQ(heap.line(), "heap_corrupted 0x0 " + long_text + " bad");
  // The number is joined to the word, so 2 gives "watch2", and both addresses are in hexadecimal
  // without leading zeros.
  EXPECT_EQ(watch.line(), "watch2 12 0xffffffff 0x100a0");
  Host_Observer obs;
  // INT_MIN has no positive counterpart in an int, so code that negates the value to print its
  // digits would overflow here.
  obs.load_failed(INT_MIN, CUL_Status::Failed, IString(long_text.c_str()));
  obs.load_completed(INT_MAX);
  EXPECT_EQ(obs.lines(),
            (std::vector<std::string>{"load_failed -2147483648 1 " + long_text, "load_completed 2147483647"}));
}

TEST(HostObserver, FindsTheFirstLineFromAnIndexStartingWithAnyPrefix) {
  Host_Observer obs;
  obs.load_completed(1);
  obs.stopped(IString("stop"), 1);
  obs.load_completed(12);
  obs.load_failed(2, CUL_Status::Failed, IString("x"));
  const Find_Case cases[] = {
      {"process_stopped|load_failed", 0, 1},
      {"load_failed|process_stopped", 0, 1},  // the earliest line, whichever prefix
      {"process_stopped|load_failed", 2, 3},
      {"|load_completed 12|", 0, 2},          // empty prefixes are left out
      {"a|b|c|d|e|load_failed", 0, 3},        // many prefixes: the last counts as well
      {"load_completed 1", 1, 2},              // a prefix, not the whole line
      {"load_completed 12 ", 0, -1},           // longer than the line
      {"", 0, -1},
      {"||", 0, -1},
      {"stopped", 0, -1},
      {"load", 4, -1},
  };
  for (const Find_Case& c : cases) {
    // Goes in as the start and comes back as the index found, or as the number of lines after a
    // miss.
    size_t next = c.from;
    std::string line = "untouched";
    EXPECT_EQ(obs.find_any(c.prefixes, next, line), c.index) << c.prefixes;
    if (c.index < 0) {
      EXPECT_EQ(next, obs.size()) << c.prefixes;  // every line was looked at
      EXPECT_EQ(line, "untouched");
    } else {
      EXPECT_EQ(next, static_cast<size_t>(c.index)) << c.prefixes;
      EXPECT_EQ(line, obs.lines()[next]) << c.prefixes;
    }
  }
  // One prefix for wait_for, '|' and all: the empty one matches any line.
  EXPECT_EQ(obs.wait_for("", 2, std::chrono::milliseconds(0)), 2);
  EXPECT_EQ(obs.wait_for("process_stopped|load_failed", 0, std::chrono::milliseconds(0)), -1);
}

TEST(HostObserver, ForgottenLinesAreGoneWhileTheIndicesOfTheOthersStay) {
  Host_Observer obs;
  for (int i = 0; i < 5; ++i) obs.load_completed(i);
  obs.forget(3);
  // The size counts lines ever recorded, not lines kept, so the next index does not move back
  // after a forget.
  EXPECT_EQ(obs.size(), 5u);
  EXPECT_EQ(obs.lines(0), (std::vector<std::string>{"load_completed 3", "load_completed 4"}));
  std::vector<long long> kept;  // the events go with their lines
  obs.each_event(0, [&](const Host_Event& e) { kept.push_back(e.reason); });
  EXPECT_EQ(kept, (std::vector<long long>{3, 4}));
  EXPECT_EQ(obs.lines(4), std::vector<std::string>{"load_completed 4"});
  size_t next = 1;
  std::string line;
  EXPECT_EQ(obs.find_any("load_completed", next, line), 3);  // a dropped line is never found
  EXPECT_EQ(line, "load_completed 3");
  EXPECT_EQ(obs.wait_for("load_completed 4", 0, std::chrono::milliseconds(0)), 4);
  obs.forget(2);  // already gone: nothing changes
  obs.load_failed(7, CUL_Status::Failed, IString("late"));
  // Five lines came before this one, so its index is 5 although only two of them are still kept.
  EXPECT_EQ(obs.wait_for("load_failed", 0, std::chrono::milliseconds(0)), 5);
  obs.forget(99);  // past the end: every line goes, new ones count on
  EXPECT_EQ(obs.size(), 6u);
  EXPECT_TRUE(obs.lines().empty());
  obs.load_completed(8);
  EXPECT_EQ(obs.wait_for("load_completed 8", 0, std::chrono::milliseconds(0)), 6);
}

TEST(HostObserver, TheEventsOfALongHistoryStayInOrderWhileTheOldestAreForgotten) {
  Host_Observer obs;
  const int recorded = 1000;
  for (int i = 0; i < recorded; ++i) obs.load_completed(i);
  auto reasons = [&] {
    std::vector<long long> kept;
    obs.each_event(0, [&](const Host_Event& e) { kept.push_back(e.reason); });
    return kept;
  };
  // Each value is an absolute index, so the cuts add up: after 1, forgetting up to 127 drops 126
  // more. Reason and index are equal here, so after 300 there must be 700 events, starting with
  // reason 300.
  for (int before : {1, 127, 128, 129, 256, 300, 999}) {
    obs.forget(static_cast<size_t>(before));
    std::vector<long long> kept = reasons();
    ASSERT_EQ(kept.size(), static_cast<size_t>(recorded - before)) << before;
    for (size_t k = 0; k < kept.size(); ++k) ASSERT_EQ(kept[k], before + static_cast<long long>(k)) << before;
    size_t next = 0;
    Host_Event event;
    // The search starts at 0, among the forgotten events, and must come out at the first one kept.
    EXPECT_EQ(obs.find_event(Host_Event::bit(Host_Event::Load_Completed), next, event), before);
    EXPECT_EQ(event.reason, before);
    EXPECT_EQ(obs.lines(0).front(), "load_completed " + std::to_string(before));
  }
  obs.forget(recorded);  // all gone; the next ones are kept as before
  EXPECT_TRUE(reasons().empty());
  obs.load_completed(recorded);
  obs.load_completed(recorded + 1);
  EXPECT_EQ(reasons(), (std::vector<long long>{recorded, recorded + 1}));
  EXPECT_EQ(obs.lines(0), (std::vector<std::string>{"load_completed 1000", "load_completed 1001"}));
}

TEST(HostObserver, WaitsForALineRecordedByAnotherThread) {
  Host_Observer obs;
  obs.load_completed(1);
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    obs.load_completed(2);
    obs.stopped(IString("late"), 4);
  });
  std::string line;
  EXPECT_EQ(obs.wait_for_any("process_stopped 4|nothing", 0, std::chrono::seconds(20), line), 2);
  EXPECT_EQ(line, "process_stopped 4 late");
  later.join();
  // Two earlier lines have this prefix, but the wait starts at index 3, where nothing is recorded,
  // and so runs out.
  EXPECT_EQ(obs.wait_for("load_completed", 3, std::chrono::milliseconds(20)), -1);
}

}  // namespace
