#include "board/server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "board/failure_notice.h"
#include "board/fbb_conf.h"
#include "platform/directory.h"
#include "platform/env.h"
#include "privileges/privileges.h"
#include "responder/run.h"
#include "routing/return_address.h"
#include "spool/config.h"
#include "spool/kept_replies.h"
#include "spool/mail_drop.h"
#include "spool/station_turn.h"

namespace board {

namespace {

constexpr char kRequestCopy[] = "ORVANE.SRV";
constexpr int kNoticeTurnWaitMillis = 200;
// A board lock held while the board stands still for us is no import of
// the board's: a scheduled program's append (milliseconds), or one left by
// a program that was killed. The notices go in all the same after this.
constexpr int kNoticeLockWaitMillis = 100;
// orvane's reply waits in the spool: only the sysop is told.
constexpr char kReplyKeptProblem[] = "orvane could not write its reply to MAIL.IN; it is kept in UNSENT.MSG "
                                     "and goes out with the next run that can write";
// The callsign line of the shipped ORVANE.CNF until the sysop sets it.
constexpr char kUnsetCallsign[] = "N0CALL";
// More than any request needs; the board writes the file itself.
constexpr size_t kMaxRequestBytes = 1 << 20;

std::string Errno() { return std::strerror(errno); }

// The board's temporary file, read whole (up to kMaxRequestBytes).
bool ReadRequestFile(platform::Env& env, const std::string& path, std::string* bytes, std::string* error) {
  platform::OpenError why;
  std::unique_ptr<platform::ReadOnlyFile> file = env.OpenReadOnly(path, &why);
  if (!file) {
    *error = why.missing || why.reason != platform::kNotRegular ? "cannot read the request " + path + ": " + why.reason
                                                       : "the request " + path + " is not a regular file";
    return false;
  }
  bytes->resize(static_cast<size_t>(std::min<int64_t>(file->Stamp().size, kMaxRequestBytes)));
  if (!file->ReadAt(0, bytes->data(), bytes->size())) {
    *error = "cannot read the request " + path;
    return false;
  }
  return true;
}

// The board's own temporary files, l_serv01.in to l_serv09.in in its data
// directory, are ours to delete; any other file named on the command line
// is read and left alone.
bool IsBoardTempFile(const std::string& path) {
  std::string_view name(path);
  name.remove_prefix(name.rfind('/') == std::string_view::npos ? 0 : name.rfind('/') + 1);
  constexpr std::string_view kPrefix = "l_serv", kSuffix = ".in";
  if (name.size() <= kPrefix.size() + kSuffix.size() || name.substr(0, kPrefix.size()) != kPrefix ||
      name.substr(name.size() - kSuffix.size()) != kSuffix) {
    return false;
  }
  std::string_view digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  return digits.find_first_not_of("0123456789") == std::string_view::npos;
}

// The callsign after "<" on the message line "SP QSL < G4XYZ".
std::string SenderOf(const std::string& request) {
  std::string_view line(request);
  line = line.substr(0, line.find_first_of("\r\n"));
  size_t from = line.find('<');
  if (from == std::string_view::npos) return "";
  line.remove_prefix(from + 1);
  size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return "";
  line.remove_prefix(start);
  return BoardCallsign(line.substr(0, line.find_first_of(" \t")));
}

// The request handed to orvane as its default request file: a new file
// renamed into place, so that nothing left at that name is written through.
// A scratch file: a power cut ends the run that reads it.
bool PlaceRequestCopy(platform::Env& env, const std::string& request, std::string* error) {
  std::unique_ptr<platform::Directory> here = env.OpenDirectory(".", error);
  const platform::FileOwner owner{::geteuid(), ::getegid(), 0600, std::nullopt, false};
  if (!here || !here->PlaceNewFile(kRequestCopy, request, owner, error)) {
    *error = "cannot write " + std::string(kRequestCopy) + ": " + *error;
    return false;
  }
  return true;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// What keeps orvane from answering with this station, if anything: its
// configuration unreadable or not filled in, or its database unreachable.
// A database that does not exist yet is an empty one.
std::optional<std::string> StationProblem(platform::Env& env, const std::string& spool,
                                          const spool::ResponderConfig& config) {
  platform::OpenError why;
  if (!env.OpenReadOnly(env.Resolve(spool::kConfigFile), &why)) {
    if (why.missing) return spool::NoConfigText(spool, spool);
    if (why.reason != platform::kNotRegular) {
      return "cannot read " + std::string(spool::kConfigFile) + " in " + spool + ": " + why.reason;
    }
  }
  if (config.TooLarge) {
    return std::string(spool::kConfigFile) + " in " + spool + " is larger than " +
           std::to_string(spool::kConfigLimit) + " bytes";
  }
  if (config.OwnCall.empty() || config.OwnCall == kUnsetCallsign) {
    return "no station callsign in " + std::string(spool::kConfigFile) +
           " (its first value is still '" + config.OwnCall + "')";
  }
  if (config.DatabaseFile.empty()) return "no database file named in " + std::string(spool::kConfigFile);
  std::string database = env.Resolve(config.DatabaseFile);
  std::string directory = DirectoryOf(database);
  struct stat st;
  if (::stat(directory.c_str(), &st) != 0) return "station directory " + directory + ": " + Errno();
  if (!S_ISDIR(st.st_mode)) return "station directory " + directory + " is not a directory";
  if (::access(directory.c_str(), X_OK) != 0) return "station directory " + directory + ": " + Errno();
  if (::stat(database.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return "database " + database + ": " + Errno();
  }
  if (!env.OpenReadOnly(database, &why)) {
    if (why.reason == platform::kNotRegular) return "the database " + database + " is not a regular file";
    return "cannot read the database " + database + ": " + why.reason;
  }
  return std::nullopt;
}

// Runs orvane in the current directory on ORVANE.SRV; nothing when it
// answered, else what went wrong.
std::string SecondsText(int millis) {
  std::string text = std::to_string(millis / 1000);
  if (int rest = millis % 1000; rest != 0) {
    std::string fraction = std::to_string(1000 + rest).substr(1);
    text += "." + fraction.substr(0, fraction.find_last_not_of('0') + 1);
  }
  return text;
}

// The inode of the board's lock file, nothing when there is none.
std::optional<ino_t> LockInode(const std::string& lock) {
  struct stat st;
  if (::lstat(lock.c_str(), &st) != 0) return std::nullopt;
  return st.st_ino;
}

// A run stopped while it held the board's lock leaves the lock behind, and
// the board would import nothing for an hour. The board stands still while
// its server runs, so a lock made during the run is the stopped run's (but
// for a scheduled program's append in that very moment); one that was
// there before is left to its maker.
void RemoveLockOfStoppedRun(platform::Env& env, const std::string& lock, std::optional<ino_t> before) {
  std::optional<ino_t> now = LockInode(lock);
  if (now && now != before) env.RemovePath(lock);
}

std::optional<std::string> RunOrvane(const std::string& orvane, int time_limit_millis, bool* stopped_out) {
  // The child reports a failed exec through a pipe closed on success.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return "cannot start " + orvane + ": " + Errno();
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return "cannot start " + orvane + ": " + Errno();
  }
  if (pid == 0) {
    // A group of its own, so that a stop reaches whatever it started too.
    ::setpgid(0, 0);
    ::close(report[0]);
    ::execl(orvane.c_str(), "orvane", static_cast<char*>(nullptr));
    int error = errno;
    [[maybe_unused]] ssize_t ignored = ::write(report[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(report[1]);
  int exec_error = 0;
  bool exec_failed = ::read(report[0], &exec_error, sizeof exec_error) == sizeof exec_error;
  ::close(report[0]);

  int status = 0;
  bool stopped = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(time_limit_millis);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      stopped = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (exec_failed) return "cannot start " + orvane + ": " + std::strerror(exec_error);
  *stopped_out = stopped;
  if (stopped) return "orvane did not end within " + SecondsText(time_limit_millis) + " seconds and was stopped";
  if (WIFSIGNALED(status)) return "orvane was ended by signal " + std::to_string(WTERMSIG(status));
  int code = WEXITSTATUS(status);
  if (code == responder::kReplyNotWritten) {
    return "orvane could not write its reply to " + std::string(spool::kMailFile);
  }
  if (code == responder::kDatabaseUnreadable) return "orvane could not read the database";
  if (code == responder::kReplyKept) return kReplyKeptProblem;
  if (code != 0) return "orvane ended with status " + std::to_string(code);
  return std::nullopt;
}

}  // namespace

bool ParseTimeLimit(const std::string& text, int* millis) {
  size_t point = text.find('.');
  std::string whole = text.substr(0, point);
  std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
  auto digits = [](const std::string& part) {
    return part.find_first_not_of("0123456789") == std::string::npos;
  };
  if (whole.empty() || whole.size() > 4 || fraction.size() > 3 || !digits(whole) || !digits(fraction) ||
      (point != std::string::npos && fraction.empty())) {
    return false;
  }
  int value = std::stoi(whole) * 1000 + (fraction.empty() ? 0 : std::stoi((fraction + "00").substr(0, 3)));
  if (value < 1 || value > 3600 * 1000) return false;
  *millis = value;
  return true;
}

int RunServer(const ServerSettings& settings, const std::string& request_file, std::ostream& log) {
  auto fail = [&log](const std::string& reason) {
    log << "orvane-fbb: " << reason << '\n' << std::flush;
    return 1;
  };

  // Read with the board's rights, which wrote it; the board leaves
  // deleting it to its servers.
  std::string request, error;
  std::unique_ptr<platform::Env> board_env = platform::NewPosixEnv(".");
  if (!ReadRequestFile(*board_env, request_file, &request, &error)) return fail(error);
  if (IsBoardTempFile(request_file)) board_env->RemovePath(request_file);
  BoardIdentity board = ReadBoardIdentity(settings.FbbConf);

  // Everything from here on runs as the board side's own user, in its own
  // directory, which the operators can read but not change.
  privileges::CloseInheritedDescriptors();
  if (!privileges::DropToUser(settings.User, &error)) return fail(error);
  ::umask(022);
  if (::chdir(settings.SpoolDir.c_str()) != 0) return fail("cannot enter " + settings.SpoolDir + ": " + Errno());

  std::unique_ptr<platform::Env> env = platform::NewPosixEnv(".");
  spool::ResponderConfig config = spool::ReadConfig(*env);
  std::optional<std::string> problem = StationProblem(*env, settings.SpoolDir, config);
  if (!problem && !PlaceRequestCopy(*env, request, &error)) problem = error;
  if (!problem) {
    const std::string board_lock = env->Resolve(spool::BoardLockName(*env));
    const std::optional<ino_t> lock_before = LockInode(board_lock);
    bool stopped = false;
    problem = RunOrvane(settings.Orvane, settings.TimeLimitMillis, &stopped);
    if (stopped) RemoveLockOfStoppedRun(*env, board_lock, lock_before);
    env->RemovePath(kRequestCopy);
  }
  if (!problem) return 0;

  FailureNotice notice;
  notice.LogLine = "orvane-fbb: " + *problem;
  log << notice.LogLine << '\n' << std::flush;
  notice.From = BoardCallsign(config.OwnCall);
  if (notice.From.empty() || notice.From == kUnsetCallsign) notice.From = board.Callsign;
  if (notice.From.empty()) notice.From = board.Sysop;
  notice.Sender = SenderOf(request);
  notice.Route = routing::RequestRoute(request);
  notice.Sysop = board.Sysop;
  if (*problem == kReplyKeptProblem) {
    // The station gets its answer later; the sysop learns why it waits.
    if (!notice.Sender.empty()) notice.LogLine += " (the reply to " + notice.Sender + ")";
    notice.Sender.clear();
  }
  if (notice.From.empty() || (notice.Sender.empty() && notice.Sysop.empty())) {
    return fail("nobody to tell: no callsign for the notices in " + settings.FbbConf);
  }
  // Notices that cannot be written either wait with the kept replies; the
  // board then sends its sysop its own error message meanwhile.
  // The board stands still meanwhile: the turn is waited for briefly, and
  // without it the notices are only appended.
  std::unique_ptr<platform::FileLock> turn = spool::TakeStationTurn(*env, kNoticeTurnWaitMillis);
  int earlier = 0;
  const spool::Delivery delivery =
      turn ? spool::DeliverOrKeep(*env, ComposeFailureNotices(notice), &earlier, kNoticeLockWaitMillis)
           : (spool::AppendToMailIn(*env, ComposeFailureNotices(notice), kNoticeLockWaitMillis)
                  ? spool::Delivery::kSent
                  : spool::Delivery::kLost);
  if (delivery == spool::Delivery::kKept) {
    return fail("cannot append the notices to " + std::string(spool::kMailFile) + " in " + settings.SpoolDir +
                "; they are kept in " + spool::kKeptFile);
  }
  if (delivery == spool::Delivery::kLost) {
    return fail("cannot append the notices to " + std::string(spool::kMailFile) + " in " + settings.SpoolDir);
  }
  return 0;
}

}  // namespace board
