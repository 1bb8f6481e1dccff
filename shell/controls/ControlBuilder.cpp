// The shared control factories of the pages.
#include "shell/controls/ControlBuilder.h"

#include "shell/controls/CustomEdit.h"
#include "shell/controls/CustomListBox.h"

// Gives controls their cells and makes new ones for a page's list. Most factories allocate the
// control and pass it to Place, which sets cells and callback and adds it to the group, and then
// fill in its own fields. Buttons, labels and boxes come from CustomControls functions that take
// the cells themselves, so only Collect remains to be called.
void SetCells(TCustomControl& Control, TCells At) {
  Control.X = At.X;
  Control.Y = At.Y;
  Control.Width = At.Width;
  Control.Height = At.Height;
}

// The table's pointers must not be null; if a control appears twice, its last row wins.
void SetCells(std::span<const TPlacement> Table) {
  for (const TPlacement& P : Table) SetCells(*P.Control, P.At);
}

// Place already calls this, so a factory that uses Place must not call it again, or the control
// would be in the group twice.
void TControlBuilder::Collect(TCustomControl* Control) {
  if (Group != nullptr) Group->push_back(Control);
}

TCustomThumbbar* TControlBuilder::Slider(TCells At, int32_t Min, int32_t Max, int32_t Value) {
  auto* Bar = Place(new TCustomThumbbar(&List), At);
  Bar->Min = Min;
  Bar->Max = Max;
  Bar->Value = Value;
  return Bar;
}

TCustomToggle* TControlBuilder::Toggle(TCells At, const char* OnText, const char* OffText) {
  auto* Switch = Place(new TCustomToggle(&List), At);
  Switch->OnText = OnText;
  Switch->OffText = OffText;
  return Switch;
}

TCustomMultiToggle* TControlBuilder::Selector(TCells At, std::vector<std::string> Items, int32_t Value) {
  auto* Multi = Place(new TCustomMultiToggle(&List), At);
  Multi->Min = 0;
  // Read before Items is moved away below. Three items give 2, an empty list gives -1.
  Multi->Max = int32_t(Items.size()) - 1;
  Multi->Items = std::move(Items);
  Multi->Value = Value;
  return Multi;
}

TCustomEdit* TControlBuilder::Edit(TCells At, TCharSet Allowed) {
  auto* Field = Place(new TCustomEdit(&List), At);
  Field->AllowedChars = Allowed;
  return Field;
}

TCustomToggleButton* TControlBuilder::GroupButton(TCells At, std::string Caption, int32_t Exclusive,
                                                  int32_t TextOffset) {
  auto* Button = Place(new TCustomToggleButton(&List), At);
  Button->Caption = std::move(Caption);
  // The button's own exclusive number, unrelated to the builder's Group list.
  Button->Group = Exclusive;
  Button->TextOffset = TextOffset;
  return Button;
}

TCustomButton* TControlBuilder::Button(TCells At, std::string Caption) {
  TCustomButton* Made = CustomControls::CreateButton(&List, At.X, At.Y, At.Width, At.Height, Caption, OnChange);
  Collect(Made);
  return Made;
}

TCustomListBox* TControlBuilder::ListBox(TCells At, std::vector<std::string> Items) {
  auto* Made = Place(new TCustomListBox(&List), At);
  Made->Items = std::move(Items);
  return Made;
}

TCustomText* TControlBuilder::Label(const TLabelRow& Row) {
  TCustomText* Made =
      CustomControls::CreateText(&List, Row.X, Row.Y, Row.Width, Row.Text, Row.Foreground, Row.Background);
  Collect(Made);
  return Made;
}

TCustomBox* TControlBuilder::Box(const TBoxRow& Row) {
  TCustomBox* Made = CustomControls::CreateBox(&List, Row.X, Row.Y, Row.Width, Row.Height, Row.Style, Row.Fill);
  Collect(Made);
  return Made;
}

// Rows are made in table order, which is also their order in Group.
void TControlBuilder::Labels(std::span<const TLabelRow> Rows) {
  for (const TLabelRow& Row : Rows) Label(Row);
}

void TControlBuilder::Boxes(std::span<const TBoxRow> Rows) {
  for (const TBoxRow& Row : Rows) Box(Row);
}
