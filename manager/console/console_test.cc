/*
 * Drives a Console over a scripted terminal and a temporary directory, then compares the resulting
 * screen cells, cursor, returned keys and printer bytes. Each test gets a fresh fixture, queues
 * keys in the terminal before the call that reads them, and inspects the screen through the
 * console itself. Two groups of output calls are told apart: those that print at a given position
 * leave the cursor alone, while the ConsoleWrite family moves it, wraps and scrolls. Printer text
 * is buffered and reaches the file PRN in the directory when EndPrintout is called, before a wait
 * for a key, or once enough has gathered.
 */
#include "manager/console/console.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "manager/console/testing/scripted_terminal.h"
#include "platform/testing/test_env.h"

namespace console {
namespace {

using testing::ScriptedTerminal;
using testing::ScriptExhausted;

class ConsoleTest : public ::testing::Test {
 protected:
  // The order of these members matters: env is built from dir, and console from terminal and env.
  // Members are destroyed in reverse, so the console goes first, while what it was built on still
  // exists.
  platform::testing::TempDir dir;
  platform::testing::TestEnv env{dir};
  ScriptedTerminal terminal;
  Console console{terminal, env};

  const Screen& screen() const { return console.screen(); }
  // Rows and columns count from 1 as on the console, hence the column - 1 for substr. The result
  // stays within one row, so text that wraps needs a second call for the next row.
  std::string Text(int row, int column, int length) const {
    return screen().RowText(row).substr(column - 1, length);
  }
};

TEST_F(ConsoleTest, SetColourBuildsTheAttributeByte) {
  struct Case { int foreground, background, attribute; };
  // The low four bits of the foreground are the colour, its bit 16 becomes the top bit, and three
  // bits of the background are used. So 0x11 on 2 gives 0x80 + 0x20 + 0x01 = 0xA1, and 0x27 on 9
  // gives 0x17, because bit 0x20 is dropped and 9 counts as 1.
  for (Case c : {Case{7, 1, 0x17}, Case{14, 4, 0x4E}, Case{7, 0, 0x07}, Case{0x1F, 0x0F, 0xFF},
                 Case{0x11, 2, 0xA1}, Case{0x27, 9, 0x17}}) {
    console.SetColour(c.foreground, c.background);
    EXPECT_EQ(screen().current_attribute, c.attribute) << c.foreground << "," << c.background;
  }
}

TEST_F(ConsoleTest, ClearScreenBlanksInCurrentAttributeAndHomesTheCursor) {
  console.MoveCursor(12, 40);
  // Leaves something to erase in the old attribute, so that the loop below proves both character
  // and attribute are replaced in every cell.
  console.PrintAt("junk", 5, 5);
  console.SetColour(7, 1);
  console.ClearScreen();
  for (const Cell& cell : screen().cells) ASSERT_EQ(cell, (Cell{' ', 0x17}));
  EXPECT_EQ(screen().cursor_row, 1);
  EXPECT_EQ(screen().cursor_column, 1);
}

TEST_F(ConsoleTest, PrintAtRunsOnIntoTheNextRowAndLeavesTheCursor) {
  console.SetColour(14, 4);
  console.MoveCursor(7, 3);
  // With 85 characters from column 1, the first 80 fill row 1 and "bcdef" takes columns 1 to 5 of
  // row 2. Column 6 must keep its earlier attribute, which shows that colour is applied to printed
  // cells only.
  std::string text(80, 'a');
  text += "bcdef";
  console.PrintAt(text, 1, 1);
  EXPECT_EQ(screen().RowText(1), std::string(80, 'a'));
  EXPECT_EQ(Text(2, 1, 6), "bcdef ");
  EXPECT_EQ(screen().At(2, 5).attribute, 0x4E);
  EXPECT_EQ(screen().At(2, 6).attribute, 0x07);
  EXPECT_EQ(screen().cursor_row, 7);
  EXPECT_EQ(screen().cursor_column, 3);
}

TEST_F(ConsoleTest, PrintAtShowsControlBytesAsGlyphs) {
  // The five bytes take five cells, two at the end of row 3 and three on row 4. CR and LF have no
  // effect on position here, unlike in ConsoleWrite.
  console.PrintAt("A\r\nB\a", 3, 79);
  EXPECT_EQ(Text(3, 79, 2), "A\r");
  EXPECT_EQ(Text(4, 1, 3), "\nB\a");
  EXPECT_EQ(screen().cursor_row, 1);
  EXPECT_EQ(screen().cursor_column, 1);
}

TEST_F(ConsoleTest, PrintAtAttrKeepsCurrentAttributeAndIgnoresCellsOffScreen) {
  console.SetColour(7, 1);
  // The x lands in the last cell of the screen and the y falls past it, where it is dropped
  // without scrolling.
  console.PrintAtAttr("xy", 25, 80, 0x171);  // the low byte only
  EXPECT_EQ(screen().At(25, 80), (Cell{'x', 0x71}));
  EXPECT_EQ(screen().current_attribute, 0x17);
  console.PrintAt("", 1, 1);
  console.PrintAt("zz", 0, 80);  // cell before the screen: dropped, then row 1
  EXPECT_EQ(screen().At(1, 1), (Cell{'z', 0x17}));
}

TEST_F(ConsoleTest, ConsoleWriteGoesToTheCursorAndKeepsTheCellColours) {
  console.SetColour(7, 1);
  console.ClearScreen();
  console.MoveCursor(10, 5);
  // Printing at a position does not move the cursor, so the X written next still lands at row 10,
  // column 5.
  console.PrintAtAttr("status", 20, 1, 0x4E);
  console.ConsoleWrite("X");
  EXPECT_EQ(screen().At(10, 5), (Cell{'X', 0x17}));
  console.SetColour(2, 0);  // ConsoleWrite uses no colour of its own
  console.MoveCursor(20, 2);
  console.ConsoleWrite("TA");
  EXPECT_EQ(Text(20, 1, 6), "sTAtus");
  EXPECT_EQ(screen().At(20, 2).attribute, 0x4E);
  EXPECT_EQ(screen().cursor_column, 4);
}

TEST_F(ConsoleTest, ConsoleWriteHandlesLineEndsAndWrapsAfterColumn80) {
  // Two cells remain on row 3, so "ab" fills them and "c" opens row 4. The CR then returns to
  // column 1, where "d" replaces "c".
  console.MoveCursor(3, 79);
  console.ConsoleWrite("abc");
  EXPECT_EQ(Text(3, 79, 2), "ab");
  EXPECT_EQ(Text(4, 1, 1), "c");
  console.ConsoleWrite("\rd\ne");
  EXPECT_EQ(Text(4, 1, 1), "d");
  EXPECT_EQ(Text(5, 2, 1), "e");  // LF keeps the column
  console.MoveCursor(6, 1);
  console.ConsoleWrite(std::string(80, '-'));
  // The wrap happens as soon as column 80 is filled, not when the next character comes. The empty
  // ConsoleLine that follows therefore moves from row 7 to row 8.
  EXPECT_EQ(screen().cursor_row, 7);
  EXPECT_EQ(screen().cursor_column, 1);
  console.ConsoleLine("");
  EXPECT_EQ(screen().cursor_row, 8);
  console.ConsoleWrite("\a\b\t");  // no other control: glyphs, like any byte
  EXPECT_EQ(Text(8, 1, 3), "\a\b\t");
}

TEST_F(ConsoleTest, ConsoleLineOnRow25ScrollsTheWholeScreen) {
  console.SetColour(7, 1);
  console.ClearScreen();
  // Row 1 gets a colour of its own, to show that a scroll moves attributes along with characters:
  // after it no cell of row 1 may still hold 0x4E.
  console.PrintAtAttr("top", 1, 1, 0x4E);
  console.PrintAt("second", 2, 1);
  console.MoveCursor(25, 1);
  console.ConsoleLine("last");
  EXPECT_EQ(Text(1, 1, 6), "second");
  EXPECT_EQ(Text(24, 1, 4), "last");
  EXPECT_EQ(screen().RowText(25), std::string(80, ' '));
  // The row that scrolls in at the bottom is blank in the current attribute.
  EXPECT_EQ(screen().At(25, 1).attribute, 0x17);
  EXPECT_EQ(screen().cursor_row, 25);
  EXPECT_EQ(screen().cursor_column, 1);
  for (int column = 1; column <= 80; ++column) ASSERT_NE(screen().At(1, column).attribute, 0x4E);
  // A full row written on row 25 wraps, and so scrolls, at once.
  console.ConsoleWrite(std::string(80, '#'));
  EXPECT_EQ(screen().RowText(24), std::string(80, '#'));
  EXPECT_EQ(screen().cursor_row, 25);
}

TEST_F(ConsoleTest, NumbersAreWrittenAsNumberTextAndABlank) {
  struct Case { int32_t n; const char* text; };
  // A number that is not negative has a blank where the minus sign would stand, and one blank
  // follows the digits. So 5 takes three cells and leaves the cursor in column 4.
  for (Case c : {Case{5, " 5 "}, Case{0, " 0 "}, Case{-12, "-12 "}, Case{100000, " 100000 "},
                 Case{-2147483647, "-2147483647 "}}) {
    console.ClearScreen();
    console.ConsoleWriteNumber(c.n);
    // Expected text is padded with blanks and cut to 12 cells, which also checks that nothing was
    // written behind the number.
    EXPECT_EQ(Text(1, 1, 12), (std::string(c.text) + std::string(12, ' ')).substr(0, 12)) << c.n;
    EXPECT_EQ(screen().cursor_column, 1 + static_cast<int>(std::string(c.text).size()));
  }
  console.ClearScreen();
  console.ConsoleLineNumber(-5);
  EXPECT_EQ(Text(1, 1, 4), "-5  ");
  EXPECT_EQ(screen().cursor_row, 2);
  EXPECT_EQ(screen().cursor_column, 1);
}

TEST_F(ConsoleTest, DisplayTypeFollowsTheTerminalsColours) {
  EXPECT_EQ(console.DisplayType(), 7);
  ScriptedTerminal mono(false);
  Console other(mono, env);
  EXPECT_EQ(other.DisplayType(), 1);
}

TEST_F(ConsoleTest, ReadKeyAndPollKeyTextNeverWait) {
  // A kNoKeyYet entry makes one poll find nothing, although more keys follow it in the script.
  terminal.Keys({keys::kUp, keys::kEnter, 'a', testing::kNoKeyYet, keys::kPageDown, keys::kF1, 3});
  EXPECT_EQ(console.ReadKey(), 0 + keys::kUp);
  EXPECT_EQ(console.ReadKey(), 13);
  EXPECT_EQ(console.PollKeyText(), "a");
  EXPECT_EQ(console.PollKeyText(), "");
  // A key without a character comes as a zero byte and its scan code, here 0x51 = 81. The length
  // has to be given, since a string built from the bare literal would end at the zero byte.
  EXPECT_EQ(console.PollKeyText(), std::string("\0\x51", 2));
  EXPECT_EQ(console.PollKeyText(), std::string("\0\x3B", 2));
  EXPECT_EQ(console.PollKeyText(), "\x03");
  // With the script used up, ReadKey answers 0 at once, the counterpart of the empty text from
  // PollKeyText.
  EXPECT_EQ(console.ReadKey(), 0);
  EXPECT_EQ(terminal.waits(), 0);
}

TEST_F(ConsoleTest, WaitKeyShowsTheScreenThenBlocksUntilAKey) {
  // The first entry forces exactly one wait before 'q' arrives. Once the script is empty, a
  // further wait throws ScriptExhausted, so a test that asks for too many keys fails instead of
  // hanging.
  terminal.Keys({testing::kNoKeyYet, 'q', keys::kPageDown});
  EXPECT_EQ(console.WaitKey(), 'q');
  EXPECT_EQ(terminal.waits(), 1);
  EXPECT_GE(terminal.waiting_shows(), 1);
  EXPECT_EQ(console.WaitKeyText(), std::string("\0\x51", 2));
  EXPECT_THROW(console.WaitKey(), ScriptExhausted);
}

TEST_F(ConsoleTest, InputLineEchoesAndEndsOnTheNextRow) {
  console.MoveCursor(5, 10);
  // Blanks at both ends belong to the line: InputLine returns them untrimmed.
  terminal.TypeLine(" Dl1abc ");
  EXPECT_EQ(console.InputLine(), " Dl1abc ");
  EXPECT_EQ(Text(5, 10, 8), " Dl1abc ");
  EXPECT_EQ(screen().cursor_row, 6);
  EXPECT_EQ(screen().cursor_column, 1);
}

TEST_F(ConsoleTest, InputLineEditsWithBackspaceAndEsc) {
  struct Case { std::string keys; std::string line; std::string echo; };
  const std::string bs(1, keys::kBackspace), esc(1, keys::kEsc);
  // Backspace on an empty line is ignored, and Esc empties the line but goes on reading. The echo
  // column checks that erased characters are blanked on the screen too.
  for (const Case& c : {Case{"ab" + bs + "c", "ac", "ac  "},
                        Case{bs + bs + "x", "x", "x   "},
                        Case{"abc" + esc + "de", "de", "de  "},
                        Case{"abc" + esc + esc, "", "    "},
                        Case{"\x84" "\x9a", "\x84\x9a", "\x84\x9a  "}}) {
    console.ClearScreen();
    console.MoveCursor(3, 1);
    terminal.TypeLine(c.keys);
    EXPECT_EQ(console.InputLine(), c.line);
    EXPECT_EQ(Text(3, 1, 4), c.echo);
  }
}

TEST_F(ConsoleTest, InputLineBackspaceCrossesAWrappedRow) {
  console.MoveCursor(3, 79);
  // Typing puts a and b on row 3 and c on row 4. The two Backspaces erase c, then step back over
  // the row end to erase b, so Z goes to column 80 and wraps again; Enter therefore ends on row 5.
  terminal.Type("abc").Keys({keys::kBackspace, keys::kBackspace, 'Z', keys::kEnter});
  EXPECT_EQ(console.InputLine(), "aZ");
  EXPECT_EQ(Text(3, 79, 2), "aZ");
  EXPECT_EQ(Text(4, 1, 1), " ");
  EXPECT_EQ(screen().cursor_row, 5);
}

TEST_F(ConsoleTest, InputLineTakes127CharactersAndBeepsBeyond) {
  std::string typed;
  for (int i = 0; i < 130; ++i) typed.push_back(static_cast<char>('A' + i % 26));
  console.MoveCursor(1, 1);
  // The Left and F1 keys add nothing to the line and ring no bell: the three bells counted below
  // are the 130 - 127 characters refused.
  terminal.Keys({keys::kLeft, keys::kF1}).TypeLine(typed);
  EXPECT_EQ(console.InputLine(), typed.substr(0, 127));
  EXPECT_EQ(terminal.bells(), 3);
  EXPECT_EQ(screen().cursor_row, 3);  // 127 cells fill row 1 and 47 of row 2
  EXPECT_EQ(Text(2, 47, 2), typed.substr(126, 1) + " ");
}

TEST_F(ConsoleTest, CtrlCInInputLineCallsTheInterruptHandler) {
  struct Interrupted {};
  // The handler leaves by an exception, which has to pass through InputLine to the caller.
  console.SetInterruptHandler([] { throw Interrupted{}; });
  terminal.Type("ab").Key(keys::kCtrlC);
  EXPECT_THROW(console.InputLine(), Interrupted);
}

TEST_F(ConsoleTest, BeepLeavesScreenAndCursor) {
  console.MoveCursor(4, 4);
  Screen before = screen();
  console.Beep();
  EXPECT_EQ(terminal.bells(), 1);
  EXPECT_EQ(screen().cells, before.cells);
  EXPECT_EQ(screen().cursor_row, 4);
  EXPECT_EQ(screen().cursor_column, 4);
}

TEST_F(ConsoleTest, PrinterAppendsBytesToPrnAndNothingToTheScreen) {
  // Existing content must survive, since printing appends. PrinterLine adds CR LF, whereas
  // PrinterWrite and PrinterFormFeed add no line end.
  dir.Write("PRN", "old\r\n");
  const Screen before = screen();
  console.PrinterLine("Page 1");
  console.PrinterLine("");
  console.PrinterWrite("\xC4\xC4");
  console.PrinterFormFeed();
  console.PrinterLine("next");
  console.EndPrintout();
  EXPECT_EQ(dir.Read("PRN"), "old\r\nPage 1\r\n\r\n\xC4\xC4\fnext\r\n");
  EXPECT_EQ(screen().cells, before.cells);
}

TEST_F(ConsoleTest, PrinterOutputIsSentBeforeAWaitForAKey) {
  console.PrinterLine("line");
  EXPECT_EQ(dir.Read("PRN"), "");
  // The key is already queued, so WaitKey need not block, and the buffered line is sent all the
  // same.
  terminal.Key('x');
  console.WaitKey();
  EXPECT_EQ(dir.Read("PRN"), "line\r\n");
}

TEST_F(ConsoleTest, PrinterBuffersALongListingInLargeRuns) {
  std::string expected;
  // The listing comes to 5000 * 10 = 50000 bytes. Part of it must be in the file before
  // EndPrintout, but not all, so the buffer neither grows without limit nor writes every line.
  for (int i = 0; i < 5000; ++i) {
    console.PrinterLine("ABCDEFGH");
    expected += "ABCDEFGH\r\n";
  }
  const size_t before_flush = dir.Read("PRN").size();
  EXPECT_GT(before_flush, 0u);
  EXPECT_LT(before_flush, expected.size());
  console.EndPrintout();
  EXPECT_EQ(dir.Read("PRN"), expected);
}

TEST_F(ConsoleTest, PrinterThatCannotBeWrittenLosesTheOutputQuietlyAndSaysSo) {
  const Screen before = screen();
  env.fault = platform::testing::Fault::kNoSpace;
  console.PrinterLine("lost");
  EXPECT_FALSE(console.EndPrintout());
  EXPECT_EQ(screen().cells, before.cells);  // the caller tells the operator
  env.fault = platform::testing::Fault::kNone;
  // A failed printout is discarded, not retried: the next one succeeds and the file holds only its
  // own text.
  console.PrinterLine("kept");
  EXPECT_TRUE(console.EndPrintout());
  EXPECT_EQ(dir.Read("PRN"), "kept\r\n");
}

TEST_F(ConsoleTest, PrinterWritesToAPipeThatASpoolerReads) {
  ASSERT_EQ(::mkfifo(dir.File("PRN").c_str(), 0600), 0);
  // The reading end is opened first and without blocking. A blocking open would wait for a writer,
  // which can only come from this same thread.
  const int spooler = ::open(dir.File("PRN").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(spooler, 0);
  console.PrinterLine("page 1");
  console.PrinterFormFeed();
  EXPECT_TRUE(console.EndPrintout());
  console.PrinterLine("page 2");
  EXPECT_TRUE(console.EndPrintout());
  char buffer[64];
  // Both printouts are still in the pipe, because the reader stayed open between them, and one
  // read collects them in order.
  const ssize_t n = ::read(spooler, buffer, sizeof buffer);
  ::close(spooler);
  EXPECT_EQ(std::string(buffer, n > 0 ? n : 0), "page 1\r\n\fpage 2\r\n");
}

TEST_F(ConsoleTest, PrinterIsAFileADeviceOrAPipeAndNothingElse) {
  struct Case {
    const char* what;
    std::function<void()> make;
    bool printed;
  } cases[] = {
      {"missing: created", [] {}, true},
      {"a link to a character device", [&] { ::symlink("/dev/null", dir.File("PRN").c_str()); }, true},
      {"a directory", [&] { ::mkdir(dir.File("PRN").c_str(), 0755); }, false},
  };
  for (const Case& c : cases) {
    // Each case starts with no PRN; for the link this removes the link itself, not the device it
    // points to.
    std::filesystem::remove_all(dir.File("PRN"));
    c.make();
    console.PrinterLine("line");
    EXPECT_EQ(console.EndPrintout(), c.printed) << c.what;
  }
}

// A pipe that no spooler reads is a printer that is not ready: given up
// after the patience, while the keyboard stays alive and keeps what is
// typed meanwhile, in order.
TEST_F(ConsoleTest, PrinterPipeWithoutAReaderIsNotReadyAndKeysWaitTheirTurn) {
  ASSERT_EQ(::mkfifo(dir.File("PRN").c_str(), 0600), 0);
  console.SetPrinterPatience(300);
  // Both keys are read during the vain wait for a reader and kept by the console. They must come
  // out before the 'c' typed later, through ReadKey and WaitKey alike.
  terminal.Type("ab");
  console.PrinterLine("nobody listens");
  EXPECT_FALSE(console.EndPrintout());
  EXPECT_EQ(terminal.KeysLeft(), 0u);  // taken from the terminal while waiting
  terminal.Type("c");
  EXPECT_EQ(console.ReadKey(), 'a');
  EXPECT_EQ(console.WaitKey(), 'b');
  EXPECT_EQ(console.ReadKey(), 'c');
}

TEST_F(ConsoleTest, CtrlCWhileThePrinterIsWaitedForEndsTheProgram) {
  struct Interrupted {};
  console.SetInterruptHandler([] { throw Interrupted{}; });
  ASSERT_EQ(::mkfifo(dir.File("PRN").c_str(), 0600), 0);
  // Ctrl-C is noticed behind an ordinary key, so the wait has to go on reading keys after the
  // first.
  terminal.Keys({'x', keys::kCtrlC});
  console.PrinterLine("nobody listens");
  EXPECT_THROW(console.EndPrintout(), Interrupted);
  // The printout is gone with it: nothing is left to send at the end.
  EXPECT_TRUE(console.EndPrintout());
}

}  // namespace
}  // namespace console
