// The look-up list: a full-screen window over a database table from which the value
// of a prompt is picked. It browses the records in the order of the table's first
// column, shows one column and, after commas, as many further columns as fit, and
// finds records by a typed prefix of the first column. Owns the list's selection,
// its page, the columns shown and the search text; the table itself is the database
// module's one open table, left open.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/text.h"
#include "label/label_model.h"

namespace app {

// Rows of records inside the frame, and the width of a record's line.
inline constexpr int kLookUpRows = 6;
inline constexpr int kLookUpLineWidth = 38;

struct LookUpListState {
  int32_t selectedRecord = 0;  // also the position the prompt keeps (lookupPosition)
  int selectedRow = 0;         // row of the selection on the page, 0 to 5
  int shownColumn = 0;         // index of the column shown first
  int shownWidth = 0;          // its width plus one
  int firstFurtherColumn = 1;  // index of the first further column shown, at least 1
  FixedText<999> searchText;   // at most the shown column's width
};

LookUpListState& lookUpListState();
void resetLookUpList();

// Opens the table (names turned to upper case) and shows its records from the one
// that the value (upper case, trailing blanks removed) finds, on the first row. Up,
// Down, PgUp, PgDn, Home and End move; Right and Left scroll the further columns;
// typed characters find the first record whose first column begins with them;
// keyDelete takes the last one back. Enter copies the shown column of the selected
// record into value (converted for the display) and returns 1; Escape returns -1;
// any other key returns 1 without copying. The selected record stays in
// lookUpListState().selectedRecord. Returns 0 at once when the table cannot be
// opened. A column that the table does not have shows the first column instead.
int lookUpList(std::string_view tableName, std::string_view columnName,
               FixedText<label::kValueCapacity>& value);

}  // namespace app
