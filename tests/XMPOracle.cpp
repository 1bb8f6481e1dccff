// libxmp's view of a module.
#include "XMPOracle.h"

#if OMBRI_HAVE_XMP
#include <xmp.h>
#endif

namespace XMPOracle {

#if OMBRI_HAVE_XMP
namespace {

// Each point takes two values, so 3 points give 6. The second bound keeps the read inside libxmp's
// fixed array, while Points keeps the count as reported.
TEnvelope EnvelopeOf(const xmp_envelope& E) {
  TEnvelope R{E.flg, E.npt, E.scl, E.sus, E.sue, E.lps, E.lpe, {}};
  for (int32_t I = 0; I < 2 * E.npt && I < 2 * XMP_MAX_ENV_POINTS; ++I) R.Data.push_back(E.data[I]);
  return R;
}

// The braces fill fields by position, so their order must follow the structs in the header.
TInstrument InstrumentOf(const xmp_instrument& I) {
  TInstrument R{I.name, I.vol, I.rls, EnvelopeOf(I.aei), EnvelopeOf(I.pei), EnvelopeOf(I.fei), {}, {}, {}};
  for (int32_t S = 0; S < I.nsm; ++S) {
    const xmp_subinstrument& Sub = I.sub[S];
    R.Subs.push_back({Sub.vol, Sub.gvl, Sub.pan, Sub.xpo, Sub.fin, Sub.vwf, Sub.vde, Sub.vra, Sub.vsw, Sub.rvv, Sub.sid,
                      Sub.nna, Sub.dct, Sub.dca, Sub.ifc, Sub.ifr});
  }
  for (const auto& Key : I.map) {
    R.KeyMap.push_back(Key.ins);
    R.KeyTranspose.push_back(Key.xpo);
  }
  return R;
}

// A pattern holds only a track index per channel, and the rows belong to the track. Each event
// adds 7 bytes: 4 channels of 64 rows give 1792.
std::vector<uint8_t> EventsOf(const xmp_module& M, int32_t Pattern) {
  std::vector<uint8_t> Events;
  const xmp_pattern* P = M.xxp[Pattern];
  for (int32_t C = 0; C < M.chn; ++C) {
    const xmp_track* T = M.xxt[P->index[C]];
    for (int32_t Row = 0; Row < T->rows; ++Row) {
      const xmp_event& E = T->event[Row];
      Events.insert(Events.end(), {E.note, E.ins, E.vol, E.fxt, E.fxp, E.f2t, E.f2p});
    }
  }
  return Events;
}

TSample SampleOf(const xmp_sample& X) {
  TSample R{X.name, X.len, X.lps, X.lpe, X.flg, {}};
  // Length counts sample values, not bytes: 100 values at 16 bits are 200 bytes. Without data,
  // Data stays empty though Length is kept.
  const size_t Bytes = size_t(X.len) * ((X.flg & XMP_SAMPLE_16BIT) != 0 ? 2 : 1);
  if (X.data != nullptr) R.Data.assign(reinterpret_cast<const char*>(X.data), Bytes);
  return R;
}

} // namespace

bool Available() { return true; }

// Module is assigned only after a successful load, so a refused file leaves it as it was.
bool Read(const std::string& Bytes, TModule& Module, std::string* Error) {
  xmp_context Context = xmp_create_context();
  if (xmp_load_module_from_memory(Context, Bytes.data(), long(Bytes.size())) != 0) {
    if (Error != nullptr) *Error = "libxmp cannot load the module";
    xmp_free_context(Context);
    return false;
  }
  xmp_module_info Info{};
  xmp_get_module_info(Context, &Info);
  // M belongs to the context. Everything is copied into Module's own strings and vectors before
  // the release below.
  const xmp_module& M = *Info.mod;
  Module = TModule{M.name, M.type, M.pat, M.trk, M.chn, M.spd, M.bpm, M.len, M.rst, M.gvl, {}, {}, {}, {}};
  Module.Orders.assign(M.xxo, M.xxo + M.len);
  for (int32_t I = 0; I < M.ins; ++I) Module.Instruments.push_back(InstrumentOf(M.xxi[I]));
  for (int32_t S = 0; S < M.smp; ++S) Module.Samples.push_back(SampleOf(M.xxs[S]));
  for (int32_t P = 0; P < M.pat; ++P) Module.PatternEvents.push_back(EventsOf(M, P));
  xmp_release_module(Context);
  xmp_free_context(Context);
  return true;
}

#else

// Built without libxmp, the same functions remain, so tests still link and can ask at run time.
bool Available() { return false; }
bool Read(const std::string&, TModule&, std::string* Error) {
  if (Error != nullptr) *Error = "libxmp is missing";
  return false;
}

#endif

} // namespace XMPOracle
