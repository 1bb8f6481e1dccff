// Showing fields in controls and writing controls' values back, by the controls' kinds.
#include "shell/controls/FieldBindings.h"

#include "shell/controls/CustomEdit.h"
#include "shell/controls/CustomListBox.h"

namespace FieldBindings {

// The casts are tried from top to bottom and the first that fits decides, so a control that fits
// several of these classes is read by the earliest one. Keep the caption test last, as the
// fallback for whatever carries a caption and matched nothing above.
TBoundValue ValueOf(const TCustomControl& Control) {
  if (const auto* Bar = dynamic_cast<const TCustomThumbbar*>(&Control)) return Bar->Value;
  if (const auto* Multi = dynamic_cast<const TCustomMultiToggle*>(&Control)) return Multi->Value;
  if (const auto* Toggle = dynamic_cast<const TCustomToggle*>(&Control)) return int32_t(Toggle->Checked);
  if (const auto* Button = dynamic_cast<const TCustomButtonFace*>(&Control)) return int32_t(Button->Pressed);
  if (const auto* List = dynamic_cast<const TCustomListControl*>(&Control)) return List->ItemIndex;
  if (const auto* Field = dynamic_cast<const TCustomTextBase*>(&Control)) return Field->Text;
  if (const auto* Captioned = dynamic_cast<const TCustomCaptionControl*>(&Control)) return Captioned->Caption;
  return {};
}

// The kind of the value picks the chain and the class of the control picks the branch. On/off
// controls take any number but 0 as on, so a 5 shown in a toggle comes back from ValueOf as 1.
void Show(TCustomControl& Control, const TBoundValue& Value) {
  if (const auto* N = std::get_if<int32_t>(&Value)) {
    if (auto* Bar = dynamic_cast<TCustomThumbbar*>(&Control)) Bar->Value = *N;
    else if (auto* Multi = dynamic_cast<TCustomMultiToggle*>(&Control)) Multi->Value = *N;
    else if (auto* Toggle = dynamic_cast<TCustomToggle*>(&Control)) Toggle->Checked = *N != 0;
    else if (auto* Button = dynamic_cast<TCustomButtonFace*>(&Control)) Button->Pressed = *N != 0;
    else if (auto* List = dynamic_cast<TCustomListControl*>(&Control)) List->ItemIndex = *N;
  } else if (const auto* S = std::get_if<std::string>(&Value)) {
    if (auto* Field = dynamic_cast<TCustomEdit*>(&Control)) Field->SetText(*S);
    else if (auto* Captioned = dynamic_cast<TCustomCaptionControl*>(&Control)) Captioned->Caption = *S;
  }
}

int32_t Number(const TBoundValue& Value) {
  const auto* N = std::get_if<int32_t>(&Value);
  return N != nullptr ? *N : 0;
}

// The result refers into Value itself, or to the shared empty None, so it must not be used after
// Value is gone; copy it to keep it.
const std::string& Text(const TBoundValue& Value) {
  static const std::string None;
  const auto* S = std::get_if<std::string>(&Value);
  return S != nullptr ? *S : None;
}

} // namespace FieldBindings
