/*
 * Checks which import path is found in the text of fbb.conf, and how moving that file's messages
 * into MAIL.IN ends. The relay tests work on real files in a fresh directory under /tmp, where the
 * fixture lays out the board's mail directory, the spool and a connected fbb.conf. They arrange
 * the files, call Relay, then compare the status, the log and what is left on disk. Run as root,
 * they also go through the change of user.
 */
#include "board/own_import.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>
#include <sstream>
#include <string>

namespace board {
namespace {

constexpr char kBegin[] = "# Begin of the QSL bureau's lines (qsl-bureau-connect; purge takes them out)\n";
constexpr char kLines[] =
    "# Begin of the QSL bureau's lines (qsl-bureau-connect; purge takes them out)\n"
    "server = QSL qsl QSL card requests\n"
    "import = /var/spool/qsl-bureau/MAIL.IN\n"
    "# End of the QSL bureau's lines\n";

// The key counts by its first four letters, so "important" is an import line and "impx" is not. Of
// two marked lines the last wins, a plain # comment is passed over, and without the begin mark the
// result is empty.
TEST(OwnImportFile, TheLastImportLineMadeACommentAsTheBoardReadsKeys) {
  struct Case {
    std::string conf, own;
  } cases[] = {
      {"import = /var/ax25/fbb/mail/mail.in\n", ""},  // not connected
      {std::string("#(qsl-bureau) import = /a/mail.in\n") + kLines, "/a/mail.in"},
      {std::string("#(qsl-bureau) IMPORT = /b/mail.in\r\n") + kLines, "/b/mail.in"},
      {std::string("#(qsl-bureau)   important=/c/x.in  \n") + kLines, "/c/x.in"},
      {std::string("#(qsl-bureau) import = /first\n#(qsl-bureau) Import = /last\n") + kLines, "/last"},
      {std::string("#(qsl-bureau) sdir = /srv\n# import = /sysops/note\n") + kLines, kFbbDefaultImport},
      {std::string("#(qsl-bureau) impx = /not/import\n") + kBegin, kFbbDefaultImport},
  };
  for (const Case& c : cases) EXPECT_EQ(OwnImportFile(c.conf), c.own) << c.conf;
}

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void Put(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class RelayOwnImportTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array; the
    // directory starts as 0700, closed to nobody until the chmod.
    char pattern[] = "/tmp/ownimport.XXXXXX";
    root_ = ::mkdtemp(pattern);
    ::chmod(root_.c_str(), 0755);
    std::filesystem::create_directories(root_ / "board" / "mail");
    std::filesystem::create_directories(root_ / "spool");
    // As root, the board side is another user, as on the machine.
    settings_.User = ::geteuid() == 0 ? "nobody" : ::getpwuid(::geteuid())->pw_name;
    if (::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      board_side_ = {nobody->pw_uid, nobody->pw_gid};
      // The relay's child writes MAIL.IN as nobody, which it could not do in a spool owned by
      // root.
      ASSERT_EQ(::chown((root_ / "spool").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    settings_.SpoolDir = (root_ / "spool").string();
    settings_.FbbConf = (root_ / "fbb.conf").string();
    own_ = root_ / "board" / "mail" / "mail.in";
    Put(settings_.FbbConf, "callsign = F6KQB\n#(qsl-bureau) import = " + own_.string() + "\n" + kLines);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  int Relay() {
    std::ostringstream log;
    // The relay changes user and directory only in a forked child that leaves by _exit, so the
    // test process keeps both.
    int status = RelayOwnImport(settings_, log);
    log_ = log.str();
    return status;
  }

  // A file of the board side's, as it made it.
  void PutInSpool(const std::string& name, const std::string& text) {
    Put(root_ / "spool" / name, text);
    if (board_side_) {
      ASSERT_EQ(::chown((root_ / "spool" / name).c_str(), board_side_->first, board_side_->second), 0);
    }
  }

  std::filesystem::path root_, own_;
  std::optional<std::pair<uid_t, gid_t>> board_side_;
  RelaySettings settings_;
  std::string log_;
};

// This reply ends its lines with CR LF and the sysop's message below with LF alone, so the
// comparison shows that the move keeps line ends as they are.
constexpr char kReply[] = "SP G4XYZ < F6KQB\r\nQSL cards\r\nNone.\r\n/EX\r\n";
constexpr char kSysops[] = "SP F6KQB < F6KQB\nfrom cron\nDisk 80 % full\n/EX\n";

TEST_F(RelayOwnImportTest, MovesTheBoardsFileToTheEndOfMailIn) {
  PutInSpool("MAIL.IN", kReply);
  Put(own_, std::string(kSysops) + "SB ALL < F6KQB\nnews\nno end of line");
  EXPECT_EQ(Relay(), 0) << log_;
  // Only the unfinished last line gains a CR LF, so that a later append cannot run into it.
  EXPECT_EQ(Slurp(root_ / "spool" / "MAIL.IN"),
            std::string(kReply) + kSysops + "SB ALL < F6KQB\nnews\nno end of line\r\n");
  EXPECT_FALSE(std::filesystem::exists(own_));
  EXPECT_FALSE(std::filesystem::exists(root_ / "board" / "mail" / "mail.lck"));
  EXPECT_FALSE(std::filesystem::exists(root_ / "spool" / "MAIL.lck"));
}

TEST_F(RelayOwnImportTest, NothingToDoLeavesEverything) {
  EXPECT_EQ(Relay(), 0) << log_;  // no file of the board's
  EXPECT_FALSE(std::filesystem::exists(root_ / "spool" / "MAIL.IN"));
  Put(own_, kSysops);
  // The same path on an unmarked import line, with no begin mark: the relay returns before it
  // looks at the file.
  Put(settings_.FbbConf, "import = " + own_.string() + "\n");  // not connected: the board's own
  EXPECT_EQ(Relay(), 0) << log_;
  EXPECT_EQ(Slurp(own_), kSysops);
  EXPECT_FALSE(std::filesystem::exists(root_ / "spool" / "MAIL.IN"));
}

TEST_F(RelayOwnImportTest, ALockHeldByTheSysopsToolIsWaitedForThenLeft) {
  Put(own_, kSysops);
  Put(root_ / "board" / "mail" / "mail.lck", "");
  EXPECT_EQ(Relay(), 1);
  EXPECT_NE(log_.find("mail.lck is held"), std::string::npos) << log_;
  EXPECT_EQ(Slurp(own_), kSysops);
  // The relay never took this lock, so it must not remove it: it is still its maker's.
  EXPECT_TRUE(std::filesystem::exists(root_ / "board" / "mail" / "mail.lck"));
  EXPECT_FALSE(std::filesystem::exists(root_ / "spool" / "MAIL.IN"));
}

TEST_F(RelayOwnImportTest, AMailInThatCannotBeWrittenKeepsTheBoardsFile) {
  Put(own_, kSysops);
  // Without a spool the child's chdir fails; the parent sees its nonzero status, releases the
  // board's lock and keeps the file.
  std::filesystem::remove_all(root_ / "spool");
  EXPECT_EQ(Relay(), 1);
  EXPECT_NE(log_.find("left as it is"), std::string::npos) << log_;
  EXPECT_EQ(Slurp(own_), kSysops);
  EXPECT_FALSE(std::filesystem::exists(root_ / "board" / "mail" / "mail.lck"));
}

}  // namespace
}  // namespace board
