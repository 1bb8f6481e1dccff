// An independent reader for module tests: what libopenmpt sees in a module file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace OpenMPTOracle {

struct TCell {
  uint8_t Note = 0;        // libopenmpt's numbering: 0 empty, 1..120 C-0..B-9, 253+ special
  uint8_t Instrument = 0;
  uint8_t VolumeEffect = 0;
  uint8_t Volume = 0;
  uint8_t Effect = 0;
  uint8_t Parameter = 0;
};

struct TPattern {
  int32_t Rows = 0;
  std::vector<TCell> Cells; // Rows x Channels, row-major
};

struct TModule {
  std::string Title;
  std::string Type;        // libopenmpt's short type name ("mod", "s3m", ...)
  int32_t Channels = 0;
  int32_t Samples = 0;
  int32_t Instruments = 0;
  std::vector<int32_t> Orders;   // pattern index per order, including skip/stop markers
  std::vector<TPattern> Patterns;
};

// True when libopenmpt is built in and the bytes load; Error holds its message otherwise.
bool Available();
bool Read(const std::string& FileBytes, TModule& Out, std::string* Error = nullptr);

} // namespace OpenMPTOracle
