/*
 * Layers changed pages over a read-only source and presents the result as a file. Put and Add
 * encrypt each page for its number and hold it in file form. A snapshot copies the containers of
 * shared page pointers, and its reads take each page from the added ones, the replaced ones or the
 * source, in that order.
 */
#include "jet/repair/mended_image.h"

#include <algorithm>
#include <cstring>

#include "jet/core/error.h"
#include "jet/core/rc4.h"

namespace jet {
namespace {

// A snapshot: the source's pages but where the image held others when it was taken.
class ImageFile final : public File {
public:
    ImageFile(const Pager& source, std::uint32_t key, std::uint32_t source_pages,
              std::map<std::uint32_t, std::shared_ptr<const PageData>> replaced,
              std::vector<std::shared_ptr<const PageData>> added)
        : source_(source),
          key_(key),
          source_pages_(source_pages),
          replaced_(std::move(replaced)),
          added_(std::move(added)) {}

    // Copies page by page: a read of 300 bytes starting 100 before a page's end takes 100 there,
    // then 200 from the start of the next. It stops at the end of the image, so the count returned
    // can be less than asked, and is 0 for an offset past the end.
    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> out) override {
        std::size_t done = 0;
        while (done < out.size() && offset + done < bytes()) {
            const std::uint64_t at = offset + done;
            const std::uint32_t number = std::uint32_t(at / kPageSize);
            const std::size_t within = std::size_t(at % kPageSize);
            const std::size_t n = std::min(out.size() - done, kPageSize - within);
            Page(number, [&](const PageData& p) { std::memcpy(out.data() + done, p.data() + within, n); });
            done += n;
        }
        return done;
    }
    void write(std::uint64_t, std::span<const std::uint8_t>) override {
        throw Error(ErrorCode::kIo, "the mended image is read only");
    }
    void flush() override {}
    std::uint64_t size() override { return bytes(); }
    // Nothing mended: the source's own map, where it has one.
    const std::uint8_t* map(std::uint64_t length) override {
        return replaced_.empty() && added_.empty() && key_ == 0 ? source_.file().map(length) : nullptr;
    }
    bool cut_short() const override { return replaced_.empty() && added_.empty() && source_.file().cut_short(); }

private:
    std::uint64_t bytes() const { return (std::uint64_t{source_pages_} + added_.size()) * kPageSize; }

    template <typename Use>
    void Page(std::uint32_t number, const Use& use) const {
        // Added pages are indexed from the source's end: with 100 source pages, number 102 is
        // added_[2].
        if (number >= source_pages_) return use(*added_[number - source_pages_]);
        if (const auto it = replaced_.find(number); it != replaced_.end()) return use(*it->second);
        // The source's pager decrypts; the file holds what the source file holds.
        PageData p = *source_.page(number);
        // RC4 is its own inverse, so the call that decrypts also encrypts. Page 0 stays plain here
        // and in Stored(), and the two must agree.
        if (key_ != 0 && number != 0) Rc4ApplyPage(key_, number, p);
        use(p);
    }

    const Pager& source_;
    std::uint32_t key_;
    std::uint32_t source_pages_;
    std::map<std::uint32_t, std::shared_ptr<const PageData>> replaced_;
    std::vector<std::shared_ptr<const PageData>> added_;
};

}  // namespace

MendedImage::MendedImage(const Pager& source, std::uint32_t encoding_key)
    : source_(source), key_(encoding_key), source_pages_(source.page_count()) {}

// The encryption depends on the page number, so a stored page is valid only under the number it
// was made for.
MendedImage::Held MendedImage::Stored(std::uint32_t number, const PageData& plaintext) const {
    auto held = std::make_shared<PageData>(plaintext);
    if (key_ != 0 && number != 0) Rc4ApplyPage(key_, number, *held);
    return held;
}

void MendedImage::Put(std::uint32_t number, const PageData& page) {
    // Put cannot extend the image: a number equal to page_count() already throws, and the page has
    // to come from Add() first.
    if (number >= page_count()) throw Error(ErrorCode::kUnsupported, "修复时写入了映像之外的页");
    // The pointer is swapped and the old page left untouched, so snapshots taken earlier go on
    // reading what they held.
    if (number >= source_pages_)
        added_[number - source_pages_] = Stored(number, page);
    else
        replaced_[number] = Stored(number, page);
}

std::uint32_t MendedImage::Add(const PageData& page) {
    // Taken before push_back, which raises page_count(); Stored() needs the number the page will
    // have.
    const std::uint32_t number = page_count();
    added_.push_back(Stored(number, page));
    return number;
}

std::unique_ptr<File> MendedImage::Snapshot() const {
    return std::make_unique<ImageFile>(source_, key_, source_pages_, replaced_, added_);
}

}  // namespace jet
