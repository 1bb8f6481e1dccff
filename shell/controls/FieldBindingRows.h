// Rows for the common kinds of bound field, made from the field's member pointer so that
// a page's table names each field once.
#pragma once
#include <cstdint>

#include "shell/controls/FieldBindings.h"

namespace FieldBindings {

template <class TMember> struct TMemberOf;
template <class TObject, class TField> struct TMemberOf<TField TObject::*> {
  using Object = TObject;
  using Field = TField;
};

template <auto Field> using TRowOf = TFieldBinding<typename TMemberOf<decltype(Field)>::Object>;

// A number or a flag on a control that holds it as a number (a slider, a selector, a
// toggle's 0/1).
template <auto Field> TRowOf<Field> NumberRow(TCustomControl* Control, uint32_t Refresh = 0) {
  using TObject = typename TMemberOf<decltype(Field)>::Object;
  using TValue = typename TMemberOf<decltype(Field)>::Field;
  return {Control, [](const TObject& Object) -> TBoundValue { return int32_t(Object.*Field); },
          [](TObject& Object, const TBoundValue& Value) { Object.*Field = TValue(Number(Value)); }, Refresh};
}

// One button of a group that chooses the field's value: pressed while the field holds
// Choice; pressing it sets Choice.
template <auto Field, auto Choice> TRowOf<Field> ChoiceRow(TCustomControl* Control, uint32_t Refresh = 0) {
  using TObject = typename TMemberOf<decltype(Field)>::Object;
  using TValue = typename TMemberOf<decltype(Field)>::Field;
  return {Control, [](const TObject& Object) -> TBoundValue { return int32_t(Object.*Field == TValue(Choice)); },
          [](TObject& Object, const TBoundValue&) { Object.*Field = TValue(Choice); }, Refresh};
}

} // namespace FieldBindings
