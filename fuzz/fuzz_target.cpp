// One libFuzzer target: KEVO_FUZZ_CHECK names the check of fuzz/Entries.h it drives. A broken
// rule is printed and ends the run, so libFuzzer keeps the input as a crash case.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/Entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string problem =
      kevo::fuzz::KEVO_FUZZ_CHECK(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!problem.empty()) {
    std::fprintf(stderr, "kevo robustness rule broken: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
