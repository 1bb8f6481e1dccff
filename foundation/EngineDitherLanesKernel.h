// The lane pass written once over a vector type: included by the file of each instruction set, which supplies the type.
//
// Only the files built for one instruction set include this, each inside its
// own unnamed namespace; it calls nothing but the vector type and plain
// arithmetic, so that no shared inline function is compiled here with
// instructions the others' callers may lack.
//
// The arithmetic is the one-sample routine's (ConvertDitherSSE) on doubled
// values: twice the errors, the input, the offset and the dither. With the
// shaping factor 0.5 the feedback's product and every doubling are exact, and
// a sum of doubled values rounds to exactly twice the rounded sum of the plain
// ones, so each lane computes what that routine computes from the same state,
// except near the smallest normal numbers, where flushing to zero halves
// nothing; a lane that meets such a value says so.
//
// The parts' samples lie Own apart in the stretch. Each pass over W steps
// loads W samples of each of W lanes and transposes them into W registers of
// one step each, and transposes the results back, so that all loads and
// stores are of whole registers.
//
// V supplies: W (lanes per register), F (a register of floats), I (of
// integers), and the operations used below.

template <class V, int Groups>
class TDitherLanes {
public:
  static constexpr int W = V::W;
  static constexpr int Lanes = W * Groups;
  static_assert(Lanes <= DitherMostLanes);

  bool Run(TDitherLanePass& P) {
    if (P.Count > DitherStretch || P.WarmUp < 0 || P.WarmUp > DitherLongestWarmUp) return false;
    const int32_t Own = (P.Count - P.WarmUp) / Lanes;
    if (Own < DitherShortest) return false;
    const int32_t Steps = (P.Count - (Lanes - 1) * Own + W - 1) / W * W;
    if (Steps > DitherMostChecks * DitherCheckEvery) return false;  // never within the limits above
    float Largest = 0.0f;
    if (!Prepare(P, Largest)) return false;
    P.Lanes = Lanes;
    P.Own = Own;
    // The clamp to full scale never bites where every sample is within 1 - 8u
    // (u the quantiser's step) and the errors start within 2u: the offset is
    // u/2, the dither within u, and after one step the error is within 1.5u,
    // so that the sum to quantise stays within 1 - 3.5u. Then it can go.
    const float U = P.InvScale;
    const bool Bounded = Largest <= 1.0f - 8.0f * U && P.RoundingOffset <= 0.5f * U && P.DitherAmplitude <= U &&
                         MagnitudeOf(P.Twice1) <= 4.0f * U && MagnitudeOf(P.Error2) <= 2.0f * U;
    if (Bounded) RunLanes<false>(P);
    else RunLanes<true>(P);
    return true;
  }

private:
  using F = typename V::F;
  using TInts = typename V::I;

  static constexpr int32_t Padding = 2 * W;
  alignas(32) float Input2[DitherStretch + Padding];     // twice the samples in output order, then zeros

  // The samples in output order, doubled, limited first where the pass asks;
  // false when one is beyond full scale or not a number. Largest is then the
  // largest magnitude of a sample.
  bool Prepare(const TDitherLanePass& P, float& Largest) {
    if (P.ClipLeft != nullptr) return Prepare<true>(P, Largest);
    return Prepare<false>(P, Largest);
  }

  template <bool Clip>
  bool Prepare(const TDitherLanePass& P, float& Largest) {
    const int32_t Count = P.Count;
    const F Low = V::Set(-1.0f), High = V::Set(1.0f);
    // Limited as the mixer's clipping does: a NaN becomes 0.
    const auto Limit = [&](F X, float* Samples, int32_t At) {
      if constexpr (Clip) {
        X = V::Min(V::Max(V::And(X, V::Ordered(X)), Low), High);
        V::Store(Samples + At, X);
      }
      return X;
    };
    // Magnitudes compared as integers: in the order of their values, with
    // every NaN above infinity.
    const TInts AllButSign = V::SetInt(0x7FFFFFFFu);
    TInts Bits = V::SetInt(0);
    int32_t I = 0;
    if (P.Right == nullptr) {
      for (; I + W <= Count; I += W) {
        const F X = Limit(V::Load(P.Left + I), P.ClipLeft, I);
        Bits = V::MaxInts(Bits, V::AndInts(V::AsInts(X), AllButSign));
        V::Store(Input2 + I, V::Add(X, X));
      }
    } else {
      for (; 2 * I + 2 * W <= Count; I += W) {
        const F Left = Limit(V::Load(P.Left + I), P.ClipLeft, I);
        const F Right = Limit(V::Load(P.Right + I), P.ClipRight, I);
        Bits = V::MaxInts(Bits, V::MaxInts(V::AndInts(V::AsInts(Left), AllButSign), V::AndInts(V::AsInts(Right), AllButSign)));
        V::Interleave(V::Add(Left, Left), V::Add(Right, Right), Input2 + 2 * I);
      }
      I *= 2;
    }
    alignas(32) int32_t Lanes[W];
    V::StoreInts(Lanes, Bits);
    int32_t Most = 0;
    for (const int32_t Lane : Lanes) Most = Lane > Most ? Lane : Most;
    for (; I < Count; ++I) {
      float X = P.Sample(I);
      if constexpr (Clip) {
        X = X != X ? 0.0f : X < -1.0f ? -1.0f : X > 1.0f ? 1.0f : X;
        (P.Right == nullptr ? P.ClipLeft[I] : (I & 1) ? P.ClipRight[I / 2] : P.ClipLeft[I / 2]) = X;
      }
      const int32_t Lane = __builtin_bit_cast(int32_t, X) & 0x7FFFFFFF;
      Most = Lane > Most ? Lane : Most;
      Input2[I] = X + X;
    }
    Largest = __builtin_bit_cast(float, Most);
    if (!(Largest <= 1.0f)) return false;
    for (I = Count; I < Count + Padding; ++I) Input2[I] = 0.0f;
    return true;
  }

  static float MagnitudeOf(float X) { return X < 0.0f ? -X : X; }

  struct TConstants {
    F HalfScale, TwoInvScale, TwoOffset, Half, Low, High, MinusOne, Zero, Three, TwoAmplitude;
    TInts Multiplier, Increment, Mantissa, Exponent;
  };

  // A group's errors (twice Error1, and Error2), and its lanes' dither
  // generators with their last values.
  struct TState {
    F Twice1, Error2;
    TInts Generator;
    F Random;
  };

  // One block: W steps of every group, each row a step of a group's lanes.
  struct TBlock {
    F In[Groups][W], Values[Groups][W];
  };

  // One sample in each lane of a group: Input2 is twice the input. Returns
  // the values (as floats), and the magnitude of the sum that might flush to
  // zero in one form only where it is tiny (the feedback's half, or the error).
  template <bool Clamp>
  static F DitherStep(TState& L, F Input2, const TConstants& K, F& Magnitude) {
    // The generator's next value, from the 23 low state bits as the mantissa
    // of a number in [2, 4); twice the dither is twice the amplitude times
    // its step from the last.
    const F Random = V::Abs(V::Sub(V::AsFloats(V::OrInts(V::AndInts(L.Generator, K.Mantissa), K.Exponent)), K.Three));
    const F Dither2 = V::Mul(V::Sub(Random, L.Random), K.TwoAmplitude);
    L.Random = Random;
    L.Generator = V::AddInts(V::MulInts(L.Generator, K.Multiplier), K.Increment);
    const F Y = V::Add(Input2, V::Sub(L.Twice1, L.Error2));  // twice X1
    F Clipped = V::Add(V::Add(Y, K.TwoOffset), Dither2);
    if constexpr (Clamp) Clipped = V::Min(V::Max(Clipped, K.Low), K.High);
    const F Product = V::Mul(Clipped, K.HalfScale);  // V * Scale
    // Truncated, less one where the sign bit of V is set.
    const F Value = V::Add(V::RoundToZero(Product), V::SelectBySign(Clipped, K.MinusOne, K.Zero));
    Magnitude = V::Abs(Y);
    L.Error2 = V::Mul(L.Twice1, K.Half);
    L.Twice1 = V::Sub(Y, V::Mul(Value, K.TwoInvScale));
    return Value;
  }

  // The smallest magnitudes met that could round otherwise: in the warm-up
  // (where only the first part's count), and after it, the groups together.
  struct TSmallest {
    F Warm, Own;
  };

  // Steps From .. To - 1 of a block, all in the warm-up or all after it. The
  // state stays in registers through the steps.
  template <bool Warm, bool Clamp>
  __attribute__((always_inline)) static void RunSteps(TState* G, TSmallest& Smallest, TBlock& B, int From, int To,
                                                      const TConstants& K) {
    TState S[Groups];
    #pragma GCC unroll 8
    for (int Group = 0; Group < Groups; ++Group) S[Group] = G[Group];
    F D = Warm ? Smallest.Warm : Smallest.Own;
    #pragma GCC unroll 8
    for (int T = From; T < To; ++T) {
      #pragma GCC unroll 8
      for (int Group = 0; Group < Groups; ++Group) {
        F Magnitude;
        B.Values[Group][T] = DitherStep<Clamp>(S[Group], B.In[Group][T], K, Magnitude);
        if (!Warm || Group == 0) D = V::Min(D, Magnitude);
      }
    }
    (Warm ? Smallest.Warm : Smallest.Own) = D;
    #pragma GCC unroll 8
    for (int Group = 0; Group < Groups; ++Group) G[Group] = S[Group];
  }

  // W lanes' W steps from Source (lane by lane, Own apart) into Rows (step by step).
  static void LoadSteps(const float* Source, int32_t Own, F* Rows) {
    #pragma GCC unroll 8
    for (int K = 0; K < W; ++K) Rows[K] = V::Load(Source + K * Own);
    V::Transpose(Rows);
  }

  template <bool Clamp>
  void RunLanes(TDitherLanePass& P) const {
    const int32_t Own = P.Own, WarmUp = P.WarmUp;
    const int32_t OwnEnd = WarmUp + Own;                     // where every part but the last ends
    const int32_t LastEnd = P.Count - (Lanes - 1) * Own;     // and the last
    const int32_t Steps = (LastEnd + W - 1) / W * W;
    const TConstants K{V::Set(0.5f * P.Scale),
                       V::Set(2.0f * P.InvScale),
                       V::Set(2.0f * P.RoundingOffset),
                       V::Set(0.5f),
                       V::Set(-2.0f),
                       V::Set(2.0f),
                       V::Set(-1.0f),
                       V::Set(0.0f),
                       V::Set(3.0f),
                       V::Set(2.0f * P.DitherAmplitude),
                       V::SetInt(DitherMultiplier),
                       V::SetInt(DitherIncrement),
                       V::SetInt(0x7FFFFFu),
                       V::SetInt(0x40000000u)};
    // Each lane's generator as it stands for its first sample, and the value
    // it gave for the sample before.
    alignas(32) uint32_t Generators[Lanes];
    alignas(32) float Randoms[Lanes];
    const TDitherJump Part = DitherJumpOf(Own);
    uint32_t Before = P.RandomState;
    for (int32_t Lane = 0; Lane < Lanes; ++Lane, Before = Part.After(Before)) {
      Generators[Lane] = Before * DitherMultiplier + DitherIncrement;
      Randoms[Lane] = Lane == 0 ? P.RandomValue : RandomOfState(Before);
    }
    const F None = V::Set(0.0f);
    TState G[Groups];
    for (int Group = 0; Group < Groups; ++Group)
      G[Group] = {None, None, V::LoadInts(Generators + Group * W), V::Load(Randoms + Group * W)};
    G[0].Twice1 = V::FirstOnly(P.Twice1);
    G[0].Error2 = V::FirstOnly(P.Error2);
    TSmallest Smallest{V::Set(1.0f), V::Set(1.0f)};
    TState AtStart[Groups], AtEnd[Groups], AtLastEnd = G[0];  // each lane's state at those steps
    for (int Group = 0; Group < Groups; ++Group) AtStart[Group] = AtEnd[Group] = G[Group];
    const auto Mark = [&](int32_t Step) {
      if (Step == WarmUp)
        for (int Group = 0; Group < Groups; ++Group) AtStart[Group] = G[Group];
      if (Step == OwnEnd)
        for (int Group = 0; Group < Groups; ++Group) AtEnd[Group] = G[Group];
      if (Step == LastEnd) AtLastEnd = G[Groups - 1];  // the last part's end
    };
    alignas(32) TBlock B;
    for (int32_t Base = 0; Base < Steps; Base += W) {
      #pragma GCC unroll 8
      for (int Group = 0; Group < Groups; ++Group) LoadSteps(Input2 + Group * W * Own + Base, Own, B.In[Group]);
      // Most blocks hold no marked step past their first; those that do run
      // a step at a time, marked in between. The errors are recorded every
      // DitherCheckEvery steps.
      Mark(Base);
      if (Base % DitherCheckEvery == 0)
        for (int Group = 0; Group < Groups; ++Group) {
          V::Store(P.CheckTwice1[Base / DitherCheckEvery] + Group * W, G[Group].Twice1);
          V::Store(P.CheckError2[Base / DitherCheckEvery] + Group * W, G[Group].Error2);
        }
      const auto Inside = [Base](int32_t Step) { return Step > Base && Step < Base + W; };
      if (!Inside(WarmUp) && !Inside(OwnEnd) && !Inside(LastEnd)) {
        if (Base < WarmUp) RunSteps<true, Clamp>(G, Smallest, B, 0, W, K);
        else RunSteps<false, Clamp>(G, Smallest, B, 0, W, K);
      } else {
        for (int T = 0; T < W; ++T) {
          if (T > 0) Mark(Base + T);
          if (Base + T < WarmUp) RunSteps<true, Clamp>(G, Smallest, B, T, T + 1, K);
          else RunSteps<false, Clamp>(G, Smallest, B, T, T + 1, K);
        }
      }
      #pragma GCC unroll 8
      for (int Group = 0; Group < Groups; ++Group) {
        V::Transpose(B.Values[Group]);
        #pragma GCC unroll 8
        for (int L = 0; L < W; ++L) {
          const int32_t Lane = Group * W + L;
          const int32_t OwnFirst = Lane == 0 ? 0 : WarmUp, OwnLast = Lane == Lanes - 1 ? LastEnd : OwnEnd;
          StoreOwn(P.Out + Lane * Own, Base, OwnFirst, OwnLast, B.Values[Group][L]);
        }
      }
    }
    Mark(Steps);
    for (int Group = 0; Group < Groups; ++Group) {
      V::Store(P.StartTwice1 + Group * W, AtStart[Group].Twice1);
      V::Store(P.StartError2 + Group * W, AtStart[Group].Error2);
      V::Store(P.EndTwice1 + Group * W, AtEnd[Group].Twice1);
      V::Store(P.EndError2 + Group * W, AtEnd[Group].Error2);
    }
    // The last part ends at the stretch's end.
    alignas(32) float Twice1[W], Error2[W];
    V::Store(Twice1, AtLastEnd.Twice1);
    V::Store(Error2, AtLastEnd.Error2);
    P.EndTwice1[Lanes - 1] = Twice1[W - 1];
    P.EndError2[Lanes - 1] = Error2[W - 1];
    // A doubt in a lane of one group counts for that lane of every group.
    alignas(32) float WarmSmallest[W], OwnSmallest[W];
    V::Store(WarmSmallest, Smallest.Warm);
    V::Store(OwnSmallest, Smallest.Own);
    for (int32_t Lane = 0; Lane < Lanes; ++Lane)
      P.Doubt[Lane] = OwnSmallest[Lane % W] < TinyMagnitude || (Lane == 0 && WarmSmallest[0] < TinyMagnitude);
  }

  // One lane's values of the steps Base .. Base + W - 1 into Out (indexed by
  // step), those of its own steps First .. Last - 1 only.
  static void StoreOwn(int32_t* Out, int32_t Base, int32_t First, int32_t Last, F Values) {
    if (Base + W <= First || Base >= Last) return;
    if (Base >= First && Base + W <= Last) {
      V::StoreInts(Out + Base, V::TruncToInts(Values));
      return;
    }
    alignas(32) float Each[W];
    V::Store(Each, Values);
    #pragma GCC unroll 8
    for (int T = 0; T < W; ++T)
      if (Base + T >= First && Base + T < Last) Out[Base + T] = static_cast<int32_t>(Each[T]);
  }
};
