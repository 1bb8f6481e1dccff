// The about page: its text and its controls.
#include "pages/about/PageAbout.h"
#include "pages/about/PageAboutControls.h"

#include "pages/shared/FramedText.h"
#include "pages/help/HelpTexts.h"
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

void CreateControls() {
  TControlBuilder Build(*Pages::ControlList(Pages::pgAbout), nullptr);
  C.Memo = FramedText::Make<TCustomFixedMemo>(Build, C.Box, 47);
  Build.List.Focused = C.Memo;
  ClearText();
  BuildText();
  FramedText::ShowInMemo(*C.Memo, Text);
}

void DestroyControls() {
  ClearText();
  C = TControls{};
}

bool Draw() {
  FramedText::FitToScreen(*C.Box, *C.Memo);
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
