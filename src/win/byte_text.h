#pragma once
// Byte strings in the ANSI code page: trimming, splitting, replacing, comparing and the
// backslashes of paths. In a double-byte code page such as 936 the second byte of a character
// may be 0x5C, the byte of the backslash ("錦" is E5 5C), or an ASCII letter; the path and
// compare helpers step over whole characters, so such a byte is never taken for a separator
// or folded as a letter.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Removes blanks, TABs, CR, LF, vertical tabs and form feeds from both ends.
std::string_view TrimWhiteSpace(std::string_view text);

// The pieces between runs of CR and LF characters; no piece is empty.
std::vector<std::string_view> SplitAtLineBreaks(std::string_view text);

// Replaces every occurrence of from, left to right without overlap.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to);

// The text with every single-byte ASCII letter in lower case; the bytes of double-byte
// characters stay as they are.
std::string FoldCase(std::string_view text);

// Equal without regard to the case of single-byte ASCII letters (as file names compare).
bool EqualsNoCase(std::string_view a, std::string_view b);

// Replaces, in one left-to-right pass, each pair of backslashes by one (three become two).
std::string ReduceDoubledBackslashes(std::string_view path);

// Position of the last backslash that is a character of its own; npos when there is none.
size_t FindLastBackslash(std::string_view path);

// Whether the path ends in a backslash of its own (not the second byte of a character).
inline bool EndsWithBackslash(std::string_view path) {
    return !path.empty() && FindLastBackslash(path) == path.size() - 1;
}
