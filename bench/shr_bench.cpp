// Super hi-res search benchmarks: to come.
#include <benchmark/benchmark.h>
