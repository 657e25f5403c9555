/*
 * Writes one table into the image in an order that makes each pointer known before it is stored.
 * Rows go first, since index entries name them by page and row; the index trees follow, then the
 * owned-pages map, which lists the data pages. The definition is patched in a local copy on the
 * way and put last, on pages the image must already hold.
 */
#include "jet/repair/image_writer.h"

#include <stdexcept>

#include "jet/table/tdef.h"
#include "jet/write/index_builder.h"
#include "jet/write/put_bytes.h"
#include "jet/write/row_page.h"
#include "jet/write/tdef_writer.h"
#include "jet/write/usage_map_writer.h"

namespace jet {

void WriteTable(MendedImage& image, const TableImage& t) {
    namespace T = tdef_layout;
    // Pages are numbered as they are added, so every writer adds its pages in turn.
    const auto add = [&](std::uint32_t number, const Page& page) {
        if (image.Add(page) != number) throw std::logic_error("mended image pages out of turn");
    };
    // The row writer counts its pages from this number, so nothing else may add to the image until
    // Finish() returns.
    const std::uint32_t data_first = image.next_page();
    RowPageWriter data(t.id, data_first, add);
    std::vector<RowPageWriter::Ref> places;
    places.reserve(t.rows.size());
    for (const std::vector<std::uint8_t>* row : t.rows) places.push_back(data.Add(*row));
    data.Finish();
    const std::uint32_t data_pages = data.page_count();

    std::vector<std::uint8_t> definition = t.definition;
    for (std::size_t i = 0; i < t.indexes.size(); ++i) {
        IndexEntryList entries;
        // SalvageEntry::row is a position in t.rows, and places has one Ref per row in that order.
        for (const SalvageEntry& e : t.indexes[i]) entries.Add(e.key, places[e.row].page, places[e.row].row);
        entries.Sort();
        const IndexShape shape = PlanIndexShape(entries);
        // The tree's levels come interleaved: its pages are taken first, then filled.
        const std::uint32_t first = image.next_page();
        for (std::uint32_t k = 0; k < shape.page_count(); ++k) image.Add(Page{});
        const std::uint32_t root = WriteIndexPages(entries, shape, first, t.id, [&](std::uint32_t n, const Page& p) {
            // With first 500 and three pages, 500 to 502 are in the image by now, still blank, and
            // only those may be filled.
            if (n < first || n >= first + shape.page_count()) throw std::logic_error("index page outside its tree");
            image.Put(n, p);
        });
        put::Le32(&definition[t.index_definitions[i] + T::kRealIdxRoot], root);
    }

    // The owned-pages map: its 0x05 pages, when it needs any, then the page holding its row.
    const UsageMapForm form =
        data_pages ? ChooseUsageMapForm(data_first, data_first + data_pages - 1) : ChooseUsageMapForm(1, 0);
    // Numbers are worked out ahead: data_first 500 with three data pages gives owned 500, 501,
    // 502. The bitmaps must be the very next pages added, or the numbers given to EncodeUsageMap
    // would be wrong.
    std::vector<std::uint32_t> owned(data_pages), bitmaps(form.windows.size());
    for (std::uint32_t k = 0; k < data_pages; ++k) owned[k] = data_first + k;
    for (std::uint32_t k = 0; k < bitmaps.size(); ++k) bitmaps[k] = image.next_page() + k;
    const EncodedUsageMap map = EncodeUsageMap(form, owned, bitmaps);
    for (const Page& p : map.bitmap_pages) image.Add(p);
    RowPageBuilder holder(0);
    const std::uint8_t row = holder.Add(map.row);
    const std::uint32_t holder_page = image.Add(holder.Take());

    put::RowPointer(&definition[T::kOwnedMap], holder_page, row);
    put::Le32(&definition[T::kNumRows], std::uint32_t(t.rows.size()));
    const std::vector<Page> pages = SplitTableDefinition(definition, t.definition_pages);
    for (std::size_t k = 0; k < pages.size(); ++k) image.Put(t.definition_pages[k], pages[k]);
}

}  // namespace jet
