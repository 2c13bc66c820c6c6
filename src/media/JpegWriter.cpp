#include "media/JpegWriter.h"

#include <sys/stat.h>

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "platform/Log.h"

namespace tavik {

namespace {

constexpr int kQuality = 75;

// libjpeg's own handler ends the process; this one returns to WriteJpeg instead.
struct ErrorManager {
    jpeg_error_mgr standard;
    std::jmp_buf escape;
};

[[noreturn]] void ReturnOnError(j_common_ptr info) {
    char message[JMSG_LENGTH_MAX];
    info->err->format_message(info, message);
    LogError("snapshot: %s", message);
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->escape, 1);
}

void LogWarning(j_common_ptr info) {
    char message[JMSG_LENGTH_MAX];
    info->err->format_message(info, message);
    LogDebug("snapshot: %s", message);
}

// Removes what was written, unless the name is not a regular file (a device such as
// /dev/null must stay).
void RemovePartialFile(const char* fileName, bool regularFile) {
    if (regularFile) {
        std::remove(fileName);
    }
}

bool IsRegularFile(std::FILE* file) {
    struct stat status {};
    return fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
}

// Kept apart from anything with a destructor: longjmp skips destructors.
bool Compress(std::FILE* file, const uint8_t* pixels, int width, int height) {
    jpeg_compress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.standard);
    errors.standard.error_exit = ReturnOnError;
    errors.standard.output_message = LogWarning;
    if (setjmp(errors.escape) != 0) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    // Reading the rows as BGR leaves the picture, which may still be on screen, as it is.
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, kQuality, TRUE);
    jpeg_start_compress(&info, TRUE);
    const size_t stride = static_cast<size_t>(width) * 3;
    while (info.next_scanline < info.image_height) {
        // libjpeg takes rows as non-const but only reads them.
        JSAMPROW row = const_cast<uint8_t*>(pixels) + info.next_scanline * stride;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

bool WriteJpeg(const char* fileName, const uint8_t* pixels, int width, int height,
               size_t byteCount) {
    if (fileName == nullptr || pixels == nullptr || width <= 0 || height <= 0 ||
        byteCount < static_cast<size_t>(width) * static_cast<size_t>(height) * 3) {
        return false;
    }
    std::FILE* file = std::fopen(fileName, "wb");
    if (file == nullptr) {
        LogError("snapshot: cannot create %s", fileName);
        return false;
    }
    const bool regularFile = IsRegularFile(file);
    bool written = Compress(file, pixels, width, height);
    if (std::fclose(file) != 0 && written) {
        LogError("snapshot: cannot finish %s", fileName);
        written = false;
    }
    if (!written) {
        RemovePartialFile(fileName, regularFile);
    }
    return written;
}

bool WriteJpeg(const char* fileName, const PictureBuffer& picture) {
    return WriteJpeg(fileName, picture.rows(), picture.width(), picture.height(), picture.bytes());
}

}  // namespace tavik
