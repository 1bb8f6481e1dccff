// Making a page's controls: one builder per page (or section) puts each new control
// into the page's list at its cells, gives it the page's change callback, and adds it
// to the group being built (a section, a tab group) when there is one. Boxes and
// labels come from layout rows, so a page's fixed frame is a table.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "shell/controls/CustomControls.h"

class TCustomEdit;
class TCustomListBox;

// Cells of a control: left column, top row, width and height.
struct TCells {
  int32_t X = 0, Y = 0, Width = 0, Height = 1;
};

// A framed box: its cells, frame style and fill colour.
struct TBoxRow {
  int32_t X, Y, Width, Height, Style, Fill;
};

// A label: its cell and text, in the labels' colours (0 on 2) unless given.
struct TLabelRow {
  int32_t X, Y;
  const char* Text;
  int32_t Width = 0; // 0: the text uncut
  int32_t Foreground = 0, Background = 2;
};

// A control and the cells it takes: a page that follows the screen's size lays its
// controls out again by a table of these.
struct TPlacement {
  TCustomControl* Control;
  TCells At;
};

// The control takes its cells.
void SetCells(TCustomControl& Control, TCells At);
// Every control of the table takes its cells.
void SetCells(std::span<const TPlacement> Table);

class TControlBuilder {
public:
  TControlBuilder(TCustomControlList& List, TControlNotify OnChange) : List(List), OnChange(OnChange) {}

  // The controls made from now on are also added to Group (none: null).
  std::vector<TCustomControl*>* Group = nullptr;

  // Sliders and selectors start at Value (the first item for a selector).
  TCustomThumbbar* Slider(TCells At, int32_t Min, int32_t Max, int32_t Value = 0);
  TCustomToggle* Toggle(TCells At, const char* OnText = "On", const char* OffText = "Off");
  TCustomMultiToggle* Selector(TCells At, std::vector<std::string> Items, int32_t Value = 0);
  TCustomEdit* Edit(TCells At, TCharSet Allowed = {});
  // A button of the exclusive group Exclusive (buttons are two rows high unless given).
  TCustomToggleButton* GroupButton(TCells At, std::string Caption, int32_t Exclusive, int32_t TextOffset = 2);
  TCustomButton* Button(TCells At, std::string Caption);
  TCustomListBox* ListBox(TCells At, std::vector<std::string> Items = {});
  TCustomText* Label(const TLabelRow& Row);
  TCustomBox* Box(const TBoxRow& Row);
  void Labels(std::span<const TLabelRow> Rows);
  void Boxes(std::span<const TBoxRow> Rows);

  // Puts a control made elsewhere at its cells with the page's callback.
  template <class TControl> TControl* Place(TControl* Control, TCells At) {
    SetCells(*Control, At);
    Control->OnChange = OnChange;
    Collect(Control);
    return Control;
  }

  TCustomControlList& List;
  TControlNotify OnChange;

private:
  void Collect(TCustomControl* Control);
};
