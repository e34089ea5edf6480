// libFuzzer target for the key decoder; not part of the normal build. Build and run:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I. \
//     tests/fuzz/key_decoder_fuzz.cc ui/key_decoder.cc data/cp437.cc -o key_decoder_fuzz
//   ./key_decoder_fuzz -max_total_time=60
// The first input byte chooses how the rest is cut into reads and where the Esc
// delay runs out, so splitting and timeouts are explored along with the bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ui/key_decoder.h"
#include "ui/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned cut = data[0] % 8 + 1;
  const bool flush_between = data[0] & 0x80;
  std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
  ui::KeyDecoder decoder;
  while (!in.empty()) {
    const size_t n = in.size() < cut ? in.size() : cut;
    decoder.Feed(in.substr(0, n));
    in.remove_prefix(n);
    if (flush_between) decoder.Flush();
    while (decoder.HasKey()) {
      const int key = decoder.TakeKey();
      if (key <= ui::kNoKey || key >= ui::kLiteral + 256) std::abort();
    }
  }
  decoder.Flush();
  while (decoder.HasKey()) decoder.TakeKey();
  return 0;
}
