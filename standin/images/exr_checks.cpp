// exr_checks.cpp: see exr_checks.h.
#include "standin/images/exr_checks.h"

#include "standin/images/exr_core.h"

namespace standin {

namespace {

// More attributes in one header than any real file has: a damaged count.
constexpr int MAX_ATTRIBUTES = 1 << 16;

// The core's read callback: it reads from the already open file at the requested offset and
// returns the count it got. Only a request that gets no bytes at all marks the file as cut short.
int64_t coreRead(exr_const_context_t, void *user, void *buffer, uint64_t size, uint64_t offset, exr_stream_error_func_ptr_t) {
    CoreSource *source = static_cast<CoreSource *>(user);
    const size_t n = readSource(*source->file, buffer, size, offset);
    if (n == 0 && size > 0) source->pastTheEnd = true;  // a shorter read near the end is the core reading ahead
    return static_cast<int64_t>(n);
}
// Gives the core the file's size, so it can bound the offsets it reads.
int64_t coreSize(exr_const_context_t, void *user) { return static_cast<int64_t>(static_cast<CoreSource *>(user)->file->size); }
// Drops the core's own messages; callers turn its result codes into words.
void coreQuiet(exr_const_context_t, exr_result_t, const char *) {}

}  // namespace

// The callbacks carry `source` as user data, so every read goes through the open file. A failed
// start is finished here, so callers only finish contexts that started.
bool startCore(CoreSource &source, exr_context_t &context) {
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    init.error_handler_fn = coreQuiet;
    init.user_data = &source;
    init.read_fn = coreRead;
    init.size_fn = coreSize;
    context = nullptr;
    if (exr_start_read(&context, source.file->name.c_str(), &init) == EXR_ERR_SUCCESS) return true;
    exr_finish(&context);
    return false;
}

// Walks the headers from byte 8, just past the magic number and version. Each attribute is a name,
// a type name, a 4-byte little-endian size and that many value bytes. An empty name ends a header.
bool exrAttributesFit(const SourceFile &file, ReadError &error) {
    auto pastTheEnd = [&] {
        return fail(error, ReadFailure::truncated, "damaged or truncated: its OpenEXR header runs past the end of the file");
    };
    const bool multiPart = file.magic[5] & 0x10;  // bit 12 of the version field
    SourceBytes bytes(file);
    uint64_t at = 8;
    // Skips a name (of an attribute or a type: at most 255 characters and a zero).
    auto skipName = [&](bool &empty) {
        for (uint64_t n = 0; n < 256; n++) {
            const int c = bytes.at(at + n);
            if (c < 0) return pastTheEnd();
            // On the terminating zero, `at` moves past it. `empty` is true only when the zero is
            // the name's first byte.
            if (c == 0) return empty = n == 0, at += n + 1, true;
        }
        return fail(error, ReadFailure::damaged, "damaged: its OpenEXR header is not valid");
    };
    for (;;) {
        for (int attributes = 0;; attributes++) {
            bool empty = false;
            if (!skipName(empty)) return false;
            if (empty) break;  // the end of this header
            // This fires when a header reaches one more name after 65536 attributes.
            if (attributes == MAX_ATTRIBUTES)
                return fail(error, ReadFailure::damaged,
                            "damaged: its OpenEXR header has more than " + std::to_string(MAX_ATTRIBUTES) + " attributes");
            if (!skipName(empty)) return false;
            uint32_t size = 0;
            for (int i = 0; i < 4; i++) {
                const int c = bytes.at(at + static_cast<uint64_t>(i));
                if (c < 0) return pastTheEnd();
                // Little-endian: the bytes 10 00 00 00 give a size of 16.
                size |= static_cast<uint32_t>(c) << (8 * i);
            }
            at += 4;
            // The byte read just before guarantees `at` <= file.size, so the subtraction cannot
            // wrap. Comparing against the bytes that remain also avoids overflowing `at + size`.
            // Example: in a 100-byte file with `at` at 90, a size of 20 is more than the 10 bytes
            // left.
            if (size > 0x7fffffff || size > file.size - at) return pastTheEnd();
            at += size;
        }
        // The headers of a multi-part file follow one another up to an empty one.
        if (!multiPart) return true;
        // After a header's terminator, a zero byte is the empty header that ends the list. Any
        // other byte starts the next header at `at`.
        const int next = bytes.at(at);
        if (next < 0) return pastTheEnd();
        if (next == 0) return true;
    }
}

// Checks every level-0 block of every part through the core. The first problem clears one of the
// three flags, and that stops both loops.
bool exrCheckedByCore(const SourceFile &file, ReadError &error) {
    CoreSource source{&file};
    exr_context_t context = nullptr;
    if (!startCore(source, context)) {
        // A read that got nothing tells a cut-short header from a malformed one.
        if (source.pastTheEnd)
            return fail(error, ReadFailure::truncated, "damaged or truncated: its OpenEXR header runs past the end of the file");
        return fail(error, ReadFailure::damaged, "damaged: its OpenEXR header is not valid");
    }
    bool whole = true, valid = true, sized = true;
    int parts = 0;
    // If the count cannot be read, `parts` stays 0 and no part is checked.
    exr_get_count(context, &parts);
    for (int part = 0; part < parts && whole && valid && sized; part++) {
        exr_storage_t storage;
        exr_attr_box2i_t box;
        if (exr_get_storage(context, part, &storage) != EXR_ERR_SUCCESS ||
            exr_get_data_window(context, part, &box) != EXR_ERR_SUCCESS) {
            valid = false;
            break;
        }
        const CoreWindow window = windowOf(box);
        // At most one flag is set per block. A failed chunk-info read is judged first, because
        // `chunk` is not meaningful then.
        auto check = [&](exr_result_t result, const exr_chunk_info_t &chunk) {
            if (result != EXR_ERR_SUCCESS) valid = false;
            else if (chunk.data_offset + chunk.packed_size > file.size) whole = false;
            // A stored block is its pixels as they are: both readers would fill a short one
            // from a buffer never written.
            else if (chunk.compression == EXR_COMPRESSION_NONE && chunk.packed_size != chunk.unpacked_size) sized = false;
        };
        exr_chunk_info_t chunk;
        if (storage == EXR_STORAGE_SCANLINE) {
            // `lines` stays 1 if the query fails. Example: a window from y 0 to 99 read 16 lines
            // at a time checks chunks at 0, 16, …, 96, which is 7 chunks.
            int32_t lines = 1;
            exr_get_scanlines_per_chunk(context, part, &lines);
            for (int64_t y = window.y; y < window.y + window.height && whole && valid && sized; y += lines)
                check(exr_read_scanline_chunk_info(context, part, static_cast<int>(y), &chunk), chunk);
        } else if (storage == EXR_STORAGE_TILED) {
            int32_t tileWidth = 0, tileHeight = 0;
            if (exr_get_tile_sizes(context, part, 0, 0, &tileWidth, &tileHeight) != EXR_ERR_SUCCESS || tileWidth <= 0 ||
                tileHeight <= 0)
                valid = false;
            // Rounds up: a width of 100 in 32-pixel tiles needs 4 tiles across.
            const int64_t across = valid ? (window.width + tileWidth - 1) / tileWidth : 0;
            const int64_t down = valid ? (window.height + tileHeight - 1) / tileHeight : 0;
            for (int64_t ty = 0; ty < down && whole && valid && sized; ty++)
                for (int64_t tx = 0; tx < across && whole && valid && sized; tx++)
                    check(exr_read_tile_chunk_info(context, part, static_cast<int>(tx), static_cast<int>(ty), 0, 0, &chunk), chunk);
        }
    }
    exr_finish(&context);
    // A read past the end counts as truncation, even when it also made a block's table entry
    // invalid.
    if (!whole || source.pastTheEnd) return fail(error, ReadFailure::truncated, "truncated: the file ends before its image data does");
    if (!valid) return fail(error, ReadFailure::damaged, "damaged: its table of image data is not valid");
    if (!sized)
        return fail(error, ReadFailure::damaged, "damaged: a block of its uncompressed image data is not the size of its pixels");
    return true;
}

}  // namespace standin
