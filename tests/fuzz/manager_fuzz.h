// The manager run in-process over a scripted keyboard, for the fuzzers.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_station.h"

namespace fuzz {

// The table's size in the fuzz runs: small, so that it fills up.
inline constexpr size_t kTableCapacity = 12;

// The manager's start: a few callsigns, some of them with no card left.
std::string StartDatabase();

// Runs kastryn's main menu on the station's files with `keys` typed (each
// byte a key; bytes from 0xF0 up are the cursor and function keys, 0xEF
// hangs the terminal up), then Esc. Every full rewrite of ORVANE.DAT is checked as it happens; the
// callsigns a purge dropped with count 0 are added to `purged`. Returns the
// number of full rewrites.
int RunManager(FuzzStation& station, std::string_view keys, std::set<std::string>* purged);

// ORVANE.DAT is whole and in file order.
void CheckDatabase(std::string_view file);

}  // namespace fuzz
