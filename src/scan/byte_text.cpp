#include "scan/byte_text.h"

namespace {
constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";
}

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
    for (size_t pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}
