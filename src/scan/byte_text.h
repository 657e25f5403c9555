#pragma once
// Small operations on byte strings (ANSI code page) that the scan's rules are made of.

#include <string>
#include <string_view>
#include <vector>

// Removes blanks, TABs, CR, LF, vertical tabs and form feeds from both ends.
std::string_view TrimWhiteSpace(std::string_view text);

// The pieces between runs of CR and LF characters; no piece is empty.
std::vector<std::string_view> SplitAtLineBreaks(std::string_view text);

// Replaces every occurrence of from, left to right without overlap.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to);
