// The about page: its text and its controls.
#include "pages/about/PageAbout.h"

#include "pages/help/HelpTexts.h"
#include "pages/help/PageHelp.h"
#include "shell/Globals.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomEdit.h"
#include "shell/screen/ScreenState.h"

namespace PageAbout {

std::string Text;
std::unique_ptr<TCustomControlList> ControlList;
TCustomBox* Box = nullptr;
TCustomFixedMemo* Memo = nullptr;

namespace {

constexpr char ProductName[] = "Ombrivaster";

} // namespace

void CreateControls() {
  ControlList = std::make_unique<TCustomControlList>();
  Box = CustomControls::CreateBox(ControlList.get(), 1, 12, 77, 47, 17, 0);
  Memo = new TCustomFixedMemo(ControlList.get());
  PageHelp::FitInBox(*Box, *Memo, Box->Width, Box->Height);
  ControlList->Focused = Memo;
  ClearText();
  BuildText();
  PageHelp::ShowText(*Memo, Text);
}

void DestroyControls() {
  ClearText();
  Box = nullptr;
  Memo = nullptr;
  ControlList.reset();
}

void Draw() {
  Globals::CurrentPageInfo.Title = "About (Alt+F1)";
  if (ControlList == nullptr) return;
  PageHelp::FitInBox(*Box, *Memo, PageHelp::ScreenColumns() - (Box->X + 1), PageHelp::ScreenRows() - (Box->Y + 1));
  ControlList->Draw();
}

bool HandleKey(const UnitWin32Core::TKeyEvent& Event) { return ControlList && ControlList->HandleKey(Event); }

bool HandleMouse(int32_t X, int32_t Y, int32_t Code) { return ControlList && ControlList->HandleMouse(X, Y, Code); }

void Activate() { Globals::Page = Pages::pgAbout; }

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
    .HandleKey = HandleKey,
    .HandleMouse = [](int32_t X, int32_t Y, int32_t Code) { HandleMouse(X, Y, Code); },
    .Activate = Activate,
    .KeepsLastDrawnPage = true,
};

} // namespace PageAbout
