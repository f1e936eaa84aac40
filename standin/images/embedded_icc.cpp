// embedded_icc.cpp: see embedded_icc.h.
#include "standin/images/embedded_icc.h"

#include <stdint.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <vector>

namespace standin {

bool iccProfileFits(const unsigned char *profile, size_t size) {
    const uint64_t n = size;
    // The header (128 bytes), its declared size and signature, and the tag count after it.
    if (n < 132 || bigEndian(profile, 4) != n || memcmp(profile + 36, "acsp", 4) != 0) return false;
    const uint64_t tags = bigEndian(profile + 128, 4);
    if (132 + tags * 12 > n) return false;
    for (uint64_t t = 0; t < tags; t++) {
        const unsigned char *entry = profile + 132 + t * 12;
        const uint64_t at = bigEndian(entry + 4, 4), bytes = bigEndian(entry + 8, 4);
        if (at + std::max<uint64_t>(4, bytes) > n) return false;
        const unsigned char *tag = profile + at;
        if (memcmp(tag, "text", 4) == 0 && bytes < 8) return false;
        if (memcmp(tag, "desc", 4) == 0 && bytes < 12) return false;
        if (memcmp(tag, "mluc", 4) == 0) {
            // Records of a language, a country, a length and an offset from the tag's start.
            if (at + 16 > n) return false;
            const uint64_t records = bigEndian(tag + 8, 4);
            if (bigEndian(tag + 12, 4) != 12) continue;  // the reader stops at a record size it does not know
            for (uint64_t r = 0; r < records; r++) {
                const uint64_t record = at + 16 + r * 12;
                if (record + 12 > n) return false;
                const uint64_t length = bigEndian(profile + record + 4, 4), offset = bigEndian(profile + record + 8, 4);
                if (at + offset + length > n) return false;
            }
        }
    }
    return true;
}

bool jpegIccProfileFits(const SourceFile &file, std::string &why) {
    SourceBytes bytes(file);
    std::vector<unsigned char> pieces[256];
    bool seen[256] = {};
    int count = 0;
    bool whole = true;  // every piece numbered within the count, once
    for (uint64_t at = 2;;) {
        // The next marker as the decoder finds it: past stray bytes, fill bytes and stuffed zeros.
        int kind = 0, byte;
        while (kind == 0) {
            while ((byte = bytes.at(at++)) >= 0 && byte != 0xFF) {
            }
            while ((byte = bytes.at(at++)) == 0xFF) {
            }
            if (byte < 0) break;
            kind = byte;
        }
        if (byte < 0 || kind == 0xD9 || kind == 0xDA) break;  // the file or its headers end
        if (kind == 0x01 || (kind >= 0xD0 && kind <= 0xD8)) continue;  // markers without a length
        const int high = bytes.at(at), low = bytes.at(at + 1);
        if (high < 0 || low < 0) break;
        const uint64_t length = static_cast<uint64_t>(high) << 8 | static_cast<uint64_t>(low);
        if (length < 2) break;
        if (kind == 0xE2 && length >= 2 + 14) {
            std::vector<unsigned char> segment(length - 2);
            if (readSource(file, segment.data(), segment.size(), at + 2) != segment.size()) break;
            if (memcmp(segment.data(), "ICC_PROFILE\0", 12) == 0) {
                const int number = segment[12], of = segment[13];
                if (count == 0) count = of;
                if (of != count || number == 0 || number > count || seen[number]) whole = false;
                else seen[number] = true, pieces[number].assign(segment.begin() + 14, segment.end());
            }
        }
        at += length;
    }
    if (count == 0 || !whole) return true;  // no profile: the reader goes on without one
    std::vector<unsigned char> profile;
    for (int number = 1; number <= count; number++) {
        if (!seen[number]) return true;
        profile.insert(profile.end(), pieces[number].begin(), pieces[number].end());
    }
    if (profile.empty() || iccProfileFits(profile.data(), profile.size())) return true;
    return why = "damaged: its embedded ICC colour profile is not valid", false;
}

// libpng's own limit on the memory a chunk's data may take; a larger profile it leaves unread.
constexpr uint64_t MAX_PNG_PROFILE_BYTES = 8000000;

bool pngIccProfileFits(const SourceFile &file, std::string &why) {
    for (uint64_t at = 8; at + 8 <= file.size;) {
        unsigned char header[8];
        if (readSource(file, header, 8, at) != 8) break;
        const uint64_t length = bigEndian(header, 4);
        if (memcmp(header + 4, "IDAT", 4) == 0 || memcmp(header + 4, "IEND", 4) == 0) break;  // the profile comes before
        if (memcmp(header + 4, "iCCP", 4) == 0) {
            if (length > MAX_PNG_PROFILE_BYTES) return true;
            std::vector<unsigned char> chunk(length);
            if (readSource(file, chunk.data(), length, at + 8) != length) return true;
            // A name of 1 to 79 bytes, its zero, the compression method (0), a zlib stream.
            const auto name = std::find(chunk.begin(), chunk.end(), 0);
            if (name == chunk.end() || name + 2 > chunk.end()) return true;
            z_stream stream = {};
            if (inflateInit(&stream) != Z_OK) return true;
            stream.next_in = &*(name + 2);
            stream.avail_in = static_cast<uInt>(chunk.end() - (name + 2));
            std::vector<unsigned char> profile;  // grown as it inflates, up to libpng's limit
            int result = Z_OK;
            while (result == Z_OK && profile.size() < MAX_PNG_PROFILE_BYTES) {
                const size_t done = profile.size();
                profile.resize(std::min<size_t>(MAX_PNG_PROFILE_BYTES, std::max<size_t>(2 * done, 1 << 16)));
                stream.next_out = profile.data() + done;
                stream.avail_out = static_cast<uInt>(profile.size() - done);
                result = inflate(&stream, Z_NO_FLUSH);
            }
            profile.resize(stream.total_out);
            inflateEnd(&stream);
            if (result != Z_STREAM_END) return true;  // the reader leaves a profile it cannot inflate unread
            if (iccProfileFits(profile.data(), profile.size())) return true;
            return why = "damaged: its embedded ICC colour profile is not valid", false;
        }
        at += 12 + length;
    }
    return true;
}

}  // namespace standin
