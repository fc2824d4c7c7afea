// A station directory for in-process runs of the manager: short interface
// texts, an ORVANE.DAT of given entries, a scripted keyboard, the headless
// screen and a fixed date.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "manager/console/console.h"
#include "manager/console/testing/scripted_terminal.h"
#include "manager/manager.h"
#include "platform/testing/test_env.h"

namespace manager::testing {

// The interface texts of the tests: line n is kTexts[n - 1].
extern const char* const kTexts[kUiTextLines];

// Entries as ORVANE.DAT holds them: each text left-justified to 13 bytes.
std::string Entries(std::initializer_list<std::string_view> texts);
// n entries E1;1, E2;2, ... in the order of their numbers.
std::string NumberedEntries(int n);

// Ctrl-C in a line entry ends the test's run instead of the process.
struct Interrupted {};

class Station {
 public:
  // With `database` as ORVANE.DAT; nullptr leaves the file missing.
  explicit Station(const char* database = "");
  Station(const std::string& database) : Station(database.c_str()) {}
  // A second operator at another terminal, on the station directory of
  // `first`, as that one left it.
  struct SecondOperator {};
  Station(SecondOperator, const Station& first);

 private:
  std::unique_ptr<platform::testing::TempDir> own_dir_;

 public:
  const platform::testing::TempDir& dir;
  platform::testing::TestEnv env{dir};
  console::testing::ScriptedTerminal keys;
  console::Console console{keys, env};
  std::ostringstream err;

  // Keys that choose main-menu item `item` from a fresh menu.
  Station& Choose(int item);
  // The whole program, as from the command line.
  int Run() { return RunKastryn(console, env, err); }
  // A manager after its start-up, for driving single operations.
  Manager& StartUp();
  // The manager of StartUp ends, as its program would.
  void EndRun() { manager_.reset(); }

  std::string Database() const { return dir.Read("ORVANE.DAT"); }
  std::string Row(int row) const { return console.screen().RowText(row); }
  // Row `row` of the screen kept at wait `wait` (record_screens is on).
  std::string RowAt(size_t wait, int row) const { return keys.screens().at(wait).RowText(row); }
  // The text of the first row of a recorded screen that holds `text`,
  // searched from the last screen back; empty when none does.
  std::string FindRow(std::string_view text) const;

 private:
  std::unique_ptr<Manager> manager_;
};

// Runs one operation; true when it waited for a key that did not come,
// which it does only to show a message.
bool Stopped(const std::function<void()>& operation);

// Row 25 tells that a write failed.
bool ToldNotWritten(const Station& station);

}  // namespace manager::testing
