// Controls bound to the fields of an object (a sample, an instrument, the song, the
// settings) by rows. A row says once how its control shows the field and how the
// control's value goes back into it: a page shows every row of its table when the
// object changes, and a change of a control applies that control's row. Applying
// takes the engine lock (the audio thread reads these objects), writes, and tells
// whether the field's value changed, so that only a real change marks the song as
// modified.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "shell/controls/CustomControls.h"
#include "shell/core/SongEdit.h"

// A field's value as a control holds it: a number (sliders, multi-state toggles,
// list rows, pressed buttons), an on/off (0 or 1), a text (text fields, labels); or
// nothing, which leaves the control as it is.
using TBoundValue = std::variant<std::monostate, int32_t, std::string>;

template <class TObject> struct TFieldBinding {
  TCustomControl* Control = nullptr;
  // The field as the control shows it.
  TBoundValue (*Read)(const TObject& Object) = nullptr;
  // The control's value into the field; null for a field the control only shows.
  void (*Write)(TObject& Object, const TBoundValue& Value) = nullptr;
  // What the page shows again after a write (its own flags; 0: nothing more).
  uint32_t Refresh = 0;
};

namespace FieldBindings {

// The value a control holds: Value of sliders and multi-state toggles, Checked of
// toggles (0/1), Pressed of buttons (0/1), ItemIndex of lists, Text of text fields,
// Caption of other captions; nothing for any other control.
TBoundValue ValueOf(const TCustomControl& Control);
// Shows Value in the control (the inverse of ValueOf; a text field takes it as a new
// text, its caret at the end). Nothing changes for an empty value or one of another kind.
void Show(TCustomControl& Control, const TBoundValue& Value);

// The number and the text of a value (0 and "" for other kinds), for Write routines.
int32_t Number(const TBoundValue& Value);
const std::string& Text(const TBoundValue& Value);

// The row of Control in Rows; null when none.
template <class TObject>
const TFieldBinding<TObject>* Find(std::span<const TFieldBinding<TObject>> Rows, const TCustomControl* Control) {
  for (const TFieldBinding<TObject>& Row : Rows)
    if (Row.Control != nullptr && Row.Control == Control) return &Row;
  return nullptr;
}

// Every row's control shows its field of Object.
template <class TObject> void ShowAll(std::span<const TFieldBinding<TObject>> Rows, const TObject& Object) {
  for (const TFieldBinding<TObject>& Row : Rows)
    if (Row.Control != nullptr && Row.Read != nullptr) Show(*Row.Control, Row.Read(Object));
}

// What applying a control's change did.
struct TApplied {
  bool Bound = false;   // the control has a row that writes
  bool Changed = false; // the field's value changed
  uint32_t Refresh = 0; // the row's refresh flags
};

// Applies the change of Control to the object Target gives (called under the engine
// lock, so the object is the one the audio thread sees; null: nothing to change). With
// SongData, a change of value marks the song as modified.
template <class TObject>
TApplied Apply(std::span<const TFieldBinding<TObject>> Rows, const TCustomControl* Control, TObject* (*Target)(),
               bool SongData = true) {
  TApplied Result;
  const TFieldBinding<TObject>* Row = Find(Rows, Control);
  if (Row == nullptr || Row->Write == nullptr || Target == nullptr) return Result;
  Result.Bound = true;
  Result.Refresh = Row->Refresh;
  SongEdit::TEngineLock Locked;
  if (TObject* Object = Target()) {
    const TBoundValue Before = Row->Read != nullptr ? Row->Read(*Object) : TBoundValue{};
    Row->Write(*Object, ValueOf(*Row->Control));
    Result.Changed = Row->Read == nullptr || Row->Read(*Object) != Before;
    if (Result.Changed && SongData) SongEdit::MarkModified();
  }
  return Result;
}

} // namespace FieldBindings
