#include "board/own_import.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <algorithm>
#include <string_view>

#include "platform/env.h"
#include "privileges/privileges.h"
#include "spool/mail_drop.h"

namespace board {

namespace {

constexpr std::string_view kOwnMark = "#(qsl-bureau) ";
constexpr std::string_view kBeginMark = "# Begin of the QSL bureau's lines";
// The bureau's lines relay nothing larger: an import file is a few
// messages, gone within the minute.
constexpr size_t kMaxRelayBytes = 16 << 20;

std::string_view TrimBlanks(std::string_view text) {
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(start, end - start + 1);
}

// The key of a setting as the board knows it: its first four letters,
// lower-cased.
std::string BoardKey(std::string_view line) {
  line = TrimBlanks(line);
  std::string key(line.substr(0, std::min(line.find_first_of(" \t="), size_t{4})));
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

// The board's lock of its own import file, taken as the board and the
// sysop's tools take it: the name with its extension replaced by ".lck",
// made with O_CREAT|O_EXCL, one older than the board's limit removed. This
// file is the board's, so the lock records nothing of the bureau's.
std::string OwnLockName(const std::string& name) {
  const size_t dot = name.rfind('.');
  return (dot == std::string::npos ? name : name.substr(0, dot)) + ".lck";
}

}  // namespace

std::string OwnImportFile(const std::string& fbb_conf_text) {
  std::istringstream in(fbb_conf_text);
  std::string line, own;
  bool connected = false;
  while (std::getline(in, line)) {
    std::string_view text(line);
    if (TrimBlanks(text).substr(0, kBeginMark.size()) == kBeginMark) connected = true;
    if (text.substr(0, kOwnMark.size()) != kOwnMark) continue;
    text.remove_prefix(kOwnMark.size());
    size_t equals = text.find('=');
    if (BoardKey(text) != "impo" || equals == std::string_view::npos) continue;
    own = TrimBlanks(text.substr(equals + 1));
  }
  if (!connected) return {};
  return own.empty() ? kFbbDefaultImport : own;
}

int RelayOwnImport(const RelaySettings& settings, std::ostream& log) {
  auto fail = [&log](const std::string& reason) {
    log << "orvane-fbb: " << reason << '\n' << std::flush;
    return 1;
  };
  std::ifstream conf(settings.FbbConf);
  std::stringstream conf_text;
  conf_text << conf.rdbuf();
  const std::string own = OwnImportFile(conf_text.str());
  if (own.empty()) return 0;
  const size_t slash = own.rfind('/');
  if (own.front() != '/' || slash == own.size() - 1) return fail("the board's own import file " + own + " is no path");
  const std::string dir = slash == 0 ? "/" : own.substr(0, slash), name = own.substr(slash + 1);

  std::unique_ptr<platform::Env> board_env = platform::NewPosixEnv(dir);
  if (!board_env->FileExists(name)) return 0;
  const std::string lock = OwnLockName(name);
  if (!spool::TakeBoardLock(*board_env, lock, spool::kBoardLockWaitMillis)) {
    return fail("the board's lock " + dir + "/" + lock + " is held: " + own + " is left for the next run");
  }
  auto release = [&] { board_env->RemoveFile(lock); };
  std::unique_ptr<platform::ReadOnlyFile> file = board_env->OpenReadOnly(name);
  if (!file) {
    release();
    return board_env->FileExists(name) ? fail("cannot read " + own + ": no regular file, or busy") : 0;
  }
  const int64_t size = file->Stamp().size;
  if (size > static_cast<int64_t>(kMaxRelayBytes)) {
    release();
    return fail(own + " holds more than " + std::to_string(kMaxRelayBytes) + " bytes: left as it is");
  }
  std::string messages(static_cast<size_t>(size), '\0');
  if (size > 0 && !file->ReadAt(0, messages.data(), messages.size())) {
    release();
    return fail("cannot read " + own);
  }
  file.reset();
  if (!messages.empty() && messages.back() != '\n') messages += "\r\n";

  // MAIL.IN is the board side's: written as its user, in a child, so that
  // this run keeps the rights to remove the board's own file afterwards.
  pid_t pid = messages.empty() ? 0 : ::fork();
  if (pid < 0) {
    release();
    return fail(std::string("cannot start the copy: ") + std::strerror(errno));
  }
  if (pid == 0 && !messages.empty()) {
    std::string why;
    if (!privileges::DropToUser(settings.User, &why) || ::chdir(settings.SpoolDir.c_str()) != 0) ::_exit(2);
    std::unique_ptr<platform::Env> spool = platform::NewPosixEnv(".");
    ::_exit(spool::AppendToMailIn(*spool, messages) ? 0 : 1);
  }
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) != pid) status = -1;
  if (pid > 0 && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
    release();
    return fail("cannot append " + own + " to " + settings.SpoolDir + "/" + spool::kMailFile + " as " +
                settings.User + ": left as it is");
  }
  bool removed = board_env->RemoveFile(name);
  release();
  if (!removed) return fail("cannot remove " + own + " after copying it: its messages come twice");
  log << "orvane-fbb: " << messages.size() << " bytes of " << own << " put into "
      << settings.SpoolDir << "/" << spool::kMailFile << '\n' << std::flush;
  return 0;
}

}  // namespace board
