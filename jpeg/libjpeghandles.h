#pragma once

#include "jpeg/limits.h"

#include <QByteArray>
#include <QString>
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <jpeglib.h>

namespace jpeg {

// libjpeg reports a fatal error through a callback that must not return. runJpegStep turns it
// into a false result: the callback jumps back to runJpegStep's setjmp frame. Only the step and
// libjpeg's own C frames are skipped, so a step must keep nothing with a destructor in its frame;
// every C++ object lives with the caller, and the libjpeg object is released by its owner.
struct JpegErrorManager {
    jpeg_error_mgr pub {};
    std::jmp_buf jump {};
    // Corrupt or truncated data only produces a warning in libjpeg; a picture with a warning
    // is refused, so the warning ends the step like an error.
    bool warningsAreErrors = true;
    int warnings = 0;
    // The decoder's progress callback refuses files with more scans than this, or whose scans
    // read more blocks, added up, than maxScansPerBlock times the picture's (0: no bound).
    int maxScans = 0;
    int maxScansPerBlock = 0;
    long long scannedBlocks = 0; // the blocks of the scans begun so far
    int countedScan = 0;
    jpeg_progress_mgr progress {};
    // What ended the last failed step: libjpeg (an error, or a warning made one: its code is in
    // pub.msg_code), or one of the bounds on scans.
    enum class Stop { None, Libjpeg, TooManyScans, TooMuchWork };
    Stop stop = Stop::None;
};

// Why a step ended in failure, in a few words: "truncated", "too many scans", or libjpeg's own
// message.
QString failureOf(const JpegErrorManager& errors);

// Runs step(context) with libjpeg failures turned into false; libjpeg running out of memory
// throws std::bad_alloc once back in this frame.
bool runJpegStep(JpegErrorManager& errors, void (*step)(void*), void* context);

// Owners of libjpeg's two objects; valid() is false when creation itself failed.
class JpegDecompressor {
public:
    JpegDecompressor();
    ~JpegDecompressor();
    JpegDecompressor(const JpegDecompressor&) = delete;
    JpegDecompressor& operator=(const JpegDecompressor&) = delete;

    bool valid() const { return m_valid; }
    // Makes the progress callback refuse a file past the limits' bounds on scans and on the
    // blocks they read.
    void limitScans(const DecodeLimits& limits);
    // Reads the headers of a JPEG held in memory (up to its first scan), dropping what an earlier
    // file left (its arrays, its saved segments, the counts of its warnings and scans): one object
    // reads file after file. False when they do not read; failureOf(errors) says why. bytes must
    // outlive what is read from them.
    bool readHeader(const QByteArray& bytes);
    // Runs step(*this) guarded.
    template <typename Step> bool run(Step step)
    {
        Call<Step> call { this, step };
        return runJpegStep(errors, &Call<Step>::invoke, &call);
    }

    jpeg_decompress_struct cinfo {};
    JpegErrorManager errors;

private:
    template <typename Step> struct Call {
        JpegDecompressor* self;
        Step step;
        static void invoke(void* context)
        {
            auto* call = static_cast<Call*>(context);
            call->step(call->self->cinfo);
        }
    };
    bool m_valid = false;
};

class JpegCompressor {
public:
    JpegCompressor();
    ~JpegCompressor();
    JpegCompressor(const JpegCompressor&) = delete;
    JpegCompressor& operator=(const JpegCompressor&) = delete;

    bool valid() const { return m_valid; }
    template <typename Step> bool run(Step step)
    {
        Call<Step> call { this, step };
        return runJpegStep(errors, &Call<Step>::invoke, &call);
    }
    // Makes libjpeg write into a buffer owned here (also on failure paths, unlike
    // jpeg_mem_dest); output() is valid after jpeg_finish_compress.
    void useMemoryDestination();
    QByteArray output() const;
    // What libjpeg has written so far, before jpeg_finish_compress: after jpeg_write_coefficients
    // and jpeg_write_marker, the file's start and its leading segments.
    QByteArray written() const;

    jpeg_compress_struct cinfo {};
    JpegErrorManager errors;

private:
    template <typename Step> struct Call {
        JpegCompressor* self;
        Step step;
        static void invoke(void* context)
        {
            auto* call = static_cast<Call*>(context);
            call->step(call->self->cinfo);
        }
    };
    struct Destination {
        jpeg_destination_mgr pub {};
        unsigned char* buffer = nullptr;
        size_t capacity = 0;
        size_t size = 0;
    };
    Destination m_destination;
    bool m_valid = false;
};

} // namespace jpeg
