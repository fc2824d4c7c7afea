/*
 * Draws a framed menu over the current screen and lets the operator pick an item with arrows,
 * paging keys or a first letter. The box is drawn once; after that each turn of the loop redraws
 * the visible items, waits for a key, moves the selection and then brings selection and window
 * back into agreement. Key handling may leave the selection outside the window or the list, so
 * that last step has to come before the next drawing. Items are numbered from 1 throughout.
 */
#include "manager/popup_menu.h"

#include <algorithm>

#include "manager/console/console.h"

namespace manager {

namespace {

constexpr int kPageItems = 20;

// Frame characters, code page 437.
constexpr char kTopLeft = '\xDA', kHorizontal = '\xC4', kTopRight = '\xBF', kVertical = '\xB3',
               kLeftTee = '\xC3', kRightTee = '\xB4', kBottomLeft = '\xC0', kBottomRight = '\xD9';

struct MenuColours {
  int normal;
  int title;
  int highlight;
};

// An attribute holds the background in its high four bits and the text colour in its low four. The
// highlight swaps the two: 0x17 becomes 7 * 16 + 1 = 0x71, and 0x07 becomes 0x70.
MenuColours ColoursFor(int display_type) {
  const bool monochrome = display_type == 1 || display_type == 2;
  const int normal = monochrome ? 0x07 : 0x17;
  return {normal, monochrome ? 0x70 : 0x4E, (normal % 16) * 16 + normal / 16};
}

// `text` after `lead` blanks, blank-filled or cut to `width`.
std::string Field(std::string_view text, int lead, int trail, int width) {
  // A negative count would turn into a huge size in std::string, so both are held at 0 or more.
  std::string field(std::max(lead, 0), ' ');
  field.append(text);
  field.append(std::max(trail, 0), ' ');
  field.resize(width, ' ');
  return field;
}

class Menu {
 public:
  Menu(console::Console& console, const std::vector<std::string>& items, std::string_view title, int placement)
      : console_(console), items_(items), title_(title), count_(static_cast<int>(items.size())) {
    colours_ = ColoursFor(console.DisplayType());
    size_t longest = title.size();
    for (const std::string& item : items) longest = std::max(longest, item.size());
    width_ = static_cast<int>(longest) + 2;
    // The frame adds a column on each side of width_. For a width of 12 the box starts at column
    // 1, 33 or 66, and the last of these ends at column 79.
    x_ = placement == 1 ? 1 : placement == 2 ? 39 - width_ / 2 : 78 - width_;
    rows_ = std::min(count_, kPageItems);
    // Centres the box by its item rows: 6 rows give a top border on row 8. The full 20 give row 1
    // and a bottom border on row 24, which leaves row 25 free.
    y_ = 11 - rows_ / 2;
    last_shown_ = rows_;
  }

  int16_t Run() {
    DrawBox();
    for (;;) {
      DrawItems();
      const int16_t key = console_.WaitKey();
      // In an empty menu Enter has nothing to choose and returns 0, as Esc does.
      if (key == console::keys::kEnter) return count_ > 0 ? static_cast<int16_t>(selected_) : 0;
      if (key == console::keys::kEsc) return 0;
      HandleKey(key);
      KeepWindowOnSelection();
    }
  }

 private:
  void DrawBox() {
    const std::string line(width_, kHorizontal);
    const int n = colours_.normal;
    console_.PrintAtAttr(kTopLeft + line + kTopRight, y_, x_, n);
    const std::string title = Field(title_, (width_ - static_cast<int>(title_.size())) / 2, width_, width_);
    console_.PrintAtAttr(kVertical + title + kVertical, y_ + 1, x_, n);
    // Printed a second time over the framed row, because the title has its own colour and the
    // frame must keep the normal one.
    console_.PrintAtAttr(title, y_ + 1, x_ + 1, colours_.title);
    console_.PrintAtAttr(kLeftTee + line + kRightTee, y_ + 2, x_, n);
    const std::string blank_row = kVertical + std::string(width_, ' ') + kVertical;
    for (int row = 0; row < rows_; ++row) console_.PrintAtAttr(blank_row, y_ + 3 + row, x_, n);
    console_.PrintAtAttr(kBottomLeft + line + kBottomRight, y_ + rows_ + 3, x_, n);
  }

  void DrawItems() {
    for (int i = first_shown_; i <= last_shown_ && i <= count_; ++i) {
      const std::string& item = items_[i - 1];
      const int lead = (width_ - static_cast<int>(item.size())) / 2;
      console_.PrintAtAttr(Field(item, lead, lead + 1, width_), y_ + 3 + (i - first_shown_), x_ + 1,
                           i == selected_ ? colours_.highlight : colours_.normal);
    }
  }

  void BlankItemRows() {
    const std::string blanks(width_, ' ');
    for (int row = 0; row < rows_; ++row) console_.PrintAtAttr(blanks, y_ + 3 + row, x_ + 1, colours_.normal);
  }

  // Up and Down may step to 0 or past the last item here; KeepWindowOnSelection puts that right.
  void HandleKey(int16_t key) {
    switch (key) {
      case console::keys::kUp: --selected_; break;
      case console::keys::kDown: ++selected_; break;
      case console::keys::kHome:
        selected_ = first_shown_ = 1;
        last_shown_ = std::min(kPageItems, count_);
        break;
      case console::keys::kEnd:
        selected_ = count_;
        // First item of the last page of 20: for 45 items 45 - 44 % 20 = 41, and for 40 items 21.
        first_shown_ = count_ - (count_ - 1) % kPageItems;
        last_shown_ = count_;
        // The last page may be short, and the rows below its items would still show the old ones.
        BlankItemRows();
        break;
      case console::keys::kPageUp:
        first_shown_ = std::max(1, first_shown_ - kPageItems);
        selected_ = first_shown_;
        last_shown_ = std::min(first_shown_ + kPageItems - 1, count_);
        break;
      case console::keys::kPageDown:
        first_shown_ = std::min(first_shown_ + kPageItems, count_);
        last_shown_ = first_shown_ + kPageItems - 1;
        selected_ = first_shown_;
        // Past the end the window becomes the last 20 items with the last one selected. With 45
        // items, paging down from 21 to 40 shows 26 to 45, where End would show 41 to 45.
        if (last_shown_ > count_) {
          last_shown_ = count_;
          first_shown_ = std::max(1, count_ - (kPageItems - 1));
          selected_ = count_;
        }
        BlankItemRows();
        break;
      default: SearchFirstLetter(key);
    }
  }

  // From the item after Selected on, wrapping round, up to the item before
  // it: the first item that begins with the key's letter.
  void SearchFirstLetter(int16_t key) {
    // Clearing bit 32 turns 'r' (114) into 'R' (82). The item's first byte is compared as it
    // stands, so a letter finds items that begin with its capital.
    int code = key > 96 ? key & ~32 : key;
    if (code > 0 && count_ > 0) {
      // Takes count_ - 1 steps, so the selected item itself is not tried: from item 5 of 6 the
      // order is 6, 1, 2, 3, 4. Pressing a letter again moves on to the next match.
      for (int step = 1, i = selected_; step < count_; ++step) {
        i = i % count_ + 1;
        const std::string& item = items_[i - 1];
        if (!item.empty() && static_cast<uint8_t>(item[0]) == code) {
          selected_ = i;
          return;
        }
      }
    }
    console_.Beep();
  }

  void KeepWindowOnSelection() {
    if (count_ == 0) {
      selected_ = first_shown_ = 1;
      last_shown_ = 0;
    } else if (selected_ < first_shown_) {
      // Above the window, the window moves up until the selection is its first row. If it already
      // starts at item 1, the selection wraps to the window's last row: in a menu of six, Up on
      // item 1 selects item 6.
      if (first_shown_ > 1) {
        first_shown_ = selected_;
        last_shown_ = std::min(selected_ + kPageItems - 1, count_);
      } else {
        selected_ = last_shown_;
      }
    } else if (selected_ > last_shown_) {
      // Below the window, the selection becomes its last row: a letter that jumps from 1 to 20 to
      // item 30 shows 11 to 30. At the end of the list it wraps to the window's first row.
      if (last_shown_ < count_) {
        last_shown_ = selected_;
        first_shown_ = selected_ - (kPageItems - 1);
      } else {
        selected_ = first_shown_;
      }
    }
  }

  // The items and the title are borrowed, not copied, so the caller's strings must outlive the
  // Menu; PopupMenu uses it within one call only.
  console::Console& console_;
  const std::vector<std::string>& items_;
  std::string_view title_;
  int count_;
  MenuColours colours_;
  int width_, x_, rows_, y_;
  int selected_ = 1, first_shown_ = 1, last_shown_;
};

}  // namespace

int16_t PopupMenu(console::Console& console, const std::vector<std::string>& items, std::string_view title,
                  int placement) {
  return Menu(console, items, title, placement).Run();
}

}  // namespace manager
