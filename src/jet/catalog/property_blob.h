// Property blobs: what Access keeps of an object in its catalog row's LvProp (captions, formats,
// column widths, descriptions...). Layout (Jet 4):
//   "MR2\0", then chunks of   u32 length (counting these 6 bytes), u16 type:
//     0x80  the property names: u16 byte length + UCS-2, one after the other;
//     0x00  the object's own values (once), 0x01 a column's values:
//             u32 length of the name block (counting itself), u16 byte length + UCS-2 name
//             (empty for the object), then entries of
//             u16 entry length (counting itself), u8 DDL flag, u8 data type (a column type),
//             u16 name index (into the names), u16 value length, value.
// A blob is read to the end in one pass, every length checked before it is used, so no blob,
// however damaged, makes the reading loop or run past it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/core/bytes.h"

namespace jet {

struct PropertyValue {
    std::uint16_t name = 0;  // index into PropertyBlob::names
    std::uint8_t flags = 0;  // DDL flag
    std::uint8_t type = 0;   // ColumnType code
    Bytes value;             // valid while the blob's bytes are
};

struct PropertyMap {
    std::uint16_t chunk_type = 0;  // 0x00 the object, 0x01 a column
    std::string name;              // UTF-8; empty for the object itself
    std::vector<PropertyValue> values;
};

struct PropertyBlob {
    std::vector<std::string> names;  // UTF-8
    std::vector<PropertyMap> maps;
};

// Reads a blob, checking its structure: the chunks, of the three types, fill it exactly; the
// names come first, once, and fill their chunk; every value chunk's name block (empty for the
// object's, a column's name for a column's) and entries fill it; every entry names a property
// that is there and holds a value of its type (numbers of their size, or 4 bytes for the short
// ones, as Access writes them; text of whole UCS-2 characters). Throws Error(kCorrupt) saying
// what is wrong and at which byte of the blob.
PropertyBlob ReadPropertyBlob(Bytes blob);

}  // namespace jet
