// protocol.cpp: see protocol.h. The socket is a SOCK_SEQPACKET pair: a packet arrives whole or
// not at all.
#include "standin/reader/protocol.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace standin {

// Writes the value least significant byte first, always eight bytes. For example, 0x0102 becomes
// 02 01 00 00 00 00 00 00, and get64 reassembles it in the same order.
void Packet::put64(uint64_t v) {
    for (int i = 0; i < 8; i++) put8(static_cast<uint8_t>(v >> (8 * i)));
}

// A string is its length as eight bytes, then its bytes with no terminator, so it may contain zero
// bytes.
void Packet::putString(const std::string &s) {
    put64(s.size());
    bytes += s;
}

// The field order must match getHeader exactly. Fields carry no tags, so changing one side alone
// misreads every later field.
void Packet::putHeader(const ImageHeader &image) {
    putString(image.name);
    put64(static_cast<uint64_t>(image.width));
    put64(static_cast<uint64_t>(image.height));
    put8(static_cast<uint8_t>(image.samples));
    put64(image.workBytes);
    put64(static_cast<uint64_t>(image.part));
    putString(image.layer);
}

void Packet::putError(const ReadError &error) {
    put8(static_cast<uint8_t>(error.kind));
    putString(error.words);
}

// at_ is the read position, and each getter advances it, so fields must be read back in the order
// they were put.
bool Packet::get8(uint8_t &v) {
    if (at_ >= bytes.size()) return false;
    v = static_cast<uint8_t>(bytes[at_++]);
    return true;
}

bool Packet::get64(uint64_t &v) {
    v = 0;
    for (int i = 0; i < 8; i++) {
        uint8_t b;
        if (!get8(b)) return false;
        v |= uint64_t{b} << (8 * i);
    }
    return true;
}

bool Packet::getString(std::string &s) {
    uint64_t n;
    // Compares n with the bytes remaining rather than at_ + n with the size, so a huge length
    // cannot wrap. For example, n = 2^64-1 is refused.
    if (!get64(n) || n > bytes.size() - at_) return false;
    s.assign(bytes, at_, static_cast<size_t>(n));
    at_ += static_cast<size_t>(n);
    return true;
}

bool Packet::getHeader(ImageHeader &image) {
    uint64_t width, height, part;
    uint8_t samples;
    if (!getString(image.name) || !get64(width) || !get64(height) || !get8(samples) || !get64(image.workBytes) ||
        !get64(part) || !getString(image.layer))
        return false;
    // A value too large for int, or a sample kind past f32, the last one, refuses the packet
    // before the casts below.
    if (width > INT32_MAX || height > INT32_MAX || part > INT32_MAX || samples > static_cast<uint8_t>(SampleType::f32))
        return false;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.samples = static_cast<SampleType>(samples);
    image.part = static_cast<int>(part);
    return true;
}

bool Packet::getError(ReadError &error) {
    uint8_t kind;
    // A kind past readerStopped, the last ReadFailure, refuses the packet rather than becoming an
    // unknown enumerator.
    if (!get8(kind) || kind > static_cast<uint8_t>(ReadFailure::readerStopped) || !getString(error.words)) return false;
    error.kind = static_cast<ReadFailure>(kind);
    return true;
}

bool sendPacket(int socket, const Packet &packet) {
    // The receiver's buffer holds only MAX_PACKET bytes, so a larger packet is refused here rather
    // than truncated there.
    if (packet.bytes.size() > MAX_PACKET) return false;
    iovec data = {const_cast<char *>(packet.bytes.data()), packet.bytes.size()};
    msghdr message = {};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    // Aligned for cmsghdr so CMSG_FIRSTHDR can point into it; it is attached only when a
    // descriptor goes along.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (packet.fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr *c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(c), &packet.fd, sizeof(int));
    }
    for (;;) {
        const ssize_t n = sendmsg(socket, &message, MSG_NOSIGNAL);
        // Retries only on a signal's interruption; any other error or a partial count answers
        // false. MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
        if (n < 0 && errno == EINTR) continue;
        return n == static_cast<ssize_t>(packet.bytes.size());
    }
}

bool receivePacket(int socket, Packet &packet) {
    // Reset so at_ starts at zero and fd stays -1 unless a descriptor arrives.
    packet = Packet();
    packet.bytes.resize(MAX_PACKET);
    iovec data = {&packet.bytes[0], packet.bytes.size()};
    msghdr message = {};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    do n = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    // The descriptor is taken before the failure check, so that a failed or truncated packet's
    // descriptor is closed below, not left open.
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) memcpy(&packet.fd, CMSG_DATA(c), sizeof(int));
    // n of zero is the other end's close. MSG_TRUNC means the data exceeded MAX_PACKET, and
    // MSG_CTRUNC that control data did not fit.
    if (n <= 0 || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC))) {
        if (packet.fd >= 0) close(packet.fd), packet.fd = -1;
        return false;
    }
    // Shrinks the buffer to the bytes actually received, which is what the getters run out
    // against.
    packet.bytes.resize(static_cast<size_t>(n));
    return true;
}

}  // namespace standin
