// The number item conversion on arbitrary collected bytes: no crash, no undefined behaviour,
// and the only failures are kOverflow and kTypeMismatch.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "runtime/number_item.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace duskave;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const NumberItemResult result = convertNumberItem(bytes);
  fuzz::check(
      result.error == kNoError || result.error == kOverflow || result.error == kTypeMismatch,
      "a number item error other than 6 and 13");
  if (result.error == kNoError)
    fuzz::check(std::isfinite(result.value), "a value that is not finite");
  return 0;
}
