// The about page: its text and its controls.
#include "pages/about/PageAbout.h"
#include "pages/about/PageAboutControls.h"

#include "pages/help/HelpTexts.h"
#include "pages/help/PageHelp.h"
#include "shell/Globals.h"
#include "shell/controls/ControlBuilder.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomEdit.h"
#include "shell/screen/ScreenState.h"

namespace PageAbout {

std::string Text;

namespace {

constexpr char ProductName[] = "Ombrivaster";

TControls C;

// The text is rebuilt each time the page is made: ClearText has to run before BuildText, which
// only appends, or a second visit would show the lines twice. ShowInMemo comes last because it is
// handed the finished Text.
void CreateControls() {
  TControlBuilder Build(*Pages::ControlList(Pages::pgAbout), nullptr);
  C.Box = Build.Box({1, 12, 77, 47, 17, 0});
  C.Memo = Build.Place(new TCustomFixedMemo(&Build.List), {});
  PageHelp::FitInBox(*C.Box, *C.Memo, C.Box->Width, C.Box->Height);
  Build.List.Focused = C.Memo;
  ClearText();
  BuildText();
  PageHelp::ShowInMemo(*C.Memo, Text);
}

// Draw follows C.Box and C.Memo without a check, so after this it must not run until
// CreateControls has filled C again.
void DestroyControls() {
  ClearText();
  C = TControls{};
}

// Fits both controls again at each draw, so they follow the current screen size: with the box at X
// 1 and 80 columns, the width passed on is 78.
bool Draw() {
  PageHelp::FitInBox(*C.Box, *C.Memo, PageHelp::ScreenColumns() - (C.Box->X + 1),
                     PageHelp::ScreenRows() - (C.Box->Y + 1));
  return true;
}

} // namespace

TControls& Controls() { return C; }

void ClearText() { Text = HelpTexts::EmptyText; }

void AddLine(const std::string& Line) { HelpTexts::AppendLine(Text, Line); }

void BuildText() {
  // The name with two spaces on either side fills the frame exactly.
  for (const std::string& Line : HelpTexts::FramedHeading(29, std::string("  ") + ProductName + "  ")) AddLine(Line);
  AddLine("|");
  AddLine("| Version 1.00.2015.02.05");
  AddLine("|");
}

const Pages::TPageRecord Record = {
    .Number = Pages::pgAbout,
    .Title = "About (Alt+F1)",
    .CreateControls = CreateControls,
    .DestroyControls = DestroyControls,
    .Draw = Draw,
    .KeepsLastDrawnPage = true,
};

} // namespace PageAbout
