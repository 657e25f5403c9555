// Jet 4 rows and text built from values: the reverse of jet::SplitRow and jet::DecodeTextUnits.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "jet/table/tdef.h"

namespace jetgen {

// One column's stored form.
struct StoredField {
    bool present = false;             // not null; for a Boolean its value
    std::vector<std::uint8_t> bytes;  // fixed: the column's full length; variable: its bytes
};

// The row for `fields` (parallel to def.columns).
std::vector<std::uint8_t> EncodeRow(const jet::TableDef& def, const std::vector<StoredField>& fields);

// Text as Jet stores it: compressed (FF FE, one byte per character) when the column allows it
// and every character is in U+0001..U+00FF, else UTF-16LE.
std::vector<std::uint8_t> EncodeText(std::u16string_view text, bool compress);

}  // namespace jetgen
