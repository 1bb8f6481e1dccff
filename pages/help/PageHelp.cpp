// The help page: building its text from the help texts, its controls and its Done button.
#include "pages/help/PageHelp.h"
#include "pages/help/PageHelpControls.h"

#include "pages/help/HelpTexts.h"
#include "shell/Globals.h"
#include "shell/controls/ControlBuilder.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomEdit.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenState.h"

namespace PageHelp {

// Builds the help text line by line in Text and hands a copy to the read-only memo. Each drawing
// asks TextIsDue first, so BuildText runs only when the page or the pattern editor's song type
// differs from what was recorded at the last build; LayOut then fits the controls to the screen.
// PreviousPage has two roles: it is the key of that comparison and the page OnDoneClick returns
// to, so a negative value both forces a build and disables the return.
std::string Text;
int32_t PreviousPage = -2;
TEngineTrackType PreviousSongType = ettNone;
namespace {

TControls C;

// The pages with a help section of their own; the pattern editor's is built apart.
struct TPageSection {
  Pages::TPageNumber Page;
  // A reference binds to the section's address without reading it, so the table does not depend on
  // the order in which units are initialised.
  const HelpTexts::TSection& Section;
};
const TPageSection PageSections[] = {
    {Pages::pgInfo, HelpTexts::InfoPage},           {Pages::pgInstrumentList, HelpTexts::InstrumentList},
    {Pages::pgSampleList, HelpTexts::SampleList},   {Pages::pgMessageEditor, HelpTexts::MessageEditor},
    {Pages::pgOrderList, HelpTexts::OrderList},     {Pages::pgModularEditor, HelpTexts::ModularEditor},
};

void AddHeading(const HelpTexts::TSection& Section) {
  for (const std::string& Line : HelpTexts::FramedHeading(Section.Indent, Section.Title)) AddLine(Line);
}

void AddSection(const HelpTexts::TSection& Section) {
  AddHeading(Section);
  for (const char* Line : Section.Lines) AddLine(Line);
}

TEngineTrackType SongType() { return Globals::Track != nullptr ? Globals::Track->TrackType : ettNone; }

// Another page to describe, or the pattern editor's song of another type.
bool TextIsDue() {
  if (Globals::LastDrawnPage != PreviousPage) return true;
  // The other sections do not depend on the song's type, so a new type leaves them alone. The
  // notation is not compared here; changing it needs RebuildText.
  return PreviousPage == Pages::pgPatternEditor && SongType() != PreviousSongType;
}

// Needs the controls to exist. ClearText has to come before the sections, which only append.
void BuildText() {
  PreviousSongType = SongType();
  PreviousPage = Globals::LastDrawnPage;
  ClearText();
  AddPageSection(PreviousPage);
  AddGlobalKeys();
  ShowInMemo(*C.Memo, Text);
}

// A screen of 80 x 50 cells gives a box of 78 x 34 and the button at column 34, directly below the
// box.
void LayOut() {
  FitInBox(*C.Box, *C.Memo, ScreenColumns() - 2, ScreenRows() - 16);
  C.DoneButton->X = (ScreenColumns() - 11) / 2;
  C.DoneButton->Y = C.Box->Y + C.Box->Height;
}

void CreateControls() {
  PreviousPage = -2;
  PreviousSongType = ettNone;
  TControlBuilder Build(*Pages::ControlList(Pages::pgHelp), nullptr);
  C.Box = Build.Box({1, 12, 77, 44, 17, 0});
  C.Memo = Build.Place(new TCustomFixedMemo(&Build.List), {});
  // Passing the box its own size leaves it unchanged and only places the memo inside.
  FitInBox(*C.Box, *C.Memo, C.Box->Width, C.Box->Height);
  C.Memo->OnEnter = OnDoneClick;
  Build.OnChange = OnDoneClick;
  C.DoneButton = Build.Button({33, C.Box->Y + C.Box->Height, 11, 2}, "Done");
  C.DoneButton->TextOffset = 4;
  Build.List.Focused = C.Memo;
}

void DestroyControls() {
  ClearText();
  // The control list owns the controls, so only the pointers are dropped; Activate tests Memo for
  // null.
  C = TControls{};
}

bool Draw() {
  if (TextIsDue()) BuildText();
  LayOut();
  return true;
}

void Activate() {
  if (C.Memo != nullptr) Pages::ControlList(Pages::pgHelp)->Focused = C.Memo;
}

} // namespace

TControls& Controls() { return C; }

// Only marks the text as stale. Until the next drawing has built it, the Done button does nothing.
void RebuildText() { PreviousPage = -1; }

void OnDoneClick(TCustomControl* Sender) {
  if (Sender == nullptr || (Sender != C.DoneButton && Sender != C.Memo)) return;
  if (PreviousPage < 0) return;
  C.DoneButton->Pressed = false;
  Pages::Show(Pages::TPageNumber(PreviousPage), Pages::WithoutActivate);
  Globals::Redraw = true;
}

void ClearText() { Text = HelpTexts::EmptyText; }

void AddLine(const std::string& Line) { HelpTexts::AppendLine(Text, Line); }

void AddSeparator() {
  AddLine("|");
  AddLine("%");
  AddLine("|");
}

void AddGlobalKeys() {
  for (const char* Line : HelpTexts::GlobalKeys) AddLine(Line);
}

void AddPatternEditorKeys() {
  const uint8_t Type = SongType();
  const uint8_t Notation = Globals::Track != nullptr ? Globals::Track->EffectNotation : 0;
  AddHeading(HelpTexts::PatternEditor);
  for (const HelpTexts::TTaggedLine& Line : HelpTexts::PatternEditorLines)
    if (HelpTexts::Listed(Line, Type, Notation)) AddLine(Line.Text);
}

// A page without an entry gets no rule either, so its text is the empty line and the global keys.
// The loop does not stop at a match: a page listed twice would be described twice.
void AddPageSection(int32_t Page) {
  if (Page == Pages::pgPatternEditor) {
    AddPatternEditorKeys();
    AddSeparator();
    return;
  }
  for (const TPageSection& Entry : PageSections)
    if (Entry.Page == Page) {
      AddSection(Entry.Section);
      AddSeparator();
    }
}

int32_t ScreenColumns() { return Globals::ScreenWidth / FontMetrics::CharWidth; }
int32_t ScreenRows() { return Globals::ScreenHeight / FontMetrics::CharHeight; }

void ShowInMemo(TCustomFixedMemo& View, const std::string& Built) {
  // The closing carriage return goes into the view only; Text stays as built.
  View.Text = Built + '\r';
  View.ScrollX = View.ScrollY = 0;
}

void FitInBox(TCustomBox& Frame, TCustomControl& Inner, int32_t Width, int32_t Height) {
  Frame.Width = Width;
  Frame.Height = Height;
  Inner.X = Frame.X + 1;
  Inner.Y = Frame.Y + 1;
  Inner.Width = Width - 2;
  Inner.Height = Height - 2;
}

const Pages::TPageRecord Record = {
    .Number = Pages::pgHelp,
    .Title = "Help (F1)",
    .CreateControls = CreateControls,
    .DestroyControls = DestroyControls,
    .Draw = Draw,
    .Activate = Activate,
    .Refresh = RebuildText,
    .KeepsLastDrawnPage = true,
};

} // namespace PageHelp
