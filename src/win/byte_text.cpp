#include "win/byte_text.h"

#include <windows.h>

namespace {
constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";

// Bytes taken by the character at i: two for a lead byte with a byte after it.
size_t CharacterLength(std::string_view text, size_t i) {
    return IsDBCSLeadByte(static_cast<BYTE>(text[i])) && i + 1 < text.size() ? 2 : 1;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

std::string_view TrimWhiteSpace(std::string_view text) {
    const size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

std::vector<std::string_view> SplitAtLineBreaks(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t pos = 0;
    while ((pos = text.find_first_not_of("\r\n", pos)) != std::string_view::npos) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return lines;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

std::string FoldCase(std::string_view text) {
    std::string out(text);
    for (size_t i = 0; i < out.size();) {
        const size_t length = CharacterLength(out, i);
        if (length == 1) out[i] = AsciiLower(out[i]);
        i += length;
    }
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && FoldCase(a) == FoldCase(b); }

std::string ReduceDoubledBackslashes(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size();) {
        const size_t length = CharacterLength(path, i);
        out.append(path.substr(i, length));
        const bool pair = length == 1 && path[i] == '\\' && i + 1 < path.size() && path[i + 1] == '\\';
        i += pair ? 2 : length;
    }
    return out;
}

size_t FindLastBackslash(std::string_view path) {
    size_t last = std::string_view::npos;
    for (size_t i = 0; i < path.size(); i += CharacterLength(path, i))
        if (path[i] == '\\') last = i;
    return last;
}
