/*
 * Builds output under a hidden temporary name in the target's own folder and renames it into place
 * on commit, so that a half-written result does not take the target's name; special files are
 * written directly instead. Open settles the target and the temporary, the caller writes through
 * the stream or into the folder, then Commit publishes or Abort discards. An empty m_temp is the
 * shared sign that there is nothing to rename or remove. For files, a recorded failure lasts until
 * the next Open and turns Commit into a cleanup.
 */
#include "platform/outfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <random>

namespace outfile {

// Only the first failure is kept, as later ones are usually its consequences. A zero errno is
// reported as EIO, so the message never gives success as the reason.
void OutFile::Fail(int nErrno) {
    if (m_bFailed) return;
    m_bFailed = true;
    m_error = m_name + ": " + std::strerror(nErrno ? nErrno : EIO);
}

void OutFile::SetFailed() { Fail(errno); }

// Creates a new file of the given mode beside szTarget; its name, or empty.
static std::string CreateTemp(const std::string& szTarget, mode_t mode, bool bExactMode, int& fd) {
    const std::filesystem::path target(szTarget);
    const std::string base = target.parent_path().string() + "/." + target.filename().string() + ".tmp";
    std::random_device rd;
    for (int i = 0; i < 100; ++i) {
        std::string name = base + std::to_string(getpid()) + "-" + std::to_string(rd() % 1000000);
        fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            // An existing file keeps its own mode; a new one gets the umask's.
            if (bExactMode) fchmod(fd, mode);
            return name;
        }
        // Only a name already taken is worth another try; any other error, such as a missing
        // folder, would come back with each new name.
        if (errno != EEXIST) return "";
    }
    return "";
}

bool OutFile::Open(const std::string& szPath, size_t cbBuffer) {
    Abort();
    m_name = szPath;
    m_bFailed = false;
    m_error.clear();
    std::error_code ec;
    std::string abs = std::filesystem::absolute(szPath, ec).string();
    if (ec || szPath.empty()) abs = szPath;
    struct stat st;
    bool bExists = lstat(abs.c_str(), &st) == 0;
    bool bDirect = false;
    if (bExists && S_ISLNK(st.st_mode)) {
        // The file the link names is replaced; the link stays.
        if (char* szReal = realpath(abs.c_str(), nullptr)) {
            abs = szReal;
            std::free(szReal);
            bExists = stat(abs.c_str(), &st) == 0;
        } else {
            // A link that cannot be resolved, such as one to a missing file, is opened directly,
            // since a rename would replace the link itself.
            bDirect = true;
        }
    }
    if (bExists && !S_ISREG(st.st_mode)) bDirect = true;
    m_target = abs;
    // m_temp stays empty on this path, which keeps Commit from renaming and Abort from unlinking
    // the target.
    if (bDirect) {
        m_pFile = std::fopen(abs.c_str(), "wb");
        if (!m_pFile) Fail(errno);
        if (m_pFile) UseBuffer(cbBuffer);
        return m_pFile != nullptr;
    }
    int fd = -1;
    // With umask 022, an existing 0664 file would come back as 0644 from open alone, hence the
    // exact mode; a new file asks for 0666 and gets 0644.
    m_temp = CreateTemp(abs, bExists ? (st.st_mode & 07777) : 0666, bExists, fd);
    if (m_temp.empty()) {
        Fail(errno);
        return false;
    }
    m_pFile = fdopen(fd, "wb");
    if (!m_pFile) {
        Fail(errno);
        close(fd);
        unlink(m_temp.c_str());
        m_temp.clear();
        return false;
    }
    UseBuffer(cbBuffer);
    return true;
}

// Before the first write: the stream's own buffer, when one is asked for.
// Without the memory the default buffer does as well, only slower.
void OutFile::UseBuffer(size_t cbBuffer) {
    if (cbBuffer == 0) return;
    m_buffer.reset(new (std::nothrow) char[cbBuffer]);
    if (m_buffer && std::setvbuf(m_pFile, m_buffer.get(), _IOFBF, cbBuffer) != 0) m_buffer.reset();
}

bool OutFile::Commit() {
    // With nothing open the result still reflects an earlier failure, so Commit after a failed
    // Open returns false.
    if (!m_pFile) return !m_bFailed;
    if (std::fflush(m_pFile) != 0) Fail(errno);
    // Catches a write error the caller did not report; its errno is long gone, so EIO stands in.
    if (std::ferror(m_pFile)) Fail(EIO);
    if (std::fclose(m_pFile) != 0) Fail(errno);
    m_pFile = nullptr;
    // Freed only after fclose, which may still use the buffer.
    m_buffer.reset();
    if (!m_temp.empty()) {
        if (!m_bFailed && std::rename(m_temp.c_str(), m_target.c_str()) != 0) Fail(errno);
        // Also reached when the rename just above failed, so no temporary is left behind.
        if (m_bFailed) unlink(m_temp.c_str());
        m_temp.clear();
    }
    return !m_bFailed;
}

// Leaves the failure flag and message alone, so Error() can still be read afterwards. Calling it
// again does nothing.
void OutFile::Abort() {
    if (m_pFile) std::fclose(m_pFile);
    m_pFile = nullptr;
    m_buffer.reset();
    if (!m_temp.empty()) unlink(m_temp.c_str());
    m_temp.clear();
}

// Swaps two folders in one step, where the system and the file system can.
static bool Exchange(const std::string& a, const std::string& b) {
#ifdef RENAME_EXCHANGE
    return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
#else
    (void)a;
    (void)b;
    return false;
#endif
}

bool OutFolder::Open(const std::string& szTarget) {
    Abort();
    m_error.clear();
    m_target = szTarget;
    const std::filesystem::path target(szTarget);
    // (Appended, not added: GCC 12 at -O3 takes "." + a string for an overlapping copy.)
    std::string sLeaf(".");
    // For "/data/story" the template is "/data/.story.new-XXXXXX"; mkdtemp replaces the six X's in
    // place.
    sLeaf += target.filename().string();
    sLeaf += ".new-XXXXXX";
    std::string sTemplate = (target.parent_path() / sLeaf).string();
    if (!mkdtemp(sTemplate.data())) {
        m_error = "cannot make a folder beside " + szTarget + ": " + std::strerror(errno);
        return false;
    }
    // mkdtemp makes it private; the folder it becomes is made as any other.
    const mode_t uMask = umask(0);
    // The mask can only be read by setting it, so the old value goes straight back. A mask of 022
    // gives the folder 0755.
    umask(uMask);
    chmod(sTemplate.c_str(), 0777 & ~uMask);
    m_temp = sTemplate;
    return true;
}

bool OutFolder::Commit() {
    if (m_temp.empty()) return false;
    struct stat st;
    const bool bExists = lstat(m_target.c_str(), &st) == 0;
    std::error_code ec;
    if (!bExists) {
        if (std::rename(m_temp.c_str(), m_target.c_str()) == 0) {
            m_temp.clear();
            return true;
        }
    } else if (!S_ISDIR(st.st_mode)) {
        // Set by hand for the shared message below. lstat does not follow links, so a link to a
        // folder is refused here too.
        errno = ENOTDIR;
    } else if (Exchange(m_temp, m_target)) {
        std::filesystem::remove_all(m_temp, ec);  // the old folder, now at the temporary name
        m_temp.clear();
        return true;
    } else {
        // No exchange on this file system: the old folder steps aside first.
        const std::string aside = m_temp + ".old";
        // Between the two renames the target name does not exist; if the second fails, the old
        // folder is moved back.
        if (std::rename(m_target.c_str(), aside.c_str()) == 0) {
            if (std::rename(m_temp.c_str(), m_target.c_str()) == 0) {
                std::filesystem::remove_all(aside, ec);
                m_temp.clear();
                return true;
            }
            // Moving the old folder back may change errno, and the message must give the reason
            // the new one could not go in.
            const int nErrno = errno;
            std::rename(aside.c_str(), m_target.c_str());
            errno = nErrno;
        }
    }
    // Built before Abort, whose own file calls may overwrite errno.
    m_error = "cannot put " + m_target + " in place: " + std::strerror(errno);
    Abort();
    return false;
}

void OutFolder::Abort() {
    if (m_temp.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(m_temp, ec);
    m_temp.clear();
}

bool WriteWholeFile(const std::string& szPath, const std::string& sBytes, std::string* pError) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(szPath).parent_path();
    // The error code is not checked: if the folder is missing, Open fails and supplies the
    // message.
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    OutFile f;
    if (f.Open(szPath) && !sBytes.empty() && std::fwrite(sBytes.data(), 1, sBytes.size(), f.File()) != sBytes.size())
        f.SetFailed();
    // A failed write still goes through Commit, which removes the temporary and returns false.
    // Empty sBytes skips the write and leaves an empty file.
    if (f.IsOpen() && f.Commit()) return true;
    if (pError) *pError = f.Error();
    return false;
}

bool ReadWholeFile(const std::string& szPath, std::string& sBytes, std::string* pError) {
    sBytes.clear();
    std::FILE* fp = std::fopen(szPath.c_str(), "rb");
    if (fp) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) sBytes.append(buf, n);
        const bool bFailed = std::ferror(fp) != 0;
        std::fclose(fp);
        if (!bFailed) return true;
        // fclose may have changed errno since the read failed, so a definite value is set for the
        // message.
        errno = EIO;
    }
    if (pError) *pError = szPath + ": " + std::strerror(errno);
    // Drops what was read before the error, so the caller never gets part of a file.
    sBytes.clear();
    return false;
}

}  // namespace outfile
