// An independent reader for module tests, over libopenmpt's C interface.
#include "OpenMPTOracle.h"

#if OMBRI_HAVE_OPENMPT
#include <libopenmpt/libopenmpt.h>
#endif

namespace OpenMPTOracle {

#if OMBRI_HAVE_OPENMPT
namespace {
std::string Metadata(openmpt_module* Module, const char* Key) {
  const char* Text = openmpt_module_get_metadata(Module, Key);
  std::string Result = Text ? Text : "";
  openmpt_free_string(Text);
  return Result;
}
} // namespace

bool Available() { return true; }

bool Read(const std::string& FileBytes, TModule& Out, std::string* Error) {
  int ErrorCode = 0;
  const char* ErrorText = nullptr;
  openmpt_module* Module = openmpt_module_create_from_memory2(
      FileBytes.data(), FileBytes.size(), nullptr, nullptr, nullptr, nullptr, &ErrorCode, &ErrorText, nullptr);
  if (!Module) {
    if (Error) *Error = ErrorText ? ErrorText : "libopenmpt refused the file";
    openmpt_free_string(ErrorText);
    return false;
  }
  openmpt_free_string(ErrorText);
  Out = TModule{};
  Out.Title = Metadata(Module, "title");
  Out.Type = Metadata(Module, "type");
  Out.Channels = openmpt_module_get_num_channels(Module);
  Out.Samples = openmpt_module_get_num_samples(Module);
  Out.Instruments = openmpt_module_get_num_instruments(Module);
  const int32_t Orders = openmpt_module_get_num_orders(Module);
  for (int32_t i = 0; i < Orders; ++i) Out.Orders.push_back(openmpt_module_get_order_pattern(Module, i));
  const int32_t Patterns = openmpt_module_get_num_patterns(Module);
  for (int32_t p = 0; p < Patterns; ++p) {
    TPattern Pattern;
    Pattern.Rows = openmpt_module_get_pattern_num_rows(Module, p);
    for (int32_t r = 0; r < Pattern.Rows; ++r)
      for (int32_t c = 0; c < Out.Channels; ++c) {
        TCell Cell;
        Cell.Note = openmpt_module_get_pattern_row_channel_command(Module, p, r, c, OPENMPT_MODULE_COMMAND_NOTE);
        Cell.Instrument = openmpt_module_get_pattern_row_channel_command(Module, p, r, c, OPENMPT_MODULE_COMMAND_INSTRUMENT);
        Cell.VolumeEffect = openmpt_module_get_pattern_row_channel_command(Module, p, r, c, OPENMPT_MODULE_COMMAND_VOLUMEEFFECT);
        Cell.Volume = openmpt_module_get_pattern_row_channel_command(Module, p, r, c, OPENMPT_MODULE_COMMAND_VOLUME);
        Cell.Effect = openmpt_module_get_pattern_row_channel_command(Module, p, r, c, OPENMPT_MODULE_COMMAND_EFFECT);
        Cell.Parameter = openmpt_module_get_pattern_row_channel_command(Module, p, r, c, OPENMPT_MODULE_COMMAND_PARAMETER);
        Pattern.Cells.push_back(Cell);
      }
    Out.Patterns.push_back(std::move(Pattern));
  }
  openmpt_module_destroy(Module);
  return true;
}
#else
bool Available() { return false; }
bool Read(const std::string&, TModule&, std::string* Error) {
  if (Error) *Error = "built without libopenmpt";
  return false;
}
#endif

} // namespace OpenMPTOracle
