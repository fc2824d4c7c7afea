/*
 * Plays queued keys into PopupMenu through a scripted terminal, then compares the returned number,
 * the characters and colours on the screen, and the beeps. PopupMenu returns only on Enter or Esc,
 * so a test queues its whole key sequence, ending in one of these, before the call. Within a test
 * the screen, the key queue and the bell counter carry over from one call to the next.
 */
#include "manager/popup_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/text.h"
#include "manager/console/console.h"
#include "manager/console/testing/scripted_terminal.h"
#include "platform/testing/test_env.h"

namespace manager {
namespace {

namespace keys = console::keys;
using console::testing::ScriptedTerminal;

// All items start with "I", so that letter steps to the next item. No item is wider than the last,
// which ItemRow relies on for the box width.
std::vector<std::string> NumberedItems(int count) {
  std::vector<std::string> items;
  for (int i = 1; i <= count; ++i) items.push_back("Item " + std::to_string(i));
  return items;
}

// The widest item has 20 characters, which with a blank on each side gives the inner width of 22.
// Items 3 and 5 share the letter "P" for the repeated search.
const std::vector<std::string> kMainMenu = {"Record cards", "List on screen", "Print the database",
                                            "Statistics", "Purge zero counts", "Quit and save the db"};

class PopupMenuTest : public ::testing::Test {
 protected:
  platform::testing::TempDir dir;
  platform::testing::TestEnv env{dir};
  ScriptedTerminal terminal;
  console::Console console{terminal, env};

  const console::Screen& screen() const { return console.screen(); }
  std::string Text(int row, int column, int length) const {
    return screen().RowText(row).substr(column - 1, length);
  }
  // What item row `row` (1 to 20) of a centred menu of NumberedItems shows:
  // the trimmed text, with "*" in front when it has the highlight colour.
  std::string ItemRow(int count, int row) const {
    const int rows = std::min(count, 20);
    const int width = static_cast<int>(std::string("Item " + std::to_string(count)).size()) + 2;
    // With 45 items, rows is 20 and width is 7 + 2 = 9, so y = 11 - 10 = 1 and x = 39 - 4 = 35.
    // Border, title and divider take three rows, which puts the first item row at screen row 4,
    // column 36.
    const int y = 11 - rows / 2, x = 39 - width / 2;
    std::string text(database::TrimEnd(database::TrimStart(Text(y + 2 + row, x + 1, width))));
    const uint8_t attribute = screen().At(y + 2 + row, x + 1).attribute;
    if (attribute == 0x71) return "*" + text;
    EXPECT_EQ(attribute, 0x17) << "row " << row;
    return text;
  }
};

TEST_F(PopupMenuTest, MainMenuGeometryAndColours) {
  // Parks the cursor at a known place; the last two checks require it to be there after the menu
  // returns.
  console.MoveCursor(3, 4);
  terminal.Key(keys::kEsc);
  EXPECT_EQ(PopupMenu(console, kMainMenu, "MAIN MENU", 2), 0);
  // W = 22, X = 28, Y = 8: rows 8 to 17, columns 28 to 51.
  EXPECT_EQ(Text(8, 28, 24), "\xDA" + std::string(22, '\xC4') + "\xBF");
  EXPECT_EQ(Text(9, 28, 24), "\xB3      MAIN MENU       \xB3");
  EXPECT_EQ(Text(10, 28, 24), "\xC3" + std::string(22, '\xC4') + "\xB4");
  EXPECT_EQ(Text(11, 28, 24), "\xB3     Record cards     \xB3");
  EXPECT_EQ(Text(16, 28, 24), "\xB3 Quit and save the db \xB3");
  EXPECT_EQ(Text(17, 28, 24), "\xC0" + std::string(22, '\xC4') + "\xD9");
  EXPECT_EQ(Text(7, 28, 24), std::string(24, ' '));
  EXPECT_EQ(Text(18, 28, 24), std::string(24, ' '));
  EXPECT_EQ(screen().At(9, 28).attribute, 0x17);
  EXPECT_EQ(screen().At(9, 29).attribute, 0x4E);
  EXPECT_EQ(screen().At(9, 50).attribute, 0x4E);
  EXPECT_EQ(screen().At(9, 51).attribute, 0x17);
  EXPECT_EQ(screen().At(11, 29).attribute, 0x71);  // item 1 highlighted
  EXPECT_EQ(screen().At(11, 50).attribute, 0x71);
  EXPECT_EQ(screen().At(12, 29).attribute, 0x17);
  EXPECT_EQ(screen().At(11, 28).attribute, 0x17);
  EXPECT_EQ(screen().cursor_row, 3);
  EXPECT_EQ(screen().cursor_column, 4);
}

TEST_F(PopupMenuTest, PlacementPutsTheBoxAtAnEdge) {
  struct Case { int placement; int left; };
  for (Case c : {Case{1, 1}, Case{3, 56}, Case{0, 56}, Case{-1, 56}}) {
    // The previous case's box is still on the screen, and its corners could satisfy the checks for
    // this one.
    console.ClearScreen();
    terminal.Key(keys::kEsc);
    PopupMenu(console, kMainMenu, "MAIN MENU", c.placement);
    EXPECT_EQ(Text(8, c.left, 1), "\xDA") << c.placement;
    EXPECT_EQ(Text(8, c.left + 23, 1), "\xBF") << c.placement;
    if (c.left > 1) {
      EXPECT_EQ(Text(8, c.left - 1, 1), " ");
    }
  }
  EXPECT_EQ(Text(8, 80, 1), " ");  // the right edge leaves column 80 free
}

TEST_F(PopupMenuTest, MonochromeColours) {
  ScriptedTerminal mono(false);
  console::Console plain(mono, env);
  mono.Keys({keys::kDown, keys::kEsc});
  PopupMenu(plain, kMainMenu, "MAIN MENU", 2);
  const console::Screen& s = plain.screen();
  EXPECT_EQ(s.At(8, 28).attribute, 0x07);
  EXPECT_EQ(s.At(9, 28).attribute, 0x07);
  EXPECT_EQ(s.At(9, 29).attribute, 0x70);
  EXPECT_EQ(s.At(11, 29).attribute, 0x07);
  EXPECT_EQ(s.At(12, 29).attribute, 0x70);
  EXPECT_EQ(s.At(12, 51).attribute, 0x07);
}

TEST_F(PopupMenuTest, KeysMoveTheSelection) {
  struct Case {
    const char* name;
    std::vector<int16_t> keys;
    int16_t result;
  };
  const int16_t up = keys::kUp, down = keys::kDown, enter = keys::kEnter;
  // Six items fit the window, so PgDn and PgUp go straight to the ends. A letter search starts
  // after the current item: "P" goes from 1 to 3, a second "P" to 5, and "r" on item 6 wraps to 1.
  const std::vector<Case> cases = {
      {"Enter at once", {enter}, 1},
      {"Esc", {down, keys::kEsc}, 0},
      {"Enter on item 4", {down, down, down, enter}, 4},
      {"Up on item 1 wraps", {up, enter}, 6},
      {"Down on item 6 wraps", {up, down, enter}, 1},
      {"End", {keys::kEnd, enter}, 6},
      {"PgDn acts like End", {keys::kPageDown, enter}, 6},
      {"PgUp acts like Home", {down, down, keys::kPageUp, enter}, 1},
      {"Home", {keys::kEnd, keys::kHome, enter}, 1},
      {"lower-case letter", {'s', enter}, 4},
      {"upper-case letter", {'P', enter}, 3},
      {"letter twice", {'P', 'P', enter}, 5},
      {"letter wraps round", {keys::kEnd, 'r', enter}, 1},
      {"no match keeps the selection", {down, 'x', enter}, 2},
      {"extended keys never match", {down, keys::kLeft, keys::kF1, keys::kDelete, enter}, 2},
  };
  for (const Case& c : cases) {
    for (int16_t key : c.keys) terminal.Key(key);
    EXPECT_EQ(PopupMenu(console, kMainMenu, "MAIN MENU", 2), c.result) << c.name;
    // A key left in the queue would be read by the next case's menu and spoil its result.
    EXPECT_EQ(terminal.KeysLeft(), 0u) << c.name;
  }
  EXPECT_EQ(terminal.bells(), 4);  // "x", Left, F1, Del
}

TEST_F(PopupMenuTest, FirstLetterSearch) {
  const std::vector<std::string> items = {"Alpha", "Bravo", "Beta"};
  struct Case {
    std::vector<int16_t> keys;
    int16_t result;
    int bells;
  };
  const int16_t down = keys::kDown;
  // The search goes round the list from the item after the current one, which itself is no hit.
  // From item 2, "b" finds 3 and a second "b" comes round to 2, whereas "a" on item 1 finds no
  // other "A" and beeps.
  for (const Case& c : {Case{{down, 'b'}, 3, 0}, Case{{down, 'b', 'b'}, 2, 0}, Case{{down, 'a'}, 1, 0},
                        Case{{down, 'c'}, 2, 1}, Case{{'a'}, 1, 1}, Case{{'B', 'b', 'b'}, 2, 0}}) {
    const int bells = terminal.bells();
    for (int16_t key : c.keys) terminal.Key(key);
    terminal.Key(keys::kEnter);
    EXPECT_EQ(PopupMenu(console, items, "T", 1), c.result);
    EXPECT_EQ(terminal.bells() - bells, c.bells);
  }
}

TEST_F(PopupMenuTest, SearchCodesAbove96LoseTheirBit32) {
  // "{" (123) looks for "[" (91), and 0xA4 for 0x84; the items keep their
  // case, so a lower-case first letter matches only a key below 97.
  const std::vector<std::string> items = {"one", "[two]", "\x84three", "", "{four"};
  terminal.Keys({'{', keys::kEnter});
  EXPECT_EQ(PopupMenu(console, items, "T", 1), 2);
  // 164 - 32 = 132, which is 0x84. As a signed char that byte is negative, so the match must
  // compare unsigned values.
  terminal.Keys({0xA4, keys::kEnter});
  EXPECT_EQ(PopupMenu(console, items, "T", 1), 3);
  terminal.Keys({'o', keys::kEnter});  // looks for "O": beeps
  EXPECT_EQ(PopupMenu(console, items, "T", 1), 1);
  EXPECT_EQ(terminal.bells(), 1);
}

TEST_F(PopupMenuTest, WindowScrollsThroughLongLists) {
  struct Case {
    const char* name;
    int count;
    std::vector<int16_t> keys;
    int16_t result;
    int first_shown;  // item on the first item row
    int shown;        // item rows written; the rest are blank
  };
  const int16_t up = keys::kUp, down = keys::kDown, end = keys::kEnd, pgdn = keys::kPageDown,
                pgup = keys::kPageUp;
  // PgDn from the top moves window and selection by 20, to 21. A second one selects item 45, and
  // the window stops at 45 - 19 = 26 to stay full. End instead starts the window at 41, a multiple
  // of 20 plus 1, and shows five items. Down past the window scrolls by one: 21 presses reach item
  // 22, with 22 - 19 = 3 on top. Up on the first item and Down on the last wrap only within the
  // window shown.
  const std::vector<Case> cases = {
      {"start", 45, {}, 1, 1, 20},
      {"PgDn", 45, {pgdn}, 21, 21, 20},
      {"PgDn twice", 45, {pgdn, pgdn}, 45, 26, 20},
      {"End", 45, {end}, 45, 41, 5},
      {"End, Up five times", 45, {end, up, up, up, up, up}, 40, 40, 6},
      {"End, PgUp", 45, {end, pgup}, 21, 21, 20},
      {"Up on item 1 goes to item 20", 45, {up}, 20, 1, 20},
      {"Down past the window scrolls", 45, std::vector<int16_t>(21, down), 22, 3, 20},
      {"Down on the last item wraps to the window", 45, {pgdn, pgdn, down}, 26, 26, 20},
      {"Home after End", 45, {end, keys::kHome}, 1, 1, 20},
      {"40 items: End", 40, {end}, 40, 21, 20},
      {"40 items: PgDn twice", 40, {pgdn, pgdn}, 40, 21, 20},
      {"21 items: End", 21, {end}, 21, 21, 1},
      {"20 items: End", 20, {end}, 20, 1, 20},
      {"letter wraps back to the top", 45, {pgdn, pgdn, 'I'}, 1, 1, 20},
  };
  for (const Case& c : cases) {
    console.ClearScreen();
    for (int16_t key : c.keys) terminal.Key(key);
    terminal.Key(keys::kEnter);
    EXPECT_EQ(PopupMenu(console, NumberedItems(c.count), "Title", 2), c.result) << c.name;
    for (int row = 1; row <= 20; ++row) {
      std::string expected;
      if (row <= c.shown) {
        const int item = c.first_shown + row - 1;
        // Only the returned item may carry the star, so a highlight left behind on another row
        // fails the case.
        expected = (item == c.result ? "*Item " : "Item ") + std::to_string(item);
      }
      EXPECT_EQ(ItemRow(c.count, row), expected) << c.name << ", row " << row;
    }
  }
}

TEST_F(PopupMenuTest, TwentyItemRowsSpanRowsOneTo24) {
  terminal.Key(keys::kEsc);
  PopupMenu(console, NumberedItems(45), "Title", 2);
  EXPECT_EQ(Text(1, 35, 1), "\xDA");
  EXPECT_EQ(Text(24, 35, 1), "\xC0");
  EXPECT_EQ(Text(25, 35, 1), " ");
}

TEST_F(PopupMenuTest, WaitsForKeysWithoutSpinning) {
  // Each marker stands for a moment with no key ready. Two waits for two markers mean the menu
  // waits once per gap, and not at all when a key is already queued.
  terminal.Keys({console::testing::kNoKeyYet, keys::kDown, console::testing::kNoKeyYet, keys::kEnter});
  EXPECT_EQ(PopupMenu(console, kMainMenu, "MAIN MENU", 2), 2);
  EXPECT_EQ(terminal.waits(), 2);
}

}  // namespace
}  // namespace manager
