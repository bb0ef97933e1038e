/*
 * Wraps libjpeg's compress and decompress objects so that errors come back as return values
 * instead of ending the process. install points error_exit, and warnings when they count as
 * errors, at a longjmp back into runJpegStep's setjmp, after recording why in
 * JpegErrorManager::stop; failureOf turns that record into text. A decompressor resets its
 * per-file counters in readHeader, and limitScans adds a progress monitor that stops decodes with
 * too many scans or too much rereading of blocks. A compressor writes into a malloc'd buffer that
 * doubles as it fills; output reads it after the end, written reads it midway.
 */
#include "jpeg/libjpeghandles.h"

#include <cstdlib>
#include <jerror.h>
#include <new>

namespace jpeg {

namespace {
    JpegErrorManager& managerOf(j_common_ptr cinfo)
    {
        // pub is the first member, so the error pointer is the manager's address.
        return *reinterpret_cast<JpegErrorManager*>(cinfo->err);
    }

    [[noreturn]] void stopWith(j_common_ptr cinfo, JpegErrorManager::Stop stop)
    {
        managerOf(cinfo).stop = stop;
        // stop is set before the jump so failureOf can tell this library's own stops from
        // libjpeg's errors.
        std::longjmp(managerOf(cinfo).jump, 1);
    }

    [[noreturn]] void jumpBack(j_common_ptr cinfo)
    {
        stopWith(cinfo, JpegErrorManager::Stop::Libjpeg);
    }

    void emitMessage(j_common_ptr cinfo, int level)
    {
        // libjpeg passes -1 for warnings and 0 or more for trace messages; only warnings are
        // counted.
        if (level >= 0)
            return;
        auto& manager = managerOf(cinfo);
        ++manager.warnings;
        // With warningsAreErrors set, the first warning (for example corrupt data libjpeg would
        // otherwise skip over) ends the step like an error.
        if (manager.warningsAreErrors)
            jumpBack(cinfo);
    }

    void silent(j_common_ptr) { }

    long long blocksOf(const jpeg_component_info& component)
    {
        // Widened before multiplying so a large picture's block count cannot overflow.
        return static_cast<long long>(component.width_in_blocks) * component.height_in_blocks;
    }

    // Called before each step of reading the scans; a new scan's header has been read by then,
    // its data not yet.
    void checkScans(j_common_ptr common)
    {
        auto& manager = managerOf(common);
        if (!common->is_decompressor)
            return;
        const auto& cinfo = *reinterpret_cast<j_decompress_ptr>(common);
        // A maxScans of 0 or less turns this limit off.
        if (manager.maxScans > 0 && cinfo.input_scan_number > manager.maxScans)
            stopWith(common, JpegErrorManager::Stop::TooManyScans);
        // The monitor runs many times within one scan; countedScan makes each scan's blocks add up
        // once. For 3 components of 100, 25 and 25 blocks and maxScansPerBlock 10, the bound is
        // 1500: fifteen scans of the first component alone reach exactly 1500, and the sixteenth
        // stops the decode at 1600.
        if (manager.maxScansPerBlock <= 0 || cinfo.input_scan_number == manager.countedScan)
            return;
        manager.countedScan = cinfo.input_scan_number;
        long long pictureBlocks = 0;
        for (int i = 0; i < cinfo.num_components; ++i)
            pictureBlocks += blocksOf(cinfo.comp_info[i]);
        for (int i = 0; i < cinfo.comps_in_scan; ++i)
            manager.scannedBlocks += blocksOf(*cinfo.cur_comp_info[i]);
        if (manager.scannedBlocks > pictureBlocks * manager.maxScansPerBlock)
            stopWith(common, JpegErrorManager::Stop::TooMuchWork);
    }

    void install(j_common_ptr cinfo, JpegErrorManager& errors)
    {
        // jpeg_std_error fills in the defaults, and the next three lines replace the ones that
        // would print or exit.
        cinfo->err = jpeg_std_error(&errors.pub);
        errors.pub.error_exit = jumpBack;
        errors.pub.emit_message = emitMessage;
        errors.pub.output_message = silent;
    }
}

QString failureOf(const JpegErrorManager& errors)
{
    switch (errors.stop) {
    case JpegErrorManager::Stop::None:
        return QString();
    case JpegErrorManager::Stop::TooManyScans:
        return QStringLiteral("too many scans (more than %1)").arg(errors.maxScans);
    case JpegErrorManager::Stop::TooMuchWork:
        return QStringLiteral("too many scans (they read each block more than %1 times)")
            .arg(errors.maxScansPerBlock);
    case JpegErrorManager::Stop::Libjpeg:
        break;
    }
    // The memory source ends a file that stops short with this warning.
    if (errors.pub.msg_code == JWRN_JPEG_EOF)
        return QStringLiteral("truncated");
    // format_message reads nothing of the object but its error manager.
    jpeg_common_struct common {};
    common.err = const_cast<jpeg_error_mgr*>(&errors.pub);
    char text[JMSG_LENGTH_MAX] = {};
    errors.pub.format_message(&common, text);
    return QString::fromLocal8Bit(text);
}

// Returns false after any libjpeg error, or after a warning raised as one; true when the step
// returns normally.
bool runJpegStep(JpegErrorManager& errors, void (*step)(void*), void* context)
{
    // Nothing with a destructor may live in this frame: longjmp lands here.
    if (setjmp(errors.jump)) {
        // Memory that could not be had says nothing about the data: not a refusal of the file.
        if (errors.pub.msg_code == JERR_OUT_OF_MEMORY)
            throw std::bad_alloc();
        return false;
    }
    step(context);
    return true;
}

JpegDecompressor::JpegDecompressor()
{
    install(reinterpret_cast<j_common_ptr>(&cinfo), errors);
    // A failed creation leaves m_valid false, and readHeader then refuses every file.
    m_valid = runJpegStep(
        errors, [](void* c) { jpeg_create_decompress(static_cast<j_decompress_ptr>(c)); }, &cinfo);
}

JpegDecompressor::~JpegDecompressor()
{
    // Safe after a failed creation too: the memory manager pointer is still null then.
    jpeg_destroy_decompress(&cinfo);
}

void JpegDecompressor::limitScans(const DecodeLimits& limits)
{
    errors.maxScans = limits.maxScans;
    errors.maxScansPerBlock = limits.maxScansPerBlock;
    errors.progress.progress_monitor = checkScans;
    // Attaching progress makes libjpeg call checkScans during the scans.
    cinfo.progress = &errors.progress;
}

bool JpegDecompressor::readHeader(const QByteArray& bytes)
{
    if (!m_valid)
        return false;
    // Aborting resets the object so the same decompressor can read another file, and the counters
    // are zeroed so the limits apply per file.
    jpeg_abort_decompress(&cinfo);
    errors.warnings = 0;
    errors.scannedBlocks = 0;
    errors.countedScan = 0;
    errors.stop = JpegErrorManager::Stop::None;
    // The memory source reads bytes in place, so they must stay alive and unchanged while jpeg
    // reads from them.
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto size = static_cast<unsigned long>(bytes.size());
    int header = 0;
    // True only when the step succeeded and a full image header, not tables alone, was read.
    return run([&](jpeg_decompress_struct& c) {
        jpeg_mem_src(&c, data, size);
        header = jpeg_read_header(&c, TRUE);
    }) && header == JPEG_HEADER_OK;
}

JpegCompressor::JpegCompressor()
{
    install(reinterpret_cast<j_common_ptr>(&cinfo), errors);
    m_valid = runJpegStep(
        errors, [](void* c) { jpeg_create_compress(static_cast<j_compress_ptr>(c)); }, &cinfo);
}

JpegCompressor::~JpegCompressor()
{
    jpeg_destroy_compress(&cinfo);
    // The buffer comes from malloc here, not from libjpeg's pools, so it is freed separately.
    std::free(m_destination.buffer);
}

void JpegCompressor::useMemoryDestination()
{
    // The callbacks find the destination through cinfo->dest, its first member's address.
    m_destination.pub.init_destination = [](j_compress_ptr cinfo) {
        auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
        // An existing buffer is reused, so each new compression overwrites the previous output.
        dest->size = 0;
        if (!dest->buffer) {
            dest->buffer = static_cast<unsigned char*>(std::malloc(65536));
            if (!dest->buffer)
                ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
            dest->capacity = 65536;
        }
        dest->pub.next_output_byte = dest->buffer;
        dest->pub.free_in_buffer = dest->capacity;
    };
    m_destination.pub.empty_output_buffer = [](j_compress_ptr cinfo) -> boolean {
        auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
        // libjpeg calls this only when the buffer is full.
        auto* grown = static_cast<unsigned char*>(std::realloc(dest->buffer, dest->capacity * 2));
        if (!grown)
            ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
        dest->buffer = grown;
        dest->pub.next_output_byte = grown + dest->capacity;
        dest->pub.free_in_buffer = dest->capacity;
        dest->capacity *= 2;
        return TRUE;
    };
    m_destination.pub.term_destination = [](j_compress_ptr cinfo) {
        auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
        // Runs when compression finishes; until then size keeps its earlier value.
        dest->size = dest->capacity - dest->pub.free_in_buffer;
    };
    cinfo.dest = &m_destination.pub;
}

QByteArray JpegCompressor::output() const
{
    return QByteArray(reinterpret_cast<const char*>(m_destination.buffer),
        static_cast<qsizetype>(m_destination.size));
}

QByteArray JpegCompressor::written() const
{
    // Counts the bytes written so far, so it can be read partway through a compression.
    if (!m_destination.buffer)
        return {};
    return QByteArray(reinterpret_cast<const char*>(m_destination.buffer),
        static_cast<qsizetype>(m_destination.capacity - m_destination.pub.free_in_buffer));
}

} // namespace jpeg
