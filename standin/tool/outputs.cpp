// outputs.cpp: PNG encoding in memory, temporary files and the swap into place.
#include "standin/tool/outputs.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stb_image_write.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace standin {

namespace {

// The temporary files now open, for the signal handler: fixed storage, as only that is safe
// to read from a handler.
constexpr int MAX_TEMPORARIES = 8;
char temporaries[MAX_TEMPORARIES][4096];
volatile sig_atomic_t temporaryCount = 0;

void removeTemporaries(int signal) {
    for (int i = 0; i < temporaryCount; i++)
        if (temporaries[i][0]) unlink(temporaries[i]);
    ::signal(signal, SIG_DFL);
    raise(signal);
}

std::string encodePng(const Output &p) {
    // The view's alpha is what blending left over a clear alpha of 0; a picture shows the colours.
    std::vector<unsigned char> rgb(static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * 3);
    for (size_t i = 0; i < rgb.size() / 3; i++) memcpy(&rgb[i * 3], &p.rgba[i * 4], 3);
    std::string png;
    auto append = [](void *context, void *data, int size) {
        static_cast<std::string *>(context)->append(static_cast<const char *>(data), static_cast<size_t>(size));
    };
    if (!stbi_write_png_to_func(append, &png, p.width, p.height, 3, rgb.data(), p.width * 3)) png.clear();
    return png;
}

bool writeAll(int fd, const std::string &bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Puts `temporary` in place of `final`. Where `final` exists the two are exchanged in one
// step, so that the earlier file now has the temporary name (to be removed, or put back).
bool putInPlace(const std::string &temporary, const std::string &final, bool *exchanged) {
    *exchanged = renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, final.c_str(), RENAME_EXCHANGE) == 0;
    if (*exchanged) return true;
    if (errno == ENOENT)  // no earlier file to exchange with
        return renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, final.c_str(), RENAME_NOREPLACE) == 0;
    // A file system that cannot exchange (some network ones): a plain rename, which cannot be
    // taken back; it fails only where the folder itself does.
    return (errno == EINVAL || errno == ENOSYS) && rename(temporary.c_str(), final.c_str()) == 0;
}

}  // namespace

void cleanUpOnSignals() {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG instead
    for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, removeTemporaries);
}

bool writePictures(const std::string &folder, const std::vector<Output> &outputs, std::string &error) {
    struct Written {
        std::string temporary, final;
        bool placed = false, exchanged = false;
    };
    std::vector<Written> written;
    auto undo = [&](const std::string &why) {
        // Put back every earlier file already exchanged, remove what is new; the temporaries last.
        for (auto w = written.rbegin(); w != written.rend(); ++w) {
            if (w->placed && w->exchanged) renameat2(AT_FDCWD, w->temporary.c_str(), AT_FDCWD, w->final.c_str(), RENAME_EXCHANGE);
            else if (w->placed) unlink(w->final.c_str());
            unlink(w->temporary.c_str());
        }
        temporaryCount = 0;
        error = why;
        return false;
    };
    const mode_t mask = umask(0);
    umask(mask);
    for (const Output &picture : outputs) {
        const std::string png = encodePng(picture);
        if (png.empty()) return undo("cannot encode " + picture.name);
        Written w;
        w.final = folder + "/" + picture.name;
        std::string name = folder + "/." + picture.name + ".XXXXXX";
        const int fd = mkostemp(&name[0], O_CLOEXEC);  // created here, exclusively
        if (fd < 0) return undo("cannot create a file in " + folder + ": " + strerror(errno));
        w.temporary = name;
        written.push_back(w);
        if (temporaryCount < MAX_TEMPORARIES && name.size() < sizeof temporaries[0]) {
            memcpy(temporaries[temporaryCount], name.c_str(), name.size() + 1);
            temporaryCount = temporaryCount + 1;
        }
        const bool ok = fchmod(fd, 0666 & ~mask) == 0 && writeAll(fd, png);
        const int writeError = errno;
        if (close(fd) != 0 || !ok)
            return undo("cannot write " + w.final + ": " + strerror(ok ? errno : writeError));
    }
    for (Written &w : written) {
        if (!putInPlace(w.temporary, w.final, &w.exchanged))
            return undo("cannot put " + w.final + " in place: " + strerror(errno));
        w.placed = true;
    }
    for (const Written &w : written)
        if (w.exchanged) unlink(w.temporary.c_str());  // the earlier file
    temporaryCount = 0;
    return true;
}

}  // namespace standin
