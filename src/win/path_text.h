#pragma once
// Backslashes in ANSI byte-string paths. In a double-byte code page such as 936 the second
// byte of a character may be 0x5C, the byte of the backslash ("錦" is E5 5C); these helpers
// step over whole characters, so such a byte is never taken for a separator.

#include <cstddef>
#include <string>
#include <string_view>

// Replaces, in one left-to-right pass, each pair of backslashes by one (three become two).
std::string ReduceDoubledBackslashes(std::string_view path);

// Position of the last backslash that is a character of its own; npos when there is none.
size_t FindLastBackslash(std::string_view path);
