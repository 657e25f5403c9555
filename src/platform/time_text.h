#pragma once
// Local-time text of a 64-bit time value. Reentrant: safe on several threads at once.

#include <cstdint>
#include <string>

inline constexpr unsigned kTimeTextBuffer = 128;  // 127 characters and the terminating zero

// format is a strftime format (may be null); time counts seconds since 1970-01-01 00:00:00
// UTC. Gives the empty text when the format is absent, the time cannot be converted, or the
// text is empty or does not fit.
std::string FormatTime(const char* format, const int64_t* time);
