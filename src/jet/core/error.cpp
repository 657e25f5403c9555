#include "jet/core/error.h"

namespace jet {

namespace {
std::string WithPlace(const std::string& message, std::uint32_t page, std::uint32_t offset) {
    return message + " (page " + std::to_string(page) + ", offset " + std::to_string(offset) + ")";
}
}  // namespace

Error::Error(ErrorCode code, const std::string& message, std::uint32_t page, std::uint32_t offset)
    : std::runtime_error(WithPlace(message, page, offset)), code_(code), page_(page), offset_(offset) {}

void ThrowCorrupt(const std::string& what, std::uint32_t page, std::uint32_t offset) {
    throw Error(ErrorCode::kCorrupt, what, page, offset);
}

}  // namespace jet
