// protocol.h: what the tool and a reader process say to each other over their socket: requests
// and replies of a kind and typed fields, one a packet, with a file or shared memory passed along
// as a descriptor. Nothing the reader says is ever parsed from text.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "standin/images/image_reader.h"

namespace standin {

enum class Request : uint8_t {
    list = 1,    // the path: open the file (waiting for a pipe's writer, reading a stream whole) and list it
    attach = 2,  // with a descriptor: the file listed before, open in the tool, with its name
    decode = 3,  // an image header: decode its pixels into new shared memory
};

enum class Reply : uint8_t {
    listed = 1,   // with the file's descriptor: its images
    attached = 2,
    decoded = 3,  // with the shared memory's descriptor
    failed = 4,   // a kind and words
};

// A packet's fields in order, written and read back.
class Packet {
public:
    std::string bytes;
    int fd = -1;  // a descriptor that goes with it, or -1

    void put8(uint8_t v) { bytes += static_cast<char>(v); }
    void put64(uint64_t v);
    void putString(const std::string &s);
    void putHeader(const ImageHeader &image);
    void putError(const ReadError &error);

    // Each answers false once the packet runs out (a damaged or foreign packet).
    bool get8(uint8_t &v);
    bool get64(uint64_t &v);
    bool getString(std::string &s);
    bool getHeader(ImageHeader &image);
    bool getError(ReadError &error);

private:
    size_t at_ = 0;
};

// The largest packet: a request, or the headers of a file of many parts and layers.
constexpr size_t MAX_PACKET = size_t{1} << 20;

// Sends a packet (and its descriptor); answers false where the other end is gone.
bool sendPacket(int socket, const Packet &packet);

// Receives one packet (and a descriptor sent with it, which the caller then owns); answers
// false at the other end's close, or on a failure.
bool receivePacket(int socket, Packet &packet);

}  // namespace standin
