// An independent reader for module tests, over libopenmpt's C interface.
#include "OpenMPTOracle.h"

#include "TestSupport.h"

#if OMBRI_HAVE_OPENMPT
#include <libopenmpt/libopenmpt.h>
#include <libopenmpt/libopenmpt_ext.h>
#endif

namespace OpenMPTOracle {

// Loads a module's bytes with libopenmpt and either copies what the library found into plain
// structures or renders audio from it. Each call opens its own handle and destroys it before
// returning, so calls share no state and need no order among themselves. Open and ReadFrames carry
// the common work: the first turns a refusal into an error text, the second fills the sample
// buffers. A build without libopenmpt gets a second set of the same functions, which mark the
// running test through Available and report failure.
bool Available(TestSupport::TCallSite Where) {
  return TestSupport::HaveOracle(OMBRI_HAVE_OPENMPT, "libopenmpt was not found when the tests were configured",
                                 Where);
}

#if OMBRI_HAVE_OPENMPT
namespace {
// The text is copied into Result before libopenmpt's own string is freed, and a null answer
// becomes an empty string. Only openmpt_free_string may release strings the library hands out.
std::string Metadata(openmpt_module* Module, const char* Key) {
  const char* Text = openmpt_module_get_metadata(Module, Key);
  std::string Result = Text ? Text : "";
  openmpt_free_string(Text);
  return Result;
}

// The module of FileBytes, or nullptr with libopenmpt's reason in Error.
openmpt_module* Open(const std::string& FileBytes, std::string* Error) {
  // The caller owns the handle returned here and must destroy it. Error is written only on a
  // refusal, so a caller's earlier text survives a successful load.
  int ErrorCode = 0;
  const char* ErrorText = nullptr;
  openmpt_module* Module = openmpt_module_create_from_memory2(
      FileBytes.data(), FileBytes.size(), nullptr, nullptr, nullptr, nullptr, &ErrorCode, &ErrorText, nullptr);
  if (!Module && Error) *Error = ErrorText ? ErrorText : "libopenmpt refused the file";
  openmpt_free_string(ErrorText);
  return Module;
}

// Renders up to Frames stereo frames into Left and Right (sized to Frames,
// silent past the end); the frames rendered.
size_t ReadFrames(openmpt_module* Module, int32_t Rate, size_t Frames, std::vector<float>& Left,
                  std::vector<float>& Right) {
  // Zeroing both buffers first is what leaves silence after the last rendered frame.
  Left.assign(Frames, 0.0f);
  Right.assign(Frames, 0.0f);
  size_t Done = 0;
  // One call may deliver fewer frames than asked for, so the loop continues where the last one
  // stopped: with Frames 1000 and a first return of 600, the next call asks for 400 at offset 600.
  // A return of 0 means the song has ended, and without the break the loop would never finish.
  while (Done < Frames) {
    const size_t Got =
        openmpt_module_read_float_stereo(Module, Rate, Frames - Done, Left.data() + Done, Right.data() + Done);
    if (Got == 0) break;
    Done += Got;
  }
  return Done;
}

} // namespace

bool Read(const std::string& FileBytes, TModule& Out, std::string* Error) {
  openmpt_module* Module = Open(FileBytes, Error);
  if (!Module) return false;
  // Out is reset only once the module has loaded, so a refused file leaves the caller's structure
  // as it was, while a reused one keeps no orders or patterns from an earlier read.
  Out = TModule{};
  Out.Title = Metadata(Module, "title");
  Out.Type = Metadata(Module, "type");
  Out.Channels = openmpt_module_get_num_channels(Module);
  Out.Samples = openmpt_module_get_num_samples(Module);
  Out.Instruments = openmpt_module_get_num_instruments(Module);
  // Speed and tempo are read before anything is rendered, since playback can change both.
  Out.Speed = openmpt_module_get_current_speed(Module);
  Out.Tempo = openmpt_module_get_current_tempo(Module);
  const int32_t Orders = openmpt_module_get_num_orders(Module);
  for (int32_t i = 0; i < Orders; ++i) Out.Orders.push_back(openmpt_module_get_order_pattern(Module, i));
  const int32_t Patterns = openmpt_module_get_num_patterns(Module);
  for (int32_t p = 0; p < Patterns; ++p) {
    TPattern Pattern;
    Pattern.Rows = openmpt_module_get_pattern_num_rows(Module, p);
    // Cells are appended row by row, so a cell sits at r * Channels + c: with 4 channels, row 2 of
    // channel 1 is index 9. A pattern of 0 rows gets no cells but is still added, which keeps
    // indexes in Patterns equal to libopenmpt's pattern numbers.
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
  // A missing name is stored as an empty string instead of being left out, so that position i in
  // the list stays slot i.
  auto Names = [&](int32_t Count, const char* (*Get)(openmpt_module*, int32_t), std::vector<std::string>& To) {
    for (int32_t i = 0; i < Count; ++i) {
      const char* Text = Get(Module, i);
      To.push_back(Text ? Text : "");
      openmpt_free_string(Text);
    }
  };
  Names(Patterns, openmpt_module_get_pattern_name, Out.PatternNames);
  Names(Out.Channels, openmpt_module_get_channel_name, Out.ChannelNames);
  Names(Out.Samples, openmpt_module_get_sample_name, Out.SampleNames);
  Names(Out.Instruments, openmpt_module_get_instrument_name, Out.InstrumentNames);
  Out.Message = Metadata(Module, "message_raw");
  openmpt_module_destroy(Module);
  return true;
}

bool RenderNote(const std::string& FileBytes, int32_t Instrument, int32_t Note, int32_t Rate, size_t Frames,
                std::vector<float>& Left, std::vector<float>& Right) {
  int Error = 0;
  openmpt_module_ext* Ext = openmpt_module_ext_create_from_memory(FileBytes.data(), FileBytes.size(), nullptr,
                                                                  nullptr, nullptr, nullptr, &Error, nullptr, nullptr);
  if (!Ext) return false;
  // Module belongs to Ext, so only Ext is destroyed below; destroying Module as well would free it
  // twice.
  openmpt_module* Module = openmpt_module_ext_get_module(Ext);
  openmpt_module_ext_interface_interactive Interactive{};
  bool Ok = openmpt_module_ext_get_interface(Ext, LIBOPENMPT_EXT_C_INTERFACE_INTERACTIVE, &Interactive,
                                             sizeof Interactive) != 0;
  // Repeating forever keeps the end of a short order list from cutting the note's rendering off.
  openmpt_module_set_repeat_count(Module, -1);
  openmpt_module_set_render_param(Module, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 1);
  openmpt_module_set_render_param(Module, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH, 0);
  openmpt_module_set_render_param(Module, OPENMPT_MODULE_RENDER_STEREOSEPARATION_PERCENT, 100);
  // The interactive interface counts notes from 0, so 61 is passed as 60. Testing Ok first
  // matters: without the interface, play_note is a null pointer. A negative result means the note
  // was not started, and then Left and Right stay untouched.
  Ok = Ok && Interactive.play_note(Ext, Instrument, Note - 1, 1.0, 0.0) >= 0;
  const size_t Done = Ok ? ReadFrames(Module, Rate, Frames, Left, Right) : 0;
  openmpt_module_ext_destroy(Ext);
  return Ok && Done == Frames;
}

bool RenderModule(const std::string& FileBytes, int32_t Rate, size_t Frames, std::vector<float>& Left,
                  std::vector<float>& Right, std::string* Error) {
  openmpt_module* Module = Open(FileBytes, Error);
  if (!Module) return false;
  // ReadFrames sizes both buffers to Frames and returns the count really rendered; the resize then
  // cuts off the silent tail, so the caller can tell the song's end from the buffer size.
  Left.resize(ReadFrames(Module, Rate, Frames, Left, Right));
  Right.resize(Left.size());
  openmpt_module_destroy(Module);
  return true;
}

bool RenderSongOnce(const std::string& FileBytes, int32_t Rate, size_t Frames, int32_t FilterLength,
                    std::vector<float>& Left, std::vector<float>& Right, std::string* Error) {
  openmpt_module* Module = Open(FileBytes, Error);
  if (!Module) return false;
  // A repeat count of 0 plays the song once, so rendering stops at its end even when Frames asks
  // for more.
  openmpt_module_set_repeat_count(Module, 0);
  openmpt_module_set_render_param(Module, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, FilterLength);
  openmpt_module_ctl_set_boolean(Module, "render.resampler.emulate_amiga", 0);
  Left.resize(ReadFrames(Module, Rate, Frames, Left, Right));
  Right.resize(Left.size());
  openmpt_module_destroy(Module);
  return true;
}

double Duration(const std::string& FileBytes, std::string* Error) {
  openmpt_module* Module = Open(FileBytes, Error);
  // A negative value marks the failure, since 0 could be a real length.
  if (!Module) return -1.0;
  const double Seconds = openmpt_module_get_duration_seconds(Module);
  openmpt_module_destroy(Module);
  return Seconds;
}
#else
bool Read(const std::string&, TModule&, std::string* Error) {
  // Called for its effect on the running test; the result is not needed, as this build can only
  // fail here. The module argument is left unchanged.
  Available();
  if (Error) *Error = "built without libopenmpt";
  return false;
}
// There is no Error parameter here, so the reason shows only in the mark Available puts on the
// test.
bool RenderNote(const std::string&, int32_t, int32_t, int32_t, size_t, std::vector<float>&, std::vector<float>&) {
  return Available();
}
bool RenderModule(const std::string&, int32_t, size_t, std::vector<float>&, std::vector<float>&,
                  std::string* Error) {
  Available();
  if (Error) *Error = "built without libopenmpt";
  return false;
}
bool RenderSongOnce(const std::string&, int32_t, size_t, int32_t, std::vector<float>&, std::vector<float>&,
                    std::string* Error) {
  Available();
  if (Error) *Error = "built without libopenmpt";
  return false;
}
double Duration(const std::string&, std::string* Error) {
  Available();
  if (Error) *Error = "built without libopenmpt";
  return -1.0;
}
#endif

} // namespace OpenMPTOracle

