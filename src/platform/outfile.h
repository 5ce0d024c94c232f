// Output files that never look complete when they are not: the data goes to a
// new temporary file beside the target, which is renamed over the target only
// after every write, the flush and the close have succeeded. A target that
// exists and is not a regular file (a device, a FIFO) is written directly and
// is never renamed over or removed. Errors carry the file name and the reason.
#pragma once
#include <cstdio>
#include <memory>
#include <string>

namespace outfile {

class OutFile {
public:
    OutFile() = default;
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;
    ~OutFile() { Abort(); }

    // Opens for writing (binary). False, with Error() set, when it cannot.
    // A relative name is taken from the current directory at this moment.
    // cbBuffer: a stream buffer of that size in place of the default one
    // (a long stream of small writes reaches the disk in fewer calls).
    bool Open(const std::string& szPath, size_t cbBuffer = 0);
    FILE* File() const { return m_pFile; }
    // Where the bytes go until Commit: the temporary, or the target itself.
    const std::string& WritingPath() const { return m_temp.empty() ? m_target : m_temp; }
    bool IsOpen() const { return m_pFile != nullptr; }
    // Records a write failure noticed by the caller (errno is taken now).
    void SetFailed();
    bool Failed() const { return m_bFailed; }
    // Flushes, closes and, for a temporary, renames it over the target. On
    // any failure the temporary is removed and false returned; the target
    // is then as it was before. Does nothing (true) when nothing is open.
    bool Commit();
    // Closes and removes the temporary without touching the target.
    void Abort();
    // "NAME: reason" of the first failure; empty while there is none.
    const std::string& Error() const { return m_error; }

private:
    void Fail(int nErrno);
    void UseBuffer(size_t cbBuffer);

    std::unique_ptr<char[]> m_buffer;  // the stream's, from Open; outlives m_pFile
    FILE* m_pFile = nullptr;
    std::string m_name;    // as given, for messages
    std::string m_target;  // absolute path renamed over at Commit
    std::string m_temp;    // absolute temporary path; empty when writing directly
    bool m_bFailed = false;
    std::string m_error;
};

// A folder that appears whole or not at all: it is built as a new temporary
// folder beside the target ("." NAME ".new-" ...), which takes the target's
// place at Commit: exchanged with it in one step where the file system can,
// the old folder then removed. Until Commit the target is untouched.
class OutFolder {
public:
    OutFolder() = default;
    OutFolder(const OutFolder&) = delete;
    OutFolder& operator=(const OutFolder&) = delete;
    ~OutFolder() { Abort(); }

    // Makes the temporary beside szTarget (absolute). False, with Error().
    bool Open(const std::string& szTarget);
    // The folder to write into until Commit.
    const std::string& Path() const { return m_temp; }
    // Puts it in the target's place (a target that exists must be a
    // folder). False, with Error(), when it cannot: the target is as it was.
    bool Commit();
    // Removes the temporary and all in it; the target is untouched.
    void Abort();
    const std::string& Error() const { return m_error; }

private:
    std::string m_target, m_temp, m_error;
};

// A small file written whole the same way, its folder (and the folders
// above it) made first. False with "NAME: reason" in *pError when it cannot.
bool WriteWholeFile(const std::string& szPath, const std::string& sBytes, std::string* pError = nullptr);
// Its counterpart: the whole of a file; false with "NAME: reason" in *pError.
bool ReadWholeFile(const std::string& szPath, std::string& sBytes, std::string* pError);

}  // namespace outfile
