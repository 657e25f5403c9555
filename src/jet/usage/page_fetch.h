// How the index and usage-map walkers get at pages without depending on a particular pager.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace jet {

// Returns the whole (decrypted) page `number`. The bytes need only stay valid until the next
// call. Throws jet::Error for a page outside the file.
using PageFetch = std::function<std::span<const std::uint8_t>(std::uint32_t number)>;

}  // namespace jet
