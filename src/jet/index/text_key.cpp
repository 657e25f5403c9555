#include "jet/index/text_key.h"

#include <algorithm>

namespace jet {

const GeneralSortCode* FindGeneralSortCode(char16_t c) {
  const GeneralSortCode* end = kGeneralSortCodes + kGeneralSortCodeCount;
  const GeneralSortCode* it = std::lower_bound(
      kGeneralSortCodes, end, c, [](const GeneralSortCode& s, char16_t x) { return s.character < x; });
  return it != end && it->character == c ? it : nullptr;
}

std::optional<std::vector<std::uint8_t>> GeneralTextKeyPart(std::u16string_view text, bool ascending) {
  text = text.substr(0, kMaxKeyCharacters);
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);

  std::vector<std::uint8_t> key{std::uint8_t(ascending ? 0x7F : 0x80)};
  std::vector<std::uint8_t> extras, unprintable;
  long position = 0, extra_positions = 0;
  bool any_extras = false;
  for (char16_t c : text) {
    const GeneralSortCode* s = FindGeneralSortCode(c);
    if (!s) return std::nullopt;
    const long here = position;
    key.insert(key.end(), s->inline_codes, s->inline_codes + s->inline_len);
    position += s->positions;
    if (s->extra_len >= 0) {
      any_extras = true;
      if (extra_positions < here) {
        extras.insert(extras.end(), std::size_t(here - extra_positions), 0x02);
        extra_positions = here;
      }
      extras.insert(extras.end(), s->extra_codes, s->extra_codes + s->extra_len);
      ++extra_positions;
    }
    if (s->unprintable_len >= 0) {
      // Once extra codes were written, the offset counts their bytes (and the positions
      // after them) instead of positions.
      const long at = any_extras ? long(extras.size()) + (here - extra_positions) : here;
      const unsigned offset = unsigned(7 + 4 * at) | 0x8000u;
      unprintable.push_back(std::uint8_t(offset >> 8));
      unprintable.push_back(std::uint8_t(offset));
      unprintable.push_back(0x06);
      unprintable.insert(unprintable.end(), s->unprintable_codes, s->unprintable_codes + s->unprintable_len);
    }
  }
  while (!extras.empty() && extras.back() == 0x02) extras.pop_back();
  key.push_back(0x01);
  key.insert(key.end(), extras.begin(), extras.end());
  if (!unprintable.empty()) {
    key.insert(key.end(), {0x01, 0x01, 0x01});
    key.insert(key.end(), unprintable.begin(), unprintable.end());
  }
  if (!ascending) {
    key.push_back(0x00);
    for (std::size_t i = 1; i < key.size(); ++i) key[i] = std::uint8_t(~key[i]);
  }
  key.push_back(0x00);
  return key;
}

}  // namespace jet
