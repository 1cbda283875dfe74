/*
 * Maps compression method numbers to a display name and a version needed to extract, using a
 * constant table sorted by number. The build fails if the table is out of order. FindZipMethod
 * searches it by bisection, and both helpers fall back when a number has no row.
 */
#include "zip/zip_methods.h"

#include <algorithm>
#include <array>

namespace zipkit {

namespace {

// Sorted by number. Versions as the format's registry gives them.
constexpr std::array<TZipMethodInfo, 19> kMethods{{
    {0, "Stored", 10},
    {1, "Shrink", 10},
    {2, "Reduce", 10},
    {3, "Reduce", 10},
    {4, "Reduce", 10},
    {5, "Reduce", 10},
    {6, "Implode", 10},
    {7, "Tokenize", 10},
    {8, "Deflate", 20},
    {9, "Deflate64", 21},
    {10, "PKWARE DCL Implode", 25},
    {12, "BZip2", 46},
    {14, "LZMA", 63},
    {18, "IBM TERSE", 63},
    {19, "IBM LZ77", 63},
    {93, "Zstandard", 63},
    {95, "XZ", 63},
    {98, "PPMd", 63},
    {99, "AES", 51},
}};

constexpr bool SortedByNumber() {
  for (size_t i = 1; i < kMethods.size(); ++i)
    if (kMethods[i - 1].Method >= kMethods[i].Method) return false;
  return true;
}
// A row added out of order, or a duplicate number, stops the build here.
static_assert(SortedByNumber(), "the method table is searched by bisection");

}  // namespace

const TZipMethodInfo* FindZipMethod(uint16_t Method) {
  const auto it =
      std::lower_bound(kMethods.begin(), kMethods.end(), Method,
                       [](const TZipMethodInfo& M, uint16_t V) { return M.Method < V; });
  // lower_bound returns the first row not below Method. For 11 that is the row for 12, so the
  // equality test returns nullptr for a number that has no row.
  return it != kMethods.end() && it->Method == Method ? &*it : nullptr;
}

std::string ZipMethodName(uint16_t Method) {
  const TZipMethodInfo* info = FindZipMethod(Method);
  return info ? info->Name : "method " + std::to_string(Method);
}

uint8_t ZipMethodVersion(uint16_t Method) {
  const TZipMethodInfo* info = FindZipMethod(Method);
  return info ? info->VersionNeeded : 20;
}

}  // namespace zipkit
