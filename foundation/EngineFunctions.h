// The engine's shared helpers: note names and keyboard layouts, numeric functions, the output quantiser.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/EngineTypes.h"
#include "foundation/EngineFunctionsText.h"

namespace EngineFunctions {

// ---------------------------------------------------------------------------
// Unit start-up and shut-down (called by the engine's start-up sequence).

void InitUnit();  // random seed 123, keyboard layout 0, logarithm constants
void DoneUnit();

// ---------------------------------------------------------------------------
// Note names and keyboard layouts.
//
// Note values: 0 empty, 1..120 C-0..B-9, 254 note cut, 255 note off, every other
// value from 128 up note fade; 121..127 are not notes.

enum : int32_t { klQWERTY = 0, klQWERTZ = 1, klAZERTY = 2 };

inline int32_t KeyboardLayout = klQWERTY;  // set by the shell from its settings

std::string NoteToText(uint8_t Note);     // "C-5", "^^^", "===", "~~~", "..."
std::string NoteToXMLText(uint8_t Note);  // as NoteToText, but "cut", "off", "fade"

// Key is an upper-cased character. A note key sets Note to its pitch class 0..11
// and adds its row's octave offset (0..2) to Octave; the note-cut key '1' and the
// key 221 set Note to a final note value and Octave to -1. Unmapped keys return
// false and leave both alone. A layout outside 0..2 reads as QWERTY.
bool KeyToNote(uint8_t Key, int32_t& Note, int32_t& Octave);

char EffectToChar(uint8_t Effect);  // 1..26 'A'..'Z', 27..36 '0'..'9' (0 gives '@')
char DigitToChar(uint8_t Digit);    // 0..9, then 'A'..; byte 0 above 37
uint8_t CharToDigit(char C);        // '0'..'9', 'A'..'Z'/'a'..'z' as 0..35; else 0
std::string IntToHexSigned(int32_t Value);

// ---------------------------------------------------------------------------
// Numeric functions.

inline uint32_t RandomSeed = 123;
// ln 10 and its inverse; InitUnit computes them again at start-up.
inline double Ln10 = 2.302585092994045684;
inline double InvLn10 = 0.434294481903251828;

// Exp(Exponent * Ln(Base)) in extended precision; a base of 0 or less (or NaN)
// gives NaN. Whole powers of two are exact.
long double Power(long double Base, long double Exponent);
long double Pow(long double Base, long double Exponent);
long double Log2(long double X);
long double Log10(long double X);
float Log10Single(float X);
float LinearToDecibels(float Gain);
std::string DecibelsToText(float Gain);  // "-6.0"; "-Inf." for a gain of 0 or less

// DLS units (16.16 scaled 32-bit values).
int32_t TimeCentsToMilliseconds(int32_t V);
int32_t CentibelsToGain(int32_t V);
int32_t GainToCentibels(int32_t G);
uint32_t MIDIVolumeToGain(uint32_t V);

// Envelope and automation curves.
float CosineInterpolate(float Mu, float Y1, float Y2);
float CubicInterpolate(float Mu, float Y0, float Y1, float Y2, float Y3);
float HermiteInterpolate(float Mu, float Y0, float Y1, float Y2, float Y3, float Tension,
                         float Bias);

// Filter settings to filter parameters (the base must stay positive).
float FilterCutoffCurve(float X);
float FilterQCurve(float X);
float FilterBandwidthCurve(float X);

// Integer arithmetic. Products and sums wrap at 64 bits; C = 0 gives -1.
int64_t MulDiv64(int64_t A, int64_t B, int64_t C);
int64_t MulDiv64Round(int64_t A, int64_t B, int64_t C);

// A 128-bit unsigned value as two 64-bit halves, the high half first.
struct TEngineUInt128 {
  uint64_t Hi = 0;
  uint64_t Lo = 0;
};
// Quotient := Dividend div Divisor (the remainder is dropped); Divisor 0 gives all
// one bits. Quotient may be the same object as Dividend.
void Div128By64(TEngineUInt128& Quotient, const TEngineUInt128& Dividend, uint64_t Divisor);

int64_t ClampInt64(int64_t Value, int64_t Min, int64_t Max);
uint32_t NextPowerOfTwo(uint32_t X);  // 0 for 0 and for values above 2^31
int32_t SignedNibbleToByte(int32_t N);
int32_t ByteToSignedNibble(int32_t V);

// Float to integer. Every conversion saturates at the bounds of its result type
// and gives 0 for NaN.
int32_t FastTrunc(float X);
int64_t TruncSingle(float X);
// Rounds to the nearest integer, ties to even, whatever the rounding mode.
long double RoundTiesToEven(long double X);
int64_t RoundSingle(float X);   // ties to even
int64_t RoundDouble(double X);  // ties to even

// The engine's small generator: the same sequence in every run (6459, 22815, ...).
uint16_t RandomWord();

// Replaces zero, negative zero, denormals, infinities and NaN by +0.
void FlushDenormal(float& X);

// ---------------------------------------------------------------------------
// Output quantiser.

struct TEngineQuantizer;
using TEngineQuantizerConvert = int32_t (*)(TEngineQuantizer& Q, float X);
using TEngineQuantizerFrames = void (*)(TEngineQuantizer& Q, const float* Left, const float* Right, int32_t Frames,
                                        int32_t* Out);

int32_t QuantizeNotSetUp(TEngineQuantizer& Q, float X);  // gives 0
// Convert once per sample, in order (QuantizeFrames of every quantiser but one).
void QuantizeFramesEach(TEngineQuantizer& Q, const float* Left, const float* Right, int32_t Frames, int32_t* Out);

struct TEngineQuantizer {
  int32_t MaxValue = 0;
  float RandomValue = 0.0f;
  float PreviousRandom = 0.0f;
  float Scale = 0.0f;
  float InvScale = 0.0f;
  float DitherAmplitude = 0.0f;
  float RoundingOffset = 0.0f;
  float ShapingFactor = 0.0f;
  float Error1 = 0.0f;
  float Error2 = 0.0f;
  uint32_t RandomState = 0;
  TEngineQuantizerConvert Convert = &QuantizeNotSetUp;
  TEngineQuantizerFrames ConvertFrames = &QuantizeFramesEach; // chosen with Convert
};

// Bits is limited to 2..32. UseSSE picks the SSE routines; it defaults to the
// processor check's finding.
void InitQuantizer(int32_t Bits, bool Dither, TEngineQuantizer& Q, float ShapingFactor,
                   bool UseSSE = EngineTypes::CPUSSE);
inline int32_t Quantize(TEngineQuantizer& Q, float X) { return Q.Convert(Q, X); }
// Quantize for a block: Frames samples of one channel (Right nil), or Frames
// frames of two channels taken in output order (Left[0], Right[0], Left[1],
// ...), their values into Out in that order. The same values, and the same
// state afterwards, as one Quantize per sample in that order, bit for bit; a
// dithered 16-bit quantiser on SSE with the shaping factor 0.5 gets there in
// a fraction of the time.
inline void QuantizeFrames(TEngineQuantizer& Q, const float* Left, const float* Right, int32_t Frames,
                           int32_t* Out) {
  Q.ConvertFrames(Q, Left, Right, Frames, Out);
}
// QuantizeFrames of Left and Right (Right nil for one channel) limited first,
// in place, to -1..1, a NaN becoming 0: in one pass over the samples where
// the fast block routine serves.
void ClipAndQuantizeFrames(TEngineQuantizer& Q, float* Left, float* Right, int32_t Frames, int32_t* Out);
// The samples each part of a block runs before its own in that fast routine
// (at most 256); tests shorten it so that parts fail to meet their predecessors.
inline int32_t QuantizerWarmUp = 96;
// That routine's wide lanes (AVX2) serve where the processor has them; tests
// turn them off to run the SSE4.1 lanes there too.
inline bool QuantizerAllowAVX2 = true;

// Limits X to Min..Max without branches; X itself inside the range.
float ClampSingle(float X, float Min, float Max);
using TClampProc = float (*)(float X, float Min, float Max);
inline TClampProc ClampProc = &ClampSingle;

// Flush-to-zero and denormals-are-zero for the calling thread (when SSE is present).
void SetSSEDenormalMode();

// Float buffer kernels; nothing for a Count of 0 or less.
void AddBufferSSE(const float* Src, float* Dst, int32_t Count);
void ScaleBufferSSE(float* Buffer, int32_t Count, float Factor);
void MultiplyBuffersSSE(float* Dst, const float* A, const float* B, int32_t Count);

} // namespace EngineFunctions
