#include "scan/jet4_signature.h"

#include <algorithm>
#include <iterator>

bool IsJet4Header(uint64_t fileLength, const unsigned char* header, size_t headerBytes) {
    if (fileLength <= kMinimumDatabaseBytes) return false;
    if (header == nullptr || headerBytes < kHeaderReadBytes) return false;
    return std::equal(std::begin(kJet4Signature), std::end(kJet4Signature), header);
}
