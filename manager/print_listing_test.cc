#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "database/numbers.h"
#include "database/text.h"
#include "manager/testing/station.h"

namespace manager {
namespace {

using testing::Entries;
using testing::NumberedEntries;
using testing::Station;

const std::string kFirstHeader =
    database::LeftJustify("Banque de donn\x82" "es en data du 12-23-2026", 60) + "page 1\r\n\r\n";

std::string Cell(int n) {
  return database::LeftJustify(database::NumberText(n) + "- " + std::string(database::MakeEntry("E" + std::to_string(n), static_cast<int16_t>(n)).Text()), 17);
}

// The lines of PRN between the form feeds, one vector per page.
std::vector<std::vector<std::string>> Pages(const std::string& printed) {
  std::vector<std::vector<std::string>> pages;
  size_t start = 0;
  for (size_t feed; (feed = printed.find('\f', start)) != std::string::npos; start = feed + 1) {
    std::vector<std::string> lines;
    std::string page = printed.substr(start, feed - start);
    for (size_t at = 0, end; (end = page.find("\r\n", at)) != std::string::npos; at = end + 2) {
      lines.push_back(page.substr(at, end - at));
    }
    pages.push_back(lines);
  }
  EXPECT_EQ(start, printed.size()) << "the listing ends with a form feed";
  return pages;
}

TEST(PrintListingTest, EmptyTablePrintsOneHeaderPage) {
  Station station;
  Manager& manager = station.StartUp();
  manager.PrintListing();
  EXPECT_EQ(station.dir.Read("PRN"), kFirstHeader + "\f");
  EXPECT_EQ(station.Row(4), database::LeftJustify("Impression en cours ...", 80));
  EXPECT_EQ(station.keys.waits(), 0);
}

TEST(PrintListingTest, TenEntriesOneCellEach) {
  Station station(NumberedEntries(10));
  station.StartUp().PrintListing();
  std::string expected = kFirstHeader;
  for (int n = 1; n <= 10; ++n) expected += "   " + Cell(n) + "\r\n";
  EXPECT_EQ(station.dir.Read("PRN"), expected + "\f");
  EXPECT_EQ(Cell(7), " 7- E7;7         ");
  EXPECT_EQ(Cell(12), " 12- E12;12      ");  // the last filler blank is cut
}

TEST(PrintListingTest, HundredEntriesTwoColumnsThenTwoFormFeeds) {
  Station station(NumberedEntries(100));
  station.StartUp().PrintListing();
  const std::string printed = station.dir.Read("PRN");
  EXPECT_EQ(printed.substr(printed.size() - 4), "\r\n\f\f");
  auto pages = Pages(printed);
  ASSERT_EQ(pages.size(), 2u);
  ASSERT_EQ(pages[0].size(), 62u);
  EXPECT_EQ(pages[0][2], "   " + Cell(1) + Cell(61));
  EXPECT_EQ(pages[0][41], "   " + Cell(40) + Cell(100));
  EXPECT_EQ(pages[0][42], "   " + Cell(41));
  EXPECT_EQ(pages[0][61], "   " + Cell(60));
  EXPECT_TRUE(pages[1].empty());
}

TEST(PrintListingTest, SecondPageHasItsNumberAlone) {
  Station station(NumberedEntries(241));
  station.StartUp().PrintListing();
  auto pages = Pages(station.dir.Read("PRN"));
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0][0] + "\r\n" + pages[0][1] + "\r\n", kFirstHeader);
  EXPECT_EQ(pages[0][2], "   " + Cell(1) + Cell(61) + Cell(121) + Cell(181));
  EXPECT_EQ(pages[0][61], "   " + Cell(60) + Cell(120) + Cell(180) + Cell(240));
  EXPECT_EQ(pages[1], (std::vector<std::string>{std::string(60, ' ') + "page 2", "", "   " + Cell(241)}));
}

TEST(PrintListingTest, EachListingIsAppendedToThePrinter) {
  Station station(Entries({"A;1"}));
  station.dir.Write("PRN", "before");
  Manager& manager = station.StartUp();
  manager.PrintListing();
  manager.PrintListing();
  const std::string one = kFirstHeader + "   " + database::LeftJustify(" 1- A;1", 17) + "\r\n\f";
  EXPECT_EQ(station.dir.Read("PRN"), "before" + one + one);
}

// The listing as a plain file PRN receives it.
std::string PlainListing(const std::string& database) {
  Station station(database);
  station.StartUp().PrintListing();
  return station.dir.Read("PRN");
}

// A spooler that reads PRN as `cat PRN > job` in a loop does: one job per
// writer of the pipe, ended when the writer closes it. It never blocks: a
// writer that never closes, or never comes, fails the test when it is
// stopped, rather than holding it until ctest's timeout.
class Spooler {
 public:
  explicit Spooler(std::string fifo) : fifo_(std::move(fifo)), thread_([this] { Run(); }) {}
  ~Spooler() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Waits for `count` jobs (for a while at most), then stops the spooler;
  // the jobs taken before it.
  std::vector<std::string> StopAfter(size_t count) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      taken_.wait_for(lock, std::chrono::seconds(10), [&] { return jobs_.size() >= count; });
    }
    stop_ = true;
    thread_.join();
    EXPECT_EQ(unfinished_.size(), 0u) << "bytes of a job whose writer never closed the pipe";
    return jobs_;
  }

 private:
  void Run() {
    while (!stop_) {
      // Open without waiting for a writer; the pipe then reports a hang-up
      // only once a writer has come and gone.
      const int fd = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) return;
      std::string job;
      bool ended = false;
      while (!ended && !stop_) {
        struct pollfd watched = {fd, POLLIN, 0};
        if (::poll(&watched, 1, 20) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
          job.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
          ended = true;
        }
      }
      ::close(fd);
      std::lock_guard<std::mutex> lock(mutex_);
      if (ended) {
        jobs_.push_back(job);
        taken_.notify_all();
      } else {
        unfinished_ = job;
      }
    }
  }

  std::string fifo_;
  std::atomic<bool> stop_ = false;
  std::mutex mutex_;
  std::condition_variable taken_;
  std::vector<std::string> jobs_;
  std::string unfinished_;
  std::thread thread_;
};

// Several pages, more than one run of printer output: the spooler gets it
// all as one job, byte for byte what a plain file gets, and no empty job.
TEST(PrintListingTest, SpoolerPipeTakesTheWholeListingAsOneJob) {
  const std::string database = NumberedEntries(2000);
  const std::string listing = PlainListing(database);
  ASSERT_GT(listing.size(), 32u * 1024);
  Station station(database);
  ASSERT_EQ(::mkfifo(station.dir.File("PRN").c_str(), 0600), 0);
  // Every open of the pipe for writing ends in a close for writing; opens
  // are watched too, so that closes are not merged into one event.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, station.dir.File("PRN").c_str(), IN_OPEN | IN_CLOSE_WRITE), 0);
  Spooler spooler(station.dir.File("PRN"));
  station.StartUp().PrintListing();
  int closes = 0;
  alignas(inotify_event) char events[4096];
  for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;) {
    for (char* at = events; at < events + n; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len) {
      closes += (reinterpret_cast<inotify_event*>(at)->mask & IN_CLOSE_WRITE) != 0;
    }
  }
  ::close(watch);
  EXPECT_EQ(closes, 1) << "PRN is opened once for the listing";
  const std::vector<std::string> jobs = spooler.StopAfter(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0], listing);
  EXPECT_EQ(station.Row(25), std::string(80, ' '));
}

// A spooler that opened the pipe but takes nothing more: the printing
// screen is shown while the printer is waited for, the printer is given up
// after the patience, what it took is the start of the listing, and the
// operator is told.
TEST(PrintListingTest, StalledPrinterIsGivenUpAndTheOperatorTold) {
  const std::string database = NumberedEntries(2000);
  const std::string listing = PlainListing(database);
  Station station(database);
  ASSERT_EQ(::mkfifo(station.dir.File("PRN").c_str(), 0600), 0);
  const int spooler = ::open(station.dir.File("PRN").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(spooler, 0);
  ASSERT_GE(::fcntl(spooler, F_SETPIPE_SZ, 4096), 0);  // less than the listing
  station.console.SetPrinterPatience(200);
  Manager& manager = station.StartUp();
  const size_t screens_before = station.keys.screens().size();
  station.keys.Type(" ");
  manager.PrintListing();
  EXPECT_EQ(station.keys.KeysLeft(), 0u);

  const auto& screens = station.keys.screens();
  ASSERT_EQ(screens.size(), screens_before + 2);  // printing, then the message
  EXPECT_EQ(screens[screens_before].RowText(4), database::LeftJustify("Impression en cours ...", 80));
  EXPECT_EQ(screens[screens_before].RowText(25), std::string(80, ' '));
  EXPECT_EQ(station.Row(25), database::LeftJustify("PRINTOUT INCOMPLETE: the printer did not take the whole listing", 80));

  std::string taken;
  char buffer[4096];
  for (ssize_t n; (n = ::read(spooler, buffer, sizeof buffer)) > 0;) taken.append(buffer, n);
  ::close(spooler);
  EXPECT_FALSE(taken.empty());
  EXPECT_LT(taken.size(), listing.size());
  EXPECT_EQ(taken, listing.substr(0, taken.size()));
}

}  // namespace
}  // namespace manager
