// The hot part of the line search: one trial's walk along its line, several
// lines or segments side by side, and the loop that runs a thread's lines.
// Not a header of its own: palette_search.cpp includes it twice, once for
// any x86-64 (SSE2) and once compiled for AVX2, which keys 8 entries per
// vector instead of 4. Both give the same keys, so the same palettes.
// It uses what palette_search.cpp defines before including it.

#if VORLIX_SEARCH_SSE2

// A trial walks the line with the pixel's working value in a vector of
// 16-bit lanes (r, g, b, 0): matching, error, diffusion shares and clamping
// never leave the vector unit, so the serial chain from one pixel to the next
// is as short as it can be.
struct State {
  __m128i cur;   // working value of the current pixel
  __m128i next;  // Atkinson: what has reached the pixel after it so far
};

// The trial palette keyed for the nearest-entry step (see entryKeys).
struct Keys {
#if VORLIX_KERNEL_AVX2
  __m256i rg[2], b[2], base[2];  // entries 0..7 and 8..15
#else
  __m128i mulRG[4], mulB[4], base[4];
#endif
};

struct Chain {
  State st;
  __m128i absErr;
  Keys keys;
};

// The key of entry e for a pixel v is 16 * (dist(v, e) - |v|^2 + 2^18) + e's
// index: the same order as the distances (|v|^2 is common to all entries),
// ties going to the lowest index, never negative and below 2^23. With the
// exponent bits of 2^23 above it each key is the bit pattern of the float
// 2^23 + key, so float minimums, which plain SSE2 has, order keys as integers.
// 16 * (|e|^2 - 2 v.e) is two multiply-adds of v's 16-bit pairs with -32 e.
constexpr int32_t KEY_BIAS = 1 << 18;
constexpr int32_t KEY_EXPONENT = 0x4B000000;

inline __m128i load4(const int16_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// The state a chain starting at pixel x takes when nothing reached x yet.
State stateAt(const Search& s, uint32_t x) { return State{load4(s.src[x]), load4(s.src[x + 1])}; }

// Each key vector from two loads: the (r, g, b, 0) of four entries, taken
// apart into their (r, g) and (b, 0) pairs.
Keys trialKeys(const Search& s) {
  __m128i mulRG[4], mulB[4], baseKeys[4];
  const __m128i minus32 = _mm_set1_epi16(-32);
  const __m128i bias = _mm_set1_epi32(KEY_BIAS);
  for (int k = 0; k < 4; ++k) {
    __m128 lo = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.ent[4 * k])));
    __m128 hi = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.ent[4 * k + 2])));
    __m128i rg = _mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
    __m128i b = _mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
    mulRG[k] = _mm_mullo_epi16(rg, minus32);
    mulB[k] = _mm_mullo_epi16(b, minus32);
    __m128i square = _mm_add_epi32(_mm_madd_epi16(rg, rg), _mm_madd_epi16(b, b));
    __m128i index = _mm_setr_epi32(4 * k, 4 * k + 1, 4 * k + 2, 4 * k + 3);
    __m128i base = _mm_add_epi32(_mm_slli_epi32(_mm_add_epi32(square, bias), 4), index);
    baseKeys[k] = _mm_or_si128(base, _mm_set1_epi32(KEY_EXPONENT));
  }
#if VORLIX_KERNEL_AVX2
  Keys c;
  for (int h = 0; h < 2; ++h) {
    c.rg[h] = _mm256_set_m128i(mulRG[2 * h + 1], mulRG[2 * h]);
    c.b[h] = _mm256_set_m128i(mulB[2 * h + 1], mulB[2 * h]);
    c.base[h] = _mm256_set_m128i(baseKeys[2 * h + 1], baseKeys[2 * h]);
  }
  return c;
#else
  return Keys{{mulRG[0], mulRG[1], mulRG[2], mulRG[3]},
              {mulB[0], mulB[1], mulB[2], mulB[3]},
              {baseKeys[0], baseKeys[1], baseKeys[2], baseKeys[3]}};
#endif
}

Chain chainStart(const Search& s) {
  return Chain{stateAt(s, 0), _mm_setzero_si128(), trialKeys(s)};
}

#if VORLIX_KERNEL_AVX2
// The index of the smallest key, eight entries per vector.
inline int nearestEntry(const Keys& c, __m128i v) {
  __m256i prg = _mm256_broadcastd_epi32(v);                    // (r, g) in every lane
  __m256i pb = _mm256_broadcastd_epi32(_mm_srli_si128(v, 4));  // (b, 0)
  __m256 k[2];
  for (int h = 0; h < 2; ++h) {
    __m256i dot = _mm256_add_epi32(_mm256_madd_epi16(prg, c.rg[h]), _mm256_madd_epi16(pb, c.b[h]));
    k[h] = _mm256_castsi256_ps(_mm256_add_epi32(dot, c.base[h]));
  }
  __m256 m8 = _mm256_min_ps(k[0], k[1]);
  __m128 m = _mm_min_ps(_mm256_castps256_ps128(m8), _mm256_extractf128_ps(m8, 1));
  m = _mm_min_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)));
  m = _mm_min_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(_mm_castps_si128(m)) & 15;
}
#else
inline int nearestEntry(const Keys& c, __m128i v) { return minEntryKey(c, v) & 15; }
#endif

// v / 2^BITS truncated toward zero as C division does; `sign` holds the
// sign of v in every bit of each lane, worked out apart so that it need not
// wait for v.
template <int BITS>
inline __m128i divTrunc(__m128i v, __m128i sign) {
  __m128i bias = _mm_and_si128(sign, _mm_set1_epi16((1 << BITS) - 1));
  return _mm_srai_epi16(_mm_add_epi16(v, bias), BITS);
}

inline __m128i clampChannels(__m128i v) {
  return _mm_max_epi16(_mm_min_epi16(v, _mm_set1_epi16(255)), _mm_setzero_si128());
}

// Passes the error `err` of pixel x on to the pixels after it.
template <bool ATKINSON>
inline void diffuse(const Search& s, State& st, __m128i err, __m128i sign, uint32_t x) {
  if (ATKINSON) {
    __m128i share = divTrunc<3>(err, sign);
    st.cur = clampChannels(_mm_add_epi16(st.next, share));
    st.next = clampChannels(_mm_add_epi16(load4(s.src[x + 2]), share));
  } else {
    __m128i err7 = _mm_sub_epi16(_mm_slli_epi16(err, 3), err);
    st.cur = clampChannels(_mm_add_epi16(load4(s.src[x + 1]), divTrunc<4>(err7, sign)));
  }
}

inline __m128i absChannels(__m128i err, __m128i sign) {
  return _mm_sub_epi16(_mm_xor_si128(err, sign), sign);
}

template <bool ATKINSON>
inline void trialStep(Search& s, Chain& c, uint32_t x) {
  __m128i v = c.st.cur;
  int i = nearestEntry(c.keys, v);
  __m128i wide = _mm_unpacklo_epi16(v, _mm_setzero_si128());
  __m128i* st = reinterpret_cast<__m128i*>(s.stats[i]);
  _mm_storeu_si128(st, _mm_add_epi32(_mm_loadu_si128(st),
                                     _mm_or_si128(wide, _mm_setr_epi32(0, 0, 0, 1))));
  __m128i err = _mm_sub_epi16(v, load4(s.ent[i]));
  __m128i sign = _mm_srai_epi16(err, 15);
  c.absErr =
      _mm_add_epi32(c.absErr, _mm_unpacklo_epi16(absChannels(err, sign), _mm_setzero_si128()));
  diffuse<ATKINSON>(s, c.st, err, sign, x);
}

void chainEnd(Search& s, const Chain& c) {
  alignas(16) uint32_t sums[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(sums), c.absErr);
  s.tdr = sums[0];
  s.tdg = sums[1];
  s.tdb = sums[2];
}

// A split trial's step: pixel x's choice and value go to its record, the
// statistics are summed from the records afterwards.
template <bool ATKINSON, bool RECORD>
inline void splitStep(Search& s, const Keys& keys, State& st, uint32_t x) {
  __m128i v = st.cur;
  int i = nearestEntry(keys, v);
  if (RECORD) {
    s.pick[x] = uint8_t(i);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(s.val[x]), v);
    if (ATKINSON) _mm_storel_epi64(reinterpret_cast<__m128i*>(s.ahead[x]), st.next);
  }
  __m128i err = _mm_sub_epi16(v, load4(s.ent[i]));
  diffuse<ATKINSON>(s, st, err, _mm_srai_epi16(err, 15), x);
}

// True when `st` is the state recorded at pixel x: from there on the records
// are what the chain would give.
template <bool ATKINSON>
inline bool sameState(const Search& s, const State& st, uint32_t x) {
  __m128i eq = _mm_cmpeq_epi16(st.cur, load4(s.val[x]));
  if (ATKINSON) eq = _mm_and_si128(eq, _mm_cmpeq_epi16(st.next, load4(s.ahead[x])));
  return (_mm_movemask_epi8(eq) & 0xFF) == 0xFF;
}

// The trial's statistics from the records. Neighbouring pixels mostly pick
// the same entry, so four pixels in a row add to four separate copies, each
// add waiting only on the one four pixels back.
void tallyRecords(Search& s) {
  constexpr int COPIES = 4;
  __m128i part[COPIES][PAL_SIZE];
  for (auto& c : part)
    for (__m128i& e : c) e = _mm_setzero_si128();
  __m128i absErr = _mm_setzero_si128();
  const __m128i one = _mm_setr_epi32(0, 0, 0, 1);
  for (uint32_t x = 0; x < LINE_W; x += COPIES)
    for (int c = 0; c < COPIES; ++c) {
      int i = s.pick[x + c];
      __m128i v = load4(s.val[x + c]);
      __m128i wide = _mm_unpacklo_epi16(v, _mm_setzero_si128());
      part[c][i] = _mm_add_epi32(part[c][i], _mm_or_si128(wide, one));
      __m128i err = _mm_sub_epi16(v, load4(s.ent[i]));
      absErr = _mm_add_epi32(absErr, _mm_unpacklo_epi16(absChannels(err, _mm_srai_epi16(err, 15)),
                                                        _mm_setzero_si128()));
    }
  for (int i = 0; i < PAL_SIZE; ++i) {
    __m128i sum = part[0][i];
    for (int c = 1; c < COPIES; ++c) sum = _mm_add_epi32(sum, part[c][i]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s.stats[i]), sum);
  }
  alignas(16) uint32_t sums[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(sums), absErr);
  s.tdr = sums[0];
  s.tdg = sums[1];
  s.tdb = sums[2];
}

#else

int32_t clamp8(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

struct State {
  int32_t r1, g1, b1;  // working value of the current pixel
  int32_t r2, g2, b2;  // Atkinson: what has reached the pixel after it so far
};

// Nothing to prepare: entries are compared as they are.
struct Keys {};

struct Chain {
  State st;
  uint32_t tdr, tdg, tdb;
  Keys keys;
};

// The state a chain starting at pixel x takes when nothing reached x yet.
State stateAt(const Search& s, uint32_t x) {
  return State{s.src[x][0],     s.src[x][1],     s.src[x][2],
               s.src[x + 1][0], s.src[x + 1][1], s.src[x + 1][2]};
}

Keys trialKeys(const Search&) { return Keys{}; }

Chain chainStart(const Search& s) { return Chain{stateAt(s, 0), 0, 0, 0, Keys{}}; }

// Each distance keyed as dist * 16 + index: the smallest key is the nearest
// entry, the lowest index winning ties.
inline int nearestEntry(const Search& s, int32_t r, int32_t g, int32_t b) {
  int32_t best = INT32_MAX;
  for (int i = 0; i < PAL_SIZE; ++i) {
    int32_t dr = r - s.ent[i][0], dg = g - s.ent[i][1], db = b - s.ent[i][2];
    int32_t key = (dr * dr + dg * dg + db * db) << 4 | i;
    best = key < best ? key : best;
  }
  return best & 15;
}

// Passes the error (dr, dg, db) of pixel x on to the pixels after it.
template <bool ATKINSON>
inline void diffuse(const Search& s, State& c, int32_t dr, int32_t dg, int32_t db, uint32_t x) {
  if (ATKINSON) {
    int32_t sr = dr / 8, sg = dg / 8, sb = db / 8;
    c.r1 = clamp8(c.r2 + sr);
    c.g1 = clamp8(c.g2 + sg);
    c.b1 = clamp8(c.b2 + sb);
    c.r2 = clamp8(s.src[x + 2][0] + sr);
    c.g2 = clamp8(s.src[x + 2][1] + sg);
    c.b2 = clamp8(s.src[x + 2][2] + sb);
  } else {
    c.r1 = clamp8(s.src[x + 1][0] + 7 * dr / 16);
    c.g1 = clamp8(s.src[x + 1][1] + 7 * dg / 16);
    c.b1 = clamp8(s.src[x + 1][2] + 7 * db / 16);
  }
}

template <bool ATKINSON>
inline void trialStep(Search& s, Chain& c, uint32_t x) {
  int32_t r = c.st.r1, g = c.st.g1, b = c.st.b1;
  int i = nearestEntry(s, r, g, b);
  s.stats[i][0] += uint32_t(r);
  s.stats[i][1] += uint32_t(g);
  s.stats[i][2] += uint32_t(b);
  s.stats[i][3]++;
  int32_t dr = r - s.ent[i][0], dg = g - s.ent[i][1], db = b - s.ent[i][2];
  c.tdr += uint32_t(std::abs(dr));
  c.tdg += uint32_t(std::abs(dg));
  c.tdb += uint32_t(std::abs(db));
  diffuse<ATKINSON>(s, c.st, dr, dg, db, x);
}

void chainEnd(Search& s, const Chain& c) {
  s.tdr = c.tdr;
  s.tdg = c.tdg;
  s.tdb = c.tdb;
}

// A split trial's step: pixel x's choice and value go to its record, the
// statistics are summed from the records afterwards.
template <bool ATKINSON, bool RECORD>
inline void splitStep(Search& s, const Keys&, State& c, uint32_t x) {
  int32_t r = c.r1, g = c.g1, b = c.b1;
  int i = nearestEntry(s, r, g, b);
  if (RECORD) {
    s.pick[x] = uint8_t(i);
    s.val[x][0] = int16_t(r);
    s.val[x][1] = int16_t(g);
    s.val[x][2] = int16_t(b);
    s.val[x][3] = 0;
  }
  if (RECORD && ATKINSON) {
    s.ahead[x][0] = int16_t(c.r2);
    s.ahead[x][1] = int16_t(c.g2);
    s.ahead[x][2] = int16_t(c.b2);
    s.ahead[x][3] = 0;
  }
  diffuse<ATKINSON>(s, c, r - s.ent[i][0], g - s.ent[i][1], b - s.ent[i][2], x);
}

// True when `c` is the state recorded at pixel x: from there on the records
// are what the chain would give.
template <bool ATKINSON>
inline bool sameState(const Search& s, const State& c, uint32_t x) {
  const int16_t* v = s.val[x];
  const int16_t* a = s.ahead[x];
  return c.r1 == v[0] && c.g1 == v[1] && c.b1 == v[2] &&
         (!ATKINSON || (c.r2 == a[0] && c.g2 == a[1] && c.b2 == a[2]));
}

// The trial's statistics from the records.
void tallyRecords(Search& s) {
  uint32_t tdr = 0, tdg = 0, tdb = 0;
  for (uint32_t x = 0; x < LINE_W; ++x) {
    int i = s.pick[x];
    const int16_t* v = s.val[x];
    s.stats[i][0] += uint32_t(v[0]);
    s.stats[i][1] += uint32_t(v[1]);
    s.stats[i][2] += uint32_t(v[2]);
    s.stats[i][3]++;
    tdr += uint32_t(std::abs(v[0] - s.ent[i][0]));
    tdg += uint32_t(std::abs(v[1] - s.ent[i][1]));
    tdb += uint32_t(std::abs(v[2] - s.ent[i][2]));
  }
  s.tdr = tdr;
  s.tdg = tdg;
  s.tdb = tdb;
}

#endif

// N independent chains in one loop: the processor works on the others while
// one waits for its nearest entry.
template <bool ATKINSON, int N>
void runTrials(Search* const* s) {
  Chain c[N];
  for (int k = 0; k < N; ++k) c[k] = chainStart(*s[k]);
  for (uint32_t x = 0; x < LINE_W; ++x)
    for (int k = 0; k < N; ++k) trialStep<ATKINSON>(*s[k], c[k], x);
  for (int k = 0; k < N; ++k) chainEnd(*s[k], c[k]);
}

// One line's trial split into segments whose chains run side by side. Each
// segment after the first starts WARM_UP pixels early as if no error reached
// it there, and by its first pixel mostly agrees with the true chain already.
// Each is then checked in line order: the true chain runs on from the end of
// the segment before until it meets the state recorded at the same pixel,
// after which the records are exact. The result is the trial the single
// chain gives, bit for bit.
constexpr uint32_t SEGMENTS = 4;
constexpr uint32_t WARM_UP = 8;
constexpr uint32_t SEGMENT_W = (LINE_W - WARM_UP) / SEGMENTS;
static_assert(WARM_UP + SEGMENTS * SEGMENT_W == LINE_W, "segments must tile the line");

// The first pixel of segment k; the first segment also takes the warm-up.
constexpr uint32_t segmentStart(uint32_t k) { return k == 0 ? 0 : WARM_UP + k * SEGMENT_W; }

template <bool ATKINSON>
void runSplitTrial(Search& s) {
  Keys keys = trialKeys(s);
  State st[SEGMENTS];
  st[0] = stateAt(s, 0);
  for (uint32_t k = 1; k < SEGMENTS; ++k) st[k] = stateAt(s, segmentStart(k) - WARM_UP);
  for (uint32_t x = 0; x < WARM_UP; ++x) {
    splitStep<ATKINSON, true>(s, keys, st[0], x);
    for (uint32_t k = 1; k < SEGMENTS; ++k)
      splitStep<ATKINSON, false>(s, keys, st[k], segmentStart(k) - WARM_UP + x);
  }
  for (uint32_t x = 0; x < SEGMENT_W; ++x) {
    splitStep<ATKINSON, true>(s, keys, st[0], WARM_UP + x);
    for (uint32_t k = 1; k < SEGMENTS; ++k)
      splitStep<ATKINSON, true>(s, keys, st[k], segmentStart(k) + x);
  }
  State in = st[0];  // the true state at the start of segment k
  for (uint32_t k = 1; k < SEGMENTS; ++k) {
    uint32_t x = segmentStart(k), end = x + SEGMENT_W;
    while (x < end && !sameState<ATKINSON>(s, in, x)) splitStep<ATKINSON, true>(s, keys, in, x++);
    if (x < end) in = st[k];
  }
  tallyRecords(s);
}

// Lines searched side by side in one thread; a slot takes the next line as
// soon as its search ends. With one or two lines busy, each trial is split
// along its line instead: two chains side by side still wait most of the time.
constexpr int SLOTS = 4;

template <bool ATKINSON>
void searchLines(NextLineJob next, void* ctx, ImageRef im, int quality) {
  Search slot[SLOTS];
  bool busy[SLOTS];
  LineJob job;
  for (int k = 0; k < SLOTS; ++k) {
    busy[k] = next(ctx, &job);
    if (busy[k]) searchBegin(&slot[k], job, im, quality);
  }
  for (;;) {
    Search* active[SLOTS];
    int n = 0;
    for (int k = 0; k < SLOTS; ++k)
      if (busy[k]) active[n++] = &slot[k];
    switch (n) {
      case 0: return;
      case 1: runSplitTrial<ATKINSON>(*active[0]); break;
      case 2:
        runSplitTrial<ATKINSON>(*active[0]);
        runSplitTrial<ATKINSON>(*active[1]);
        break;
      case 3: runTrials<ATKINSON, 3>(active); break;
      default: runTrials<ATKINSON, 4>(active); break;
    }
    for (int k = 0; k < SLOTS; ++k) {
      if (!busy[k] || !searchEndTrial(&slot[k])) continue;
      busy[k] = next(ctx, &job);
      if (busy[k]) searchBegin(&slot[k], job, im, quality);
    }
  }
}

