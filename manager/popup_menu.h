// The manager's one menu routine: a framed box with a title row and a column
// of items, a highlight bar moved with the cursor keys or by an item's first
// letter, scrolling through lists longer than twenty items.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace console {
class Console;
}

namespace manager {

// Shows items[0] to items[ItemCount - 1] as items 1 to ItemCount under
// `title`. `placement` 1 puts the box at the left edge, 2 centres it, any
// other value puts it at the right edge. Returns the chosen item's number
// on Enter, 0 on Esc; the box stays on the screen.
int16_t PopupMenu(console::Console& console, const std::vector<std::string>& items, std::string_view title,
                  int placement);

}  // namespace manager
