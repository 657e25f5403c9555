#include "jet/catalog/property_blob.h"

#include <algorithm>
#include <optional>

#include "jet/core/error.h"
#include "jet/core/utf.h"
#include "jet/table/column_type.h"

namespace jet {
namespace {

constexpr std::uint8_t kMagic[] = {'M', 'R', '2', 0};
constexpr std::size_t kChunkHeader = 6, kNameBlockHeader = 4, kEntryHeader = 8;
constexpr std::uint16_t kNameList = 0x80, kObjectValues = 0x00, kColumnValues = 0x01;

[[noreturn]] void Bad(const std::string& what, std::size_t at) {
    throw Error(ErrorCode::kCorrupt, what + " (byte " + std::to_string(at) + " of the property blob)");
}

// Reads the blob's parts, each checked to lie inside what holds it; `at` is where in the blob
// the part being read starts.
class BlobReader {
public:
    explicit BlobReader(Bytes blob) : blob_(blob) {}

    std::uint16_t U16At(std::size_t at, std::size_t end, const char* what) const {
        if (at + 2 > end) Bad(std::string(what) + " runs past its chunk", at);
        return std::uint16_t(blob_[at] | blob_[at + 1] << 8);
    }
    std::uint32_t U32At(std::size_t at, std::size_t end, const char* what) const {
        if (at + 4 > end) Bad(std::string(what) + " runs past its chunk", at);
        return std::uint32_t(blob_[at]) | std::uint32_t(blob_[at + 1]) << 8 | std::uint32_t(blob_[at + 2]) << 16 |
               std::uint32_t(blob_[at + 3]) << 24;
    }
    // A u16 byte length and that many bytes of UCS-2 at `at`, inside [at, end); advances `at`.
    std::string Name(std::size_t& at, std::size_t end, const char* what) const {
        const std::uint16_t len = U16At(at, end, what);
        if (len % 2) Bad(std::string(what) + " of " + std::to_string(len) + " bytes is no UCS-2 text", at);
        if (at + 2 + len > end)
            Bad(std::string(what) + " of " + std::to_string(len) + " bytes runs past its chunk", at);
        const std::string name = Utf16LeToUtf8(blob_.subspan(at + 2, len));
        at += 2 + len;
        return name;
    }
    Bytes Span(std::size_t at, std::size_t len) const { return blob_.subspan(at, len); }

private:
    Bytes blob_;
};

// Whether `size` bytes can be a value of column type `type`.
bool FitsType(std::uint8_t type, std::size_t size) {
    if (!IsKnownColumnType(type)) return false;
    const ColumnType t = ColumnType(type);
    if (t == ColumnType::kBoolean) return size == 1 || size == 4;
    if (t == ColumnType::kText || t == ColumnType::kMemo) return size % 2 == 0;
    const std::optional<std::uint16_t> natural = LengthOfType(t);
    if (!natural) return true;  // binary and OLE: any bytes
    // Access writes Byte and Integer properties in 4 bytes too.
    return size == *natural || (*natural < 4 && size == 4);
}

}  // namespace

PropertyBlob ReadPropertyBlob(Bytes blob) {
    if (blob.size() < sizeof kMagic || !std::equal(std::begin(kMagic), std::end(kMagic), blob.begin()))
        Bad("the blob does not start with MR2", 0);
    const BlobReader r(blob);
    PropertyBlob out;
    bool have_names = false, have_object = false;
    for (std::size_t at = sizeof kMagic; at < blob.size();) {
        if (at + kChunkHeader > blob.size()) Bad("a chunk header runs past the blob", at);
        const std::uint32_t length = r.U32At(at, blob.size(), "a chunk length");
        const std::uint16_t type = r.U16At(at + 4, blob.size(), "a chunk type");
        if (length < kChunkHeader || length > blob.size() - at)
            Bad("a chunk of " + std::to_string(length) + " bytes in " + std::to_string(blob.size() - at) +
                    " bytes left",
                at);
        const std::size_t end = at + length;
        std::size_t p = at + kChunkHeader;
        if (type == kNameList) {
            if (have_names) Bad("a second list of property names", at);
            have_names = true;
            while (p < end) out.names.push_back(r.Name(p, end, "a property name"));
        } else {
            if (type != kObjectValues && type != kColumnValues)
                Bad("a chunk of unknown type " + std::to_string(type), at);
            if (!have_names) Bad("property values before the list of names", at);
            if (type == kObjectValues && have_object) Bad("a second chunk of the object's own values", at);
            have_object = have_object || type == kObjectValues;
            PropertyMap& map = out.maps.emplace_back();
            map.chunk_type = type;
            const std::uint32_t block = r.U32At(p, end, "a value chunk's name block");
            std::size_t name_at = p + kNameBlockHeader;
            map.name = r.Name(name_at, end, "a value chunk's name");
            if (name_at != p + block)
                Bad("a value chunk's name block of " + std::to_string(block) + " bytes holds a name of " +
                        std::to_string(name_at - p - kNameBlockHeader - 2) + " bytes",
                    p);
            // The object's own values have no name; a column's are named after it.
            if (map.name.empty() != (type == kObjectValues))
                Bad(type == kObjectValues ? "the object's own values are named " + map.name
                                          : std::string("a column's values name no column"),
                    p);
            for (p = name_at; p < end;) {
                const std::uint16_t entry = r.U16At(p, end, "a property entry");
                if (entry < kEntryHeader || entry > end - p)
                    Bad("a property entry of " + std::to_string(entry) + " bytes in " + std::to_string(end - p) +
                            " bytes left",
                        p);
                PropertyValue& v = map.values.emplace_back();
                v.flags = blob[p + 2];
                v.type = blob[p + 3];
                v.name = r.U16At(p + 4, end, "a property entry");
                const std::uint16_t size = r.U16At(p + 6, end, "a property entry");
                if (v.name >= out.names.size())
                    Bad("a property entry names property " + std::to_string(v.name) + " of " +
                            std::to_string(out.names.size()),
                        p);
                if (kEntryHeader + std::size_t(size) != entry)
                    Bad("a property entry of " + std::to_string(entry) + " bytes holds a value of " +
                            std::to_string(size),
                        p);
                if (!FitsType(v.type, size))
                    Bad("property " + out.names[v.name] + " holds " + std::to_string(size) + " bytes, no " +
                            ColumnTypeName(v.type) + " value",
                        p);
                v.value = r.Span(p + kEntryHeader, size);
                p += entry;
            }
        }
        at = end;
    }
    return out;
}

}  // namespace jet
