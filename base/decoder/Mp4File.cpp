/*
 * Wraps one stdio stream for the MP4 writer and reader, keeping its writability, its size when
 * opened for reading and the errno of the first failure since Open. Every byte write goes through
 * Write. Write charges an active StorageFaults quota for bytes past fReservedEnd, retries only
 * interrupted calls and marks fBytesLost on a short write; Truncate clears that mark by cutting
 * the lost part off. Reserve moves fReservedEnd ahead of the writes with fallocate, and Close
 * gives the unused tail back before closing. WriteBits and ReadBits share fBits and fBitCount, and
 * a byte Write while HeldBits is nonzero lands before those held bits.
 */
#include "base/decoder/Mp4File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "base/decoder/Mp4Errors.h"
#include "platform/storage/StorageFaults.h"

namespace lumora {

Mp4File::~Mp4File() { Close(); }

int64_t Mp4File::GetPosition() {
    if (!fFile) return -1;
    const off_t pos = ftello(fFile);
    return pos < 0 ? -1 : static_cast<int64_t>(pos);
}

int Mp4File::SetPosition(int64_t pos) {
    if (!fFile || pos < 0) return mp4err::kFailed;
    if (fseeko(fFile, static_cast<off_t>(pos), SEEK_SET) == 0) return 0;
    // A move first writes what is buffered: a full disk shows here.
    if (fWritable) fLastError = errno != 0 ? errno : EIO;
    return mp4err::kFailed;
}

int Mp4File::Open(const char* path, const char* mode) {
    if (fFile) return mp4err::kAlreadyOpen;
    if (!path || !mode) return mp4err::kOpenFailed;
    std::FILE* f = nullptr;
    // Writing modes go through open(2) so the mode bits can be chosen at creation; every other
    // mode uses plain fopen.
    if (mode[0] == 'w' || mode[0] == 'a') {
        // A recording of the user's camera is the owner's alone, whatever
        // the umask (fopen would create it 0666 less the umask).
        int flags = O_CREAT | O_CLOEXEC | (std::strchr(mode, '+') ? O_RDWR : O_WRONLY);
        // 'w' empties an existing file and 'a' sends every write to its end, as stdio's own modes
        // do.
        flags |= mode[0] == 'w' ? O_TRUNC : O_APPEND;
        int fd = ::open(path, flags, kFileMode);
        if (fd < 0) return mp4err::kOpenFailed;
        // The open mode applies only to a newly created file, so an existing file truncated by 'w'
        // is given kFileMode by fchmod; on failure no stream owns the descriptor yet, so it is
        // closed here.
        if ((mode[0] == 'w' && ::fchmod(fd, kFileMode) != 0) || !(f = ::fdopen(fd, mode))) {
            ::close(fd);
            return mp4err::kOpenFailed;
        }
    } else {
        f = std::fopen(path, mode);
    }
    if (!f) return mp4err::kOpenFailed;
    int64_t size = 0;
    // Only modes with 'r' record a size; for "wb" or "ab" GetSize and Remaining see 0.
    if (std::strchr(mode, 'r')) {
        struct stat st {};
        if (fstat(fileno(f), &st) != 0) {
            std::fclose(f);
            return mp4err::kOpenFailed;
        }
        size = st.st_size;
    }
    fFile = f;
    fSize = size;
    fPath = path;
    fReservedEnd = 0;
    fLastError = 0;
    fBytesLost = false;
    // For example "wb" and "r+" are writable, while "r" and "rb" are not.
    fWritable = std::strchr(mode, 'w') != nullptr || std::strchr(mode, 'a') != nullptr ||
                std::strchr(mode, '+') != nullptr;
    if (std::strchr(mode, 'r') && !std::strchr(mode, '+')) fWritable = false;
    fBits = 0;
    fBitCount = 0;
    return 0;
}

int Mp4File::Close() {
    // Bytes a write lost and no cut took off again: the file is not whole,
    // whatever is left to close.
    int result = fBytesLost ? mp4err::kShortWrite : 0;
    fBytesLost = false;
    if (fFile) {
        if (fWritable && std::ferror(fFile)) result = mp4err::kShortWrite;
        // The flush has to come before ReleaseReserve, so that the size fstat reads there counts
        // every byte written.
        if (fWritable && fReservedEnd > 0) {
            // The room kept ahead of the writes is the disk's again once
            // the file is done.
            if (std::fflush(fFile) != 0) result = mp4err::kShortWrite;
            ReleaseReserve();
        }
        if (std::fclose(fFile) != 0 && fWritable) result = mp4err::kShortWrite;
        // Only the first errno is kept, so an earlier failure from Write or Reserve wins over the
        // close.
        if (result != 0 && fLastError == 0) fLastError = errno;
        fFile = nullptr;
    }
    fPath.clear();
    fReservedEnd = 0;
    fSize = 0;
    fWritable = false;
    fBits = 0;
    fBitCount = 0;
    return result;
}

int Mp4File::Flush() {
    if (!fFile) return mp4err::kFailed;
    if (std::fflush(fFile) != 0 || std::ferror(fFile)) {
        // EIO is recorded when errno holds no value of its own.
        if (fLastError == 0) fLastError = errno != 0 ? errno : EIO;
        return mp4err::kShortWrite;
    }
    return 0;
}

int Mp4File::Sync() {
    if (int rc = Flush(); rc != 0) return rc;
    // A read-only stream has nothing to sync, so it answers 0.
    if (!fWritable) return 0;
    if (::fsync(fileno(fFile)) != 0) {
        fLastError = errno;
        return mp4err::kShortWrite;
    }
    return 0;
}

int Mp4File::TakeFaultSpace(int64_t pos, uint64_t n) {
    // Nothing is charged when no fault is set or the position is unknown (-1).
    if (!StorageFaults::active() || pos < 0) return 0;
    const int64_t end = pos + static_cast<int64_t>(n);
    // Only the part past fReservedEnd is charged. Example: fReservedEnd 100, pos 80, n 50 gives
    // end 130, so 30 bytes are taken and fReservedEnd becomes 130.
    if (end <= fReservedEnd) return 0;
    const int64_t from = std::max(pos, fReservedEnd);
    if (const int err = StorageFaults::take(fPath, static_cast<uint64_t>(end - from)); err != 0) return err;
    fReservedEnd = end;
    return 0;
}

int Mp4File::Reserve(uint64_t n) {
    if (!fFile || !fWritable) return mp4err::kFailed;
    const int64_t pos = GetPosition();
    if (pos < 0) return mp4err::kShortWrite;
    const int64_t end = pos + static_cast<int64_t>(n);
    // A range already inside the reservation needs no call: after Reserve(1000) at 0, Reserve(200)
    // at 500 returns 0 at once.
    if (end <= fReservedEnd) return 0;
    if (const int err = TakeFaultSpace(pos, n); err != 0) {
        fLastError = err;
        return err == ENOSPC || err == EDQUOT ? mp4err::kNoSpace : mp4err::kShortWrite;
    }
    // FALLOC_FL_KEEP_SIZE leaves st_size at the written length, so the reserved blocks lie past
    // the file's end until they are released.
    const int64_t from = std::max(pos, fReservedEnd);
    if (::fallocate(fileno(fFile), FALLOC_FL_KEEP_SIZE, from, end - from) != 0) {
        const int err = errno;
        if (err == ENOSPC || err == EDQUOT) {
            fLastError = err;
            return mp4err::kNoSpace;
        }
        // A file system that cannot reserve: its writes are on their own.
        if (err != EOPNOTSUPP && err != ENOSYS && err != EINVAL) {
            fLastError = err;
            return mp4err::kShortWrite;
        }
    }
    // This is also reached when the file system cannot reserve, so later calls over the same range
    // skip fallocate.
    fReservedEnd = end;
    return 0;
}

void Mp4File::ReleaseReserve() {
    const int fd = fileno(fFile);
    struct stat st {};
    // There is nothing to give back when the written bytes already reach the reserved end.
    if (::fstat(fd, &st) != 0 || st.st_size >= fReservedEnd) return;
    // Cutting a file to its own size drops the blocks kept past its end
    // (ext4, XFS, tmpfs); where that leaves them, a hole punched over them
    // does.
    const int errorBefore = errno;
    // st_blocks counts 512-byte units. More than one block beyond the size means the cut left
    // blocks allocated, so they are punched out; errors from this step are ignored.
    if (::ftruncate(fd, st.st_size) == 0 && ::fstat(fd, &st) == 0 &&
        static_cast<int64_t>(st.st_blocks) * 512 > st.st_size + st.st_blksize) {
        (void)::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, st.st_size, fReservedEnd - st.st_size);
    }
    errno = errorBefore;  // Close reports the stream's own error
}

int Mp4File::Truncate(int64_t pos) {
    if (!fFile || !fWritable || pos < 0) return mp4err::kFailed;
    // Bytes still in the buffer belong past pos (or were refused): the
    // stream goes with them, and a new one writes on from pos.
    const int fd = ::dup(fileno(fFile));
    if (fd < 0) {
        fLastError = errno;
        return mp4err::kShortWrite;
    }
    std::fclose(fFile);
    fFile = nullptr;
    std::FILE* f = nullptr;
    // On any failure this object is left with no stream and not writable, so later writes return
    // 0.
    if (::ftruncate(fd, static_cast<off_t>(pos)) != 0 || ::lseek(fd, static_cast<off_t>(pos), SEEK_SET) < 0 ||
        !(f = ::fdopen(fd, "wb"))) {
        fLastError = errno;
        ::close(fd);
        fWritable = false;
        return mp4err::kShortWrite;
    }
    fFile = f;
    fBits = 0;
    fBitCount = 0;
    fBytesLost = false;  // what fell short is cut off
    return 0;
}

size_t Mp4File::Read(void* buffer, size_t n) {
    if (!fFile || !buffer || n == 0) return 0;
    return std::fread(buffer, 1, n, fFile);
}

size_t Mp4File::Write(const void* bytes, size_t n) {
    if (!fFile || !fWritable || !bytes || n == 0) return 0;
    if (StorageFaults::active()) {
        if (const int err = TakeFaultSpace(GetPosition(), n); err != 0) {
            fLastError = err;
            errno = err;
            return 0;
        }
    }
    const auto* p = static_cast<const uint8_t*>(bytes);
    size_t done = 0;
    for (int attempt = 0;; ++attempt) {
        std::clearerr(fFile);
        // done adds up across attempts, so a retry goes on after the bytes fwrite already took.
        done += std::fwrite(p + done, 1, n - done, fFile);
        // Only an interrupted call is worth another go.
        if (done >= n || !std::ferror(fFile) || errno != EINTR) break;
        // From the second retry on, the thread yields before trying again.
        if (attempt > 0) std::this_thread::yield();
    }
    if (done < n) {
        fLastError = errno != 0 ? errno : EIO;
        fBytesLost = true;
    }
    return done;
}

size_t Mp4File::WriteInteger(uint64_t v, int width) {
    if (width < 1 || width > 4) return 0;
    uint8_t b[4];
    // Example: v 0x0102 with width 3 writes the bytes 00 01 02.
    for (int i = 0; i < width; ++i) b[i] = static_cast<uint8_t>(v >> (8 * (width - 1 - i)));
    return Write(b, static_cast<size_t>(width));
}

size_t Mp4File::WriteBits(uint64_t v, int n) {
    if (n < 1 || n > 7) return 0;
    // Example: with 3 bits 101 held, n 6 and v 110011 give 9 bits, so the byte 10111001 is written
    // and the single bit 1 stays held.
    fBits = (fBits << n) | (v & ((1u << n) - 1));
    fBitCount += n;
    size_t written = 0;
    while (fBitCount >= 8) {
        fBitCount -= 8;
        const auto byte = static_cast<uint8_t>(fBits >> fBitCount);
        written += Write(&byte, 1);
    }
    // The written bits are masked off, so fBits never keeps more than 7 bits.
    fBits &= (uint64_t{1} << fBitCount) - 1;
    return written;
}

uint64_t Mp4File::ReadInteger(int width) {
    // Reading also accepts width 8, which WriteInteger does not write.
    if (width < 1 || (width > 4 && width != 8)) return 0;
    uint8_t b[8];
    // A short read answers 0, the same value as a stored zero.
    if (Read(b, static_cast<size_t>(width)) != static_cast<size_t>(width)) return 0;
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) v = (v << 8) | b[i];
    return v;
}

uint32_t Mp4File::ReadBits(int n) {
    if (n < 1 || n > 7) return 0;
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        // Bits left in fBits are used first. ReadBits(3) and then ReadBits(6) take 5 bits of the
        // held byte and 1 of the next.
        if (fBitCount == 0) {
            uint8_t byte = 0;
            if (Read(&byte, 1) != 1) return 0;
            fBits = byte;
            fBitCount = 8;
        }
        --fBitCount;
        v = (v << 1) | static_cast<uint32_t>((fBits >> fBitCount) & 1u);
    }
    return v;
}

int64_t Mp4File::Remaining() {
    const int64_t pos = GetPosition();
    // For a file opened for writing fSize is 0, so the result is always 0.
    if (pos < 0 || pos >= fSize) return 0;
    return fSize - pos;
}

}  // namespace lumora
