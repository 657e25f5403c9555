#include "win/path_text.h"

#include <windows.h>

namespace {
// Bytes taken by the character at i: two for a lead byte with a byte after it.
size_t CharacterLength(std::string_view text, size_t i) {
  return IsDBCSLeadByte(static_cast<BYTE>(text[i])) && i + 1 < text.size() ? 2 : 1;
}
}  // namespace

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
