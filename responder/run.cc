#include "responder/run.h"

#include <optional>

#include "database/numbers.h"
#include "database/text.h"
#include "platform/env.h"
#include "responder/remember.h"
#include "responder/reply.h"
#include "responder/request.h"
#include "spool/asked.h"
#include "spool/config.h"
#include "spool/kept_replies.h"
#include "spool/mail_drop.h"
#include "spool/report.h"
#include "spool/station_turn.h"

namespace responder {

namespace {

std::string CommandTail(std::string_view tail) {
  size_t start = tail.find_first_not_of(" \t");
  return database::UpperCase(start == std::string_view::npos ? std::string_view() : tail.substr(start));
}

// Why the database could not be read, in the sysop's words: a database
// file that ORVANE.CNF does not name is the configuration's fault.
std::string DatabaseProblem(platform::Env& env, const spool::ResponderConfig& config,
                            const std::string& unreadable) {
  if (!config.DatabaseFile.empty()) return "cannot read the database " + config.DatabaseFile + ": " + unreadable;
  const std::string config_file = spool::kConfigFile;
  if (!env.FileExists(config_file)) return "no " + config_file + " in " + spool::DirectoryText(env) + " to name the database";
  return config_file + " in " + spool::DirectoryText(env) + " names no database file (its second value is empty)";
}

}  // namespace

std::string VersionLine() { return std::string("ORVANE V1.2 ") + kNotice + "\r\n"; }

int RunResponder(platform::Env& env, std::string_view command_tail, std::ostream& out, std::ostream& err) {
  std::string tail = CommandTail(command_tail);
  if (tail.find("-T") != std::string::npos) {
    out << VersionLine() << std::flush;
    return kAnswered;
  }
  const std::string request_file = tail.empty() ? kDefaultRequestFile : tail;
  if (!env.FileExists(request_file)) return kAnswered;

  spool::ResponderConfig config = spool::ReadConfig(env);
  // Overlapping runs take turns from loading the month's counters to saving
  // them. A turn not had within the wait is gone without: the reply still
  // goes out, under the board's lock as always.
  std::unique_ptr<platform::FileLock> turn = spool::TakeStationTurn(env);

  const std::string report_file = spool::ReportFile(env.Today());
  spool::MonthlyCounters counters = spool::LoadCounters(env, report_file);
  spool::StampDatabaseDate(env, config);
  std::optional<Request> request = ReadRequest(env, request_file);
  if (!request) return kAnswered;  // no message line: no one to answer
  counters.Requests = database::Wrap16(counters.Requests + 1);

  int16_t senders_count = 0;
  std::string unreadable;
  std::string reply = ComposeReply(env, config, *request, counters, &senders_count, &unreadable);
  // A reply of zeros would tell the station that no card waits for it.
  if (!unreadable.empty()) {
    err << "orvane: " << DatabaseProblem(env, config, unreadable) << "\n";
    return kDatabaseUnreadable;
  }
  // In turn, replies kept by earlier runs go out first, and this one is
  // kept when MAIL.IN cannot be written; without the turn (which orders
  // the runs that empty the kept file) a reply goes out or fails alone.
  int status = kAnswered;
  if (turn) {
    int earlier = 0;
    const spool::Delivery delivery = spool::DeliverOrKeep(env, reply, &earlier);
    if (earlier > 0) err << "orvane: " << earlier << " kept " << (earlier == 1 ? "reply" : "replies") << " sent\n";
    if (delivery == spool::Delivery::kLost) return kReplyNotWritten;
    if (delivery == spool::Delivery::kKept) {
      err << "orvane: cannot write the reply to " << request->Sender << " to " << spool::kMailFile << "; it is kept in "
          << spool::kKeptFile << " for the next run\n";
      status = kReplyKept;
    }
  } else if (!spool::AppendToMailIn(env, reply)) {
    return kReplyNotWritten;
  }
  spool::SaveCounters(env, report_file, config, counters, env.Today());
  // The notices' file is only touched in turn.
  if (turn) {
    const std::string not_remembered = RememberRequest(env, *request, senders_count);
    if (!not_remembered.empty()) {
      err << "orvane: " << not_remembered << "; " << request->Sender << " is not remembered for the notices\n";
    }
  }
  return status;
}

}  // namespace responder
